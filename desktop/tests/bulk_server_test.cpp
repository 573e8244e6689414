// The bridge's bulk endpoint over real loopback sockets: who gets in, that a
// command is checked before its body is read, and what becomes of bodies
// that are too long, end early, stall or lose their client halfway through a
// file's write.

#include "desktop/bridge_admission.hpp"
#include "desktop/bulk_server.hpp"
#include "desktop/facilities.hpp"

#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Returns a blocking socket that the caller closes. A failed connection is recorded as a test
// failure, but the descriptor is returned all the same.
int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
    return fd;
}

// Goes on after partial sends until all is handed over. MSG_NOSIGNAL turns a connection closed by
// the server into an error result instead of a SIGPIPE that would end the test program. Such an
// error just ends the sending, since a server may refuse a call before it has read it all.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Everything the server sends until it closes the connection.
std::string read_to_end(int fd) {
    std::string all;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the server's orderly close and a negative value an error; both end the reading
        // with what has come so far. While the connection stays open this blocks, so a caller has
        // to make the server close it.
        if (got <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(got));
    }
}

struct Reply {
    // Stays 0 when no complete head was received, which no expected status equals.
    int status = 0;
    std::string head;
    std::string body;
};

// The first answer in what the server sent.
Reply parse_reply(const std::string& text) {
    Reply reply;
    auto end = text.find("\r\n\r\n");
    // The status line "HTTP/1.1 200" is 12 characters long: the version and a space take 9, the
    // code the last 3. Shorter text has no code to read.
    if (end == std::string::npos || text.size() < 12)
        return reply;
    reply.head = text.substr(0, end);
    reply.status = std::stoi(text.substr(9, 3));
    std::size_t length = 0;
    // The 16 skips "Content-Length: " itself, and stoul stops at the line's end. Without the
    // header the length stays 0 and the body is empty.
    if (auto at = reply.head.find("Content-Length: "); at != std::string::npos)
        length = std::stoul(reply.head.substr(at + 16));
    // Cuts at the announced length, so a second answer on the same connection is left out. If
    // fewer bytes came, substr returns those.
    reply.body = text.substr(end + 4, length);
    return reply;
}

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened reads as empty
// text.
std::string read_text(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// What the dispatcher saw of each call: the command, and the whole body or
// the failure that ended its reading.
struct Seen {
    std::string command;
    std::string window;
    // The arguments after percent-decoding, as JSON text.
    std::string args;
    Result<std::string> body;
};

// Runs a real server for each test and stands in for the program behind it. The server calls
// dispatch() away from the test's thread; the outcome goes into calls under the mutex, and the
// test takes it out with next_call(). So a test can check both what the client received and what
// the program saw.
class BulkServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test programs running side by side out of each other's folder.
        // Leftovers under the same number are removed first.
        root = fs::temp_directory_path() / fmt::format("bulk-test-{}", getpid());
        fs::remove_all(root);
        fs::create_directories(root);
        add_shell_facilities(facilities, Json::parse(R"({"fs": {"requireLiteralLeadingDot": false}})"));
        start({});
    }
    void TearDown() override {
        // The server goes first, so its calls are ended before the folder they write into is
        // removed.
        server.reset();
        fs::remove_all(root);
    }

    // Also called by tests that need limits of their own, which replaces the server from SetUp.
    // Port and key are then new, so request() must be called after this, never before.
    void start(BulkServer::Limits limits) {
        server.reset();
        // The server asks this before it reads a body. A failure is sent to the client as the
        // answer and the call never reaches dispatch(). The command arrives decoded, with ":" and
        // "|" in place.
        auto started = BulkServer::start(
            [this](const std::string& command, const std::string&) -> Result<void> {
                if (command == "plugin:store|get")
                    return fail("Command {} not allowed by ACL", command);
                return {};
            },
            [this](BulkCall call, BridgeResponder::Send send) { dispatch(std::move(call), std::move(send)); },
            limits);
        // A fatal assertion returns from this function only, so a test calling start() is not
        // stopped by it.
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        key = server->open_window("main");
    }

    // As the bridge does: the file-system facility takes a file's bytes as
    // they arrive; "stream" answers the test's stream of 1,000 bytes; every
    // other command here reads its body whole and echoes it.
    void dispatch(BulkCall call, BridgeResponder::Send send) {
        {
            std::lock_guard lock(mutex);
            // Counted before anything below can block, so a test can wait until its call is in
            // hand while the body or the stream is still unfinished.
            ++dispatched;
            changed.notify_all();
        }
        // Leaves no entry in calls, so tests of the stream wait on dispatched instead. The 1000 is
        // the length announced to the client, whatever the stream then delivers.
        if (call.command == "stream") {
            auto responder = std::make_shared<BridgeResponder>(call.command, std::move(send), true);
            return responder->respond_stream(stream, 1000);
        }
        auto responder = std::make_shared<BridgeResponder>(call.command, std::move(send));
        if (call.command == "plugin:fs|write_file") {
            // The body is passed on unread, so the facility itself takes the bytes as they arrive.
            // The scope allows what lies below the folder "allowed" and denies nothing further.
            InvokeRequest invoke{call.command, Json::parse(call.args), call.window, std::nullopt,
                                 ScopeSet{{Json{{"path", (root / "allowed" / "**").string()}}}, {}}, call.body};
            auto recording = std::make_shared<RecordingResponder>(*this, call, responder);
            facilities.route(invoke, recording, app);
            return;
        }
        // Blocks until the declared length has come or the reading fails. A body cut short gives
        // an error here, never the part that arrived.
        auto body = read_whole_body(*call.body);
        // Recorded before the answer goes out, so a client that has its reply can rely on the
        // entry being there. It has to come before the move below, which empties the body.
        record({call.command, call.window, call.args, body});
        if (body)
            responder->respond_bytes(std::move(*body));
        else
            responder->respond(Failure(body.error()));
    }

    // Notes the facility's answer as the call's outcome, then passes it on.
    class RecordingResponder final : public Responder {
      public:
        // Command, window and arguments are copied because the facility may answer after
        // dispatch() has returned.
        RecordingResponder(BulkServerTest& test, const BulkCall& call, std::shared_ptr<Responder> inner)
            : m_test(test), m_command(call.command), m_window(call.window), m_args(call.args),
              m_inner(std::move(inner)) {}
        void respond(Result<Answer> answer) override {
            // The answer is written down before it is moved on to the inner responder. For these
            // calls the recorded body is therefore the facility's answer as JSON text, not the
            // bytes the client sent.
            m_test.record({m_command, m_window, m_args,
                           answer ? Result<std::string>(answer->dump()) : Result<std::string>(Failure(answer.error()))});
            m_inner->respond(std::move(answer));
        }

      private:
        BulkServerTest& m_test;
        std::string m_command, m_window, m_args;
        std::shared_ptr<Responder> m_inner;
    };

    void record(Seen seen) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(seen));
        // The same condition serves the wait for a finished call and the wait for dispatched, each
        // with its own test.
        changed.notify_all();
    }

    // The next call the dispatcher finished with.
    Seen next_call() {
        std::unique_lock lock(mutex);
        // The condition is tested under the lock, so a call recorded before the wait began is not
        // missed. There is no time limit: a call that is never recorded leaves the test waiting.
        changed.wait(lock, [&] { return !calls.empty(); });
        Seen seen = std::move(calls.front());
        calls.pop_front();
        return seen;
    }

    // Counts finished calls that next_call() has not taken yet, so 0 can also mean that all were
    // taken.
    std::size_t calls_seen() {
        std::lock_guard lock(mutex);
        return calls.size();
    }

    // Builds a full request that would be admitted as it stands; tests spoil one part through the
    // arguments. Without with_key the main window's key is sent, and an empty origin leaves the
    // header out. Each line in extra must bring its own line end.
    std::string request(std::string_view method, std::string_view command, std::string_view body,
                        std::string extra = {}, std::optional<std::string> with_key = {},
                        std::string origin = "app://localhost") {
        std::string head = fmt::format("{} /{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", method, command, server->port());
        if (!origin.empty())
            head += fmt::format("Origin: {}\r\n", origin);
        head += fmt::format("X-Qpdf-Key: {}\r\n", with_key.value_or(key));
        // The extra lines come right after the length, and the last line end makes the blank line
        // that closes the head. With an empty extra the two line ends simply meet.
        head += fmt::format("Content-Type: application/octet-stream\r\nContent-Length: {}\r\n{}\r\n", body.size(),
                            extra);
        return head + std::string(body);
    }

    // Sends one request on a connection of its own and reads all the server says.
    std::string exchange(const std::string& bytes) {
        int fd = connect_to(server->port());
        // Sends everything and then closes the sending side. That tells the server no further
        // request will come, so it closes after its answer and read_to_end() returns.
        send_all(fd, bytes);
        ::shutdown(fd, SHUT_WR);
        std::string all = read_to_end(fd);
        ::close(fd);
        return all;
    }

    // An answer's bytes as the test feeds them; a failure once it breaks off.
    class FedStream final : public AnswerStream {
      public:
        bool next(std::string& into, std::size_t most) override {
            std::unique_lock lock(m_mutex);
            // Waits for a piece, the break or the abandonment, whichever is first. Without the
            // last, a server that is closing would hang on a stream that nobody feeds.
            m_ready.wait(lock, [&] { return !m_pieces.empty() || m_broken || m_abandoned; });
            // Abandoning ends the stream even if pieces are left. A break counts only once the
            // queue is empty, so what was fed before it is still delivered.
            if (m_pieces.empty() || m_abandoned)
                return false;
            std::string& piece = m_pieces.front();
            // Takes no more than was asked for and leaves the rest at the front. A piece of 400
            // bytes read with a limit of 256 comes out as 256 and then 144.
            std::size_t take = std::min(most, piece.size());
            into.append(piece, 0, take);
            piece.erase(0, take);
            if (piece.empty())
                m_pieces.pop_front();
            return true;
        }
        void abandon() override {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
            m_ready.notify_all();
        }
        void feed(std::string piece) {
            std::lock_guard lock(m_mutex);
            m_pieces.push_back(std::move(piece));
            m_ready.notify_all();
        }
        void break_off() {
            std::lock_guard lock(m_mutex);
            m_broken = true;
            m_ready.notify_all();
        }
        bool abandoned() {
            std::lock_guard lock(m_mutex);
            return m_abandoned;
        }

      private:
        std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<std::string> m_pieces;
        bool m_broken = false;
        bool m_abandoned = false;
    };

    // Shared with the responder that sends it. A test replaces it before it sends the request that
    // will use it.
    std::shared_ptr<FedStream> stream = std::make_shared<FedStream>();
    fs::path root;
    AppHandle app{{PathResolver("test.id", fs::path("/home/tester/.local/share"), fs::path("/opt/test/bin")),
                   nullptr, std::make_shared<Runtime>(2)}};
    FacilityTable facilities;
    std::unique_ptr<BulkServer> server;
    std::string key;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Seen> calls;
    // Counts over the whole test and is not reset by start(), so waits compare it with the total
    // so far.
    int dispatched = 0;
};

