/*
 * Starts the GTK application, serves its pages over the app: scheme, passes ipc: calls to the
 * bridge and carries events to pages and native listeners. Builder::build() settles whether this
 * launch goes on at all, then wires the services, the stores and the application together. run()
 * enters the GTK loop, and on_ready() does the rest from inside it: the web context first, then
 * the windows, the program's setup, the listening for later launches and the Ready event. The
 * process ends through exit_now(), which runs no destructors, so whatever must be saved is flushed
 * there by hand.
 */
#include "application_gtk.hpp"

#include "desktop/assets.hpp"
#include "desktop/bridge_admission.hpp"
#include "desktop/log.hpp"
#include "desktop/log_file_sink.hpp"
#include "main_thread_glib.hpp"
#include "scheme_response_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// G_CALLBACK for lambdas: a lambda's own commas would split the GLib macro's argument.
#define QPDF_CALLBACK(...) reinterpret_cast<GCallback>(__VA_ARGS__)

namespace desktop {

namespace {

// Compared with whole arguments, so "--automation=1" would stay in the program's list and switch
// nothing on.
constexpr const char* k_automation_flag = "--automation";

} // namespace

// Members are initialised in the order the header declares them, not the order written here. The
// main-thread poster is therefore copied out of the services before they are moved into the
// handle, and the bridge and the deep links are built from members that are already filled.
GtkApplication::GtkApplication(AppConfig config, std::vector<std::string> args, bool automation,
                               SetupHandler setup, InvokeHandler invoke,
                               std::shared_ptr<StoreCollection> stores, AppHandle::Services services)
    : m_config(std::move(config)), m_args(std::move(args)), m_automation(automation),
      m_setup(std::move(setup)), m_stores(std::move(stores)), m_main(services.main_thread),
      m_handle(std::move(services)),
      m_bridge(m_handle, m_main, m_config.capability_grant, std::move(invoke), m_config.facility_settings),
      m_deep_links(m_config.deep_link_schemes, m_args) {
    // The facility's new links become the event "deep-link://new-url".
    m_deep_links.on_new_urls([this](const std::string& payload) {
        emit_now("deep-link://new-url", Json::parse(payload, nullptr, false));
    });
}

// Links every configured scheme to the running binary, whose real path Linux gives through
// /proc/self/exe. The first scheme that fails ends the loop with its error, and those registered
// before it stay registered.
Result<void> GtkApplication::register_deep_links() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("the program's own path is unknown: {}", error.message());
    for (const auto& scheme : m_config.deep_link_schemes)
        TRY(register_url_scheme(scheme, m_config.desktop_file_id, executable, m_config.product_name));
    return {};
}

// Gives null for an unknown label. The pointer leads to a slot with its own allocation, so it
// survives growth of the list but not the removal of that slot.
WindowSlot* GtkApplication::find(std::string_view label) {
    for (auto& slot : m_windows)
        if (slot->label == label)
            return slot.get();
    return nullptr;
}

// Events are dropped while no handler is set, which is the case until run() stores one. Exceptions
// are logged and go no further, because callers such as on_ready() are entered from GLib's C code,
// which an exception must not cross.
void GtkApplication::deliver(const RunEvent& event) {
    if (!m_on_event)
        return;
    try {
        m_on_event(*this, event);
    } catch (const std::exception& error) {
        log::record(log::Level::Error, "desktop::application", "the run-event handler failed: {}",
                    error.what());
    } catch (...) {
        log::record(log::Level::Error, "desktop::application", "the run-event handler failed");
    }
}

void GtkApplication::emit_now(const std::string& event, const Json& payload, std::string_view target) {
    // The page's bridge runtime hands the event to its listeners. Text that is
    // not UTF-8 is written as U+FFFD rather than stop the event.
    auto json = [](const Json& value) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    // Both values are written as JSON, so quotes in an event name cannot break the script: event
    // saved with payload {"n":1} ends in dispatch("saved", {"n":1}). The leading test makes a page
    // without the bridge runtime ignore the call.
    std::string script =
        fmt::format("window.__QPDF_INTERNALS__ && window.__QPDF_INTERNALS__.dispatch({}, {});",
                    json(Json(event)), json(payload));
    for (auto& slot : m_windows)
        if (target.empty() || slot->label == target)
            webkit_web_view_evaluate_javascript(slot->view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    // The listeners are copied under the lock and called after it is released, so that one of them
    // may call listen() without blocking on itself. They hear the event whatever the target is,
    // since the target only picks among windows.
    std::vector<std::function<void(const Json&)>> listeners;
    {
        std::lock_guard lock(m_listeners_mutex);
        if (auto found = m_listeners.find(event); found != m_listeners.end())
            listeners = found->second;
    }
    for (auto& listener : listeners)
        listener(payload);
}

void GtkApplication::on_app_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto not_found = [&] {
        finish_request(request, {404, std::string(k_text_type), "not found"}, false);
    };
    // The page's own origin only serves files: anything posted to it would
    // otherwise get index.html back as if it had been taken.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A method that WebKit does not report is let through like a GET.
    if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD")
        return finish_request(request, {405, std::string(k_text_type), "method not allowed"}, false);
    // Only the one host is ours.
    if (!uri.starts_with(std::string(k_page_origin) + "/") || !self->m_config.assets)
        return not_found();
    auto asset = self->m_config.assets->resolve(path ? path : "");
    if (!asset)
        return not_found();
    finish_request(request, {200, std::string(asset->content_type), std::move(asset->bytes)}, false);
}

