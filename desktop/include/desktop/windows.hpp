#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

// The event a window's page hears when the user asks to close that window.
inline constexpr std::string_view k_close_requested_event = "window://close-requested";

// The events the pages listen to through the event facility: which page
// listens to which event, for which window. Any thread.
class PageListeners {
public:
    // target: the label of the window whose events are meant; none for every window.
    std::uint64_t listen(std::string event, std::string page, std::optional<std::string> target);
    void unlisten(std::string_view event, std::uint64_t id);
    // Forgets every registration of a page (its document went away).
    void forget_page(std::string_view page);
    // Whether the page of a window listens to the event for that window.
    bool listened(std::string_view event, std::string_view window) const;

    // Lets the window's next close request go past the page (the page itself asked for the close).
    void release_close(std::string window);
    bool take_release(std::string_view window);

private:
    struct Entry {
        std::string event;
        std::string page;
        std::optional<std::string> target;
    };
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, Entry> m_entries;
    std::set<std::string, std::less<>> m_released;
};

// What the window, webview, event and app facilities reach of the running
// application. Main thread only.
class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    // The toolkit's window (GtkWindow) and web view (WebKitWebView) of a label; null when none.
    virtual void* native_window(std::string_view label) = 0;
    virtual void* native_view(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;

    // Sends the event to the pages (to the one window's page when a target is
    // given) and to the program's own listeners.
    virtual void emit_event(const std::string& event, const Json& payload, std::optional<std::string> target) = 0;
    virtual PageListeners& page_listeners() = 0;

    // The program's identity as the app facility answers it.
    virtual const std::string& product_name() const = 0;
    virtual const std::string& product_version() const = 0;
};

// A close request of the user for a window: true when the window's page
// listens to the close request, which it then receives, and the window stays
// open until the page closes or destroys it; false when the close goes on.
bool hold_close_for_page(WindowAccess& windows, const std::string& label);

} // namespace desktop
