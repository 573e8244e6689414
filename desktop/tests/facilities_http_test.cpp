/*
 * Drives the HTTP commands through a `FacilityTable`, against servers that run on loopback sockets
 * inside the test process. A request takes up to three steps: `fetch` yields a request id,
 * `fetch_send` turns it into status, headers and a body id, and `fetch_read_body` is repeated
 * until a chunk ends in the flag 1. The fixture's `start` routes a command and hands back a future
 * that `OutcomeResponder` fulfils, and `call` waits for it; tests use `start` where something must
 * happen while the command is pending. The hand-written peers work in their own threads and
 * publish progress in atomics, which tests poll with `wait_until` before the next step.
 */
#include "../src/facilities/http.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <poll.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "desktop/testing/loopback_peer.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPeer;
using testing::PeerAnswer;
using testing::PeerRequest;
using testing::http_answer;

// Polls until the condition holds; false when the limit passed first. The
// limit only bounds a fault: on a busy machine the state may take long to come.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // limit of zero, and a state already reached returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Fills the opener slot of the `AppHandle`; both methods report success without opening anything,
// so no test can start a program on the machine.
class NullOpener final : public Opener {
public:
    Result<void> open_path(const std::filesystem::path&) override { return {}; }
    Result<void> open_path_as(const std::filesystem::path&, std::string_view) override { return {}; }
};

// What a call answered: JSON, raw bytes, or a stream of a length.
struct Outcome {
    // Starts as a success holding an empty `Answer`, so an outcome of bytes or a stream does not
    // look like an error. Only a failed command makes `json` lack a value.
    Result<Answer> json = Answer();
    std::optional<std::string> bytes;
    std::shared_ptr<AnswerStream> stream = {};
    std::uint64_t stream_size = 0;
};

// `streams`: the call came over the bulk endpoint, whose answers may be streams.
class OutcomeResponder final : public Responder {
public:
    // Without `streams` the responder declines streams, which stands for a call that did not come
    // over the bulk endpoint.
    explicit OutcomeResponder(bool streams = false) : m_streams(streams) {}
    // A promise takes one value: a second answer to the same call, by this or another of the
    // respond methods, would throw std::future_error. That holds commands to exactly one answer.
    void respond(Result<Answer> answer) override { m_promise.set_value({std::move(answer), std::nullopt}); }
    void respond_bytes(std::string bytes) override { m_promise.set_value({Answer(), std::move(bytes)}); }
    bool takes_streams() const override { return m_streams; }
    void respond_stream(std::shared_ptr<AnswerStream> stream, std::uint64_t size) override {
        // The values follow the field order of `Outcome`: json, bytes, stream, stream_size.
        // Reordering those fields would break these braces.
        m_promise.set_value({Answer(), std::nullopt, std::move(stream), size});
    }
    // May be called once per responder, since a promise gives out its future a single time.
    std::future<Outcome> future() { return m_promise.get_future(); }

private:
    bool m_streams;
    std::promise<Outcome> m_promise;
};

// A stream's bytes as the endpoint takes them, in pieces of at most 1 MiB,
// and whether it gave all `size` of them.
std::pair<std::string, bool> drain(AnswerStream& stream, std::uint64_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        // The minimum is taken in 64 bits and only then narrowed. For a size of 24 MiB + 1 the
        // limit is 1 MiB until a single byte is left, then 1.
        auto most = static_cast<std::size_t>(std::min<std::uint64_t>(size - bytes.size(), 1u << 20));
        std::size_t before = bytes.size();
        // `next` appends to `bytes` instead of replacing it. When it fails, the bytes gathered so
        // far are still returned, with false beside them.
        if (!stream.next(bytes, most))
            return {bytes, false};
        // A successful `next` has to add at least one byte, as the loop ends only when `bytes`
        // reaches `size`, and it must not exceed the limit it was given.
        EXPECT_GT(bytes.size(), before);
        EXPECT_LE(bytes.size() - before, most);
    }
    return {bytes, true};
}

std::string random_bytes(std::size_t size) {
    // The seed is fixed, so each run sees the same bytes and two calls with the same size return
    // equal strings.
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// A socket listening on 127.0.0.1, at a port the system chose.
struct LoopbackListener {
    explicit LoopbackListener(int backlog = 4) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port in `address` is still 0 at the bind, which asks the system for a free one.
        // getsockname then writes the chosen port back into `address`, where both `port` and a
        // direct connect can take it from.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd); }
    // The destructor closes `fd`, so a copy would close the same descriptor twice.
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port, path); }

    int fd = -1;
    sockaddr_in address{};
    std::uint16_t port = 0;
};

