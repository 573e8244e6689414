#include "desktop/bulk_server.hpp"

#include "desktop/bridge_admission.hpp"
#include "desktop/fd.hpp"
#include "desktop/log.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <vector>

namespace desktop {

namespace {

constexpr std::string_view k_target = "desktop::bulk";
constexpr std::size_t k_head_limit = 16384;
constexpr std::size_t k_piece_bytes = 1u << 20;
// A declared length beyond any document: refused before anything is read.
constexpr std::uint64_t k_body_limit = std::uint64_t{1} << 40;

using Clock = std::chrono::steady_clock;

const char* reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

struct Head {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names in lower case; a repeated one is refused
    bool keep_alive = true;
};

// The answer a connection waits for, filled from whichever thread answers.
struct AnswerSlot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<BridgeAnswer> answer;
    bool abandoned = false; // the server is going
};

// What the connections and their bodies share with the server, and keep
// while a command still reads a body after the server went.
struct Shared {
    BulkServer::Limits limits;
    Fd wake; // readable once the server is going
    std::atomic<bool> stopping = false;
};

enum class Wait { Ready, TimedOut, Stopping };

// Waits for the socket, at most `limit`, or until the server goes.
Wait wait_for(const Shared& shared, int fd, short events, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        if (shared.stopping)
            return Wait::Stopping;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd fds[2] = {{fd, events, 0}, {shared.wake.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR)
            return Wait::Stopping;
        if (ready > 0 && fds[1].revents)
            return Wait::Stopping;
        if (ready > 0 && fds[0].revents)
            return Wait::Ready;
    }
}

struct Connection {
    Fd socket;
    std::string pending; // bytes read past the current request's head
};

enum class Read { Data, End, TimedOut, Stopping, Failed };

// Reads at most `most` bytes of the socket into `to` (their count in `got`),
// waiting at most `limit` for the first of them.
Read receive_into(const Shared& shared, Connection& connection, char* to, std::size_t most,
                  std::chrono::milliseconds limit, std::size_t& got) {
    got = 0;
    for (;;) {
        ssize_t n = ::recv(connection.socket.get(), to, most, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::Data;
        }
        if (n == 0)
            return Read::End;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Read::Failed;
        switch (wait_for(shared, connection.socket.get(), POLLIN, limit)) {
        case Wait::Ready:
            break;
        case Wait::TimedOut:
            return Read::TimedOut;
        case Wait::Stopping:
            return Read::Stopping;
        }
    }
}

// Appends what the socket has to `into`, at most `most` bytes, waiting at
// most `limit` for the first of them.
Read read_some(const Shared& shared, Connection& connection, std::string& into, std::size_t most,
               std::chrono::milliseconds limit) {
    std::size_t old = into.size();
    into.resize(old + most);
    std::size_t got = 0;
    Read read = receive_into(shared, connection, into.data() + old, most, limit, got);
    into.resize(old + got);
    return read;
}

// A buffer read into again and again, allocated once (a string would clear
// its whole capacity before every read).
struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t length = 0;
    const char* data() const { return bytes.get(); }
    std::size_t size() const { return length; }
};

// Reads at most `most` bytes into the buffer, as read_some does.
Read receive(const Shared& shared, Connection& connection, Buffer& buffer, std::size_t most,
             std::chrono::milliseconds limit) {
    if (buffer.capacity < most) {
        buffer.bytes = std::make_unique_for_overwrite<char[]>(most);
        buffer.capacity = most;
    }
    return receive_into(shared, connection, buffer.bytes.get(), most, limit, buffer.length);
}

// A request's body as it is read off the connection.
class Body final : public BodySource {
  public:
    Body(std::shared_ptr<const Shared> shared, std::shared_ptr<Connection> connection, std::uint64_t size)
        : m_shared(std::move(shared)), m_connection(std::move(connection)), m_size(size), m_left(size) {}

    std::uint64_t size() const override { return m_size; }
    bool consumed() const { return m_left == 0; }

