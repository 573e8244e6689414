#include "desktop/application.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include "desktop/assets.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/facilities.hpp"
#include "desktop/single_instance.hpp"
#include "../bridge_script.hpp"
#include "../facilities/dialogs.hpp"
#include "desktop/log_file_sink.hpp"
#include "desktop/store.hpp"
#include "desktop/text.hpp"

// G_CALLBACK for lambdas: a lambda's own commas would split the GLib macro's argument.
#define QPDF_CALLBACK(...) reinterpret_cast<GCallback>(__VA_ARGS__)

namespace desktop {

namespace {

constexpr const char* k_origin = "app://localhost";
constexpr const char* k_key_header = "X-Qpdf-Key";
constexpr const char* k_args_header = "X-Qpdf-Args";
constexpr const char* k_automation_flag = "--automation";

// ---- The main thread on GLib ----

class GlibMainThread final : public MainThread {
public:
    void post(std::function<void()> job) override {
        // The C API carries the job as a pointer; the destroy notify frees it.
        auto boxed = std::make_unique<std::function<void()>>(std::move(job));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
};

std::string random_key() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    std::string key;
    for (unsigned char b : bytes)
        key += fmt::format("{:02x}", b);
    return key;
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string percent_decode(std::string_view text) {
    char* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
    if (!decoded)
        return std::string(text);
    std::string out = decoded;
    g_free(decoded);
    return out;
}

std::string read_all(GInputStream* stream) {
    std::string bytes;
    if (!stream)
        return bytes;
    char buffer[65536];
    for (;;) {
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The stream an answer is read from. WebKit reads it 8 KiB at a time and hands
// each read to the page's process as one message; a message over 4 KiB goes
// through a shared-memory mapping made and unmapped for it alone, which costs
// far more than copying the bytes (a 50 MB answer took twice as long). Reads of
// at most 3840 bytes keep every chunk inside its message.
struct QpdfAnswerStream {
    GMemoryInputStream parent;
};
struct QpdfAnswerStreamClass {
    GMemoryInputStreamClass parent_class;
};
G_DEFINE_TYPE(QpdfAnswerStream, qpdf_answer_stream, G_TYPE_MEMORY_INPUT_STREAM)

constexpr gsize k_answer_read_size = 3840;

void qpdf_answer_stream_class_init(QpdfAnswerStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_async = [](GInputStream* stream, void* buffer, gsize count, int priority,
                                                 GCancellable* cancellable, GAsyncReadyCallback callback,
                                                 gpointer data) {
        G_INPUT_STREAM_CLASS(qpdf_answer_stream_parent_class)
            ->read_async(stream, buffer, std::min(count, k_answer_read_size), priority, cancellable, callback, data);
    };
}

void qpdf_answer_stream_init(QpdfAnswerStream*) {}

// Answers a request of one of our schemes.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                    bool cross_origin) {
    // The stream reads the body where it is: no copy of a large answer.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = G_INPUT_STREAM(g_object_new(qpdf_answer_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page sees the headers of this map only: the content type must be in
    // it too, or a raw answer cannot be told from a JSON one.
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    if (cross_origin) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", k_origin);
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type, X-Qpdf-Key, X-Qpdf-Args");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

class GtkApplication;

// Answers one bridge call from any thread; the answer goes out on the main thread.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(WebKitURISchemeRequest* request, std::shared_ptr<MainThread> main)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), m_main(std::move(main)) {}
    ~BridgeResponder() override {
        if (!m_answered) // a handler that dropped the call without answering
            finish(Result<Answer>(fail("the call was dropped without an answer")));
        m_main->post([request = m_request] { g_object_unref(request); });
    }

    void respond(Result<Answer> answer) override {
        m_answered = true;
        finish(std::move(answer));
    }

    void respond_bytes(std::string bytes) override {
        m_answered = true;
        m_main->post([request = m_request, bytes = std::move(bytes)]() mutable {
            finish_request(request, 200, "application/octet-stream", std::move(bytes), true);
        });
    }

private:
    void finish(Result<Answer> answer) {
        m_main->post([request = m_request, answer = std::move(answer)]() mutable {
            if (answer)
                finish_request(request, 200, "application/json", answer->dump(), true);
            else
                finish_request(request, 400, "text/plain; charset=utf-8", answer.error(), true);
        });
    }

    WebKitURISchemeRequest* m_request;
    std::shared_ptr<MainThread> m_main;
    bool m_answered = false;
};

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
                   InvokeHandler invoke, std::shared_ptr<StoreCollection> stores, AppHandle::Services services);