// A page's body as the bulk endpoint hands it on: pieces the test feeds as it
// goes, an end, or a break (the page's body ended before its length).
class FedBody final : public BodySource {
public:
    explicit FedBody(std::uint64_t size) : m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    // Blocks until a piece or a break is there. Pieces are looked at first, so all that was fed
    // before `break_off` is still handed out, and only then does the call fail.
    Result<std::string_view> next() override {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_pieces.empty() || m_broken; });
        if (m_pieces.empty())
            return fail("the request's body ended early");
        // The returned view points into `m_current`, so it holds only until the next call of
        // `next`. The piece is moved out of the queue because the queue's own string dies with
        // pop_front.
        m_current = std::move(m_pieces.front());
        m_pieces.pop_front();
        return std::string_view(m_current);
    }
    void feed(std::string piece) {
        std::lock_guard lock(m_mutex);
        m_pieces.push_back(std::move(piece));
        m_ready.notify_all();
    }
    // An empty piece marks the end of the body, so a test must not feed an empty string in the
    // middle.
    void end() { feed(""); }
    void break_off() {
        std::lock_guard lock(m_mutex);
        // The flag is never reset: once the queue is empty, each further `next` fails at once
        // instead of waiting.
        m_broken = true;
        m_ready.notify_all();
    }

private:
    std::uint64_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::string> m_pieces;
    std::string m_current;
    bool m_broken = false;
};

// A server of one connection that counts the request body's bytes as they
// arrive. It answers `early` as soon as it has read the head, or else echoes
// the body once all of it came; it reads on until the client closes.
class WatchingPeer {
public:
    explicit WatchingPeer(std::string early = {}) : m_early(std::move(early)) {
        // The thread starts in the constructor's body, when all members are built and the listener
        // is already listening. A client may therefore connect as soon as the constructor returns,
        // even if `serve` has not reached its accept.
        m_thread = std::thread([this] { serve(); });
    }
    ~WatchingPeer() {
        // The flag must be set before the join, or `serve` could wait for a client for good. It is
        // looked at between polls of at most 20 ms, so the join returns soon, and `serve` is done
        // before the members go.
        m_stop = true;
        m_thread.join();
    }
    std::string url() const { return m_listener.url("/upload"); }
    std::uint64_t body_bytes() const { return m_body_bytes; }
    bool ended() const { return m_ended; }
    bool answered() const { return m_answered; }

private:
    bool readable(int fd) {
        pollfd ready{fd, POLLIN, 0};
        // A closed or failed connection counts as readable too; the following recv then returns 0
        // or less, which is how `serve` learns that the client has gone.
        return ::poll(&ready, 1, 20) > 0;
    }