TEST_F(BulkServerTest, ACallOfTheWindowsPageIsAnsweredForItsOriginOnly) {
    // The header carries {"a":1} percent-encoded: %7B and %7D are the braces, %22 the quotes and
    // %3A the colon.
    auto reply = parse_reply(exchange(request("POST", "echo", "%PDF-1.7", "X-Qpdf-Args: %7B%22a%22%3A1%7D\r\n")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "%PDF-1.7");
    EXPECT_NE(reply.head.find("Access-Control-Allow-Origin: app://localhost\r\n"), std::string::npos);
    auto seen = next_call();
    EXPECT_EQ(seen.command, "echo");
    EXPECT_EQ(seen.window, "main");
    EXPECT_EQ(seen.args, R"({"a":1})");

    // The page's preflight: allowed for the page's origin, with the bridge's headers.
    auto preflight = parse_reply(exchange(fmt::format(
        "OPTIONS /echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: app://localhost\r\n"
        "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: x-qpdf-key\r\n\r\n",
        server->port())));
    EXPECT_EQ(preflight.status, 204);
    // A browser sends its preflight without the key, so it is answered on origin alone. This list
    // is what then lets the page send the key and the arguments.
    EXPECT_NE(preflight.head.find("Access-Control-Allow-Headers: Content-Type, X-Qpdf-Key, X-Qpdf-Args"),
              std::string::npos);
}

TEST_F(BulkServerTest, CallsWithoutTheWindowsKeyFromTheOwnOriginAndHostAreRefusedUnread) {
    std::string wrong = key;
    // Changes the last character to one it surely is not: "0" becomes "1", anything else becomes
    // "0". The length stays right.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // This key was valid a moment ago. Closing its window must end it although the server and the
    // main window go on.
    std::string other_window = server->open_window("other");
    server->close_window("other");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each entry is wrong in one respect. The case with a foreign Host covers a name that leads to
    // the loopback address: origin and key are right there, and the Host header alone gives it
    // away.
    const std::vector<Case> cases = {
        {"a key wrong by one byte", request("POST", "echo", "data", {}, wrong)},
        {"a key one byte short", request("POST", "echo", "data", {}, key.substr(1))},
        {"no key", fmt::format("POST /echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: app://localhost\r\n"
                               "Content-Length: 4\r\n\r\ndata",
                               server->port())},
        {"the key of a window gone", request("POST", "echo", "data", {}, other_window)},
        {"another origin", request("POST", "echo", "data", {}, {}, "http://127.0.0.1:8080")},
        {"no origin", request("POST", "echo", "data", {}, {}, "")},
        {"another origin's preflight",
         fmt::format("OPTIONS /echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: https://example.org\r\n\r\n",
                     server->port())},
        {"a name that resolves here",
         fmt::format("POST /echo HTTP/1.1\r\nHost: rebound.example:{}\r\nOrigin: app://localhost\r\n"
                     "X-Qpdf-Key: {}\r\nContent-Length: 4\r\n\r\ndata",
                     server->port(), key)},
        {"GET", request("GET", "echo", "")},
    };
    for (const auto& c : cases) {
        auto reply = parse_reply(exchange(c.bytes));
        EXPECT_EQ(reply.status, 403) << c.name;
        // All refusals carry the same text, so the reply does not tell which check failed.
        EXPECT_EQ(reply.body, k_refused_call) << c.name;
    }
    EXPECT_EQ(calls_seen(), 0u);
}

TEST_F(BulkServerTest, ACommandThatMayNotRunIsRefusedBeforeItsBodyIsRead) {
    // The declared body never comes: the refusal does not wait for it.
    int fd = connect_to(server->port());
    std::string full = request("POST", "plugin%3Astore%7Cget", std::string(1 << 20, 'x'));
    // Cuts just behind the blank line, so the head declares 1 MiB and no byte of it follows.
    send_all(fd, full.substr(0, full.find("\r\n\r\n") + 4));
    char buffer[4096];
    // The sending side is still open, so the server cannot take the body for ended. That an answer
    // comes at all shows the command was checked first.
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    ASSERT_GT(got, 0);
    auto reply = parse_reply(std::string(buffer, static_cast<std::size_t>(got)));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Command plugin:store|get not allowed by ACL");
    EXPECT_EQ(calls_seen(), 0u);
}

TEST_F(BulkServerTest, BodiesThatEndEarlyOrRunLongAreNeverTakenForWhole) {
    // Ends early: the call fails, whatever came.
    {
        int fd = connect_to(server->port());
        std::string full = request("POST", "echo", std::string(1000, 'a'));
        // Leaves out the last 500 of the 1000 bytes, then closes the sending side, so the server
        // sees an end and not a pause.
        send_all(fd, full.substr(0, full.size() - 500));
        ::shutdown(fd, SHUT_WR);
        auto seen = next_call();
        ASSERT_FALSE(seen.body);
        EXPECT_EQ(seen.body.error(), "the request's body ended after 500 of its 1000 bytes");
        ::close(fd);
    }
    // Runs past its length: the call gets the declared bytes, and what
    // follows is no request; the connection ends there.
    {
        // The declared length is 4, so the body ends after "abcd". The server reads the rest as
        // the start of another request, finds none and answers 400.
        auto all = exchange(request("POST", "echo", "abcd") + "efgh and more\r\n\r\n");
        auto seen = next_call();
        ASSERT_TRUE(seen.body);
        EXPECT_EQ(*seen.body, "abcd");
        auto first = parse_reply(all);
        EXPECT_EQ(first.status, 200);
        // The first "abcd" in the text is the echoed body, so what follows it is the second
        // answer.
        auto second = parse_reply(all.substr(all.find("abcd") + 4));
        EXPECT_EQ(second.status, 400);
    }
    // A length that is no number, and a chunked body, are refused unread.
    for (const std::string& head : {std::string("Content-Length: -1\r\n"), std::string("Content-Length: 4x\r\n"),
                                    std::string("Transfer-Encoding: chunked\r\n")}) {
        // The bytes after the head are a well-formed chunked body: one chunk of 4, then the
        // closing chunk of 0. The third case is thus refused for its encoding and not for a
        // mistake in it.
        auto text = fmt::format("POST /echo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: app://localhost\r\n"
                                "X-Qpdf-Key: {}\r\n{}\r\n4\r\ndata\r\n0\r\n\r\n",
                                server->port(), key, head);
        auto reply = parse_reply(exchange(text));
        EXPECT_TRUE(reply.status == 400 || reply.status == 411) << head << reply.status;
    }
    // The two calls above were taken out by next_call(), so 0 means that none of these three
    // reached the dispatcher.
    EXPECT_EQ(calls_seen(), 0u);
}

TEST_F(BulkServerTest, AStalledBodyFailsTheCallAndTheServerGoesOn) {
    // A short limit keeps the test quick; the other limits keep their defaults. The request is
    // built afterwards because the restart changed key and port.
    start({.stall = std::chrono::milliseconds(200)});
    int fd = connect_to(server->port());
    std::string full = request("POST", "echo", std::string(1000, 'a'));
    // Dropping 990 of the 1000 body bytes leaves the head and 10 bytes, the number the message
    // below names.
    send_all(fd, full.substr(0, full.size() - 990));
    // The client stays connected and sends nothing more.
    auto seen = next_call();
    ASSERT_FALSE(seen.body);
    EXPECT_EQ(seen.body.error(), "the request's body stalled after 10 of its 1000 bytes");
    ::close(fd);
    auto reply = parse_reply(exchange(request("POST", "echo", "still here")));
    EXPECT_EQ(reply.body, "still here");
}

TEST_F(BulkServerTest, AFileWrittenAsItsBytesArriveIsReplacedWholeOrNotAtAll) {
    fs::create_directories(root / "allowed");
    auto target = root / "allowed" / "document.pdf";
    std::ofstream(target, std::ios::binary) << "the old content";
    // Doubled braces stand for single ones in the format, so this gives
    // {"path":"...","options":{}}.
    std::string args = fmt::format(R"({{"path":"{}","options":{{}}}})", target.string());
    std::string encoded;
    // Encodes everything but letters and digits, so "/" becomes %2F. The unsigned type matters:
    // isalnum is not defined for negative values, which a plain char may hold.
    for (unsigned char c : args)
        encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    // At 8 MiB, half of the request is still about 4 MiB, so the write is well under way when the
    // client dies.
    const std::string content(8 << 20, 'n');
    std::string full = request("POST", "plugin%3Afs%7Cwrite_file", content, "X-Qpdf-Args: " + encoded + "\r\n");

    // A client killed halfway through: the old file stays, and no new file is left beside it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The client is a process of its own so that it can be killed outright, and the system then
    // closes its connection. The child must never return into the test framework, hence the pause
    // and _exit at its end.
    pid_t client = ::fork();
    if (client == 0) {
        int fd = connect_to(server->port());
        send_all(fd, full.substr(0, full.size() / 2));
        char one = 1;
        // Tells the parent that send_all() has returned, so half the request has been handed to
        // the system before the kill. The pipe replaces a guess at the time needed.
        [[maybe_unused]] auto written = ::write(ready[1], &one, 1);
        ::pause();
        ::_exit(0);
    }
    char one;
    ASSERT_EQ(::read(ready[0], &one, 1), 1);
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    auto killed = next_call();
    ASSERT_FALSE(killed.body);
    // The count of bytes depends on the length of the head, so only the start of the message is
    // checked.
    EXPECT_NE(killed.body.error().find("the request's body ended after"), std::string::npos) << killed.body.error();
    EXPECT_EQ(read_text(target), "the old content");
    // One entry means the target alone: the unfinished new content has been removed as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "allowed"), fs::directory_iterator()), 1);

    // Outside the scope: refused before a byte is written.
    auto outside = root / "outside.pdf";
    std::string outside_args = fmt::format(R"({{"path":"{}","options":{{}}}})", outside.string());
    std::string outside_encoded;
    for (unsigned char c : outside_args)
        outside_encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    // The client offers all 8 MiB. If the server closes early, send_all() stops quietly and the
    // refusal can still be read.
    auto refused = parse_reply(exchange(request("POST", "plugin%3Afs%7Cwrite_file", content,
                                                "X-Qpdf-Args: " + outside_encoded + "\r\n")));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, fmt::format("forbidden path: {}", outside.string()));
    // Takes the refused call out of the list, so the next next_call() returns the outcome of the
    // write that follows.
    next_call();
    EXPECT_FALSE(fs::exists(outside));

    // The whole body: the new content.
    auto reply = parse_reply(exchange(full));
    EXPECT_EQ(reply.status, 200) << reply.body;
    next_call();
    EXPECT_EQ(read_text(target), content);
}