    void accept_later_launches(std::optional<PrimaryInstance> primary, SecondInstanceHandler handler) {
        m_primary = std::move(primary);
        m_second_instance = std::move(handler);
    }

    Result<void> register_deep_links() override {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return fail("the program's own path is unknown: {}", error.message());
        for (const auto& scheme : m_config.deep_link_schemes)
            TRY(register_url_scheme(scheme, m_config.desktop_file_id, executable, m_config.product_name));
        return {};
    }
    std::vector<std::string> current_deep_links() override {
        if (auto link = m_deep_links.current())
            return {*link};
        return {};
    }
    void raise_deep_links(const std::vector<std::string>& args) override { m_deep_links.raise_new_urls(args); }

    const AppHandle& handle() const override { return m_handle; }
    const AppConfig& config() const override { return m_config; }
    const std::vector<std::string>& args() const override { return m_args; }
    void listen(std::string event, std::function<void(const Json&)> listener) override {
        std::lock_guard lock(m_listeners_mutex);
        m_listeners[std::move(event)].push_back(std::move(listener));
    }
    [[noreturn]] void run(RunEventHandler on_event) override;

    // Main thread only, from here on.
    void emit_now(const std::string& event, const Json& payload, std::string_view target = {});
    WindowSlot* find(std::string_view label);
    void deliver(const RunEvent& event) {
        if (m_on_event)
            m_on_event(*this, event);
    }

    // What the window, webview, event and app facilities reach.
    void* native_window(std::string_view label) override {
        auto* slot = find(label);
        return slot ? slot->window : nullptr;
    }
    void* native_view(std::string_view label) override {
        auto* slot = find(label);
        return slot ? slot->view : nullptr;
    }
    std::vector<std::string> window_labels() override { return m_handle.windows().labels(); }
    void emit_event(const std::string& event, const Json& payload, std::optional<std::string> target) override {
        emit_now(event, payload, target.value_or(""));
    }
    PageListeners& page_listeners() override { return m_page_listeners; }
    const std::string& product_name() const override { return m_config.product_name; }
    const std::string& product_version() const override { return m_config.version; }

private:
    friend class GtkWindows;

    void create_web_context();
    void create_window(const WindowConfig& window);
    void on_ready();
    [[noreturn]] void exit_now(int code);

    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

    AppConfig m_config;
    std::vector<std::string> m_args;
    bool m_automation;
    SetupHandler m_setup;
    InvokeHandler m_invoke;
    std::shared_ptr<StoreCollection> m_stores;
    std::shared_ptr<MainThread> m_main;
    AppHandle m_handle;
    RunEventHandler m_on_event;
    std::string m_key = random_key();
    WebKitWebContext* m_context = nullptr;
    std::vector<std::unique_ptr<WindowSlot>> m_windows;
    std::mutex m_listeners_mutex;
    std::map<std::string, std::vector<std::function<void(const Json&)>>> m_listeners;
    DeepLinks m_deep_links;
    FacilityTable m_facilities;
    PageListeners m_page_listeners;
    std::optional<PrimaryInstance> m_primary;
    SecondInstanceHandler m_second_instance;
};

// The windows as the program's code reaches them: every call is carried to the main thread.
class GtkWindows final : public WindowManager {
public:
    explicit GtkWindows(std::shared_ptr<MainThread> main) : m_main(std::move(main)) {}
    void attach(GtkApplication* app) { m_app = app; }

    Result<void> emit(std::string_view event, const Json& payload) override {
        m_main->post([this, event = std::string(event), payload] {
            if (m_app)
                m_app->emit_now(event, payload);
        });
        return {};
    }