    void serve() {
        int fd = -1;
        // Only one connection is ever accepted. If the stop comes first, `fd` stays -1 and the
        // loop below is skipped.
        while (!m_stop && fd < 0)
            if (readable(m_listener.fd))
                fd = ::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        std::string received;
        std::size_t body_start = std::string::npos;
        std::uint64_t declared = 0;
        bool answered = false;
        char buffer[65536];
        while (!m_stop && fd >= 0) {
            if (!readable(fd))
                continue;
            long n = ::recv(fd, buffer, sizeof buffer, 0);
            // The client closed the connection or it broke. This leads to `m_ended`, by which
            // tests see that a cancelled upload let go of its connection.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
            // The head may come in several pieces, so the search runs over all that was received
            // until the blank line is found, and just once after that.
            if (body_start == std::string::npos) {
                auto end = received.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                body_start = end + 4;
                // Lowering the case keeps the length, so a position found in the lowered copy fits
                // `received` too. 15 is the length of "content-length:"; for "Content-Length: 9"
                // the rest is " 9", and stoull skips the space and gives 9. Without the header the
                // body counts as empty.
                auto at = ascii_lower(received.substr(0, end)).find("content-length:");
                declared = at == std::string::npos ? 0 : std::stoull(received.substr(at + 15));
                if (!m_early.empty()) {
                    (void)::send(fd, m_early.data(), m_early.size(), MSG_NOSIGNAL);
                    answered = true;
                    // Set after the send, so a test that sees it knows that the answer was already
                    // handed to the socket.
                    m_answered = true;
                }
            }
            // Counts only what follows the head. With a head of 100 bytes and 1,100 received, the
            // body has 1,000 so far.
            m_body_bytes = received.size() - body_start;
            // The echo goes out only when the declared length is reached. An upload that withholds
            // even one byte gets no answer, which the tests use to tell a complete request from an
            // incomplete one.
            if (!answered && m_body_bytes == declared) {
                std::string answer = http_answer(200, "OK", received.substr(body_start)).bytes;
                (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                answered = true;
                m_answered = true;
            }
        }
        m_ended = true;
        if (fd >= 0)
            ::close(fd);
    }

    std::string m_early;
    LoopbackListener m_listener;
    std::atomic<std::uint64_t> m_body_bytes = 0;
    std::atomic<bool> m_ended = false;
    std::atomic<bool> m_answered = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Gives each test a fresh table, scope and app. `start` and `call` run single commands, `open` and
// `fetch` build on them up to a request id or an answer, and `read_body` collects the answer's
// body.
class HttpFacilityTest : public ::testing::Test {
protected:
    HttpFacilityTest() {
        add_http_facility(table);
        scopes.allow = {{{"url", "http://127.0.0.1:*"}}, {{"url", "https://127.0.0.1:*"}}};
    }

    std::future<Outcome> start(const std::string& command, Json args,
                               std::optional<std::string> raw_body = std::nullopt,
                               std::shared_ptr<BodySource> body_stream = nullptr, bool bulk = false) {
        auto responder = std::make_shared<OutcomeResponder>(bulk);
        auto future = responder->future();
        // The scope is read from the fixture at each call, so a test that changes `scopes` affects
        // the calls it makes afterwards. The command "fetch" is routed as "plugin:http|fetch".
        InvokeRequest call{"plugin:http|" + command, std::move(args), "main", std::move(raw_body), scopes,
                           std::move(body_stream)};
        EXPECT_TRUE(table.route(call, responder, app));
        return future;
    }

    // Opens a POST whose body arrives as `body` is fed.
    std::future<Outcome> open_streamed(const std::string& url, std::shared_ptr<FedBody> body) {
        Json config = {{"url", url}, {"method", "POST"}};
        // Returned as a future because the command cannot finish before the test has fed the body:
        // waiting here would block the very thread that has to feed it.
        return start("fetch", {{"clientConfig", config}}, std::nullopt, std::move(body));
    }

    // Takes the value out of the future, so it can be used once for each opened request. A failed
    // command's message is passed on unchanged for the test to compare.
    static Result<std::uint64_t> rid_of(std::future<Outcome>& opened) {
        if (opened.wait_for(60s) != std::future_status::ready)
            return fail("fetch did not answer");
        auto outcome = opened.get();
        if (!outcome.json)
            return fail(outcome.json.error());
        return outcome.json->get<std::uint64_t>();
    }

    Outcome call(const std::string& command, Json args, std::optional<std::string> raw_body = std::nullopt,
                 bool bulk = false) {
        auto future = start(command, std::move(args), std::move(raw_body), nullptr, bulk);
        // After a minute the test gets a failed outcome instead of hanging in `get`, so one
        // command without an answer does not stall the whole run.
        if (future.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << command << " did not answer";
            return {fail("no answer"), std::nullopt};
        }
        return future.get();
    }

    // The request id, or 0 after a failed test assertion.
    std::uint64_t open(const std::string& url, Json config = Json::object(),
                       std::optional<std::string> raw_body = std::nullopt) {
        // `config` is the function's own copy, so the url can be set and GET filled in without
        // changing the caller's object.
        config["url"] = url;
        if (!config.contains("method"))
            config["method"] = "GET";
        auto opened = call("fetch", {{"clientConfig", config}}, std::move(raw_body));
        EXPECT_TRUE(opened.json.has_value()) << error_of(opened.json);
        return opened.json ? opened.json->get<std::uint64_t>() : 0;
    }

    // Runs `fetch` and then `fetch_send`, so errors of the exchange itself, such as a timeout or
    // too many redirects, come back as the result. An error of the first step is recorded by
    // `open`, and the send then goes on with id 0.
    Result<Answer> fetch(const std::string& url, Json config = Json::object(),
                         std::optional<std::string> raw_body = std::nullopt) {
        return call("fetch_send", {{"rid", open(url, std::move(config), std::move(raw_body))}}).json;
    }

    // Reads the body to its end; every chunk but the last ends in the flag 0.
    std::string read_body(std::uint64_t rid, int* chunks = nullptr) {
        std::string body;
        for (int count = 1;; ++count) {
            auto chunk = call("fetch_read_body", {{"rid", rid}});
            if (!chunk.bytes) {
                ADD_FAILURE() << "read failed: " << error_of(chunk.json);
                return body;
            }
            // Even a chunk without body bytes carries its flag. "hi" followed by 1 adds "hi" and
            // ends the loop; "hi" followed by 0 adds the same and asks for another chunk. An empty
            // body is the single byte 1.
            EXPECT_FALSE(chunk.bytes->empty());
            char flag = chunk.bytes->back();
            body.append(*chunk.bytes, 0, chunk.bytes->size() - 1);
            if (flag == 1) {
                if (chunks)
                    *chunks = count;
                return body;
            }
            EXPECT_EQ(flag, 0);
        }
    }

    // Declared before `table`, so the runtime and the rest of the app are destroyed after the
    // table that commands are routed through.
    AppHandle app{{PathResolver("test.id", std::filesystem::path("/nonexistent")), std::make_shared<NullOpener>(),
                   std::make_shared<Runtime>(4)}};
    ScopeSet scopes;
    FacilityTable table;
};

TEST_F(HttpFacilityTest, StreamsTheBodyInChunksWithOrWithoutALength) {
    const std::string body = random_bytes(20'000'000);
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"content-length", http_answer(200, "OK", body, {{"Content-Type", "application/pdf"}}).bytes},
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nConnection: close\r\n\r\n" + body},
        {"chunked", [&] {
             std::string text = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: "
                                "chunked\r\nConnection: close\r\n\r\n";
             // Each piece is preceded by its size in hexadecimal, here 186a0 for 100,000, and 200
             // of them make up the body. The piece of size 0 after the loop tells the client that
             // the body is complete.
             for (std::size_t at = 0; at < body.size(); at += 100'000) {
                 auto piece = body.substr(at, 100'000);
                 text += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
             }
             return text + "0\r\n\r\n";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer(PeerAnswer(c.answer));
        auto answer = fetch(peer.url() + "/file.pdf");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ((*answer)["status"], 200);
        EXPECT_EQ((*answer)["statusText"], "OK");
        EXPECT_EQ((*answer)["url"], peer.url() + "/file.pdf");
        // The header's name is expected in lower case although the peer sent "Content-Type".
        EXPECT_NE(std::find((*answer)["headers"].begin(), (*answer)["headers"].end(),
                            Answer::array({"content-type", "application/pdf"})),
                  (*answer)["headers"].end());
        int chunks = 0;
        EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>(), &chunks), body);
        EXPECT_GE(chunks, 3); // never the whole body in one answer
        // The body's id is gone once its end was read.
        auto again = call("fetch_read_body", {{"rid", (*answer)["rid"]}});
        EXPECT_FALSE(again.json.has_value());
    }
}

// Over the bulk endpoint a read of a body whose length is known answers the
// rest of it (up to a bound, here 24 MiB) as one stream that flows as the
// body arrives.
TEST_F(HttpFacilityTest, AReadOverTheBulkEndpointStreamsTheRestOfABodyOfKnownLength) {
    FacilityTable bounded;
    add_http_facility(bounded, std::make_shared<ResourceTable>(), 24u << 20);
    // `start` routes through the fixture's `table`, so replacing it here makes all helpers use the
    // bounded one. This has to come before the first request, since ids are looked up in the
    // table's own resources.
    table = std::move(bounded);
    std::string body = random_bytes(1'000'000);
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::uint64_t> streams; // the streamed reads' sizes, flag included
    };
    // 24 MiB plus the 9 bytes of the tail: the first stream carries 24 MiB and its flag, the
    // second the 9 bytes and its flag, hence 10.
    std::string large(std::size_t{24} << 20, 'x');
    large += "-the tail";
    // The second body has 1,000,000 + 20,971,520 bytes, which is still under the bound of
    // 25,165,824, so it fits one stream of 21,971,521 with the flag. Only the third needs two
    // reads.
    const Case cases[] = {
        {"smaller than the buffered bytes", body, {body.size() + 1}},
        {"larger than the buffered bytes", body + std::string(std::size_t{20} << 20, 'y'), {body.size() + (20u << 20) + 1}},
        {"larger than one read", large, {(std::uint64_t{24} << 20) + 1, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer(http_answer(200, "OK", c.body, {{"Content-Type", "application/pdf"}}));
        auto answer = fetch(peer.url());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        auto rid = (*answer)["rid"];
        std::string read;
        for (std::size_t i = 0; i < c.streams.size(); ++i) {
            auto chunk = call("fetch_read_body", {{"rid", rid}}, std::nullopt, true);
            ASSERT_TRUE(chunk.stream) << error_of(chunk.json);
            EXPECT_EQ(chunk.stream_size, c.streams[i]);
            // The stream's size counts the flag, so the flag arrives as the last of the drained
            // bytes and not apart from them.
            auto [bytes, whole] = drain(*chunk.stream, chunk.stream_size);
            ASSERT_TRUE(whole);
            // The flag is 1 only on the last stream; 0 tells the reader to ask again with the same
            // id.
            EXPECT_EQ(bytes.back(), i + 1 == c.streams.size() ? 1 : 0);
            read.append(bytes, 0, bytes.size() - 1);
        }
        // Compared inside EXPECT_TRUE, so a mismatch prints only false and not megabytes of body.
        EXPECT_TRUE(read == c.body);
        EXPECT_EQ(error_of(call("fetch_read_body", {{"rid", rid}}, std::nullopt, true).json),
                  fmt::format("invalid request id {}", rid.get<std::uint64_t>()));
    }

    // Without a length, or on the scheme, the body comes in chunks as before.
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                          fmt::format("{:x}\r\n", body.size()) + body + "\r\n0\r\n\r\n";
    for (auto [text, bulk] : {std::pair{chunked, true}, std::pair{http_answer(200, "OK", body).bytes, false}}) {
        // The braces matter: with parentheses, `LoopbackPeer peer(PeerAnswer(text))` would declare
        // a function with a parameter called `text`.
        LoopbackPeer peer{PeerAnswer(text)};
        auto answer = fetch(peer.url());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        auto chunk = call("fetch_read_body", {{"rid", (*answer)["rid"]}}, std::nullopt, bulk);
        EXPECT_FALSE(chunk.stream);
        EXPECT_TRUE(chunk.bytes.has_value()) << error_of(chunk.json);
    }
}

TEST_F(HttpFacilityTest, AStreamedReadFailsWhenTheBodyIsCutShortAndCancelsTheRequestWhenItsReaderGoes) {
    {
        // Half of the declared length, then, once the test has read it, the connection closes.
        LoopbackListener listener;
        // Keeps the server from closing until the test has the first half. Otherwise the end of
        // the connection could be noticed before the 500 bytes were read, and the two checks could
        // not be told apart.
        std::promise<void> read_half;
        std::thread server([&, done = read_half.get_future()] {
            int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            std::string half = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'h');
            (void)::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
            done.wait();
            ::close(fd);
        });
        auto answer = fetch(listener.url("/half"));
        ASSERT_TRUE(answer.has_value()) << answer.error();
        auto chunk = call("fetch_read_body", {{"rid", (*answer)["rid"]}}, std::nullopt, true);
        ASSERT_TRUE(chunk.stream) << error_of(chunk.json);
        // The stream announces the declared 1000 bytes plus the flag, not what has arrived by
        // then.
        EXPECT_EQ(chunk.stream_size, 1001u);
        std::string bytes;
        // One call of `next` may return fewer bytes than have been sent, so the loop goes on until
        // all 500 are there.
        while (bytes.size() < 500 && chunk.stream->next(bytes, 1u << 20)) {
        }
        EXPECT_EQ(bytes, std::string(500, 'h'));
        read_half.set_value();
        EXPECT_FALSE(chunk.stream->next(bytes, 1u << 20)); // the body ended short of its length
        server.join();
    }
    {
        // The reader goes while the rest of the body is still to come.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n";
        // Sends the head and 10 of the 20 declared bytes, and the rest only a minute later, so the
        // stream is surely unfinished during the checks below.
        LoopbackPeer peer(PeerAnswer(head + "first half", 60s, "other half"));
        auto answer = fetch(peer.url());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        auto rid = (*answer)["rid"];
        auto chunk = call("fetch_read_body", {{"rid", rid}}, std::nullopt, true);
        ASSERT_TRUE(chunk.stream);
        EXPECT_EQ(chunk.stream_size, 21u);
        // A second read while the stream is under way is refused.
        EXPECT_EQ(error_of(call("fetch_read_body", {{"rid", rid}}, std::nullopt, true).json),
                  "a read of this body is already waiting");
        std::string first;
        ASSERT_TRUE(chunk.stream->next(first, 1u << 20));
        // The thread may reach `next` before or after the abandon below; the read has to fail in
        // both orders.
        std::thread reader([&] {
            std::string rest;
            EXPECT_FALSE(chunk.stream->next(rest, 1u << 20)); // woken by the abandon, not by the peer
        });
        chunk.stream->abandon();
        reader.join();
        // The request is cancelled and its body's id gone.
        EXPECT_EQ(error_of(call("fetch_read_body", {{"rid", rid}}).json),
                  fmt::format("invalid request id {}", rid.get<std::uint64_t>()));
    }
}

TEST_F(HttpFacilityTest, UploadsARawBodyAndSendsTheHeadersAsGiven) {
    // Echoes the request's body, so reading the answer also shows what the server received.
    LoopbackPeer peer([](const PeerRequest& request) {
        return http_answer(200, "OK", request.body, {{"Content-Type", "application/octet-stream"}});
    });
    const std::string upload = random_bytes(4'000'000);
    // The method is given in lower case and expected as "PUT" at the server. The three null
    // settings have to be accepted like absent ones. Headers are built with `Json::array` so that
    // they stay a list of pairs; plain nested braces, as in the arguments around them, would make
    // an object.
    auto answer = fetch(peer.url() + "/echo",
                        {{"method", "put"}, {"headers", Json::array({Json::array({"X-Test", "yes"})})},
                         {"maxRedirections", nullptr}, {"connectTimeout", nullptr}, {"proxy", nullptr}},
                        upload);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), upload);
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& received = requests[0];
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.header("X-Test"), "yes");
    EXPECT_EQ(received.header("Content-Length"), std::to_string(upload.size()));
    EXPECT_EQ(received.header("Content-Type"), std::nullopt); // none made up

    // The body as a JSON list of bytes is taken too.
    answer = fetch(peer.url() + "/echo", {{"method", "POST"}, {"data", Json::array({104, 105})}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "hi");
}

