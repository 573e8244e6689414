#pragma once

#include "desktop/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// What the browser brought back from the identity service: the authorization
// code, or a complete message saying why there is none.
struct CallbackOutcome {
    enum class Kind { Code, Error };
    Kind kind = Kind::Error;
    std::string text;

    static CallbackOutcome code(std::string value) { return {Kind::Code, std::move(value)}; }
    static CallbackOutcome error(std::string message) { return {Kind::Error, std::move(message)}; }
    bool operator==(const CallbackOutcome&) const = default;
};

// The cell through which the callback thread hands its outcome to the waiting
// sign-in. Written at most once by the thread, taken once after the join.
struct OAuthCallbackSlot {
    std::mutex mutex;
    std::optional<CallbackOutcome> outcome;
};

// How long the callback thread waits for the browser: `waits` waits of at most
// `each`, and never longer than their sum in all.
struct CallbackWait {
    int waits = 120;
    std::chrono::milliseconds each{1000};
};

class LoopbackListener;

// One HTTP request taken from the listener: its method and its target (path
// and query) exactly as received. Dropping it unanswered closes its connection.
class LoopbackRequest {
  public:
    LoopbackRequest(LoopbackRequest&&) noexcept;
    LoopbackRequest& operator=(LoopbackRequest&&) noexcept;
    ~LoopbackRequest();

    const std::string& method() const { return m_method; }
    const std::string& target() const { return m_target; }

    // Sends a complete answer (with "Connection: close") and closes the
    // connection. False when the peer has gone away.
    bool respond(int status, std::string_view content_type, std::string_view body);

  private:
    friend class LoopbackListener;
    LoopbackRequest(int socket, std::string method, std::string target);

    int m_socket = -1;
    std::string m_method;
    std::string m_target;
};

// A small HTTP listener on 127.0.0.1 with a port the system picks. It accepts
// connections from the moment it exists, so a request that comes before
// anyone waits is kept for the first wait. Destroying it closes it and every
// connection it still holds.
class LoopbackListener {
  public:
    // Failure: the system's description of why the socket could not be made.
    static desktop::Result<LoopbackListener> open();

    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    std::uint16_t port() const { return m_port; }

    // Waits at most `limit` for the next complete request head. Several
    // connections are read side by side, so an idle one (a browser's spare
    // connection) holds up nothing. A head that is not HTTP, or too long, is
    // answered 400 here and never handed out. Nothing: no request in time.
    desktop::Result<std::optional<LoopbackRequest>> next_request(std::chrono::milliseconds limit);

  private:
    struct Connections;
    LoopbackListener(int socket, std::uint16_t port);

    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::unique_ptr<Connections> m_connections;
};

// The body of the callback thread. Waits for the browser's GET of "/callback"
// (any other request is answered 404 and the wait goes on), reads its query,
// answers the browser with the success page, or with the error page filled
// with the message, and only then stores the outcome in the slot. Nothing
// within the wait: the slot stays empty and nothing is answered. Returning
// closes the listener.
void run_oauth_callback_server(LoopbackListener listener, std::string success_html, std::string error_html,
                               std::shared_ptr<OAuthCallbackSlot> slot, CallbackWait wait = {});

// The code or the error message in a callback's request target ("/callback?…").
// The query is read as form pairs ("+" a space, percent-escapes decoded,
// ill-formed UTF-8 repaired); the last of a repeated name counts; "error"
// wins over "code"; an empty code is a code.
CallbackOutcome parse_oauth_callback(std::string_view target);

// The error page with every "{error}" replaced, in one pass, by the message
// written as HTML text.
std::string fill_error_page(std::string_view page, std::string_view message);

// The text without control characters (C0, DEL, C1), as it may go into a log line.
std::string without_control_characters(std::string_view text);

} // namespace app
