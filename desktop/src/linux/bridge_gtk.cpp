/*
 * Takes commands from the page and answers them, over either of two ways in. Calls on the ipc:
 * scheme arrive in handle() on the main thread, while larger bodies arrive in call_bulk() from the
 * bulk server. Both turn what they got into an InvokeRequest and meet in dispatch(), which checks
 * the capability grant and picks a facility or the program's own handler. Every accepted call has
 * a responder that carries the answer back the way the call came.
 */
#include "bridge_gtk.hpp"

#include "desktop/bridge_admission.hpp"
#include "desktop/bridge_answer.hpp"
#include "desktop/log.hpp"
#include "desktop/text.hpp"
#include "scheme_response_gtk.hpp"

#include <exception>
#include <glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

// The view points into libsoup's own storage, so it must not outlive the headers. A header that is
// present but empty gives an empty view, not nothing.
std::optional<std::string_view> header(SoupMessageHeaders* headers, std::string_view name) {
    const char* value = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

void refuse(WebKitURISchemeRequest* request, int status, std::string message) {
    finish_request(request, {status, std::string(k_text_type), std::move(message)}, true);
}

// The request, held until its answer has gone out on the main thread, where
// it is let go of too.
std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request,
                                             std::shared_ptr<MainThread> main) {
    // The extra reference keeps the request alive after WebKit's callback has returned. The last
    // holder may be on another thread, so the deleter posts the release instead of doing it in
    // place.
    g_object_ref(request);
    return std::shared_ptr<WebKitURISchemeRequest>(
        request, [main](WebKitURISchemeRequest* held) { main->post([held] { g_object_unref(held); }); });
}

} // namespace

Bridge::Bridge(const AppHandle& app, std::shared_ptr<MainThread> main,
               std::shared_ptr<const ResolvedGrant> grant, InvokeHandler invoke,
               const Json& facility_settings)
    : m_app(app), m_main(std::move(main)), m_grant(std::move(grant)), m_invoke(std::move(invoke)),
      m_key(random_key()) {
    // Facilities are added before the server starts, since a bulk call may need them as soon as it
    // runs.
    add_shell_facilities(m_facilities, facility_settings);
    auto bulk = BulkServer::start(
        [this](const std::string& command, const std::string& window) -> Result<void> {
            // Only tells the server yes or no and drops the scopes; dispatch() checks again and
            // keeps them.
            TRY(check(command, window));
            return {};
        },
        [this](BulkCall call, BridgeResponder::Send send) { call_bulk(std::move(call), std::move(send)); });
    // A server that cannot start is not fatal: m_bulk stays empty, open_window() then offers no
    // door, and calls still work over ipc:.
    if (bulk)
        m_bulk = std::move(*bulk);
    else
        log::record(log::Level::Error, "desktop::bridge",
                    "large bodies go through the ipc: scheme: {}", bulk.error());
}

std::optional<Bridge::BulkDoor> Bridge::open_window(const std::string& label) {
    if (!m_bulk)
        return std::nullopt;
    return BulkDoor{m_bulk->base_url(), m_bulk->open_window(label)};
}

void Bridge::close_window(const std::string& label) {
    if (m_bulk)
        m_bulk->close_window(label);
}

// Success has two forms. An empty optional marks one of the program's own commands, such as
// "save", and a scope set marks a facility command that is allowed, such as one starting with
// "plugin:fs". dispatch() chooses its route by that difference.
Result<std::optional<ScopeSet>> Bridge::check(const std::string& command, const std::string& window) const {
    // A facility command runs only as far as the capability grant lets this
    // window; the program's own commands are not checked against it.
    if (!command.starts_with("plugin:"))
        return std::nullopt;
    // Without a grant, every facility command is refused.
    if (!m_grant)
        return fail("Command {} not allowed by ACL", command);
    return TRY(check_call(*m_grant, command, window, true));
}