TEST_F(HttpFacilityTest, AStreamedBodyGoesOutAsItArrivesAndCompletesOnlyWithTheSend) {
    constexpr std::size_t size = 3u << 20;
    const std::string upload = random_bytes(size);
    WatchingPeer peer;
    // The size is announced up front while the bytes come later, so the request's head can go out
    // with its length before the body is complete.
    auto body = std::make_shared<FedBody>(size);
    auto opened = open_streamed(peer.url(), body);
    body->feed(upload.substr(0, 1u << 20));
    // The count must be exactly the first 1 MiB: all that was fed has gone out, and nothing is
    // kept back while more of the body is still to come.
    EXPECT_TRUE(wait_until([&] { return peer.body_bytes() == 1u << 20; }))
        << "the arrived part did not go out while the rest was still coming";
    body->feed(upload.substr(1u << 20));
    body->end();
    auto rid = rid_of(opened);
    ASSERT_TRUE(rid.has_value()) << rid.error();
    // All but the last `k_http_held_back_bytes` may leave before the send. As the peer echoes only
    // a body of the full declared length, holding those back keeps it from acting on a request
    // that the page has not sent yet.
    ASSERT_TRUE(wait_until([&] { return peer.body_bytes() >= size - k_http_held_back_bytes; }));
    EXPECT_FALSE(peer.answered()) << "the server had the whole request before fetch_send";

    auto answer = call("fetch_send", {{"rid", *rid}}).json;
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["status"], 200);
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), upload);
}