    bool focus_and_restore(std::string_view label) override {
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

    Result<void> set_min_size(std::string_view label, int width, int height) override {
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

    std::vector<std::string> labels() const override {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }
    void set_labels(std::vector<std::string> labels) {
        std::lock_guard lock(m_mutex);
        m_labels = std::move(labels);
    }

private:
    std::shared_ptr<MainThread> m_main;
    GtkApplication* m_app = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_labels;
};

GtkApplication::GtkApplication(AppConfig config, std::vector<std::string> args, bool automation, SetupHandler setup,
                               InvokeHandler invoke, std::shared_ptr<StoreCollection> stores,
                               AppHandle::Services services)
    : m_config(std::move(config)), m_args(std::move(args)), m_automation(automation), m_setup(std::move(setup)),
      m_invoke(std::move(invoke)), m_stores(std::move(stores)), m_main(services.main_thread),
      m_handle(std::move(services)), m_deep_links(m_config.deep_link_schemes, m_args) {
    add_shell_facilities(m_facilities, m_config.facility_settings);
    // The facility's new links become the event "deep-link://new-url".
    m_deep_links.on_new_urls([this](const std::string& payload) {
        emit_now("deep-link://new-url", Json::parse(payload, nullptr, false));
    });
}

WindowSlot* GtkApplication::find(std::string_view label) {
    for (auto& slot : m_windows)
        if (slot->label == label)
            return slot.get();
    return nullptr;
}

void GtkApplication::emit_now(const std::string& event, const Json& payload, std::string_view target) {
    // The page's bridge runtime hands the event to its listeners.
    std::string script = fmt::format(
        "window.__QPDF_INTERNALS__ && window.__QPDF_INTERNALS__.dispatch({}, {});", Json(event).dump(),
        payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (auto& slot : m_windows)
        if (target.empty() || slot->label == target)
            webkit_web_view_evaluate_javascript(slot->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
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
    // Only the one host is ours.
    if (!uri.starts_with(std::string(k_origin) + "/") || !self->m_config.assets) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", false);
        return;
    }
    auto asset = self->m_config.assets->resolve(path ? path : "");
    if (!asset) {
        finish_request(request, 404, "text/plain; charset=utf-8", "not found", false);
        return;
    }
    finish_request(request, 200, std::string(asset->content_type), std::move(asset->bytes), false);
}

void GtkApplication::on_ipc_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    auto refuse = [&](int status, const std::string& message) {
        finish_request(request, status, "text/plain; charset=utf-8", message, true);
    };

    // Only the program's own pages, in one of its own web views, may call.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    WindowSlot* slot = nullptr;
    for (auto& candidate : self->m_windows)
        if (candidate->view == view)
            slot = candidate.get();
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!slot || !origin || std::string_view(origin) != k_origin) {
        refuse(403, "calls are accepted from the program's own pages only");
        return;
    }
    if (method && std::string_view(method) == "OPTIONS") {
        finish_request(request, 204, "text/plain", "", true);
        return;
    }
    const char* key = headers ? soup_message_headers_get_one(headers, k_key_header) : nullptr;
    if (!method || std::string_view(method) != "POST" || !key || !same_key(key, self->m_key)) {
        refuse(403, "calls are accepted from the program's own pages only");
        return;
    }

    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string command = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
    std::string body = read_all(webkit_uri_scheme_request_get_http_body(request));
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    bool json_body = !type || std::string_view(type) == "application/json" || std::string_view(type) == "text/plain";
    // A raw body carries the arguments beside it, as JSON in a header.
    const char* args_header = headers ? soup_message_headers_get_one(headers, k_args_header) : nullptr;
    std::string args_text = json_body ? body : (args_header ? percent_decode(args_header) : std::string());
    Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
    if (args.is_discarded()) {
        refuse(400, "the arguments are not JSON");
        return;
    }

    auto responder = std::make_shared<BridgeResponder>(request, self->m_main);
    InvokeRequest call{command, std::move(args), slot->label};
    if (!json_body)
        call.raw_body = std::move(body);
    // A facility command runs only as far as the capability grant lets this
    // window; the program's own commands are not checked against it.
    if (call.command.starts_with("plugin:")) {
        auto scopes = self->m_config.capability_grant
                          ? check_call(*self->m_config.capability_grant, call.command, slot->label, true)
                          : Result<ScopeSet>(fail("Command {} not allowed by ACL", call.command));
        if (!scopes) {
            responder->respond(Failure(scopes.error()));
            return;
        }
        call.scopes = std::move(*scopes);
        if (!self->m_facilities.route(call, responder, self->m_handle))
            responder->respond(fail("Command {} not found", call.command));
        return;
    }
    if (!self->m_invoke) {
        responder->respond(fail("Command {} not found", command));
        return;
    }
    invoke_command([self](const InvokeRequest& r, const std::shared_ptr<Responder>& resp) {
        return self->m_invoke(self->m_handle, r, resp);
    }, call, responder);
}

bool is_system_scheme(std::string_view uri) {
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
        if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return true;
    return false;
}

gboolean GtkApplication::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE; // the default
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* target = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(target);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(std::string(k_origin) + "/") || uri == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing from elsewhere ever loads inside the program. A link the user
    // followed with the primary button (no Meta or Alt held) goes to the
    // system's handler when its scheme is one the system should handle.
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool user_click = webkit_navigation_action_is_user_gesture(action) &&
                      webkit_navigation_action_get_mouse_button(action) == 1 &&
                      !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK));
    if (user_click && is_system_scheme(uri))
        (void)self->m_handle.opener().open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkApplication::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr; // no page opens a window of its own
}

