#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/json.hpp"
#include "desktop/result.hpp"

namespace desktop {

// The application's windows, as the program's own code reaches them. Every
// call may come from any thread; the work itself happens on the main thread.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    // Sends an event with a JSON payload to every window's page and every listener.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

    // Gives the window the keyboard focus, then restores it when minimised.
    // False when there is no window of that label.
    virtual bool focus_and_restore(std::string_view label) = 0;

    // The smallest size (logical pixels) the user can give the window.
    virtual Result<void> set_min_size(std::string_view label, int width, int height) = 0;

    virtual std::vector<std::string> labels() const = 0;
};

} // namespace desktop
