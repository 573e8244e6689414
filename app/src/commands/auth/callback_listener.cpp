/*
 * Runs a one-shot HTTP server on the loopback address that catches the browser's return from an
 * OAuth sign-in. open() binds the socket, and next_request() polls it together with the accepted
 * connections until one has sent a whole request head. That connection then belongs to the
 * returned LoopbackRequest until respond() closes it. run_oauth_callback_server() drives this
 * loop, turns the query into a code or an error, answers the browser and stores the outcome under
 * the slot's mutex. A socket value of -1 means that nothing is owned.
 */
#include "commands/auth/callback_listener.hpp"

#include "desktop/log.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace app {

using desktop::Result, desktop::fail;
using desktop::log::Level;

namespace {

constexpr std::string_view k_target = "app_lib::commands::auth";

// A request head longer than this is refused; a browser's callback is far shorter.
constexpr std::size_t k_max_head_bytes = 16 * 1024;
// Connections read side by side; beyond this the oldest is dropped.
constexpr std::size_t k_max_connections = 16;
// How long an answer may take to leave once the peer stops reading.
constexpr int k_send_timeout_seconds = 5;

// The descriptor is set to -1 in its owner, so closing twice does nothing and cannot hit a number
// the system has since given out again.
void close_socket(int& socket) {
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

std::string_view reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "";
    }
}

// Where the request head ends (just past the blank line), or npos.
std::size_t head_end(std::string_view bytes) {
    // The CRLF form is looked for first, the bare LF form only if there is none. For "GET /
    // HTTP/1.1\r\n\r\n" the match is at 14 and the result is 18, so the length includes the blank
    // line.
    if (auto at = bytes.find("\r\n\r\n"); at != std::string_view::npos)
        return at + 4;
    if (auto at = bytes.find("\n\n"); at != std::string_view::npos)
        return at + 2;
    return std::string_view::npos;
}

struct RequestLine {
    std::string method;
    std::string target;
};

// "METHOD SP target SP HTTP/1.x"; anything else is not a request we read.
std::optional<RequestLine> parse_request_line(std::string_view head) {
    auto line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // Exactly two spaces are accepted. In "GET /callback?code=a HTTP/1.1" they are at 3 and 20, so
    // the target starts at 4 and has 20 - 3 - 1 = 16 characters. Without a first space, second is
    // npos too and the line is refused.
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return std::nullopt;
    auto method = line.substr(0, first);
    auto target = line.substr(first + 1, second - first - 1);
    auto version = line.substr(second + 1);
    if (method.empty() || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    bool token = std::all_of(method.begin(), method.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!token)
        return std::nullopt;
    return RequestLine{std::string(method), std::string(target)};
}

// send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
// vanished peer into an error return; without it SIGPIPE would by default end the process. Running
// into the send timeout also gives false.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Closes a connection gently: what the peer still sends is read away first,
// so that the close does not reset an answer it has not read yet.
void finish_connection(int& socket) {
    ::shutdown(socket, SHUT_WR);
    char sink[4096];
    // MSG_DONTWAIT ends the loop once no bytes are waiting, even though answer() has made the
    // socket blocking.
    while (::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close_socket(socket);
}

bool answer(int socket, int status, std::string_view content_type, std::string_view body, bool with_body) {
    // The connection was read without blocking; the answer is written with a bound instead.
    int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0)
        ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{k_send_timeout_seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto head =
        fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                    status, reason_phrase(status), content_type, body.size());
    return send_all(socket, head) && (!with_body || send_all(socket, body));
}

// One name or value of a form query: "+" is a space, "%XX" a byte (a "%" not
// followed by two hex digits stays as it is), then ill-formed UTF-8 repaired.
std::string form_decode(std::string_view text) {
    // For example "a%2Bb+c" becomes "a%2Bb c" and then "a+b c". The UTF-8 repair comes last
    // because escapes can produce ill-formed bytes.
    std::string spaced(text);
    std::ranges::replace(spaced, '+', ' '); // before decoding, so that "%2B" stays a "+"
    return desktop::to_utf8_lossy(desktop::percent_decode(spaced));
}

// Each input character is looked at once, so the "&" of an inserted entity is not escaped again.
// Quotes are covered too, so the result also fits inside a quoted attribute.
std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- request

LoopbackRequest::LoopbackRequest(int socket, std::string method, std::string target)
    : m_socket(socket), m_method(std::move(method)), m_target(std::move(target)) {}

// The source is left with -1, so its destructor closes nothing and the connection keeps a single
// owner.
LoopbackRequest::LoopbackRequest(LoopbackRequest&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)), m_method(std::move(other.m_method)),
      m_target(std::move(other.m_target)) {}