TEST_F(HttpFacilityTest, AStreamedBodyThatEndsEarlyOrIsCancelledNeverCompletesTheRequest) {
    constexpr std::size_t size = 2u << 20;
    const std::string upload = random_bytes(size);
    {
        SCOPED_TRACE("the page's body ends early");
        WatchingPeer peer;
        auto body = std::make_shared<FedBody>(size);
        auto opened = open_streamed(peer.url(), body);
        body->feed(upload.substr(0, 1u << 20));
        // Waits for the first part to arrive before breaking off, so the count checked at the end
        // has one exact value.
        ASSERT_TRUE(wait_until([&] { return peer.body_bytes() == 1u << 20; }));
        body->break_off();
        // The message is the one `FedBody::next` returns, passed on as the answer of `fetch`; no
        // request id is given out.
        EXPECT_EQ(error_of(rid_of(opened)), "the request's body ended early");
        EXPECT_TRUE(wait_until([&] { return peer.ended(); })) << "the connection to the server was kept";
        EXPECT_EQ(peer.body_bytes(), 1u << 20);
    }
    {
        SCOPED_TRACE("cancelled before the send");
        WatchingPeer peer;
        auto body = std::make_shared<FedBody>(size);
        auto opened = open_streamed(peer.url(), body);
        body->feed(upload);
        body->end();
        auto rid = rid_of(opened);
        ASSERT_TRUE(rid.has_value()) << rid.error();
        ASSERT_TRUE(wait_until([&] { return peer.body_bytes() >= size - k_http_held_back_bytes; }));
        EXPECT_TRUE(call("fetch_cancel", {{"rid", *rid}}).json.has_value());
        EXPECT_TRUE(wait_until([&] { return peer.ended(); })) << "the connection to the server was kept";
        // Read after the connection ended, so the count is final: cancelling did not release the
        // bytes held back, and the server never had a complete request.
        EXPECT_EQ(peer.body_bytes(), size - k_http_held_back_bytes);
        EXPECT_FALSE(peer.answered());
        // A request cancelled before its send is still known by its id, and the send reports the
        // cancellation instead of an invalid id.
        EXPECT_EQ(error_of(call("fetch_send", {{"rid", *rid}}).json), "Request cancelled");
    }
}

