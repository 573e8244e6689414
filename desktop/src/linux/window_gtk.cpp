// The program's windows on GTK: each with its web view, the page's bridge
// runtime, where its navigations may go, and the window's events (drops,
// close requests, the last window gone) as run events.

#include "../bridge_script.hpp"
#include "../facilities/dialogs.hpp"
#include "application_gtk.hpp"
#include "desktop/bridge_admission.hpp"

#include "desktop/log.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// G_CALLBACK for lambdas: a lambda's own commas would split the GLib macro's argument.
#define QPDF_CALLBACK(...) reinterpret_cast<GCallback>(__VA_ARGS__)

namespace desktop {

namespace {

// Pages estimate their storage through navigator.storage, as in other web
// views; this engine ships the storage manager switched off.
void enable_storage_manager(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        if (id == "StorageAPI" || id == "StorageAPIEstimate")
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

// "blob:app://localhost/<id>": data the program's own page made.
bool is_own_object_url(std::string_view uri) {
    return uri.starts_with("blob:") && uri.substr(5).starts_with(std::string(k_page_origin) + "/");
}

bool is_system_scheme(std::string_view uri) {
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
        if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return true;
    return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer app_ptr) {
    auto* app = static_cast<GtkApplication*>(app_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE; // the default
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(target);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(std::string(k_page_origin) + "/") || uri == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A frame inside the program's page may show data the page made itself
    // (an object URL of its own origin, e.g. the copy a print is made from).
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_object_url(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing from elsewhere ever loads inside the program. A link the user
    // followed with the primary button (no Meta or Alt held) goes to the
    // system's handler when its scheme is one the system should handle.
    // A page's window.open() during a click carries the gesture but no button.
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    guint button = webkit_navigation_action_get_mouse_button(action);
    bool user_click = webkit_navigation_action_is_user_gesture(action) &&
                      (button == 1 || (button == 0 && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) &&
                      !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK));
    if (user_click && is_system_scheme(uri))
        (void)app->handle().opener().open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page asked to print (window.print() of the page or of one of its
// frames, e.g. the hidden frame holding a print copy of a document): the GTK
// print dialog over the window, for what the operation holds. Under
// automation, QPDF_PRINT_OUTPUT names a PDF file to print into instead, so
// tests see the pages without a dialog to answer.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer automation_ptr) {
    const bool automation = automation_ptr != nullptr;
    log::record(log::Level::Info, "print", "print requested");
    const char* output = automation ? std::getenv("QPDF_PRINT_OUTPUT") : nullptr;
    if (output && *output) {
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(output, nullptr, nullptr);
        if (uri)
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
        g_signal_connect(operation, "finished", QPDF_CALLBACK(+[](WebKitPrintOperation*, gpointer) {
                             log::record(log::Level::Info, "print", "printed to the output file");
                         }),
                         nullptr);
        webkit_print_operation_print(operation);
        return TRUE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    log::record(log::Level::Info, "print", "{}", response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT ? "printing" : "print cancelled");
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr; // no page opens a window of its own
}

struct DropContext {
    GtkApplication* app;
    WindowSlot* slot;
};

// The drop itself, not the data the view asks for while a drag hovers: the
// dropped files' paths, as the system's path bytes, become a run event.
void connect_drops(GtkApplication* app, WindowSlot* slot) {
    g_signal_connect(
        slot->view, "drag-drop",
        QPDF_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer slot_ptr) -> gboolean {
            static_cast<WindowSlot*>(slot_ptr)->drop_pending = true;
            return FALSE;
        }),
        slot);
    g_signal_connect_data(
        slot->view, "drag-data-received",
        QPDF_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                          gpointer context_ptr) {
            auto* context = static_cast<DropContext*>(context_ptr);
            if (!context->slot->drop_pending)
                return;
            context->slot->drop_pending = false;
            gchar** uris = gtk_selection_data_get_uris(data);
            if (!uris)
                return;
            RunEvent event{RunEventKind::FilesDropped, context->slot->label, {}};
            for (gchar** uri = uris; *uri; ++uri) {
                if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
                    event.paths.emplace_back(file);
                    g_free(file);
                }
            }
            g_strfreev(uris);
            if (!event.paths.empty())
                context->app->deliver(event);
        }),
        new DropContext{app, slot}, // lives as long as the window
        [](gpointer data, GClosure*) { delete static_cast<DropContext*>(data); }, GConnectFlags(0));
}

struct CloseContext {
    GtkApplication* app;
    std::string label;
};

} // namespace