LoopbackRequest& LoopbackRequest::operator=(LoopbackRequest&& other) noexcept {
    if (this != &other) {
        close_socket(m_socket);
        m_socket = std::exchange(other.m_socket, -1);
        m_method = std::move(other.m_method);
        m_target = std::move(other.m_target);
    }
    return *this;
}

LoopbackRequest::~LoopbackRequest() {
    close_socket(m_socket);
}

bool LoopbackRequest::respond(int status, std::string_view content_type, std::string_view body) {
    // An answer can be given once: finish_connection() leaves -1 behind, so a second call, or one
    // on a moved-from request, returns false and sends nothing.
    if (m_socket < 0)
        return false;
    bool sent = answer(m_socket, status, content_type, body, m_method != "HEAD");
    finish_connection(m_socket);
    return sent;
}

// ---------------------------------------------------------------- listener

struct LoopbackListener::Connections {
    // Pending does not close its socket itself. An entry may be erased only after its socket was
    // closed or handed on, or the descriptor leaks. New entries go to the back, so the front is
    // the oldest.
    struct Pending {
        int socket = -1;
        std::string head;
    };
    std::vector<Pending> open;

    ~Connections() {
        for (auto& pending : open)
            close_socket(pending.socket);
    }
};

LoopbackListener::LoopbackListener(int socket, std::uint16_t port)
    : m_socket(socket), m_port(port), m_connections(std::make_unique<Connections>()) {}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)), m_port(other.m_port),
      m_connections(std::move(other.m_connections)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        close_socket(m_socket);
        m_socket = std::exchange(other.m_socket, -1);
        m_port = other.m_port;
        m_connections = std::move(other.m_connections);
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    m_connections.reset();
    close_socket(m_socket);
}

Result<LoopbackListener> LoopbackListener::open() {
    // Non-blocking, because next_request() accepts until the queue is empty and would otherwise
    // hang on the last accept. Close-on-exec keeps the socket out of programs started later.
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return fail(desktop::os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port. getsockname writes the chosen one back into address,
    // so it has to come after bind.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 16) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        ::close(socket);
        return fail(desktop::os_error_text(error));
    }
    return LoopbackListener(socket, ntohs(address.sin_port));
}

