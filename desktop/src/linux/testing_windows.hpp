#pragma once

// Real toplevel windows, each with a web view, for tests of the window,
// webview, event and app facilities under a display. Built into the tests only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/windows.hpp"

namespace desktop::testing {

class TestWindows final : public WindowAccess {
public:
    // Opens the display that DISPLAY names; false when there is none.
    static bool open_display();

    TestWindows(const std::vector<std::string>& labels, std::string name, std::string version);
    ~TestWindows() override;

    void* native_window(std::string_view label) override;
    void* native_view(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    void emit_event(const std::string& event, const Json& payload, std::optional<std::string> target) override;
    PageListeners& page_listeners() override { return m_listeners; }
    const std::string& product_name() const override { return m_name; }
    const std::string& product_version() const override { return m_version; }

    // Asks to close the window the way its close button does.
    void request_close(const std::string& label);
    // Runs what the main loop has pending.
    static void pump();

    struct Emitted {
        std::string event;
        Json payload;
        std::optional<std::string> target;
    };
    std::vector<Emitted> emitted;
    // "close-requested <label>" and "destroyed <label>", in order.
    std::vector<std::string> window_events;

private:
    struct Slot;
    std::vector<std::unique_ptr<Slot>> m_slots;
    PageListeners m_listeners;
    std::string m_name;
    std::string m_version;
};

} // namespace desktop::testing