    Result<std::string_view> next() override {
        if (m_failed)
            return fail(*m_failed);
        if (m_left == 0)
            return std::string_view();
        auto& pending = m_connection->pending;
        if (!pending.empty()) {
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(pending.size(), m_left));
            m_piece.assign(pending, 0, take);
            pending.erase(0, take);
            m_left -= take;
            return std::string_view(m_piece);
        }
        {
            auto most = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, k_piece_bytes));
            switch (receive(*m_shared, *m_connection, m_buffer, most, m_shared->limits.stall)) {
            case Read::Data:
                break;
            case Read::End:
            case Read::Failed:
                return failed(fmt::format("the request's body ended after {} of its {} bytes", m_size - m_left,
                                          m_size));
            case Read::TimedOut:
                return failed(fmt::format("the request's body stalled after {} of its {} bytes",
                                          m_size - m_left, m_size));
            case Read::Stopping:
                return failed("the program is closing");
            }
        }
        m_left -= m_buffer.size();
        return std::string_view(m_buffer.data(), m_buffer.size());
    }

  private:
    Failure failed(std::string message) {
        m_failed = message;
        return fail(std::move(message));
    }

    std::shared_ptr<const Shared> m_shared;
    std::shared_ptr<Connection> m_connection;
    std::uint64_t m_size;
    std::uint64_t m_left;
    std::string m_piece;
    Buffer m_buffer;
    std::optional<std::string> m_failed;
};

} // namespace

class BulkServer::Impl {
  public:
    Impl(Check check, Dispatch dispatch, Limits limits)
        : m_check(std::move(check)), m_dispatch(std::move(dispatch)), m_shared(std::make_shared<Shared>()),
          m_limits(limits) {
        m_shared->limits = limits;
    }

    Result<void> listen() {
        m_listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        m_shared->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_listener || !m_shared->wake)
            return fail("the bulk endpoint cannot be opened: {}", os_error_text(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener.get(), 1024) != 0 ||
            ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return fail("the bulk endpoint cannot listen on 127.0.0.1: {}", os_error_text(errno));
        m_port = ntohs(address.sin_port);
        m_host = fmt::format("127.0.0.1:{}", m_port);
        m_acceptor = std::thread([this] { accept_loop(); });
        return {};
    }