// Reads whole bodies before anything is posted, so the main loop does not wait for them to arrive.
// Only the dispatch itself runs on the main thread.
void Bridge::call_bulk(BulkCall call, BridgeResponder::Send send) {
    // The endpoint sends a file's bytes straight from the file.
    auto responder = std::make_shared<BridgeResponder>(call.command, std::move(send), true);
    // Arguments in a JSON body are read here; raw bytes are read here too,
    // whole, unless the command takes them as they arrive.
    std::string args_text = std::move(call.args);
    if (!call.raw) {
        auto text = read_whole_body(*call.body);
        if (!text)
            return responder->respond(Failure(text.error()));
        args_text = std::move(*text);
    }
    // No text counts as an empty object. Parsing is told not to throw, so bad JSON comes back as a
    // discarded value that is tested next.
    Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
    if (args.is_discarded())
        return responder->respond(fail("the arguments are not JSON"));
    InvokeRequest invoke{std::move(call.command), std::move(args), std::move(call.window)};
    if (call.raw) {
        if (m_facilities.streams_body(invoke.command)) {
            // The facility gets the unread stream and reads it itself, so the body is never held
            // whole here.
            invoke.body_stream = std::move(call.body);
        } else {
            auto bytes = read_whole_body(*call.body);
            if (!bytes)
                return responder->respond(Failure(bytes.error()));
            invoke.raw_body = std::move(*bytes);
        }
    }
    // The lambda is mutable because the request is moved on into dispatch(). The catch blocks turn
    // an exception into an answer, so the page's call does not hang and nothing is thrown into the
    // main loop.
    m_main->post([this, invoke = std::move(invoke), responder]() mutable {
        try {
            dispatch(std::move(invoke), responder);
        } catch (const std::exception& error) {
            responder->respond(fail("internal error: {}", error.what()));
        } catch (...) {
            responder->respond(fail("internal error"));
        }
    });
}

void Bridge::handle(WebKitURISchemeRequest* request, const std::optional<std::string>& window) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    BridgeCaller caller{window.has_value(), header(headers, "Origin"),
                        method ? std::optional<std::string_view>(method) : std::nullopt,
                        header(headers, k_key_header)};
    // The caller is judged before the body or the command is looked at. A preflight gets an empty
    // 204 and runs nothing.
    switch (admit(caller, m_key)) {
    case Admission::Refuse:
        return refuse(request, 403, std::string(k_refused_call));
    case Admission::Preflight:
        return finish_request(request, {204, "text/plain", ""}, true);
    case Admission::Call:
        break;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Drops the leading slash and undoes the escaping: "/plugin%3Afs%7Cread" becomes
    // "plugin:fs|read". A null path gives an empty command.
    std::string command = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
    // The responder answers from here on, once, whatever happens next; no
    // exception reaches WebKit's callback.
    auto responder = std::make_shared<BridgeResponder>(
        command, [main = m_main, held = hold(request, m_main)](BridgeAnswer answer) {
            // An answer may be given on any thread, but the request has to be finished on the main
            // one. The copy of held keeps it alive until then.
            main->post([held, answer = std::move(answer)]() mutable {
                finish_request(held.get(), std::move(answer), true);
            });
        });
    try {
        call(request, std::move(command), *window, responder);
    } catch (const std::exception& error) {
        responder->respond(fail("internal error: {}", error.what()));
    } catch (...) {
        responder->respond(fail("internal error"));
    }
}

void Bridge::call(WebKitURISchemeRequest* request, std::string command, const std::string& window,
                  const std::shared_ptr<Responder>& responder) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto body = read_request_body(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return responder->respond(Failure(body.error()));
    // libsoup gives the type without its parameters, so "application/json; charset=utf-8" still
    // equals "application/json" below. A request with no type, or with text/plain, is read as JSON
    // too.
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    bool json_body =
        !type || std::string_view(type) == "application/json" || std::string_view(type) == "text/plain";
    // A raw body carries the arguments beside it, as JSON in a header.
    auto args_header = header(headers, k_args_header);
    // The header value is percent-encoded because a header cannot carry every character JSON may
    // hold. A raw call without that header has empty arguments.
    std::string args_text = json_body ? *body : (args_header ? percent_decode(*args_header) : std::string());
    Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
    if (args.is_discarded())
        return responder->respond(fail("the arguments are not JSON"));

    InvokeRequest invoke{std::move(command), std::move(args), window};
    // Set for raw calls only; a JSON body has already been used up as the arguments.
    if (!json_body)
        invoke.raw_body = std::move(*body);
    dispatch(std::move(invoke), responder);
}

void Bridge::dispatch(InvokeRequest invoke, const std::shared_ptr<Responder>& responder) {
    // Both ways in pass through this check, so neither can reach a facility without the grant.
    auto scopes = check(invoke.command, invoke.webview_label);
    if (!scopes)
        return responder->respond(Failure(scopes.error()));
    if (*scopes) {
        // The scopes travel with the request, so the facility can hold the command to what this
        // window was granted.
        invoke.scopes = std::move(**scopes);
        // A false result means no facility took the command, so it still needs an answer here.
        if (!m_facilities.route(invoke, responder, m_app))
            responder->respond(fail("Command {} not found", invoke.command));
        return;
    }
    if (!m_invoke)
        return responder->respond(fail("Command {} not found", invoke.command));
    // The lambda adds the application handle, which the program's handler takes as its first
    // argument.
    invoke_command([this](const InvokeRequest& r,
                          const std::shared_ptr<Responder>& resp) { return m_invoke(m_app, r, resp); },
                   invoke, responder);
}

} // namespace desktop