void GtkApplication::on_ipc_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    // Only the program's own web views may call: the one that made the request names its window.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Stays empty when the view belongs to none of the open windows, and the bridge is told so
    // through the empty value.
    std::optional<std::string> window;
    for (auto& slot : self->m_windows)
        if (slot->view == view)
            window = slot->label;
    self->m_bridge.handle(request, window);
}

// Sets up storage folders, schemes and automation on one context. on_ready() calls it before it
// creates the first window.
void GtkApplication::create_web_context() {
    auto data_dir = m_handle.paths().app_data_dir();
    // WebKit takes its folders as the system's path bytes.
    std::string base = data_dir ? (*data_dir / "webview").native() : std::string();
    // Without a data folder both strings are empty and go to WebKit as null, which makes it use
    // its own default places.
    std::string cache = data_dir ? (*data_dir / "webview-cache").native() : std::string();
    // The storage quota can only be given when the manager is made. The
    // engine's default caps an origin at a fixed size, which a few large
    // documents kept by the page would fill.
    double ratio = m_config.origin_storage_ratio.value_or(-1.0);
    // Only a ratio from 0 to 1 is passed on: 0.5 is used, while 1.5 or the -1 that stands for "not
    // set" leaves the engine's default. The property list is variadic, so the ratio has to be a
    // double and a null pointer has to end each list.
    WebKitWebsiteDataManager* data =
        ratio >= 0.0 && ratio <= 1.0
            ? webkit_website_data_manager_new("base-data-directory", base.empty() ? nullptr : base.c_str(),
                                              "base-cache-directory", cache.empty() ? nullptr : cache.c_str(),
                                              "origin-storage-ratio", ratio, nullptr)
            : webkit_website_data_manager_new("base-data-directory", base.empty() ? nullptr : base.c_str(),
                                              "base-cache-directory", cache.empty() ? nullptr : cache.c_str(),
                                              nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the manager, so the one from its creation is given
    // back.
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(m_context, "app", on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, "ipc", on_ipc_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // Marking both schemes secure lets the page use features kept for secure contexts and call
    // ipc: without being stopped for mixed content. The CORS marking allows requests between the
    // two, which are different origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        // The handlers capture nothing, and the unary plus turns them into the plain function
        // pointers a C signal needs. The application reaches them as the signal's data pointer
        // instead.
        g_signal_connect(
            m_context, "automation-started",
            QPDF_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
                auto* self = static_cast<GtkApplication*>(self_ptr);
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, self->m_config.product_name.c_str());
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(
                    session, "create-web-view",
                    QPDF_CALLBACK(+[](WebKitAutomationSession*, gpointer app_ptr) -> WebKitWebView* {
                        auto* app = static_cast<GtkApplication*>(app_ptr);
                        // A driver gets the first window's existing view rather than a new one,
                        // and null when no window is open.
                        return app->m_windows.empty() ? nullptr : app->m_windows.front()->view;
                    }),
                    self);
            }),
            this);
    }
}

// The order matters: the program hears of the exit first, so what it puts into a store in its
// handler is still flushed. _Exit skips destructors, exit handlers and stdio buffers, hence the
// explicit flush of stdout.
void GtkApplication::exit_now(int code) {
    deliver({RunEventKind::Exit, {}, {}});
    if (m_stores)
        m_stores->flush();
    std::fflush(stdout);
    std::_Exit(code);
}

