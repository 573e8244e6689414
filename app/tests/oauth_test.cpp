/*
 * Runs the browser sign-in from start to end on loopback, then checks its smaller parts on their
 * own. FakeBrowser takes the authorize address that the sign-in opens, remembers the callback port
 * and the challenge in it, and sends scripted requests back to that port. The code it hands over
 * carries the port number, so when TokenPeer receives the token request, OAuthFlow can look up the
 * matching challenge and test the verifier against it. The sign-in, the browser's visits and the
 * peer run on different threads, so recorded visits, requests and log lines sit behind mutexes and
 * are handed out as copies. Calling visits() joins the browser's threads and must come before its
 * answers are examined or its script is changed.
 */
#include "commands/auth/oauth.hpp"
#include "desktop/log.hpp"
#include "support.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace app {
namespace {

using namespace std::chrono_literals;
using desktop::Json;
using desktop::log::Level;

// ------------------------------------------------------------------ helpers

struct LogRecord {
    Level level;
    std::string target;
    std::string message;
};

// Keeps log records in arrival order for later comparison. The mutex is needed because sign-ins
// may run on several threads at once, and records() hands out a copy so that a caller can walk it
// while more records arrive.
class RecordingSink final : public desktop::log::Sink {
  public:
    void write(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        // The views are copied into strings because the text behind them need not outlive this
        // call.
        m_records.push_back({level, std::string(target), std::string(message)});
    }
    std::vector<LogRecord> records() {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

  private:
    std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

// Takes the port in host byte order and gives back a connected descriptor that the caller must
// close, or -1 when the connection fails.
int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Probes by making a real connection and dropping it at once, so a listener that is still open
// sees a connection that carries no request.
bool accepts_connections(std::uint16_t port) {
    int fd = connect_loopback(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Reads from a socket until the peer closes it or nothing comes for a while.
std::string read_to_end(int fd, std::chrono::milliseconds quiet = 5000ms) {
    std::string text;
    char buffer[4096];
    // The quiet time starts afresh at each poll, so it limits the gap between two pieces of data
    // and not the whole read. A peer that keeps sending can hold this loop for longer than that.
    pollfd watched{fd, POLLIN, 0};
    while (::poll(&watched, 1, static_cast<int>(quiet.count())) > 0) {
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed in good order and a negative value means a failure such as a
        // reset. Both end the read and keep what came before.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// An HTTP answer as it came over the wire.
struct WireAnswer {
    std::string text;
    // In "HTTP/1.1 404 Not Found" the version fills places 0 to 7 and a space place 8, so the
    // three digits start at 9. Text too short to hold them, such as the empty answer of a refused
    // connection, gives 0, which callers use as "no answer".
    int status() const { return text.size() > 12 ? std::stoi(text.substr(9, 3)) : 0; }
    // Without a blank line find gives npos and the whole text counts as the head, while body() is
    // then empty.
    std::string head() const { return text.substr(0, text.find("\r\n\r\n")); }
    std::string body() const {
        auto at = text.find("\r\n\r\n");
        return at == std::string::npos ? "" : text.substr(at + 4);
    }
};

// Sends the text exactly as given, malformed or not, and waits for the answer. A refused
// connection and one closed without a byte both come out as an empty answer. MSG_NOSIGNAL keeps a
// peer that has already closed from ending the process with SIGPIPE.
WireAnswer send_request(std::uint16_t port, const std::string& request) {
    int fd = connect_loopback(port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto text = read_to_end(fd);
    ::close(fd);
    return {text};
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the percent sign: in "%41" the test is 2 < 3 and
        // "A" comes out, while a closing "%4" gives 2 < 2 and is copied as it stands. A plus sign
        // is not turned into a space, and two characters that are not hex make stoi throw.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits the query of an address into names and decoded values. Names are kept undecoded, and a
// repeated name keeps its last value.
std::map<std::string, std::string> query_of(const std::string& url) {
    std::map<std::string, std::string> params;
    std::string_view query(url);
    // When there is no question mark, npos + 1 wraps to 0 and nothing is removed, so the text is
    // then read as a bare query.
    query.remove_prefix(std::min(query.size(), query.find('?') + 1));
    while (!query.empty()) {
        auto piece = query.substr(0, query.find('&'));
        // The extra 1 drops the "&" along with the piece. The last piece has none after it, and
        // the min keeps the removal from running past the end.
        query.remove_prefix(std::min(query.size(), piece.size() + 1));
        auto equals = piece.find('=');
        params[std::string(piece.substr(0, equals))] = percent_decoded(piece.substr(equals + 1));
    }
    return params;
}

// A loopback stand-in for the identity service's token address: reads each
// request whole, records it and answers what `answer` says.
class TokenPeer {
  public:
    struct Request {
        std::string head;
        std::string body;
        std::string request_line() const { return head.substr(0, head.find("\r\n")); }
        std::string header(std::string_view name) const {
            // The leading line break ties the name to the start of a header line, so the request
            // line cannot match. Case is ignored because HTTP header names are case-insensitive.
            // The name goes into the pattern unescaped and so must hold no regex characters;
            // "<absent>" tells a missing header from an empty one.
            std::regex pattern("\r\n" + std::string(name) + ": ([^\r]*)", std::regex::icase);
            std::smatch match;
            return std::regex_search(head, match, pattern) ? match[1].str() : "<absent>";
        }
    };
    struct Answer {
        int status;
        std::string body;
        std::size_t missing = 0; // bytes promised by Content-Length but never sent
    };

    // Port 0, left by the zeroed address, lets the system pick a free port, which getsockname then
    // reads back. The socket listens before the constructor ends, so a client may connect at once
    // and wait in the queue.
    explicit TokenPeer(std::function<Answer(const Request&)> answer) : m_answer(std::move(answer)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0)
            throw std::runtime_error("token peer cannot listen");
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts last because serve() uses the socket and the answer function from its
        // first moment. m_thread is also the last member declared, so the others are already
        // built.
        m_thread = std::thread([this] { serve(); });
    }
    ~TokenPeer() {
        // serve() looks at the flag between polls of 50 ms, so it ends soon after. The join has to
        // come before the close, or the thread could poll a descriptor number that has been given
        // to something else.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

    std::uint16_t port() const { return m_port; }
    std::vector<Request> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

  private:
    // Handles one connection at a time, so the answer function is never entered twice at once by
    // the same peer.
    void serve() {
        while (!m_stop) {
            pollfd watched{m_socket, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Request request;
            std::string text;
            char buffer[4096];
            std::size_t body_at = std::string::npos, length = 0;
            // Reads until the head is complete, then until the declared body is too. With a head
            // of 100 bytes and a Content-Length of 20, body_at becomes 104 and reading stops once
            // 124 bytes are in. One recv may bring part of the head, or head and body together.
            while (body_at == std::string::npos || text.size() < body_at + length) {
                auto got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                text.append(buffer, static_cast<std::size_t>(got));
                // The search runs over all text so far and not just the newest piece, since the
                // blank line may be split between two reads. Once it is found, body_at is set and
                // this branch is not entered again.
                if (body_at == std::string::npos && (body_at = text.find("\r\n\r\n")) != std::string::npos) {
                    request.head = text.substr(0, body_at);
                    body_at += 4;
                    auto declared = request.header("Content-Length");
                    length = declared == "<absent>" ? 0 : std::stoul(declared);
                }
            }
            // A client that closed before its head was complete leaves body_at at npos, for which
            // substr would throw. Such a request goes on with an empty head and body.
            if (body_at != std::string::npos)
                request.body = text.substr(body_at);
            Answer answer = m_answer(request);
            {
                // Recording comes before the reply is sent, so a client that has its answer can
                // rely on finding its request in requests().
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            // Content-Length counts the missing bytes as well. For "partial" with 100 missing it
            // announces 107, then 7 bytes are sent and the connection closes, which the client
            // sees as a body cut short.
            auto reply =
                fmt::format("HTTP/1.1 {} Whatever\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                            "Connection: close\r\n\r\n{}",
                            answer.status, answer.body.size() + answer.missing, answer.body);
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    std::function<Answer(const Request&)> m_answer;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

// Stands in for the system browser: it goes to the identity service (which
// signs the user in at once) and comes back to the redirect address with the
// requests the test scripted, "{code}" in them being "code-<callback port>".
class FakeBrowser final : public desktop::Opener {
  public:
    struct Visit {
        std::string authorize_url;
        // Stays 0 when the redirect address does not have the expected loopback form; the test's
        // requests then reach no listener.
        std::uint16_t callback_port = 0;
        std::string challenge;
        std::vector<WireAnswer> answers;
    };

    desktop::Result<void> open_path(const std::filesystem::path&) override { return desktop::fail("unused"); }
    desktop::Result<void> open_path_as(const std::filesystem::path&, std::string_view) override {
        return desktop::fail("unused");
    }
    // Records the visit and gives control back at once, leaving the requests to a thread. Waiting
    // here for their answers would block the very caller that has yet to serve them.
    desktop::Result<void> open_url(std::string_view url) override {
        auto params = query_of(std::string(url));
        std::smatch port;
        std::regex_match(params["redirect_to"], port, std::regex(R"(http://127\.0\.0\.1:(\d+)/callback)"));
        std::lock_guard lock(m_mutex);
        // The visit is stored before its thread starts, so challenge_for() can find it by the time
        // the code reaches the token peer.
        auto& visit = m_visits.emplace_back();
        visit.authorize_url = url;
        visit.callback_port = port.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(port[1].str()));
        visit.challenge = params["code_challenge"];
        // The thread keeps an index and reaches its visit under the lock, since another sign-in
        // may add a visit meanwhile.
        m_threads.emplace_back([this, index = m_visits.size() - 1, callback_port = visit.callback_port] {
            // Each request is copied before "{code}" is replaced, so the script itself stays
            // reusable: for port 40123 the copy carries "code-40123". The list is read here
            // without the lock, so a test may change it only before a sign-in or after visits()
            // has joined the threads.
            for (auto request : returns) {
                request = std::regex_replace(request, std::regex(R"(\{code\})"),
                                             fmt::format("code-{}", callback_port));
                auto answer = send_request(callback_port, request);
                std::lock_guard hold(m_mutex);
                m_visits[index].answers.push_back(std::move(answer));
            }
        });
        return {};
    }

    // The visits so far, once the browser has finished them all.
    std::vector<Visit> visits() {
        std::vector<std::thread> threads;
        {
            // The threads are moved out under the lock but joined without it. They take the same
            // mutex to store their answers, so joining while holding it would deadlock.
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
        std::lock_guard lock(m_mutex);
        return {m_visits.begin(), m_visits.end()};
    }
    // Links a code back to the sign-in it came from. An unknown port gives nullopt, which compares
    // unequal to every string, so the comparison in answer_token() then fails.
    std::optional<std::string> challenge_for(std::uint16_t callback_port) {
        std::lock_guard lock(m_mutex);
        for (const auto& visit : m_visits) {
            if (visit.callback_port == callback_port)
                return visit.challenge;
        }
        return std::nullopt;
    }
    // Joins what is still running, because destroying a joinable std::thread ends the process.
    ~FakeBrowser() override { visits(); }

    // Raw requests sent, in order, to the callback port.
    std::vector<std::string> returns = {
        "GET /callback?code={code}&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};

  private:
    // Guards m_visits and m_threads, which the opening thread, the visiting threads and the token
    // peer's thread all reach.
    std::mutex m_mutex;
    std::deque<Visit> m_visits;
    std::vector<std::thread> m_threads;
};

// The target goes in unencoded, so callers write their own percent escapes.
std::string get(std::string_view target) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n", target);
}

// Gives each test its own sink, browser and token peer. The peer calls back into the fixture from
// its own thread, which makes the order of the members matter.
class OAuthFlow : public ::testing::Test {
  protected:
    // Debug is asked for because the expected log lines include Debug records.
    void SetUp() override { desktop::log::install(sink, Level::Debug); }
    void TearDown() override { desktop::log::install(nullptr); }

    // The identity service: answers `token_answer` when set, else checks the
    // verifier against the challenge the browser was sent with and answers tokens.
    TokenPeer::Answer answer_token(const TokenPeer::Request& request) {
        if (token_answer)
            return *token_answer;
        // With exceptions turned off, a body that is not JSON gives a discarded value, which is
        // not an object and so ends in the 400 below.
        auto body = Json::parse(request.body, nullptr, false);
        // Indexing a missing key on a non-const object adds a null, which is not a string, so an
        // absent field and one of the wrong type are refused alike.
        if (!body.is_object() || !body["auth_code"].is_string() || !body["code_verifier"].is_string())
            return {400, R"({"error":"bad_request"})"};
        auto code = body["auth_code"].get<std::string>();
        std::uint16_t port =
            code.starts_with("code-") ? static_cast<std::uint16_t>(std::stoi(code.substr(5))) : 0;
        if (browser->challenge_for(port) != pkce_code_challenge(body["code_verifier"].get<std::string>()))
            return {400, R"({"error":"invalid_grant"})"};
        // The access token repeats the code, as in "at-code-40123", so it shows which sign-in it
        // belongs to. The extra fields "token_type" and "user" are there to be left out of the
        // result.
        return {200, fmt::format(R"({{"access_token":"at-{}","token_type":"bearer","expires_in":3600,)"
                                 R"("refresh_token":"rt-secret","user":{{"id":"u1"}}}})",
                                 code)};
    }

    // The provider holds a space, "&", "/" and a letter outside ASCII, so every one of them must
    // be encoded in the authorize address. The success page holds "{error}" to show that the
    // placeholder is filled in the error page only.
    Json arguments(std::string server) const {
        return {{"provider", "git hub&x/é"},
                {"authServerUrl", std::move(server)},
                {"supabaseKey", "anon-key-Q7"},
                {"successHtml", "<p>Signed in {error}</p>"},
                {"errorHtml", "<p>Failed: {error}</p><i>{error}</i>"}};
    }
    // Ends in two slashes on purpose: the authorize and token addresses are expected to have a
    // single one before their path.
    std::string service() const { return fmt::format("http://127.0.0.1:{}//", peer.port()); }
    desktop::Result<desktop::Answer> sign_in() {
        return testing::call(app, "start_oauth_login", arguments(service()));
    }

    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& record : sink->records())
            out.push_back(record.message);
        return out;
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    testing::TempRoot root;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    desktop::AppHandle app = testing::make_app(root.path(), browser);
    // Read on the peer's thread without a lock, so set it only while no token request is under
    // way.
    std::optional<TokenPeer::Answer> token_answer;
    // Declared last and so destroyed first. Its destructor joins the thread that uses browser and
    // token_answer, which are therefore still alive until it has ended.
    TokenPeer peer{[this](const TokenPeer::Request& request) {
        return answer_token(request);
    }};
};

// ------------------------------------------------------------------ tests

TEST(Pkce, TheChallengeIsTheUrlSafeSha256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Sixty verifiers of 128 characters spread over 62 characters give about 124 draws for each one,
// so a complete alphabet can be expected without relying on luck.
TEST(Pkce, VerifiersAreFreshDrawsFromAllSixtyTwoCharacters) {
    std::set<std::string> verifiers;
    std::set<char> seen;
    for (int i = 0; i < 60; ++i) {
        auto verifier = pkce_code_verifier();
        ASSERT_TRUE(verifier.has_value()) << verifier.error();
        ASSERT_TRUE(std::regex_match(*verifier, std::regex("[A-Za-z0-9]{128}"))) << *verifier;
        verifiers.insert(*verifier);
        seen.insert(verifier->begin(), verifier->end());
        auto challenge = pkce_code_challenge(*verifier);
        // A SHA-256 digest has 256 bits, and at 6 bits a character that takes 43 characters
        // without padding. The alphabet needs no percent escapes, so the challenge can go into an
        // address unchanged.
        ASSERT_TRUE(std::regex_match(challenge, std::regex("[A-Za-z0-9_-]{43}"))) << challenge;
        EXPECT_EQ(percent_encode(challenge), challenge);
    }
    EXPECT_EQ(verifiers.size(), 60u);
    EXPECT_EQ(seen.size(), 62u); // 7680 draws: a missing character means a skewed draw
}

TEST_F(OAuthFlow, SignsInThroughTheBrowserAndTradesTheCodeAndVerifierForTokens) {
    // The browser asks for its icon, and stray requests come, before the real return.
    browser->returns = {
        get("/favicon.ico"),
        "POST /callback?code=stray HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\na=b",
        "HEAD /callback?code=stray HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        get("/callbackx?code=stray"),
        get("/?code=stray"),
        "NOT HTTP AT ALL\r\n\r\n",
        get("/callback?code={code}&state=xyz"),
        get("/callback?code=late"),
    };
    auto answer = sign_in();
    // Joining the browser first makes sure that all its answers are in, including the one to the
    // late request sent after the sign-in had its code.
    auto visits = browser->visits();
    ASSERT_EQ(visits.size(), 1u);
    auto& visit = visits[0];
    auto code = fmt::format("code-{}", visit.callback_port);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(
        answer->dump(),
        fmt::format(R"({{"access_token":"at-{}","refresh_token":"rt-secret","expires_in":3600}})", code));

    // The authorize address: one "/" before "auth/v1", every value encoded.
    EXPECT_EQ(visit.authorize_url,
              fmt::format("http://127.0.0.1:{}/auth/v1/authorize?provider=git%20hub%26x%2F%C3%A9"
                          "&redirect_to=http%3A%2F%2F127.0.0.1%3A{}%2Fcallback&code_challenge={}"
                          "&code_challenge_method=S256&prompt=select_account",
                          peer.port(), visit.callback_port, visit.challenge));

    // Only the GET of /callback counted; the rest got 404 (or 400) and the wait went on.
    ASSERT_EQ(visit.answers.size(), 8u);
    for (int i : {0, 1, 2, 3, 4})
        EXPECT_EQ(visit.answers[i].status(), 404) << browser->returns[i];
    EXPECT_EQ(visit.answers[2].body(), "") << "an answer to HEAD has no body";
    EXPECT_EQ(visit.answers[5].status(), 400);
    EXPECT_EQ(visit.answers[6].status(), 200);
    // The line break before the name makes sure that it starts a header line and is not found
    // inside another value.
    EXPECT_NE(visit.answers[6].head().find("\r\nContent-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_EQ(visit.answers[6].body(), "<p>Signed in {error}</p>");
    EXPECT_EQ(visit.answers[7].text, "") << "the listener closes once the browser has returned";
    EXPECT_FALSE(accepts_connections(visit.callback_port));

    // One token request, with the code and the verifier of the challenge.
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto& token = requests[0];
    EXPECT_EQ(token.request_line(), "POST /auth/v1/token?grant_type=pkce HTTP/1.1");
    EXPECT_EQ(token.header("Content-Type"), "application/json");
    EXPECT_EQ(token.header("apikey"), "anon-key-Q7");
    EXPECT_EQ(token.header("Authorization"), "Bearer anon-key-Q7");
    EXPECT_EQ(token.header("User-Agent"), "QuorvanePDF-Desktop/1.0 Shell");
    // A missing field gives an empty string here, whose challenge cannot match the one the browser
    // was sent with.
    auto verifier = Json::parse(token.body).value("code_verifier", "");
    // Comparing the raw text also fixes the order of the two fields and shows that nothing else is
    // sent.
    EXPECT_EQ(token.body, fmt::format(R"({{"auth_code":"{}","code_verifier":"{}"}})", code, verifier));
    EXPECT_EQ(pkce_code_challenge(verifier), visit.challenge);

    // The log shows the argument as received, every step in order, and no secret at all.
    auto logged = messages();
    std::vector<std::pair<Level, std::string>> records;
    for (const auto& record : sink->records())
        records.emplace_back(record.level, record.message);
    EXPECT_EQ(
        records,
        (std::vector<std::pair<Level, std::string>>{
            {Level::Info,
             fmt::format("Starting OAuth login for provider: git hub&x/é with auth server: {}", service())},
            {Level::Debug, "PKCE code_verifier generated: 128 chars"},
            {Level::Debug, "PKCE code_challenge: " + visit.challenge},
            {Level::Info,
             fmt::format("OAuth callback URL: http://127.0.0.1:{}/callback", visit.callback_port)},
            {Level::Info, "Full OAuth URL: " + visit.authorize_url},
            {Level::Info, std::string(40, '=')},
            {Level::Info, "Waiting for OAuth callback..."},
            {Level::Debug, "Received OAuth callback: http://127.0.0.1/callback"},
            {Level::Info, "Found authorization code in callback"},
            {Level::Info, "Successfully extracted authorization code"},
            {Level::Info, "OAuth completed with authorization code flow, exchanging code..."},
            {Level::Info, "Exchanging authorization code for access token with PKCE"},
            {Level::Debug,
             fmt::format("Token exchange URL: http://127.0.0.1:{}/auth/v1/token?grant_type=pkce",
                         peer.port())},
            {Level::Debug, "Code verifier length: 128 chars"},
            {Level::Info, "Token exchange successful"},
        }));
    for (const auto& message : logged) {
        // The key is searched for by its beginning, "anon-key", so that a shortened form of it in
        // a message would be caught too.
        for (const std::string& secret :
             {code, verifier, "at-" + code, std::string("rt-secret"), std::string("anon-key")})
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

TEST_F(OAuthFlow, TwoSignInsAtOnceEachGetTheirOwnListenerAndReturn) {
    // The async policy forces two threads. Under the default policy the calls might be put off
    // until get() and run one after the other, which would not show two listeners open together.
    auto first = std::async(std::launch::async, [this] { return sign_in(); });
    auto second = std::async(std::launch::async, [this] { return sign_in(); });
    auto one = first.get(), other = second.get();
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_TRUE(other.has_value()) << other.error();
    auto visits = browser->visits();
    ASSERT_EQ(visits.size(), 2u);
    // The codes are built from the ports, so different ports also lead to different access tokens.
    EXPECT_NE(visits[0].callback_port, visits[1].callback_port);
    EXPECT_NE(visits[0].challenge, visits[1].challenge);
    // The peer answered each only because each verifier matched its own challenge.
    EXPECT_NE((*one)["access_token"], (*other)["access_token"]);
}

TEST_F(OAuthFlow, AnErrorOrNoCodeInTheReturnEndsTheSignInWithoutATokenRequest) {
    struct Case {
        std::string target;
        std::string message;
        std::string page_message; // the message as the page shows it
    };
    // An error wins even when a code comes with it. The last case decodes to markup, a line break
    // and a literal "{error}": the returned message keeps them as they are, while the page shows
    // the markup escaped and must not fill the placeholder a second time.
    const Case cases[] = {
        {"/callback?error=access_denied&error_description=User+denied+access",
         "OAuth authentication failed: access_denied - User denied access",
         "OAuth authentication failed: access_denied - User denied access"},
        {"/callback?code=c&error=server_error", "OAuth authentication failed: server_error",
         "OAuth authentication failed: server_error"},
        {"/callback?state=only", "No authorization code or error found in OAuth callback",
         "No authorization code or error found in OAuth callback"},
        {"/callback?error=%3Cscript%3Ealert('x')%3C/script%3E%0D%0AWARN+forged&error_description=%7Berror%7D",
         "OAuth authentication failed: <script>alert('x')</script>\r\nWARN forged - {error}",
         "OAuth authentication failed: &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;\r\nWARN forged - "
         "{error}"},
    };
    for (const auto& c : cases) {
        browser->returns = {get(c.target)};
        EXPECT_EQ(error_of(sign_in()), c.message) << c.target;
        // Sign-ins run one by one here, so the newest visit belongs to this case. The join also
        // makes it possible to change the script in the next round.
        auto visits = browser->visits();
        ASSERT_FALSE(visits.back().answers.empty());
        EXPECT_EQ(visits.back().answers[0].status(), 200);
        EXPECT_EQ(visits.back().answers[0].body(),
                  fmt::format("<p>Failed: {}</p><i>{}</i>", c.page_message, c.page_message));
    }
    EXPECT_TRUE(peer.requests().empty());

    // What came from the query reaches the log on one line.
    auto logged = messages();
    // The carriage return and line feed are dropped from the logged text, not replaced, so
    // "</script>" and "WARN" stand directly next to each other.
    auto forged =
        std::find(logged.begin(), logged.end(),
                  "OAuth callback error: OAuth authentication failed: <script>alert('x')</script>WARN "
                  "forged - {error}");
    EXPECT_NE(forged, logged.end());
    for (const auto& message : logged)
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
}

TEST_F(OAuthFlow, TheTokenAnswerBecomesTheResultOrItsFailure) {
    struct Case {
        int status;
        std::string body;
        std::string result; // the JSON answer, or the failure text
        // Left empty where the last log line is not compared.
        std::string log = {};
    };
    // A lifetime counts only as a whole number that fits a signed 64-bit integer:
    // 9223372036854775807 is kept, one more becomes null, and so do 3600.0 and "3600". A repeated
    // key takes its last value, even null. Column 22 is the "x" after an object of 20 characters
    // and a space. The byte 0xFF is not valid UTF-8 and turns into the three-byte replacement
    // character.
    const Case cases[] = {
        {200, R"({"access_token":"a","refresh_token":"r","expires_in":3600,"more":[1,{"x":null}]})",
         R"({"access_token":"a","refresh_token":"r","expires_in":3600})"},
        {201, R"({"expires_in":-5,"access_token":"a"})",
         R"({"access_token":"a","refresh_token":null,"expires_in":-5})"},
        {200, R"({"access_token":"a","refresh_token":null,"expires_in":3600.0})",
         R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
        {200, R"({"access_token":"a","refresh_token":7,"expires_in":"3600"})",
         R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
        {200, R"({"access_token":"a","expires_in":null})",
         R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
        {200, R"({"access_token":"a","expires_in":9223372036854775807})",
         R"({"access_token":"a","refresh_token":null,"expires_in":9223372036854775807})"},
        {200, R"({"access_token":"a","expires_in":9223372036854775808})",
         R"({"access_token":"a","refresh_token":null,"expires_in":null})"},
        {200, R"({"access_token":"a","expires_in":-9223372036854775808})",
         R"({"access_token":"a","refresh_token":null,"expires_in":-9223372036854775808})"},
        {200, R"({"access_token":1,"access_token":"last"})",
         R"({"access_token":"last","refresh_token":null,"expires_in":null})"},
        {200, "", "Failed to parse token response: EOF while parsing a value at line 1 column 0"},
        {200, R"({"access_token":"a"} x)",
         "Failed to parse token response: trailing characters at line 1 column 22"},
        {200, "<html>", "Failed to parse token response: expected value at line 1 column 1"},
        {200, R"(["access_token","a"])", "No access_token in token response"},
        {200, R"({"token":"a"})", "No access_token in token response"},
        {200, R"({"access_token":5})", "No access_token in token response"},
        {200, R"({"access_token":"last","access_token":null})", "No access_token in token response"},
        {400, R"({"error":"invalid_grant", "error_description":"bad"})",
         R"(Token exchange failed: {"error":"invalid_grant", "error_description":"bad"})",
         R"(Token exchange failed with status 400 Bad Request: {"error":"invalid_grant", "error_description":"bad"})"},
        {599, "down\xff", "Token exchange failed: down\xEF\xBF\xBD",
         "Token exchange failed with status 599 <unknown status code>: down\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        token_answer = TokenPeer::Answer{c.status, c.body};
        auto answer = sign_in();
        EXPECT_EQ(answer ? answer->dump() : answer.error(), c.result) << c.body;
        if (!c.log.empty()) {
            auto logged = messages();
            // Messages pile up over the rounds, so the newest one is the one that belongs to this
            // case.
            EXPECT_EQ(logged.back(), c.log);
        }
    }
    // Equal counts show that each sign-in sent one token request, with no retry after a failure
    // status.
    EXPECT_EQ(peer.requests().size(), std::size(cases));

    // An answer cut off before its body was whole.
    token_answer = TokenPeer::Answer{500, "partial", 100};
    // The 7 bytes that did arrive are not shown: with a failure status, a body that cannot be read
    // in full is reported as "Unknown error".
    EXPECT_EQ(error_of(sign_in()), "Token exchange failed: Unknown error");
    EXPECT_EQ(messages().back(),
              "Token exchange failed with status 500 Internal Server Error: Unknown error");
    // With a success status the same cut surfaces as a parse failure, whose text names the broken
    // body read and not a JSON position.
    token_answer = TokenPeer::Answer{200, R"({"access_token":"a")", 100};
    auto cut = error_of(sign_in());
    EXPECT_TRUE(cut.starts_with("Failed to parse token response: request or response body error for url"))
        << cut;
}

TEST_F(OAuthFlow, ATokenServiceThatCannotBeReachedIsAnExchangeFailure) {
    std::uint16_t closed_port;
    {
        // A short-lived peer supplies a port number that was just in use and is closed again, so
        // connecting to it is refused.
        TokenPeer gone{[](const TokenPeer::Request&) {
            return TokenPeer::Answer{500, ""};
        }};
        closed_port = gone.port();
    }
    auto answer =
        testing::call(app, "start_oauth_login", arguments(fmt::format("http://127.0.0.1:{}", closed_port)));
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("Failed to exchange code for token: ")) << answer.error();
    auto logged = messages();
    // The log line and the returned error carry the same cause behind different prefixes, so the
    // returned prefix is cut off before comparing.
    EXPECT_EQ(logged.back(),
              "OAuth token exchange network error: " +
                  answer.error().substr(std::string("Failed to exchange code for token: ").size()));
}

// Letter case does not matter, as "HANDSHAKE failure" shows. The word "handshake" alone is not
// enough, since one that timed out is no version failure, and neither is a complaint about a
// certificate.
TEST(TlsVersionFailure, IsToldByTheWordsOfTheTransportFailure) {
    const std::pair<std::string, bool> cases[] = {
        {"received fatal alert: peer is incompatible", true},
        {"error:0A000102:SSL routines::unsupported Protocol Version", true},
        {"PeerIncompatible(ServerDoesNotSupportTls12Or13)", true},
        {"TLS handshake failed", true},
        {"SSL_connect: HANDSHAKE failure", true},
        {"handshake timed out", false},
        {"Could not connect to server", false},
        {"SSL certificate problem: self-signed certificate", false},
        {"error sending request for url (https://id/auth/v1/token?grant_type=pkce): tls handshake failed: no "
         "protocol version in common",
         true},
        {"error sending request for url (https://id/auth/v1/token?grant_type=pkce): invalid peer "
         "certificate: "
         "UnknownIssuer",
         false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_tls_version_failure(text), expected) << text;
}

TEST_F(OAuthFlow, OnlyAnHttpOrHttpsServiceReachesTheBrowser) {
    // This opener records addresses without visiting them, so an empty list proves that the
    // refusal came before the browser was involved. Two of the addresses have an accepted scheme
    // but no host.
    auto opener = std::make_shared<testing::RecordingOpener>();
    auto plain_app = testing::make_app(root.path(), opener);
    for (std::string url : {"file:///etc/passwd", "javascript:alert(1)//", "ftp://host", "", "127.0.0.1:8080",
                            "https://", "http:///path", "data:text/html,<p>x</p>"}) {
        EXPECT_EQ(error_of(testing::call(plain_app, "start_oauth_login", arguments(url))),
                  "Invalid auth server URL: only http and https addresses are accepted")
            << url;
    }
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(OAuthFlow, ABrowserThatCannotBeOpenedEndsTheSignIn) {
    auto opener = std::make_shared<testing::RecordingOpener>();
    // The opener still records the address before it fails, which lets the port be read from it
    // below.
    opener->url_failure = "no handler for http";
    auto plain_app = testing::make_app(root.path(), opener);
    // The scheme is accepted in any letter case and reaches the browser as it was written.
    auto answer = testing::call(plain_app, "start_oauth_login", arguments("HTTPS://id.example"));
    EXPECT_EQ(error_of(answer), "Failed to open browser: no handler for http");
    EXPECT_EQ(messages().back(), "Failed to open browser: no handler for http");
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_TRUE(opener->opened[0].starts_with("url:HTTPS://id.example/auth/v1/authorize?"))
        << opener->opened[0];
    auto port = query_of(opener->opened[0])["redirect_to"];
    // What follows the last colon looks like "40123/callback", and stoi stops at the slash. The
    // port must refuse connections, since the listener may not outlive a failed sign-in.
    port = port.substr(port.rfind(':') + 1);
    EXPECT_FALSE(accepts_connections(static_cast<std::uint16_t>(std::stoi(port))));
}

TEST_F(OAuthFlow, WithoutAReturnTheWaitEndsEmptyHandedWithinItsBound) {
    auto opener = std::make_shared<testing::RecordingOpener>();
    OAuthSettings settings;
    // Three waits of 100 ms make 300 ms the least time the sign-in can take. The upper limit of 60
    // s is wide so that a slow machine does not fail the test.
    settings.callback_wait = {3, 100ms};
    auto started = std::chrono::steady_clock::now();
    // Called directly because the named command offers no way to pass shorter waits.
    auto answer = start_oauth_login_impl(*opener, {"google", service(), "k", "ok", "no"}, settings);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error_of(answer), "OAuth callback timeout - no response received");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 60s) << "the wait went on past its bound of three short waits";
    // The recorder puts "url:" before the address, and substr(4) takes it off.
    auto port = query_of(opener->opened.at(0).substr(4))["redirect_to"];
    EXPECT_FALSE(
        accepts_connections(static_cast<std::uint16_t>(std::stoi(port.substr(port.rfind(':') + 1)))));
    EXPECT_TRUE(peer.requests().empty());
}

TEST(CallbackListener, StrayRequestsDoNotHoldTheWaitOpenPastItsBound) {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener.has_value()) << listener.error();
    auto port = listener->port();
    auto slot = std::make_shared<OAuthCallbackSlot>();
    std::atomic<bool> done = false;
    // The listener is moved into the thread and from there into the server function, which then
    // owns it. The lambda has to be mutable, or its captured listener would be const and could not
    // be moved on.
    std::thread waiting([&, listener = std::move(*listener)]() mutable {
        run_oauth_callback_server(std::move(listener), "ok", "no", slot, {2, 200ms});
        done = true;
    });
    // A request every 50 ms, none of them the callback, and an idle connection:
    // each is answered at once, and the wait still ends at its bound. A refused
    // request means the listener has closed, which is the wait's end.
    int idle = connect_loopback(port);
    auto started = std::chrono::steady_clock::now();
    bool held_open = false;
    // The loop runs until a request gets no answer, which send_request() reports as status 0. The
    // wait is bound to about 400 ms, two waits of 200 ms, so the 60 s limit is reached only if
    // stray requests keep extending it.
    for (int status; (status = send_request(port, get("/favicon.ico")).status()) != 0;) {
        EXPECT_EQ(status, 404);
        if (std::chrono::steady_clock::now() - started > 60s) {
            held_open = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(held_open) << "stray requests kept the wait open";
    // The join comes before the checks below because it makes the thread's writes to done and the
    // slot visible here.
    waiting.join();
    ::close(idle);
    EXPECT_TRUE(done);
    // An empty outcome tells a wait that ran out from a return that carried an error.
    EXPECT_FALSE(slot->outcome.has_value());
}

TEST(CallbackQuery, ReadsTheCodeOrTheErrorFromTheQuery) {
    using Outcome = CallbackOutcome;
    // A plus sign reads as a space while "%2B" gives a real plus. Names are decoded too, so
    // "c%6Fde" counts as "code", but their letter case matters. Broken escapes such as "%zz" and
    // "%4" stay as written. Only the first "=" splits a pair, the fragment is cut off, the last
    // code wins, and a code that is present but empty is still a code.
    const std::pair<std::string, Outcome> cases[] = {
        {"/callback?error=access_denied&error_description=User+denied+access",
         Outcome::error("OAuth authentication failed: access_denied - User denied access")},
        {"/callback?error=server_error", Outcome::error("OAuth authentication failed: server_error")},
        {"/callback?code=abc&error=x", Outcome::error("OAuth authentication failed: x")},
        {"/callback?error=", Outcome::error("OAuth authentication failed: ")},
        {"/callback?code=one&code=two", Outcome::code("two")},
        {"/callback?code=a%2Bb+c", Outcome::code("a+b c")},
        {"/callback?code=", Outcome::code("")},
        {"/callback?state=1&&code", Outcome::code("")},
        {"/callback?c%6Fde=named+by+escape", Outcome::code("named by escape")},
        {"/callback?code=%FFx%zz%4", Outcome::code("\xEF\xBF\xBDx%zz%4")},
        {"/callback?code=a=b#frag", Outcome::code("a=b")},
        {"/callback", Outcome::error("No authorization code or error found in OAuth callback")},
        {"/callback?Code=x&CODE=y", Outcome::error("No authorization code or error found in OAuth callback")},
    };
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(parse_oauth_callback(target), expected) << target;
}

TEST(ErrorPage, FillsEveryPlaceholderOnceWithTheMessageAsText) {
    // The page is scanned once and inserted text is not looked at again, so a message with
    // "{error}" in it stays whole. In "{err{error}or}" the inner placeholder becomes "X" and the
    // pieces around it are left alone. The five characters special to HTML are escaped in the
    // message but not in the page.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"<b>{error}</b> ({error})", "m", "<b>m</b> (m)"},
        {"{error}", "says {error}", "says {error}"},
        {"{err{error}or}", "X", "{errXor}"},
        {"<p>{error}</p>", R"x(<img src=x onerror="a('b')"> & co)x",
         "<p>&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt; &amp; co</p>"},
        {"no placeholder", "m", "no placeholder"},
    };
    for (const auto& [page, message, expected] : cases)
        EXPECT_EQ(fill_error_page(page, message), expected) << page;
}

} // namespace
} // namespace app