TEST_F(BulkServerTest, AThousandParallelSmallCallsAreAllAnswered) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // The client and server ends of the connections are open in one process, so the usual limit
    // may be too low. The soft limit is raised to 4096 or to the hard limit if that is smaller,
    // and never lowered: 1024 with a high hard limit becomes 4096.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    // Only 8 against a thousand sockets opened at once, so most calls have to wait their turn.
    start({.connections = 8});
    std::vector<int> sockets;
    for (int i = 0; i < 1000; ++i) {
        int fd = connect_to(server->port());
        // The header asks the server to close after its answer. That ends read_to_end() below
        // without the client closing its sending side.
        send_all(fd, request("POST", "echo", fmt::format("call {}", i), "Connection: close\r\n"));
        sockets.push_back(fd);
    }
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        auto reply = parse_reply(read_to_end(sockets[static_cast<std::size_t>(i)]));
        ::close(sockets[static_cast<std::size_t>(i)]);
        // Adds 1 for a right answer and 0 otherwise. The number in the body shows that each
        // connection got its own answer and not a neighbour's.
        answered += reply.status == 200 && reply.body == fmt::format("call {}", i);
    }
    EXPECT_EQ(answered, 1000);
}

TEST_F(BulkServerTest, ClosingEndsCallsStillReadingTheirBodies) {
    int fd = connect_to(server->port());
    std::string full = request("POST", "echo", std::string(1000, 'a'));
    send_all(fd, full.substr(0, full.size() - 500));
    {
        std::unique_lock lock(mutex);
        // Makes sure the call has reached the dispatcher before the server goes; otherwise the
        // connection might be dropped with no call to fail.
        changed.wait(lock, [&] { return dispatched == 1; });
    }
    // The server goes while the call waits for the rest of its body.
    server.reset();
    // The record lives in the fixture, so it can be read after the server is gone. The message
    // differs from those for an early end and for a stall.
    auto seen = next_call();
    ASSERT_FALSE(seen.body);
    EXPECT_EQ(seen.body.error(), "the program is closing");
    ::close(fd);
}