Result<std::optional<LoopbackRequest>> LoopbackListener::next_request(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a signal or a round without a complete request uses up the
    // limit and does not start it anew.
    auto deadline = Clock::now() + limit;
    auto& open = m_connections->open;
    for (;;) {
        // Rounding up keeps a remainder such as 0.4 ms from becoming a poll of 0 ms. A negative
        // value is raised to 0 because poll takes a negative timeout as "wait forever".
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0)
            left = std::chrono::milliseconds(0);

        // Entry 0 is the listening socket and entry i belongs to open[i - 1]. The read loop relies
        // on this, so it only marks finished connections with -1 and leaves the erasing until
        // afterwards.
        std::vector<pollfd> watched{{m_socket, POLLIN, 0}};
        for (const auto& pending : open)
            watched.push_back({pending.socket, POLLIN, 0});
        int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return fail(desktop::os_error_text(errno));
        if (ready == 0)
            return std::nullopt;

        // Read what the connections already open have sent.
        std::optional<LoopbackRequest> found;
        for (std::size_t i = 1; i < watched.size() && !found; ++i) {
            if (!watched[i].revents)
                continue;
            auto& pending = open[i - 1];
            char buffer[4096];
            auto got = ::recv(pending.socket, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0) {
                close_socket(pending.socket);
                continue;
            }
            pending.head.append(buffer, static_cast<std::size_t>(got));
            auto end = head_end(pending.head);
            // An unfinished head of up to 16384 bytes waits for more. A longer one without a blank
            // line falls through to the 400 below.
            if (end == std::string::npos && pending.head.size() <= k_max_head_bytes)
                continue;
            auto line =
                end == std::string::npos ? std::nullopt : parse_request_line(pending.head.substr(0, end));
            if (!line || end > k_max_head_bytes) {
                answer(pending.socket, 400, "text/plain; charset=utf-8", "Bad Request", true);
                finish_connection(pending.socket);
                continue;
            }
            // The descriptor moves to the request and -1 stays behind, so the erase below removes
            // the entry without closing the connection. Bytes already received after the head are
            // dropped with it.
            found = LoopbackRequest(std::exchange(pending.socket, -1), std::move(line->method),
                                    std::move(line->target));
        }
        std::erase_if(open, [](const Connections::Pending& pending) { return pending.socket < 0; });
        if (found)
            return found;

        // Then take the new ones.
        if (watched[0].revents) {
            // Accepts until none is waiting. An interrupted or aborted accept also ends the loop;
            // a later poll reports what is still queued.
            for (;;) {
                int accepted = ::accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (accepted < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                        break;
                    return fail(desktop::os_error_text(errno));
                }
                if (open.size() >= k_max_connections) {
                    close_socket(open.front().socket);
                    open.erase(open.begin());
                }
                open.push_back({accepted, {}});
            }
        }
        // Steady traffic can keep poll from ever timing out, so the deadline is tested here as
        // well. Connections accepted in this round stay in open for the next call.
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

// ---------------------------------------------------------------- callback

std::string without_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

CallbackOutcome parse_oauth_callback(std::string_view target) {
    auto query_at = target.find('?');
    auto query = query_at == std::string_view::npos ? std::string_view() : target.substr(query_at + 1);
    query = query.substr(0, query.find('#'));

    std::optional<std::string> code, error, description;
    while (!query.empty()) {
        auto piece = query.substr(0, query.find('&'));
        // The added 1 skips the "&", and min covers the last piece, which has none:
        // "code=a&state=b" loses 7 of its 14 characters first, then min(7, 8) = 7.
        query.remove_prefix(std::min(query.size(), piece.size() + 1));
        if (piece.empty())
            continue;
        // The split is at the first "=" and before decoding, so "code=a=b" gives the value "a=b"
        // and an escaped "%3D" does not separate. Without "=" the whole piece is the name and the
        // value is empty.
        auto equals = piece.find('=');
        auto name = form_decode(piece.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string() : form_decode(piece.substr(equals + 1));
        if (name == "code")
            code = std::move(value);
        else if (name == "error")
            error = std::move(value);
        else if (name == "error_description")
            description = std::move(value);
    }

    if (error) {
        auto message = description ? fmt::format("OAuth authentication failed: {} - {}", *error, *description)
                                   : fmt::format("OAuth authentication failed: {}", *error);
        desktop::log::record(Level::Error, k_target, "{}", without_control_characters(message));
        return CallbackOutcome::error(std::move(message));
    }
    if (code) {
        desktop::log::record(Level::Info, k_target, "Found authorization code in callback");
        return CallbackOutcome::code(std::move(*code));
    }
    return CallbackOutcome::error("No authorization code or error found in OAuth callback");
}

std::string fill_error_page(std::string_view page, std::string_view message) {
    constexpr std::string_view placeholder = "{error}";
    auto text = html_escaped(message);
    std::string out;
    out.reserve(page.size());
    for (;;) {
        auto at = page.find(placeholder);
        if (at == std::string_view::npos)
            break;
        out.append(page.substr(0, at));
        out.append(text);
        // Inserted text is not searched again, so a message that itself contains "{error}" is not
        // expanded. "<p>{error}</p>" with "a<b" becomes "<p>a&lt;b</p>".
        page.remove_prefix(at + placeholder.size());
    }
    out.append(page);
    return out;
}

void run_oauth_callback_server(LoopbackListener listener, std::string success_html, std::string error_html,
                               std::shared_ptr<OAuthCallbackSlot> slot, CallbackWait wait) {
    using Clock = std::chrono::steady_clock;
    desktop::log::record(Level::Info, k_target, "Waiting for OAuth callback...");

    // Stray requests (a favicon, a probe) are answered at once and use up no
    // wait of their own; the overall bound keeps a stream of them from
    // holding the wait open.
    auto give_up = Clock::now() + wait.each * wait.waits;
    // used grows only when next_request() brings no request. With the default 120 waits of 1000
    // ms, give_up lies 120 s ahead and ends the loop even if stray requests keep used low.
    for (int used = 0; used < wait.waits;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
        if (left.count() <= 0)
            return;
        auto next = listener.next_request(std::min(wait.each, left));
        if (!next || !*next) {
            ++used; // a listener error is dropped and counts as a wait
            continue;
        }
        auto& request = **next;
        auto path = std::string_view(request.target()).substr(0, request.target().find('?'));
        if (request.method() != "GET" || path != "/callback") {
            request.respond(404, "text/plain; charset=utf-8", "Not Found");
            continue;
        }

        // Only the path is logged, because the query can carry the authorization code.
        desktop::log::record(Level::Debug, k_target, "Received OAuth callback: http://127.0.0.1{}",
                             without_control_characters(path));
        auto outcome = parse_oauth_callback(request.target());
        std::string page;
        if (outcome.kind == CallbackOutcome::Kind::Error) {
            desktop::log::record(Level::Warn, k_target, "OAuth callback error: {}",
                                 without_control_characters(outcome.text));
            page = fill_error_page(error_html, outcome.text);
        } else {
            desktop::log::record(Level::Info, k_target, "Successfully extracted authorization code");
            page = std::move(success_html);
        }
        request.respond(200, "text/html; charset=utf-8", page); // a browser gone away changes nothing

        // The slot is filled after the answer was sent or has failed, so whoever finds an outcome
        // there knows that the browser has been dealt with.
        std::lock_guard lock(slot->mutex);
        slot->outcome = std::move(outcome);
        return;
    }
}

} // namespace app