void GtkApplication::on_ready() {
    // An icon whose pixels do not fill its size would be read past its end.
    if (m_config.default_window_icon && check_icon(*m_config.default_window_icon)) {
        const Icon& icon = *m_config.default_window_icon;
        // The pixbuf borrows the pixels instead of copying them, and m_config keeps them for the
        // life of the process. Rows are width times 4 bytes apart, so an icon 32 pixels wide has a
        // row every 128 bytes.
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                     icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    create_web_context();
    std::vector<std::string> labels;
    for (const auto& window : m_config.windows) {
        create_window(window);
        labels.push_back(window.label);
    }
    // Published before setup runs, so that code called from there can already list the configured
    // windows.
    static_cast<GtkWindows&>(m_handle.windows()).set_labels(labels);
    if (m_setup)
        (void)m_setup(*this);
    // Listening starts only now, when the windows exist and setup has run, so a later launch's
    // message does not arrive at a half-built application. m_primary is empty when this process
    // did not become the primary instance.
    if (m_primary && m_second_instance)
        m_primary->listen(*m_main, [this](InstanceMessage message) {
            m_second_instance(*this, message.args, message.cwd);
        });
    deliver({RunEventKind::Ready, {}, {}});
}

void GtkApplication::run(RunEventHandler on_event) {
    // Stored before the loop starts, as on_ready() delivers the Ready event from inside it.
    m_on_event = std::move(on_event);
    // Start-up is queued so that it runs with the main loop already turning, ahead of ordinary
    // idle work. G_SOURCE_REMOVE makes it run once.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self_ptr) -> gboolean {
            static_cast<GtkApplication*>(self_ptr)->on_ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    // Reached when something ends the GTK loop; it does not return, which is what lets run() be
    // marked noreturn.
    exit_now(0);
}

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

// Only notes the threshold. The sink is installed by build(), once the log folder is known, and
// without this call build() installs none.
Builder& Builder::log(log::Level threshold) {
    m_log_threshold = threshold;
    return *this;
}

// Giving a handler is what turns the single-instance check on; build() skips the claim without
// one.
Builder& Builder::single_instance(SecondInstanceHandler handler) {
    m_second_instance = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHandler handler) {
    m_setup = std::move(handler);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_invoke = std::move(handler);
    return *this;
}

Result<std::unique_ptr<Application>> Builder::build(AppConfig config, std::vector<std::string> args) {
    // The automation flag is the shell's own: the program never sees it.
    bool automation = std::erase(args, std::string(k_automation_flag)) > 0;

    // A later launch hands its arguments to the running instance and ends
    // here, before any window opens. When the running instance cannot be
    // reached, this one goes on as an ordinary instance. Arguments and folder
    // travel as the bytes they are; the program makes text of them.
    std::optional<PrimaryInstance> primary;
    if (m_second_instance) {
        // The error code keeps an unreadable or deleted working folder from throwing; the folder
        // is then sent as an empty string.
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        auto claimed =
            claim_or_forward(config.identifier, InstanceMessage{args, error ? std::string() : cwd.native()});
        // There are three outcomes. A success holding nothing means the arguments were handed
        // over, so this process ends; a success holding an instance makes this the primary one; an
        // error leaves primary empty and start-up goes on.
        if (claimed && !*claimed)
            std::_Exit(0);
        if (claimed)
            primary = std::move(*claimed);
    }

    // Reports a missing display as a failed build, where plain gtk_init would end the process.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("no display to open a window on");

    auto main_thread = make_glib_main_thread();
    auto windows = std::make_shared<GtkWindows>(main_thread);
    auto runtime = std::make_shared<Runtime>();
    AppHandle::Services services{PathResolver::from_environment(config.identifier), make_desktop_opener(),
                                 runtime};
    services.default_apps = make_desktop_default_apps();
    services.credentials = make_secret_service_credentials();
    services.data_protection = make_user_data_protection();
    services.windows = windows;
    services.main_thread = main_thread;

    // Has to come before the application is made, because config and services are moved from
    // there.
    if (m_log_threshold)
        log::install(std::make_shared<log::StdoutFileSink>(services.paths.app_log_dir(), config.product_name),
                     *m_log_threshold);

    // Shared between the application, which flushes it on exit, and the handle, through which the
    // program's code reaches it.
    auto stores = std::make_shared<StoreCollection>(runtime);
    auto app =
        std::make_unique<GtkApplication>(std::move(config), std::move(args), automation, std::move(m_setup),
                                         std::move(m_invoke), stores, std::move(services));
    // The window manager had to exist first, as one of the services the application is built from,
    // so it learns of the application only here.
    windows->attach(app.get());
    app->accept_later_launches(std::move(primary), std::move(m_second_instance));
    app->handle().manage(stores);
    app->handle().manage(
        std::shared_ptr<WindowAccess>(app.get(), [](WindowAccess*) {})); // lives as long as the process
    // Run last, so each of these finds the stores and the window access already managed by the
    // handle.
    for (auto& manage : m_managers)
        manage(app->handle());
    return std::unique_ptr<Application>(std::move(app));
}

} // namespace desktop