// An answer made while it is sent goes out as it comes, with its length
// announced; one that breaks off ends the connection short of it, and one
// still waiting when the server goes is let go.
TEST_F(BulkServerTest, AStreamedAnswerGoesOutAsItComesOrEndsTheConnectionShort) {
    {
        stream->feed(std::string(400, 'a'));
        int fd = connect_to(server->port());
        send_all(fd, request("POST", "stream", ""));
        // Collects until the head and 400 body bytes are there. The other 600 are fed only
        // afterwards, so a server that waited for the whole answer would never let this loop
        // finish.
        std::string received;
        char buffer[4096];
        // The first bytes arrive before the rest exists.
        while (received.find("\r\n\r\n") == std::string::npos || received.size() - received.find("\r\n\r\n") - 4 < 400) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            ASSERT_GT(got, 0);
            received.append(buffer, static_cast<std::size_t>(got));
        }
        stream->feed(std::string(600, 'b'));
        ::shutdown(fd, SHUT_WR);
        received += read_to_end(fd);
        ::close(fd);
        auto reply = parse_reply(received);
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.head.find("Content-Length: 1000\r\n"), std::string::npos);
        EXPECT_EQ(reply.body, std::string(400, 'a') + std::string(600, 'b'));
        // A stream delivered in full is not abandoned, unlike the two below.
        EXPECT_FALSE(stream->abandoned());
    }
    {
        // A fresh stream is needed because its flags are never cleared, and it must be in place
        // before the request is sent.
        stream = std::make_shared<FedStream>();
        stream->feed(std::string(300, 'c'));
        stream->break_off();
        std::string received = exchange(request("POST", "stream", ""));
        auto reply = parse_reply(received);
        EXPECT_EQ(reply.status, 200);
        // Counts all that followed the head. The status was already sent as 200 when the stream
        // broke off, so the missing 700 bytes are the client's only sign of failure.
        EXPECT_EQ(received.size() - (received.find("\r\n\r\n") + 4), 300u); // short of its 1,000
        EXPECT_TRUE(stream->abandoned());
    }
    {
        stream = std::make_shared<FedStream>();
        int fd = connect_to(server->port());
        send_all(fd, request("POST", "stream", ""));
        {
            std::unique_lock lock(mutex);
            // The third stream call of this test, as the count runs on from the two parts above.
            // Nothing is fed, so the sending has no byte to wait for but this test's.
            changed.wait(lock, [&] { return dispatched == 3; });
        }
        server.reset(); // returns: the stream's wait was ended
        // Abandoned while it was sent, or dropped unsent if the server went first.
        EXPECT_TRUE(stream->abandoned() || stream.use_count() == 1);
        ::close(fd);
    }
}

} // namespace
} // namespace desktop