TEST_F(HttpFacilityTest, AnAnswerBeforeTheStreamedBodyEndsWaitsForTheSend) {
    constexpr std::size_t size = 2u << 20;
    const std::string upload = random_bytes(size);
    // "too large" has 9 bytes, matching the declared length. The peer sends this as soon as it has
    // the head, without waiting for the body.
    WatchingPeer peer("HTTP/1.1 413 Content Too Large\r\nContent-Length: 9\r\n\r\ntoo large");
    auto body = std::make_shared<FedBody>(size);
    auto opened = open_streamed(peer.url(), body);
    // Makes sure that the answer precedes the body: nothing has been fed at this point.
    ASSERT_TRUE(wait_until([&] { return peer.answered(); }));
    // The body is still taken from the page to its end after the early answer; only then does the
    // test ask for the request id.
    body->feed(upload);
    body->end();
    auto rid = rid_of(opened);
    ASSERT_TRUE(rid.has_value()) << rid.error();
    auto answer = call("fetch_send", {{"rid", *rid}}).json;
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["status"], 413);
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "too large");
    // A successful send uses up the request id; from then on only the body's id counts.
    EXPECT_EQ(error_of(call("fetch_send", {{"rid", *rid}}).json), fmt::format("invalid request id {}", *rid));
    // With an answer already there, the send does not complete the upload, so the peer never sees
    // the full 2 MiB.
    EXPECT_LT(peer.body_bytes(), size);
}

