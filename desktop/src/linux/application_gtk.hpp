/*
 * Ties a main-thread application object to a window manager that other threads may call.
 * GtkApplication owns the window slots, the web context and the bridge, and its GTK state is
 * touched on the main thread only. What other threads may reach, the event listeners and the
 * window labels, sits behind a mutex of its own. GtkWindows is created first and handed in with
 * the services, then given its pointer back to the application through attach().
 */
#pragma once

// The application on GTK and WebKitGTK: the loop, the windows with their web
// views, the program's schemes and the run events. The parts live beside it:
// the main-thread poster (main_thread_glib), the scheme answers
// (scheme_response_gtk), the command bridge (bridge_gtk) and the windows and
// their event plumbing (window_gtk).

#include "bridge_gtk.hpp"
#include "desktop/application.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/store.hpp"
#include "desktop/windows.hpp"

#include <functional>
#include <glib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Declared by hand so that files including this header need not pull in the GTK and WebKit
// headers.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

// Each slot is held by its own unique_ptr in m_windows, so a pointer from find() stays good while
// other windows are added.
struct WindowSlot {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool drop_pending = false;
};

class GtkWindows;

class GtkApplication final : public Application, public WindowAccess {
  public:
    GtkApplication(AppConfig config, std::vector<std::string> args, bool automation, SetupHandler setup,
                   InvokeHandler invoke, std::shared_ptr<StoreCollection> stores,
                   AppHandle::Services services);

    // Must be called before run(), since on_ready() looks at both values once and starts listening
    // only when both are set.
    void accept_later_launches(std::optional<PrimaryInstance> primary, SecondInstanceHandler handler) {
        m_primary = std::move(primary);
        m_second_instance = std::move(handler);
    }

    Result<void> register_deep_links() override;
    // The list holds one link at most, and is empty when there is no current one.
    std::vector<std::string> current_deep_links() override {
        if (auto link = m_deep_links.current())
            return {*link};
        return {};
    }
    void raise_deep_links(const std::vector<std::string>& args) override {
        m_deep_links.raise_new_urls(args);
    }

    const AppHandle& handle() const override { return m_handle; }
    const AppConfig& config() const override { return m_config; }
    const std::vector<std::string>& args() const override { return m_args; }
    // May be called from any thread. Listeners of one event are called in the order they were
    // added, and one added twice is called twice.
    void listen(std::string event, std::function<void(const Json&)> listener) override {
        std::lock_guard lock(m_listeners_mutex);
        m_listeners[std::move(event)].push_back(std::move(listener));
    }
    [[noreturn]] void run(RunEventHandler on_event) override;

    // Main thread only, from here on.
    void emit_now(const std::string& event, const Json& payload, std::string_view target = {});
    WindowSlot* find(std::string_view label);
    // Hands a run event to the program's handler; what it throws stops here.
    void deliver(const RunEvent& event);

    // What the window, webview, event and app facilities reach.
    void* native_window(std::string_view label) override {
        // An unknown label gives null. The void pointer keeps GTK types out of the WindowAccess
        // interface.
        auto* slot = find(label);
        return slot ? slot->window : nullptr;
    }
    void* native_view(std::string_view label) override {
        auto* slot = find(label);
        return slot ? slot->view : nullptr;
    }
    // Comes from the window manager's locked copy, not from m_windows.
    std::vector<std::string> window_labels() override { return m_handle.windows().labels(); }
    void emit_event(const std::string& event, const Json& payload,
                    std::optional<std::string> target) override {
        // No target becomes the empty string, which emit_now() takes as every window; an explicit
        // empty target means the same.
        emit_now(event, payload, target.value_or(""));
    }
    PageListeners& page_listeners() override { return m_page_listeners; }
    const std::string& product_name() const override { return m_config.product_name; }
    const std::string& product_version() const override { return m_config.version; }

  private:
    void create_web_context();
    void create_window(const WindowConfig& window); // window_gtk.cpp
    void window_destroyed(GtkWidget* window);       // window_gtk.cpp
    void on_ready();
    [[noreturn]] void exit_now(int code);

    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);

    // The order of these fields is the order of construction. m_config and m_args come before the
    // deep links that read them, and m_main and m_handle before the bridge.
    AppConfig m_config;
    std::vector<std::string> m_args;
    bool m_automation;
    SetupHandler m_setup;
    std::shared_ptr<StoreCollection> m_stores;
    std::shared_ptr<MainThread> m_main;
    AppHandle m_handle;
    Bridge m_bridge;
    RunEventHandler m_on_event;
    // Null until on_ready() has created the context.
    WebKitWebContext* m_context = nullptr;
    std::vector<std::unique_ptr<WindowSlot>> m_windows;
    // Guards m_listeners alone.
    std::mutex m_listeners_mutex;
    std::map<std::string, std::vector<std::function<void(const Json&)>>> m_listeners;
    DeepLinks m_deep_links;
    PageListeners m_page_listeners;
    std::optional<PrimaryInstance> m_primary;
    SecondInstanceHandler m_second_instance;
};

// The windows as the program's code reaches them: every call is carried to the
// main thread.
class GtkWindows final : public WindowManager {
  public:
    explicit GtkWindows(std::shared_ptr<MainThread> main) : m_main(std::move(main)) {}
    // The pointer is not owned. Builder::build() sets it before any manager or setup code runs,
    // and until then it is null.
    void attach(GtkApplication* app) { m_app = app; }

    Result<void> emit(std::string_view event, const Json& payload) override;
    bool focus_and_restore(std::string_view label) override;
    Result<void> set_min_size(std::string_view label, int width, int height) override;

    // Answers from a copy under the lock, so a caller on another thread need not wait for the main
    // thread.
    std::vector<std::string> labels() const override {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }
    // Replaces the whole list, so the caller passes every label that should remain.
    void set_labels(std::vector<std::string> labels) {
        std::lock_guard lock(m_mutex);
        m_labels = std::move(labels);
    }

  private:
    std::shared_ptr<MainThread> m_main;
    GtkApplication* m_app = nullptr;
    // Mutable so that the const labels() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_labels;
};

} // namespace desktop