void GtkApplication::create_web_context() {
    auto data_dir = m_handle.paths().app_data_dir();
    std::string base = data_dir ? (*data_dir / "webview").string() : std::string();
    std::string cache = data_dir ? (*data_dir / "webview-cache").string() : std::string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory",
        cache.empty() ? nullptr : cache.c_str(), nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(m_context, "app", on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, "ipc", on_ipc_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started",
                         QPDF_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
                             auto* self = static_cast<GtkApplication*>(self_ptr);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, self->m_config.product_name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              QPDF_CALLBACK(+[](WebKitAutomationSession*, gpointer app_ptr) -> WebKitWebView* {
                                                  auto* app = static_cast<GtkApplication*>(app_ptr);
                                                  return app->m_windows.empty() ? nullptr : app->m_windows.front()->view;
                                              }),
                                              self);
                         }),
                         this);
    }
}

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
    std::string script = bridge_script(m_key);
    const char* allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    slot->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              m_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_signal_connect(slot->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(slot->view, "create", G_CALLBACK(on_create), this);
    connect_script_dialogs(slot->view); // alert and confirm as message dialogs
    // The view asking to be closed (an automation session closing it, or a
    // close that WebKit allowed the page) closes its window the way the
    // window's own close button does, so the close request is seen.
    g_signal_connect(slot->view, "close", QPDF_CALLBACK(+[](WebKitWebView*, gpointer toplevel) {
                         gtk_window_close(GTK_WINDOW(toplevel));
                     }),
                     slot->window);

    WindowSlot* raw = slot.get();
    if (config.drag_drop_enabled) {
        // The drop itself, not the data the view asks for while a drag hovers.
        g_signal_connect(slot->view, "drag-drop",
                         QPDF_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer slot_ptr) -> gboolean {
                             static_cast<WindowSlot*>(slot_ptr)->drop_pending = true;
                             return FALSE;
                         }),
                         raw);
        struct DropContext {
            GtkApplication* app;
            WindowSlot* slot;
        };
        auto* drop_context = new DropContext{this, raw}; // lives as long as the window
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
            drop_context, [](gpointer data, GClosure*) { delete static_cast<DropContext*>(data); },
            GConnectFlags(0));
    }

    struct CloseContext {
        GtkApplication* app;
        std::string label;
    };
    g_signal_connect_data(
        slot->window, "delete-event",
        QPDF_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer context_ptr) -> gboolean {
            auto* context = static_cast<CloseContext*>(context_ptr);
            context->app->deliver({RunEventKind::WindowCloseRequested, context->label, {}});
            // A page that listens to the close request decides, and closes the window itself.
            return hold_close_for_page(*context->app, context->label) ? TRUE : FALSE;
        }),
        new CloseContext{this, config.label}, [](gpointer data, GClosure*) { delete static_cast<CloseContext*>(data); },
        GConnectFlags(0));
    g_signal_connect(slot->window, "destroy", QPDF_CALLBACK(+[](GtkWidget* widget, gpointer self_ptr) {
                         auto* self = static_cast<GtkApplication*>(self_ptr);
                         std::erase_if(self->m_windows, [&](const auto& s) { return s->window == widget; });
                         std::vector<std::string> labels;
                         for (auto& s : self->m_windows)
                             labels.push_back(s->label);
                         static_cast<GtkWindows&>(self->m_handle.windows()).set_labels(labels);
                         if (self->m_windows.empty()) {
                             self->deliver({RunEventKind::ExitRequested, {}, {}});
                             self->exit_now(0);
                         }
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(slot->window), GTK_WIDGET(slot->view));
    std::string url = std::string(k_origin) + "/" + config.url;
    webkit_web_view_load_uri(slot->view, url.c_str());
    if (config.visible)
        gtk_widget_show_all(slot->window);
    m_windows.push_back(std::move(slot));
}

void GtkApplication::exit_now(int code) {
    deliver({RunEventKind::Exit, {}, {}});
    if (m_stores)
        m_stores->flush();
    std::fflush(stdout);
    std::_Exit(code);
}

void GtkApplication::on_ready() {
    if (m_config.default_window_icon && !m_config.default_window_icon->rgba.empty()) {
        const Icon& icon = *m_config.default_window_icon;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
    create_web_context();
    std::vector<std::string> labels;
    for (const auto& window : m_config.windows) {
        create_window(window);
        labels.push_back(window.label);
    }
    static_cast<GtkWindows&>(m_handle.windows()).set_labels(labels);
    if (m_setup)
        (void)m_setup(*this);
    if (m_primary && m_second_instance)
        m_primary->listen(*m_main, [this](InstanceMessage message) {
            m_second_instance(*this, message.args, message.cwd);
        });
    deliver({RunEventKind::Ready, {}, {}});
}

void GtkApplication::run(RunEventHandler on_event) {
    m_on_event = std::move(on_event);
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer self_ptr) -> gboolean {
            static_cast<GtkApplication*>(self_ptr)->on_ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    exit_now(0);
}

} // namespace

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::log(log::Level threshold) {
    m_log_threshold = threshold;
    return *this;
}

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
    // reached, this one goes on as an ordinary instance.
    std::optional<PrimaryInstance> primary;
    if (m_second_instance) {
        std::error_code error;
        auto cwd = std::filesystem::current_path(error);
        auto claimed = claim_or_forward(config.identifier, InstanceMessage{args, error ? std::string() : cwd.string()});
        if (claimed && !*claimed)
            std::_Exit(0);
        if (claimed)
            primary = std::move(*claimed);
    }

    if (!gtk_init_check(nullptr, nullptr))
        return fail("no display to open a window on");

    auto main_thread = std::make_shared<GlibMainThread>();
    auto windows = std::make_shared<GtkWindows>(main_thread);
    auto runtime = std::make_shared<Runtime>();
    AppHandle::Services services{PathResolver::from_environment(config.identifier), make_desktop_opener(), runtime};
    services.default_apps = make_desktop_default_apps();
    services.credentials = make_secret_service_credentials();
    services.data_protection = make_user_data_protection();
    services.windows = windows;
    services.main_thread = main_thread;

    if (m_log_threshold)
        log::install(std::make_shared<log::StdoutFileSink>(services.paths.app_log_dir(), config.product_name),
                     *m_log_threshold);

    auto stores = std::make_shared<StoreCollection>(runtime);
    auto app = std::make_unique<GtkApplication>(std::move(config), std::move(args), automation, std::move(m_setup),
                                                std::move(m_invoke), stores, std::move(services));
    windows->attach(app.get());
    app->accept_later_launches(std::move(primary), std::move(m_second_instance));
    app->handle().manage(stores);
    app->handle().manage(std::shared_ptr<WindowAccess>(app.get(), [](WindowAccess*) {})); // lives as long as the process
    for (auto& manage : m_managers)
        manage(app->handle());
    return std::unique_ptr<Application>(std::move(app));
}

} // namespace desktop