void GtkApplication::create_window(const WindowConfig& config) {
    auto slot = std::make_unique<WindowSlot>();
    slot->label = config.label;
    slot->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(slot->window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    if (config.min_width || config.min_height) {
        GdkGeometry hints{};
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.maximized)
        gtk_window_maximize(window);

    // The page's bridge runtime: the launch key reaches the program's own top frame only.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto bulk = m_bridge.open_window(config.label);
    std::string script = bulk ? bridge_script(m_bridge.key(), bulk->url, bulk->key) : bridge_script(m_bridge.key());
    const std::string own_pages = std::string(k_page_origin) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    slot->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              m_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    enable_storage_manager(webkit_web_view_get_settings(slot->view));
    g_signal_connect(slot->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(slot->view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(slot->view, "print", G_CALLBACK(on_print), m_automation ? this : nullptr);
    connect_script_dialogs(slot->view); // alert and confirm as message dialogs
    // The view asking to be closed (an automation session closing it, or a
    // close that WebKit allowed the page) closes its window the way the
    // window's own close button does, so the close request is seen.
    g_signal_connect(slot->view, "close", QPDF_CALLBACK(+[](WebKitWebView*, gpointer toplevel) {
                         gtk_window_close(GTK_WINDOW(toplevel));
                     }),
                     slot->window);

    if (config.drag_drop_enabled)
        connect_drops(this, slot.get());

    g_signal_connect_data(
        slot->window, "delete-event",
        QPDF_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer context_ptr) -> gboolean {
            auto* context = static_cast<CloseContext*>(context_ptr);
            context->app->deliver({RunEventKind::WindowCloseRequested, context->label, {}});
            // A page that listens to the close request decides, and closes the window itself.
            return hold_close_for_page(*context->app, context->label) ? TRUE : FALSE;
        }),
        new CloseContext{this, config.label},
        [](gpointer data, GClosure*) { delete static_cast<CloseContext*>(data); }, GConnectFlags(0));
    g_signal_connect(slot->window, "destroy", QPDF_CALLBACK(+[](GtkWidget* widget, gpointer self_ptr) {
                         static_cast<GtkApplication*>(self_ptr)->window_destroyed(widget);
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(slot->window), GTK_WIDGET(slot->view));
    std::string url = std::string(k_page_origin) + "/" + config.url;
    webkit_web_view_load_uri(slot->view, url.c_str());
    if (config.visible)
        gtk_widget_show_all(slot->window);
    m_windows.push_back(std::move(slot));
}

void GtkApplication::window_destroyed(GtkWidget* window) {
    for (auto& slot : m_windows)
        if (slot->window == window)
            m_bridge.close_window(slot->label);
    std::erase_if(m_windows, [&](const auto& slot) { return slot->window == window; });
    std::vector<std::string> labels;
    for (auto& slot : m_windows)
        labels.push_back(slot->label);
    static_cast<GtkWindows&>(m_handle.windows()).set_labels(labels);
    if (m_windows.empty()) {
        deliver({RunEventKind::ExitRequested, {}, {}});
        exit_now(0);
    }
}

Result<void> GtkWindows::emit(std::string_view event, const Json& payload) {
    m_main->post([this, event = std::string(event), payload] {
        if (m_app)
            m_app->emit_now(event, payload);
    });
    return {};
}

bool GtkWindows::focus_and_restore(std::string_view label) {
    // Answered from the main thread's view of the windows.
    bool found = !label.empty() && std::ranges::count(labels(), std::string(label)) > 0;
    m_main->post([this, label = std::string(label)] {
        if (!m_app)
            return;
        if (auto* slot = m_app->find(label)) {
            gtk_window_present(GTK_WINDOW(slot->window));
            gtk_window_deiconify(GTK_WINDOW(slot->window));
        }
    });
    return found;
}

Result<void> GtkWindows::set_min_size(std::string_view label, int width, int height) {
    m_main->post([this, label = std::string(label), width, height] {
        if (!m_app)
            return;
        if (auto* slot = m_app->find(label)) {
            GdkGeometry hints{};
            hints.min_width = width;
            hints.min_height = height;
            gtk_window_set_geometry_hints(GTK_WINDOW(slot->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
    });
    return {};
}

} // namespace desktop