TEST_F(HttpFacilityTest, AnswersWithoutBodyHaveOnlyTheEndFlag) {
    for (int status : {204, 304}) {
        SCOPED_TRACE(status);
        LoopbackPeer peer(http_answer(status, status == 204 ? "No Content" : "Not Modified", ""));
        auto answer = fetch(peer.url());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ((*answer)["status"], status);
        auto chunk = call("fetch_read_body", {{"rid", (*answer)["rid"]}});
        // The first read gives the flag 1 alone, so a reader learns of the end without waiting for
        // bytes that will not come.
        EXPECT_EQ(chunk.bytes, std::string(1, '\x01'));
    }
    LoopbackPeer peer(http_answer(200, "OK", "not sent to HEAD"));
    // An answer to HEAD may declare the length of a body that is not sent, so the client must not
    // wait for those bytes.
    auto answer = fetch(peer.url(), {{"method", "HEAD"}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "");
}

TEST_F(HttpFacilityTest, CancelBeforeTheAnswerFailsTheSend) {
    // The answer would come only after a minute: a send that ends sooner was cancelled.
    LoopbackPeer peer(PeerAnswer("", 60s, http_answer(200, "OK", "late").bytes));
    // Cancelled before it was sent.
    auto rid = open(peer.url());
    EXPECT_TRUE(call("fetch_cancel", {{"rid", rid}}).json.has_value());
    EXPECT_EQ(error_of(call("fetch_send", {{"rid", rid}}).json), "Request cancelled");

    // Cancelled while waiting for the answer: the peer has the request.
    rid = open(peer.url());
    // Started without waiting, since the send stays pending until the cancel. The wait for the
    // peer's request makes sure that the cancel meets a request under way and not one still to be
    // sent.
    auto sending = start("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(wait_until([&] { return !peer.requests().empty(); }));
    EXPECT_TRUE(call("fetch_cancel", {{"rid", rid}}).json.has_value());
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(error_of(sending.get().json), "Request cancelled");
}

TEST_F(HttpFacilityTest, CancelDuringTheBodyEndsTheReadsAndTheTransfer) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n";
    LoopbackPeer peer(PeerAnswer(head + "first half", 60s, "other half"));
    auto answer = fetch(peer.url());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    auto body_rid = (*answer)["rid"];
    auto first = call("fetch_read_body", {{"rid", body_rid}});
    // The flag is added as a single character, because a literal would end at the null byte.
    EXPECT_EQ(first.bytes, std::string("first half") + '\0');

    // Nothing more arrives for now: of two reads, one waits and the other is refused.
    auto one = start("fetch_read_body", {{"rid", body_rid}});
    auto other = start("fetch_read_body", {{"rid", body_rid}});
    // The two reads may be taken up in either order, so the test waits until one of them is
    // answered and calls that one the refused one. The other cannot be served, as the peer pauses
    // for a minute.
    ASSERT_TRUE(wait_until([&] {
        return one.wait_for(0s) == std::future_status::ready ||
               other.wait_for(0s) == std::future_status::ready;
    }));
    bool one_refused = one.wait_for(0s) == std::future_status::ready;
    auto& refused = one_refused ? one : other;
    auto& waiting = one_refused ? other : one;
    EXPECT_EQ(error_of(refused.get().json), "a read of this body is already waiting");
    // Cancelling the body has to wake the read that is already waiting, and also to remove the id,
    // so that a later read finds nothing.
    EXPECT_TRUE(call("fetch_cancel_body", {{"rid", body_rid}}).json.has_value());
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(error_of(waiting.get().json), "Request cancelled");
    EXPECT_EQ(error_of(call("fetch_read_body", {{"rid", body_rid}}).json),
              fmt::format("invalid request id {}", body_rid.get<std::uint64_t>()));
}

// A peer that sends a long body as fast as the client takes it, counting what it sent.
TEST_F(HttpFacilityTest, AnUnreadBodyHoldsTheTransferBack) {
    constexpr std::size_t total = 256u << 20;
    LoopbackListener listener;
    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> stop = false;
    std::thread server([&] {
        int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        char request[4096];
        (void)::recv(fd, request, sizeof request, 0);
        std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", total);
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        std::string piece(64 << 10, 'x');
        while (!stop && sent < total) {
            // MSG_DONTWAIT keeps the thread from blocking in a full socket. EAGAIN then means that
            // the client is not taking more, and the short sleep leads back to the check of
            // `stop`; another error ends the loop.
            long done = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (done > 0)
                sent += static_cast<std::size_t>(done);
            else if (errno == EAGAIN)
                std::this_thread::sleep_for(5ms);
            else
                break;
        }
        ::close(fd);
    });
    auto answer = fetch(listener.url("/big"));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Time for the peer to send as much as buffers on both sides will take. Nothing is read
    // meanwhile, so a transfer without a limit would run on.
    std::this_thread::sleep_for(1s);
    // A quarter is 64 MiB, which leaves ample room for the sockets' own buffers besides the
    // client's.
    EXPECT_LT(sent.load(), total / 4); // held back by the unread buffer, not taken whole
    // Reading lets it go on.
    std::size_t before = sent;
    // Several chunks are read because a little room in the client's buffer need not show at once
    // in what the peer can send.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(call("fetch_read_body", {{"rid", (*answer)["rid"]}}).bytes.has_value());
    EXPECT_TRUE(wait_until([&] { return sent.load() > before; })) << "reading did not let the transfer go on";
    // The transfer is given up before the server is told to stop; the body is far from complete,
    // and neither side has to carry it to its end.
    EXPECT_TRUE(call("fetch_cancel_body", {{"rid", (*answer)["rid"]}}).json.has_value());
    stop = true;
    server.join();
}

TEST_F(HttpFacilityTest, ConnectTimeoutEndsAConnectionThatIsNeverAccepted) {
    // A listener whose queue is full drops further connection attempts unanswered.
    LoopbackListener listener(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the queue is full. The descriptors
        // stay open until the end of the test, to keep the queue filled while the real attempt
        // runs.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address);
        fillers.push_back(fd);
    }
    // Gives the connection attempts time to take their places in the queue.
    std::this_thread::sleep_for(100ms);

    auto before = std::chrono::steady_clock::now();
    auto answer = fetch(listener.url("/"), {{"connectTimeout", 300}});
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(error_of(answer),
              fmt::format("error sending request for url ({}): operation timed out", listener.url("/")));
    // A wide margin for a busy machine; it only has to tell the configured timeout from a
    // connection left waiting.
    EXPECT_LT(took, 60s) << "the connect timeout was not applied";
    for (int fd : fillers)
        ::close(fd);
}

TEST_F(HttpFacilityTest, RedirectsAreLimitedAndEachHopIsCheckedAgainstTheScope) {
    std::uint16_t port = 0;
    // The handler captures `port` by reference and is built before the port is known. It is set
    // below before the first request, so the handler sees the real value when it makes the
    // "localhost" address.
    LoopbackPeer peer([&](const PeerRequest& request) {
        if (request.target.starts_with("/r/")) {
            // The number after "/r/" is how many redirects are left: "/r/3" leads to "/r/2" and so
            // on to "/r/0", which reports the method and body that reached it.
            int left = std::stoi(request.target.substr(3));
            if (left == 0)
                return http_answer(200, "OK", request.method + " " + request.body);
            return http_answer(307, "Temporary Redirect", "", {{"Location", fmt::format("/r/{}", left - 1)}});
        }
        if (request.target == "/see-other")
            return http_answer(303, "See Other", "", {{"Location", "/r/0"}});
        return http_answer(302, "Found", "", {{"Location", fmt::format("http://localhost:{}/r/0", port)}});
    });
    port = peer.port();

    // Exactly the three hops to "/r/2", "/r/1" and "/r/0" are allowed, and the answer's url names
    // the last one. The reply is "GET " with nothing after it, as the body is empty.
    auto answer = fetch(peer.url() + "/r/3", {{"maxRedirections", 3}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["url"], peer.url() + "/r/0");
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "GET ");

    // Two hops lead to "/r/1", whose own redirect would be the third. The error therefore names
    // "/r/1" and not the address first asked for.
    EXPECT_EQ(error_of(fetch(peer.url() + "/r/3", {{"maxRedirections", 2}})),
              fmt::format("error following redirect for url ({}/r/1): too many redirects", peer.url()));

    // With 0 the redirect is not an error: the 307 itself is handed to the caller.
    answer = fetch(peer.url() + "/r/3", {{"maxRedirections", 0}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["status"], 307);

    // 307 keeps the method and the body; 303 goes on as a GET without it.
    answer = fetch(peer.url() + "/r/1", {{"method", "POST"}}, "payload");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "POST payload");
    answer = fetch(peer.url() + "/see-other", {{"method", "POST"}}, "payload");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(read_body((*answer)["rid"].get<std::uint64_t>()), "GET ");

    // "localhost" lies outside this call's scope: the hop is not made.
    auto before = peer.requests().size();
    EXPECT_EQ(error_of(fetch(peer.url() + "/elsewhere")),
              fmt::format("url not allowed on the configured scope: http://localhost:{}/r/0", port));
    // One request more, the one for "/elsewhere" itself. The target names this same peer's port,
    // so a hop that was made would have been counted here.
    EXPECT_EQ(peer.requests().size(), before + 1);
}

TEST_F(HttpFacilityTest, RefusesASelfSignedCertificate) {
    testing::SelfSignedCertificate certificate;
    // The certificate makes this peer speak TLS, with nothing that vouches for it to the client.
    LoopbackPeer peer(http_answer(200, "OK", "secret"), {&certificate});
    auto answer = fetch(peer.url());
    ASSERT_FALSE(answer.has_value());
    // Only the start of the message is fixed; the reason after it is printed on failure but not
    // compared.
    EXPECT_TRUE(answer.error().starts_with("error sending request for url (" + peer.url() +
                                           "): invalid peer certificate: "))
        << answer.error();
    // The handshake fails before any HTTP is sent, so the peer must not have seen a request.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HttpFacilityTest, RefusesURLsOutsideTheScopeAndMalformedCalls) {
    struct Case {
        Json config;
        std::string error;
    };
    // Every one of these fails in `fetch` itself, so nothing has to listen on port 1. The file
    // address gets the scheme's error although it is outside the scope too, so the scheme is
    // judged first. The header value would start a second header line, and 300 does not fit a
    // byte.
    const Case cases[] = {
        {{{"url", "http://example.com/"}}, "url not allowed on the configured scope: http://example.com/"},
        {{{"url", "http://10.0.0.1:8080/"}}, "url not allowed on the configured scope: http://10.0.0.1:8080/"},
        {{{"url", "file:///etc/passwd"}}, "builder error for url (file:///etc/passwd): the address is not http or https"},
        {{{"url", "http://127.0.0.1:1/"}, {"headers", Json::array({Json::array({"X", "a\r\nB: c"})})}},
         "builder error for url (http://127.0.0.1:1/): invalid value for header \"X\""},
        {{{"url", "http://127.0.0.1:1/"}, {"data", Json::array({300})}},
         "invalid args `clientConfig` for command `plugin:http|fetch`: `data` must be a list of bytes or null"},
        {{{"url", "http://127.0.0.1:1/"}, {"maxRedirections", -1}},
         "invalid args `clientConfig` for command `plugin:http|fetch`: `maxRedirections` must not be negative"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(call("fetch", {{"clientConfig", c.config}}).json), c.error) << c.config.dump();

    scopes = ScopeSet{}; // a call without any allowed URL reaches nothing
    EXPECT_EQ(error_of(call("fetch", {{"clientConfig", {{"url", "http://127.0.0.1:1/"}}}}).json),
              "url not allowed on the configured scope: http://127.0.0.1:1/");
}

} // namespace
} // namespace desktop