    ~Impl() {
        {
            std::lock_guard lock(m_mutex);
            m_shared->stopping = true;
            m_room.notify_all();
        }
        wake();
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::list<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            for (auto& slot : m_waiting) {
                std::lock_guard slot_lock(slot->mutex);
                slot->abandoned = true;
                slot->filled.notify_all();
            }
            for (auto& stream : m_streams)
                stream->abandon();
            threads = std::move(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
    }

    int port() const { return m_port; }

    std::string open_window(const std::string& label) {
        std::string key = random_key();
        std::lock_guard lock(m_mutex);
        m_keys[label] = key;
        return key;
    }

    void close_window(const std::string& label) {
        std::lock_guard lock(m_mutex);
        m_keys.erase(label);
    }

  private:
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_shared->wake.get(), &one, sizeof one);
    }

    // ---- Accepting ----

    void accept_loop() {
        while (!m_shared->stopping) {
            reap();
            bool room;
            {
                std::lock_guard lock(m_mutex);
                room = m_active < m_limits.connections;
            }
            if (!room) {
                std::unique_lock lock(m_mutex);
                m_room.wait(lock, [&] { return m_shared->stopping || m_active < m_limits.connections; });
                continue;
            }
            if (wait_for(*m_shared, m_listener.get(), POLLIN, std::chrono::hours(24)) != Wait::Ready)
                continue;
            int client = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(m_mutex);
            ++m_active;
            m_threads.emplace_back([this, client] {
                serve(std::make_shared<Connection>(Connection{Fd(client), {}}));
                std::lock_guard done(m_mutex);
                --m_active;
                m_finished.push_back(std::this_thread::get_id());
                m_room.notify_all();
            });
        }
    }

    // Joins the threads of connections that have ended.
    void reap() {
        std::list<std::thread> ended;
        {
            std::lock_guard lock(m_mutex);
            for (auto id : m_finished) {
                auto found = std::find_if(m_threads.begin(), m_threads.end(),
                                          [&](const std::thread& t) { return t.get_id() == id; });
                if (found != m_threads.end())
                    ended.splice(ended.end(), m_threads, found);
            }
            m_finished.clear();
        }
        for (auto& thread : ended)
            thread.join();
    }

    // ---- One connection ----

    bool send_all(Connection& connection, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(connection.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                wait_for(*m_shared, connection.socket.get(), POLLOUT, m_limits.stall) == Wait::Ready)
                continue;
            return false;
        }
        return true;
    }

    // Sends the first `size` bytes of the file, straight from it.
    bool send_file(Connection& connection, int file, std::uint64_t size) {
        off_t offset = 0;
        while (static_cast<std::uint64_t>(offset) < size) {
            auto most = static_cast<std::size_t>(std::min<std::uint64_t>(size - static_cast<std::uint64_t>(offset), 1u << 30));
            ssize_t sent = ::sendfile(connection.socket.get(), file, &offset, most);
            if (sent > 0 || (sent < 0 && errno == EINTR))
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                wait_for(*m_shared, connection.socket.get(), POLLOUT, m_limits.stall) == Wait::Ready)
                continue;
            // The file ended before its length (it shrank meanwhile), or the
            // page went: the connection ends short of its length, which the
            // page sees as the failure it is.
            return false;
        }
        return true;
    }

    // Sends the stream's bytes as they are made. A stream that cannot go on,
    // or a page that went, ends the connection short of its length (the page
    // sees the failure it is) and lets the stream's source go.
    bool send_stream(Connection& connection, AnswerStream& stream, std::uint64_t size) {
        std::string piece;
        std::uint64_t sent = 0;
        while (sent < size) {
            piece.clear();
            auto most = static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, k_piece_bytes));
            if (!stream.next(piece, most) || piece.empty() || piece.size() > most ||
                !send_all(connection, piece)) {
                stream.abandon();
                return false;
            }
            sent += piece.size();
        }
        return true;
    }

    // A stream the server's end must wake, while it is sent.
    bool watch_stream(const std::shared_ptr<AnswerStream>& stream) {
        std::lock_guard lock(m_mutex);
        if (m_shared->stopping)
            return false;
        m_streams.push_back(stream);
        return true;
    }

    void unwatch_stream(const std::shared_ptr<AnswerStream>& stream) {
        std::lock_guard lock(m_mutex);
        std::erase(m_streams, stream);
    }

    // The answer, for the program's own page only.
    bool send_answer(Connection& connection, const BridgeAnswer& answer, bool keep_alive) {
        std::uint64_t length = answer.file ? answer.file_size : answer.stream ? answer.stream_size : answer.body.size();
        std::string head = fmt::format("HTTP/1.1 {} {}\r\n", answer.status, reason_of(answer.status));
        if (!answer.content_type.empty())
            head += fmt::format("Content-Type: {}\r\n", answer.content_type);
        head += fmt::format("Content-Length: {}\r\nCache-Control: no-store\r\n"
                            "Access-Control-Allow-Origin: {}\r\nVary: Origin\r\n{}\r\n",
                            length, k_page_origin, keep_alive ? "" : "Connection: close\r\n");
        if (answer.file)
            return send_all(connection, head) && send_file(connection, answer.file->get(), answer.file_size);
        if (answer.stream) {
            if (!watch_stream(answer.stream)) {
                answer.stream->abandon();
                return false;
            }
            bool sent = send_all(connection, head) && send_stream(connection, *answer.stream, answer.stream_size);
            if (!sent)
                answer.stream->abandon();
            unwatch_stream(answer.stream);
            return sent;
        }
        if (answer.body.size() <= 65536)
            return send_all(connection, head + answer.body);
        return send_all(connection, head) && send_all(connection, answer.body);
    }

    bool preflight(Connection& connection) {
        std::string head = fmt::format(
            "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: {}\r\n"
            "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: Content-Type, {}, {}\r\n"
            "Access-Control-Max-Age: 600\r\nVary: Origin\r\nContent-Length: 0\r\n\r\n",
            k_page_origin, k_key_header, k_args_header);
        return send_all(connection, head);
    }

    // Answers and ends the connection without reading the rest of the
    // request: what the client still sends is taken off the socket and
    // dropped (for a bounded time), so that the answer reaches it rather than
    // a reset.
    void refuse_and_close(Connection& connection, const BridgeAnswer& refusal) {
        if (!send_answer(connection, refusal, false))
            return;
        ::shutdown(connection.socket.get(), SHUT_WR);
        std::string sink;
        auto deadline = Clock::now() + m_limits.stall;
        while (Clock::now() < deadline) {
            sink.clear();
            if (read_some(*m_shared, connection, sink, 65536, m_limits.stall) != Read::Data)
                return;
        }
    }

    // The head of the next request, or nothing when the connection ends,
    // idles out, or sent something that is not a request (answered here).
    std::optional<Head> read_head(Connection& connection) {
        std::size_t end;
        bool first = true;
        while ((end = connection.pending.find("\r\n\r\n")) == std::string::npos) {
            if (connection.pending.size() > k_head_limit) {
                refuse_and_close(connection, {431, std::string(k_text_type), "the request's head is too large"});
                return std::nullopt;
            }
            // Between requests the connection may idle; inside one it must not stall.
            auto limit = first && connection.pending.empty() ? m_limits.idle : m_limits.stall;
            first = false;
            if (read_some(*m_shared, connection, connection.pending, 16384, limit) != Read::Data)
                return std::nullopt;
        }
        std::string_view text = std::string_view(connection.pending).substr(0, end);
        auto malformed = [&]() -> std::optional<Head> {
            refuse_and_close(connection, {400, std::string(k_text_type), "malformed request"});
            return std::nullopt;
        };
        Head head;
        auto line_end = text.find("\r\n");
        std::string_view line = text.substr(0, line_end);
        auto first_space = line.find(' ');
        auto second_space = line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
        if (first_space == std::string_view::npos || second_space == std::string_view::npos)
            return malformed();
        head.method = std::string(line.substr(0, first_space));
        head.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
        std::string_view version = line.substr(second_space + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0")
            return malformed();
        head.keep_alive = version == "HTTP/1.1";
        std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
        while (!rest.empty()) {
            auto next = rest.find("\r\n");
            std::string_view field = rest.substr(0, next);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
            auto colon = field.find(':');
            // No folded lines, no names with spaces: nothing two readers could read differently.
            if (colon == std::string_view::npos || colon == 0 || field.front() == ' ' || field.front() == '\t' ||
                field.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
                return malformed();
            std::string name = ascii_lower(field.substr(0, colon));
            std::string value(trim_ascii_white_space(field.substr(colon + 1)));
            if (!head.headers.emplace(std::move(name), std::move(value)).second)
                return malformed();
        }
        if (auto found = head.headers.find("connection"); found != head.headers.end()) {
            std::string value = ascii_lower(found->second);
            if (value == "close")
                head.keep_alive = false;
            else if (value == "keep-alive")
                head.keep_alive = true;
        }
        connection.pending.erase(0, end + 4);
        return head;
    }

    std::optional<std::string_view> header(const Head& head, std::string_view name) {
        auto found = head.headers.find(ascii_lower(name));
        return found == head.headers.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    }

    // The window whose key this is (its label and key), compared with every
    // window's in constant time.
    std::optional<std::pair<std::string, std::string>> window_of(std::optional<std::string_view> key) {
        if (!key)
            return std::nullopt;
        std::optional<std::pair<std::string, std::string>> found;
        std::lock_guard lock(m_mutex);
        for (const auto& [label, window_key] : m_keys)
            if (same_key(*key, window_key))
                found.emplace(label, window_key);
        return found;
    }

    // Serves the connection's requests one after the other.
    void serve(const std::shared_ptr<Connection>& connection) {
        while (!m_shared->stopping) {
            auto head = read_head(*connection);
            if (!head || !serve_one(connection, *head))
                return;
        }
    }

    BridgeAnswer refusal() { return {403, std::string(k_text_type), std::string(k_refused_call)}; }

    // Answers one request; false when the connection cannot go on.
    bool serve_one(const std::shared_ptr<Connection>& shared_connection, const Head& head) {
        Connection& connection = *shared_connection;
        // A name that merely resolves to this address (a rebinding attack) is not this endpoint.
        if (header(head, "host") != std::string_view(m_host)) {
            refuse_and_close(connection, refusal());
            return false;
        }
        auto key = header(head, k_key_header);
        auto window = window_of(key);
        // The endpoint has no view to ask: a window's key stands for its page.
        // A preflight carries no key; it is answered for the page's origin only.
        BridgeCaller caller{true, header(head, "origin"), std::string_view(head.method), key};
        Admission admission = admit(caller, window ? window->second : m_no_key);
        if (admission == Admission::Refuse || (admission == Admission::Call && !window)) {
            refuse_and_close(connection, refusal());
            return false;
        }
        if (header(head, "transfer-encoding")) {
            refuse_and_close(connection, {411, std::string(k_text_type), "a body needs its length"});
            return false;
        }
        std::uint64_t length = 0;
        if (auto declared = header(head, "content-length")) {
            if (declared->empty() || declared->size() > 15 ||
                declared->find_first_not_of("0123456789") != std::string_view::npos) {
                refuse_and_close(connection, {400, std::string(k_text_type), "malformed request"});
                return false;
            }
            length = std::stoull(std::string(*declared));
        }
        if (admission == Admission::Preflight) {
            if (length != 0) {
                refuse_and_close(connection, {400, std::string(k_text_type), "malformed request"});
                return false;
            }
            return preflight(connection) && head.keep_alive;
        }
        if (length > k_body_limit) {
            refuse_and_close(connection, {413, std::string(k_text_type), "the body is too large"});
            return false;
        }

        std::string_view path = head.target;
        if (!path.starts_with('/')) {
            refuse_and_close(connection, {400, std::string(k_text_type), "malformed request"});
            return false;
        }
        BulkCall call;
        call.command = percent_decode(path.substr(1));
        call.window = window->first;
        auto type = header(head, "content-type");
        call.raw = type && !type->starts_with("application/json") && !type->starts_with("text/plain");
        if (call.raw) {
            if (auto args = header(head, k_args_header))
                call.args = percent_decode(*args);
        }
        // The command is checked before a byte of its body is read.
        if (auto allowed = m_check(call.command, call.window); !allowed) {
            refuse_and_close(connection, {400, std::string(k_text_type), allowed.error()});
            return false;
        }
        auto body = std::make_shared<Body>(m_shared, shared_connection, length);
        call.body = body;

        auto slot = std::make_shared<AnswerSlot>();
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(slot);
        }
        m_dispatch(std::move(call), [slot](BridgeAnswer given) {
            std::lock_guard lock(slot->mutex);
            if (!slot->answer)
                slot->answer = std::move(given);
            slot->filled.notify_all();
        });
        std::optional<BridgeAnswer> given;
        {
            std::unique_lock lock(slot->mutex);
            slot->filled.wait(lock, [&] { return slot->answer.has_value() || slot->abandoned; });
            given = std::move(slot->answer);
        }
        {
            std::lock_guard lock(m_mutex);
            std::erase(m_waiting, slot);
        }
        if (!given)
            return false;
        // A command that answered without taking its whole body (a refusal)
        // leaves the rest unread: the connection cannot carry another call.
        if (!body->consumed()) {
            refuse_and_close(connection, *given);
            return false;
        }
        return send_answer(connection, *given, head.keep_alive) && head.keep_alive;
    }

    Check m_check;
    Dispatch m_dispatch;
    std::shared_ptr<Shared> m_shared;
    Limits m_limits;
    Fd m_listener;
    int m_port = 0;
    std::string m_host;
    // Given to no window: what a call without a window's key is compared with.
    std::string m_no_key = random_key();
    std::thread m_acceptor;

    std::mutex m_mutex; // the keys, the connections' threads and the waiting answers
    std::condition_variable m_room;
    std::map<std::string, std::string> m_keys;
    std::list<std::thread> m_threads;
    std::vector<std::thread::id> m_finished;
    std::size_t m_active = 0;
    std::vector<std::shared_ptr<AnswerSlot>> m_waiting;
    std::vector<std::shared_ptr<AnswerStream>> m_streams; // answers being sent from a stream
};

std::string random_key() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Result<std::unique_ptr<BulkServer>> BulkServer::start(Check check, Dispatch dispatch, Limits limits) {
    auto impl = std::make_unique<Impl>(std::move(check), std::move(dispatch), limits);
    TRY(impl->listen());
    return std::unique_ptr<BulkServer>(new BulkServer(std::move(impl)));
}

BulkServer::BulkServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
BulkServer::~BulkServer() = default;

int BulkServer::port() const { return m_impl->port(); }
std::string BulkServer::base_url() const { return fmt::format("http://127.0.0.1:{}/", m_impl->port()); }
std::string BulkServer::open_window(const std::string& label) { return m_impl->open_window(label); }
void BulkServer::close_window(const std::string& label) { m_impl->close_window(label); }

} // namespace desktop
