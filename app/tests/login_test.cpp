/*
 * Signs in against peers on the loopback address and checks the bytes sent, the record or message
 * that comes back, and the log. A request goes through login() to login_impl(), which uses the
 * hosted service when the server address and the saas address are the same text apart from
 * trailing slashes, and a self-hosted server otherwise; hosted() and self_hosted() build one
 * request for each. The fixture installs a recording log sink before each test and searches its
 * records for the secrets afterwards, while login() searches each error message. A new secret
 * therefore has to be added to both lists.
 */
#include "commands/auth/login.hpp"
#include "desktop/log.hpp"
#include "desktop/testing/loopback_peer.hpp"
#include "support.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace app {
namespace {

using namespace std::chrono_literals;
using desktop::log::Level;
using desktop::testing::http_answer;
using desktop::testing::LoopbackPeer;
using desktop::testing::PeerAnswer;
using desktop::testing::PeerRequest;
using desktop::testing::PeerTls;
using desktop::testing::SelfSignedCertificate;

// What must never reach a log line or a message.
const std::string k_password = "pa\"ss w\xC3\xB6rd\\1";
const std::string k_key = "anon-key-Zx81";
const std::string k_hosted_token = "tok-hosted-123";
const std::string k_server_token = "tok-self-456";
const std::string k_code = "918273";

// Holds more fields than the result needs, such as refresh_token and providers, so tests that use
// it also show that extra fields do no harm.
const std::string k_hosted_answer =
    R"({"access_token":")" + k_hosted_token +
    R"(","token_type":"bearer","expires_in":3600,"refresh_token":"r-1",)"
    R"("user":{"id":"u1","email":"ann@example.com","app_metadata":{"providers":["email"]},)"
    R"("user_metadata":{"full_name":"Ann Example","avatar":null}}})";
// Here the token sits inside "session", not at the top as in the hosted answer, and the user has
// no e-mail address, so the result's email is null.
const std::string k_server_answer =
    R"({"session":{"access_token":")" + k_server_token +
    R"(","expires_in":3600},"user":{"id":7,"username":"ann.server","roles":["USER"]}})";

struct LogRecord {
    Level level;
    std::string target;
    std::string message;
    // Lets a test compare a whole list of records at once, with level, target, text and order.
    bool operator==(const LogRecord&) const = default;
};

class RecordingSink final : public desktop::log::Sink {
  public:
    void write(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back({level, std::string(target), std::string(message)});
    }
    // Returns a copy made under the lock, so a caller can walk the list while another thread is
    // still logging.
    std::vector<LogRecord> records() {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

  private:
    std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

// A peer whose next answer the test sets.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(PeerTls tls = {})
        : m_peer(
              [this](const PeerRequest&) {
                  // The answer is copied under the lock because the peer may call this from a
                  // thread of its own while the test sets the next answer.
                  std::lock_guard lock(m_mutex);
                  return m_answer;
              },
              tls) {}
    void answer(PeerAnswer next) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(next);
    }
    LoopbackPeer& peer() { return m_peer; }
    std::string url() const { return m_peer.url(); }

  private:
    // The peer has to stay the last member. Its handler uses the mutex and the answer, so both
    // must exist before the peer is built and must outlive it; members are destroyed in reverse
    // order.
    std::mutex m_mutex;
    PeerAnswer m_answer;
    LoopbackPeer m_peer;
};

class Login : public ::testing::Test {
  protected:
    // Debug is chosen so that the detailed lines are recorded too, and searched for secrets like
    // the rest.
    void SetUp() override { desktop::log::install(sink, Level::Debug); }
    void TearDown() override {
        // The sink is taken out first, so later logging does not reach it; the fixture's own
        // pointer keeps the records alive for the search.
        desktop::log::install(nullptr);
        for (const auto& record : sink->records()) {
            for (const auto& secret : {k_password, k_key, k_hosted_token, k_server_token, k_code})
                EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        }
    }

    // The same address is given as the server and as the saas address, which is what selects the
    // hosted branch.
    static LoginRequest hosted(const std::string& url) {
        return {url, "ann@example.com", k_password, std::nullopt, k_key, url};
    }
    // Names under .invalid are reserved and do not resolve. The saas address serves here just for
    // the comparison, and it differs from the peer's, which selects the self-hosted branch.
    static LoginRequest self_hosted(const std::string& url, std::optional<std::string> code = std::nullopt) {
        return {url, "ann", k_password, std::move(code), k_key, "https://saas.quorvane.invalid"};
    }
    // Sends the request and checks that no secret is in the message either.
    desktop::Result<LoginResult> login(const LoginRequest& request) {
        // The settings are read at each call, so a test can change the time limit or the
        // certificate file between two requests.
        auto result = login_impl(request, settings);
        if (!result) {
            for (const auto& secret : {k_password, k_key, k_hosted_token, k_server_token, k_code})
                EXPECT_EQ(result.error().find(secret), std::string::npos) << result.error();
        }
        return result;
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Has to be declared before settings, whose initializer reads the path of the PEM file. The
    // settings also limit an answer to 1u << 20 = 1048576 bytes.
    SelfSignedCertificate certificate;
    // A limit only on a fault: a loaded machine may take seconds for a TLS handshake.
    SignInClientSettings settings{30s, 1u << 20, certificate.pem_file().string()};
};

// The port is known only once the peer runs, so the expected header is built from it.
std::string host_line(const LoopbackPeer& peer) {
    return "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
}

TEST_F(Login, TheHostedServiceGetsThePasswordGrantWithItsHeaders) {
    LoopbackPeer service(http_answer(200, "OK", k_hosted_answer), PeerTls{&certificate});
    auto request = hosted(service.url());
    request.server_url += "///"; // trailing "/" on either side choose the hosted service all the same

    auto result = login(request);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(login_result_to_json(*result).dump(),
              R"({"token":"tok-hosted-123","username":"Ann Example","email":"ann@example.com"})");

    // The quote and the backslash in the password are escaped, while the letter outside ASCII goes
    // as its two UTF-8 bytes. Content-Length counts these bytes, not characters.
    std::string body = "{\"email\":\"ann@example.com\",\"password\":\"pa\\\"ss w\xC3\xB6rd\\\\1\"}";
    ASSERT_EQ(service.requests().size(), 1u);
    // The request is compared as a whole, so the order and spelling of the headers are fixed too,
    // and an added header fails the test. The extra slashes of the address leave no trace in the
    // target.
    EXPECT_EQ(service.requests()[0].bytes(), "POST /auth/v1/token?grant_type=password HTTP/1.1\r\n" +
                                                 host_line(service) +
                                                 "User-Agent: QuorvanePDF-Desktop/1.0 Shell\r\n"
                                                 "Accept: */*\r\n"
                                                 "Content-Type: application/json;charset=UTF-8\r\n"
                                                 "apikey: anon-key-Zx81\r\n"
                                                 "Authorization: Bearer anon-key-Zx81\r\n"
                                                 "X-Client-Info: supabase-js-web/2.58.0\r\n"
                                                 "X-Supabase-Api-Version: 2024-01-01\r\n"
                                                 "Content-Length: " +
                                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    // A successful hosted sign-in logs nothing, not even at Debug; a self-hosted one writes three
    // lines.
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(Login, TheHostedUserNameIsTheFullNameElseTheEmailElseWhatWasTyped) {
    ScriptedPeer service;
    struct Case {
        std::string user;
        std::string result;
    };
    // A full name that is present is used even when it is empty. If it is missing, or the metadata
    // is null, the e-mail address takes its place, and without that the name typed at sign-in. The
    // result's email stays null in that last case: the typed address is not copied into it.
    const Case cases[] = {
        {R"({"email":"e@x.org","user_metadata":{"full_name":""}})",
         R"({"token":"t","username":"","email":"e@x.org"})"},
        {R"({"email":"e@x.org","user_metadata":{"avatar":"a.png"}})",
         R"({"token":"t","username":"e@x.org","email":"e@x.org"})"},
        {R"({"email":"e@x.org","user_metadata":null})",
         R"({"token":"t","username":"e@x.org","email":"e@x.org"})"},
        {R"({"email":null})", R"({"token":"t","username":"ann@example.com","email":null})"},
        {R"({"user_metadata":{"full_name":"Ann"}})", R"({"token":"t","username":"Ann","email":null})"},
    };
    for (const auto& c : cases) {
        service.answer(http_answer(200, "OK", R"({"access_token":"t","user":)" + c.user + "}"));
        auto result = login(hosted(service.url()));
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(login_result_to_json(*result).dump(), c.result) << c.user;
    }
}

TEST_F(Login, TheSelfHostedServerGetsItsLoginBodyWithATrimmedOneTimeCode) {
    ScriptedPeer server;
    server.answer(http_answer(200, "OK", k_server_answer));
    // The keys stand in alphabetical order, so "mfaCode", when there is one, comes before this
    // common end of the body.
    const std::string tail = "\"password\":\"pa\\\"ss w\xC3\xB6rd\\\\1\",\"username\":\"ann\"}";
    // A missing code, an empty one and one of white space alone all leave the key out. The bytes
    // C2 A0 and E3 80 80 are the no-break space and the ideographic space, so trimming has to know
    // more than ASCII blanks.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "{" + tail},
        {"", "{" + tail},
        {" \t\xC2\xA0\xE3\x80\x80", "{" + tail},
        {"\xC2\xA0 " + k_code + "\n", "{\"mfaCode\":\"" + k_code + "\"," + tail},
    };
    for (const auto& [code, body] : cases) {
        // The path in the address is kept and its last slash dropped: "/pdf/" leads to
        // "/pdf/api/v1/auth/login".
        auto result = login(self_hosted(server.url() + "/pdf/", code));
        ASSERT_TRUE(result.has_value()) << result.error();
        // The name is the server's, not the one typed; no e-mail address came.
        EXPECT_EQ(login_result_to_json(*result).dump(),
                  R"({"token":"tok-self-456","username":"ann.server","email":null})");
        // The peer keeps the requests of the earlier rounds as well, so the newest is the one this
        // round sent.
        auto seen = server.peer().requests().back();
        EXPECT_EQ(seen.bytes(), "POST /pdf/api/v1/auth/login HTTP/1.1\r\n" + host_line(server.peer()) +
                                    "User-Agent: QuorvanePDF-Desktop/1.0 Shell\r\nAccept: */*\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // Over TLS with a certificate this computer trusts.
    LoopbackPeer secure(http_answer(200, "OK", k_server_answer), PeerTls{&certificate});
    auto result = login(self_hosted(secure.url()));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->token, k_server_token);
}

TEST_F(Login, TheBranchIsChosenByTheAddressesAsWritten) {
    // Both branches turn a 401 with an empty body into the same message, so the target of the
    // request is what shows which branch was taken.
    LoopbackPeer peer(http_answer(401, "Unauthorized", ""));
    const std::string url = peer.url();
    // By the rules for URLs this is the same address, since a scheme ignores case. The comparison
    // is one of text, so it goes to the self-hosted branch, and the request still reaches the
    // peer.
    const std::string upper = "HTTP://127.0.0.1:" + std::to_string(peer.port());
    const std::string hosted_target = "/auth/v1/token?grant_type=password";
    const std::string self_target = "/api/v1/auth/login";
    struct Case {
        std::string server;
        std::string saas;
        std::string target;
    };
    const Case cases[] = {
        {url + "/", url, hosted_target},
        {url, url + "//", hosted_target},
        {upper, url, self_target},
        {url + "/x", url, "/x" + self_target},
    };
    for (const auto& c : cases) {
        LoginRequest request = hosted(c.server);
        request.saas_server_url = c.saas;
        EXPECT_EQ(error_of(login(request)), "Invalid username or password") << c.server;
        EXPECT_EQ(peer.requests().back().target, c.target) << c.server;
    }
}

TEST_F(Login, StatusesOutsideSuccess) {
    ScriptedPeer peer;
    auto json = [](std::string_view error) {
        return R"({"error":")" + std::string(error) + R"(","status":1})";
    };
    // Puts a zero byte after each ASCII character, which gives UTF-16LE: "{" becomes 7B 00. The
    // braces in std::string{c, '\0'} matter, because parentheses would ask for c copies of the
    // zero byte.
    std::string utf16;
    for (char c : json("mfa_required"))
        utf16 += std::string{c, '\0'};
    struct Case {
        bool is_hosted;
        PeerAnswer answer;
        std::string message;
    };
    // The hosted branch reads 400 and 401 as wrong credentials and ignores the two codes about
    // one-time passwords. The self-hosted branch looks at the body first: a top-level "error" that
    // is exactly mfa_required or invalid_mfa_code wins over the status, be it 302, 401 or 500.
    // Other letter case, a nested object or an array does not count, and the body is decoded by
    // its charset. The words after a status number come from the number, not from the peer: 599
    // "Whatever" is reported as an unknown status code.
    const Case cases[] = {
        {true, http_answer(400, "Bad Request", json("invalid_grant")), "Invalid username or password"},
        {true, http_answer(401, "Unauthorized", ""), "Invalid username or password"},
        {true, http_answer(403, "Forbidden", ""), "Access denied"},
        {true, http_answer(500, "Internal Server Error", ""), "Login failed: 500 Internal Server Error"},
        {true, http_answer(401, "Unauthorized", json("mfa_required")), "Invalid username or password"},
        {true, http_answer(599, "Whatever", ""), "Login failed: 599 <unknown status code>"},
        {false, http_answer(400, "Bad Request", ""), "Login failed: 400 Bad Request"},
        {false, http_answer(401, "Unauthorized", "<html>no</html>", {{"Content-Type", "text/html"}}),
         "Invalid username or password"},
        {false, http_answer(403, "Forbidden", json("nope")), "Access denied"},
        {false, http_answer(500, "Internal Server Error", ""), "Login failed: 500 Internal Server Error"},
        {false, http_answer(401, "Unauthorized", json("mfa_required")), "mfa_required"},
        {false, http_answer(401, "Unauthorized", json("invalid_mfa_code")), "invalid_mfa_code"},
        {false, http_answer(500, "Internal Server Error", json("invalid_mfa_code")), "invalid_mfa_code"},
        {false, http_answer(403, "Forbidden", json("mfa_required")), "mfa_required"},
        {false, http_answer(302, "Found", json("mfa_required")), "mfa_required"},
        {false, http_answer(401, "Unauthorized", json("MFA_REQUIRED")), "Invalid username or password"},
        {false, http_answer(400, "Bad Request", R"({"error":{"code":"mfa_required"}})"),
         "Login failed: 400 Bad Request"},
        {false, http_answer(400, "Bad Request", R"(["mfa_required"])"), "Login failed: 400 Bad Request"},
        {false,
         http_answer(401, "Unauthorized", utf16, {{"Content-Type", "application/json; charset=utf-16le"}}),
         "mfa_required"},
        {false, http_answer(418, "I'm a teapot", ""), "Login failed: 418 I'm a teapot"},
    };
    for (const auto& c : cases) {
        peer.answer(c.answer);
        auto result = login(c.is_hosted ? hosted(peer.url()) : self_hosted(peer.url()));
        ASSERT_FALSE(result.has_value()) << c.answer.bytes;
        EXPECT_EQ(result.error(), c.message) << c.answer.bytes;
    }
}

TEST_F(Login, ARedirectIsAnAnswerAndNotFollowed) {
    // This peer would answer with a valid record, so a redirect that was followed would show up as
    // a successful sign-in. 307 and 308 matter most, because they ask the client to send the same
    // body again, here with the password in it.
    LoopbackPeer elsewhere(http_answer(200, "OK", k_server_answer));
    ScriptedPeer peer;
    for (auto [status, reason] :
         {std::pair{307, "Temporary Redirect"}, std::pair{308, "Permanent Redirect"}}) {
        peer.answer(http_answer(status, reason, "", {{"Location", elsewhere.url() + "/api/v1/auth/login"}}));
        EXPECT_EQ(error_of(login(self_hosted(peer.url()))),
                  "Login failed: " + std::to_string(status) + " " + reason);
        EXPECT_EQ(error_of(login(hosted(peer.url()))),
                  "Login failed: " + std::to_string(status) + " " + reason);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // Two statuses through two branches make 4 requests.
    EXPECT_EQ(peer.peer().requests().size(), 4u);
}

TEST_F(Login, SuccessfulAnswersThatAreNotTheRecord) {
    ScriptedPeer peer;
    const std::string hosted_prefix = "Failed to parse Supabase response: error decoding response body: ";
    const std::string server_prefix = "Failed to parse Spring Boot response: error decoding response body: ";
    struct Case {
        bool is_hosted;
        std::string body;
        std::string message;
    };
    // The column is that of the last character read, counted from 1, and an empty body stops at
    // column 0. In the first duplicate case the second "access_token" key ends at column 34, so
    // the fault is reported before its value is read. A repeated key is refused even if both
    // values are null. An array is read as a record by position, so in the last case the second
    // string stands where the user belongs.
    const Case cases[] = {
        {true, "", hosted_prefix + "EOF while parsing a value at line 1 column 0"},
        {false, "", server_prefix + "EOF while parsing a value at line 1 column 0"},
        {true, "<!DOCTYPE html><html><body>Sign in</body></html>",
         hosted_prefix + "expected value at line 1 column 1"},
        {false, "<!DOCTYPE html>\n<html></html>", server_prefix + "expected value at line 1 column 1"},
        {true, R"({"access_token":"a","access_token":"b","user":{}})",
         hosted_prefix + "duplicate field `access_token` at line 1 column 34"},
        {false,
         "{\"session\":{\"access_token\":\"t\"},\n\"user\":{\"username\":\"u\",\"email\":null,\"email\":null}"
         "}",
         server_prefix + "duplicate field `email` at line 2 column 43"},
        {false, R"({"session":{"access_token":"t"}})",
         server_prefix + "missing field `user` at line 1 column 32"},
        {true, "null",
         hosted_prefix + "invalid type: null, expected struct SupabaseLoginResponse at line 1 column 4"},
        // A string found where a record belongs is not quoted: it may be the token.
        {false, R"({"session":")" + k_server_token + R"(","user":{"username":"u"}})",
         server_prefix + "invalid type: string, expected struct SpringBootSession at line 1 column 25"},
        {true, R"([")" + k_hosted_token + R"(",")" + k_hosted_token + R"("])",
         hosted_prefix + "invalid type: string, expected struct SupabaseUser at line 1 column 34"},
    };
    for (const auto& c : cases) {
        // The status is 200 in each case, so the body alone decides the outcome.
        peer.answer(http_answer(200, "OK", c.body));
        auto result = login(c.is_hosted ? hosted(peer.url()) : self_hosted(peer.url()));
        ASSERT_FALSE(result.has_value()) << c.body;
        EXPECT_EQ(result.error(), c.message) << c.body;
    }
}

TEST_F(Login, AnAnswerThatDoesNotArriveWholeIsRefused) {
    ScriptedPeer peer;
    const std::string login_url = peer.url() + "/api/v1/auth/login";
    // One byte more than the limit in settings, 1048577 in all. Blanks would otherwise be a parse
    // error, so the message shows that the length was checked first.
    const std::string too_long = std::string((1u << 20) + 1, ' ');
    struct Case {
        PeerAnswer answer;
        std::string message;
    };
    // The last answer promises 400 bytes and ends early. Its visible part says mfa_required, but
    // an incomplete body is not used, so the message comes from the status 401.
    const Case cases[] = {
        {http_answer(200, "OK", too_long),
         "Failed to parse Spring Boot response: request or response body error for url (" + login_url +
             "): the answer is longer than 1048576 bytes"},
        // The body stalls for a minute, far past the time limit.
        {PeerAnswer("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"session\":", 60s),
         "Failed to parse Spring Boot response: request or response body error for url (" + login_url +
             "): operation timed out"},
        // An unsuccessful answer whose body does not arrive goes by its status.
        {PeerAnswer("HTTP/1.1 401 Unauthorized\r\nContent-Length: 400\r\n\r\n{\"error\":\"mfa_required\"}"),
         "Invalid username or password"},
    };
    for (const auto& c : cases) {
        peer.answer(c.answer);
        // Only the stalled body needs a short limit.
        settings.timeout = c.answer.pause > 0s ? 5s : 30s;
        EXPECT_EQ(error_of(login(self_hosted(peer.url()))), c.message);
    }
    settings.timeout = 30s;
    // The newest record belongs to the last case above. The log puts "Unknown error" where the
    // body would stand, so the part that did arrive is not shown.
    EXPECT_EQ(sink->records().back(),
              (LogRecord{Level::Error, "app_lib::commands::auth",
                         "Spring Boot login failed with status 401 Unauthorized: Unknown error"}));

    // The hosted branch keeps the same limit but has its own opening words, and the address in its
    // message includes the query.
    peer.answer(http_answer(200, "OK", too_long));
    EXPECT_EQ(error_of(login(hosted(peer.url()))),
              "Failed to parse Supabase response: request or response body error for url (" + peer.url() +
                  "/auth/v1/token?grant_type=password): the answer is longer than 1048576 bytes");
}

TEST_F(Login, NoAnswerAtAll) {
    LoopbackPeer silent(PeerAnswer("", 60s)); // far past the time limit
    LoopbackPeer unverified(http_answer(200, "OK", k_server_answer), PeerTls{&certificate});
    // This peer is held to TLS 1.1, so the handshake finds no version that both sides accept,
    // although the certificate itself is trusted in its cases.
    LoopbackPeer outdated(http_answer(200, "OK", k_server_answer), PeerTls{&certificate, TLS1_1_VERSION});
    // Nothing listens on this port, so connecting fails at once instead of running into the time
    // limit.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(desktop::testing::closed_loopback_port());
    const std::string unknown = "http://quorvane-login.invalid";
    const std::string self_path = "/api/v1/auth/login";
    const std::string hosted_path = "/auth/v1/token?grant_type=password";
    // Builds the text of a request that got no answer: the address, then the cause. The messages
    // below put it after the words of their branch.
    auto sending = [](const std::string& url, std::string_view cause) {
        return "error sending request for url (" + url + "): " + std::string(cause);
    };
    const std::string tls_version_cause =
        "tls handshake failed: no protocol version in common (TLS 1.2 or 1.3 is needed)";

    struct Case {
        bool is_hosted;
        std::string url;
        bool trusted;
        std::string message;
    };
    // The self-hosted branch has its own advice for a refused connection, a name that does not
    // resolve, a certificate problem and an old TLS version. The hosted one singles out the TLS
    // version and reports the others as a network error with the cause. The last two addresses
    // contain words such as "ssl" and "timeout" but fail at name lookup, so the kind of failure
    // has to come from the cause and not from the whole text.
    const Case cases[] = {
        {false, refused, true,
         "Connection refused: Server is not reachable at " + refused + self_path +
             ". Check if the server is running and the URL is correct."},
        {true, refused, true,
         "Network error connecting to Supabase: " +
             sending(refused + hosted_path, "tcp connect error: Connection refused (os error 111)")},
        {false, unknown, true, dns_error_text()},
        {true, unknown, true,
         "Network error connecting to Supabase: " +
             sending(unknown + hosted_path, "dns error: the host name could not be resolved")},
        // The time limit's cause names none of the words looked for.
        {false, silent.url(), true,
         "Network error: " + sending(silent.url() + self_path, "operation timed out")},
        {true, silent.url(), true,
         "Network error connecting to Supabase: " +
             sending(silent.url() + hosted_path, "operation timed out")},
        {false, unverified.url(), false,
         "TLS/SSL connection error: This usually means the server has certificate issues. The desktop app "
         "accepts "
         "only certificates that this computer trusts, so a self-signed certificate has to be added to the "
         "system's trusted certificates first. Technical details: " +
             sending(unverified.url() + self_path, "invalid peer certificate: self-signed certificate")},
        {true, unverified.url(), false,
         "Network error connecting to Supabase: " +
             sending(unverified.url() + hosted_path, "invalid peer certificate: self-signed certificate")},
        {false, outdated.url(), true,
         "TLS version not supported: The server appears to be using TLS 1.0 or TLS 1.1, which are not "
         "supported "
         "by this desktop app. Please upgrade your server to use TLS 1.2 or higher, or use the web version "
         "of "
         "Quorvane-PDF instead. Technical details: " +
             sending(outdated.url() + self_path, tls_version_cause)},
        {true, outdated.url(), true,
         "TLS version not supported: The Supabase server appears to require an unsupported TLS version. "
         "Please "
         "contact support. Technical details: " +
             sending(outdated.url() + hosted_path, tls_version_cause)},
        // A word in the address does not decide what failed.
        {false, "http://ssl-tls-timeout.invalid", true, dns_error_text()},
        {false, "http://dns-resolver.invalid:" + refused.substr(refused.rfind(':') + 1), true,
         dns_error_text()},
    };
    for (const auto& c : cases) {
        // Only the silent peer needs a short limit; a loaded machine may take
        // longer than that for a TLS handshake.
        settings.timeout = c.url == silent.url() ? std::chrono::milliseconds(400) : std::chrono::milliseconds(30'000);
        // The certificate is known only through this file, so leaving it out makes the peer's
        // certificate an untrusted one. For the plain HTTP addresses the setting makes no
        // difference.
        settings.ca_file = c.trusted ? certificate.pem_file().string() : std::string();
        auto result = login(c.is_hosted ? hosted(c.url) : self_hosted(c.url));
        ASSERT_FALSE(result.has_value()) << c.url;
        EXPECT_EQ(result.error(), c.message) << c.url;
    }
    // Both handshakes failed before any HTTP was sent, so the password did not leave this side.
    EXPECT_TRUE(unverified.requests().empty());
    EXPECT_TRUE(outdated.requests().empty());
}

TEST_F(Login, ARequestThatCannotBeFormedIsANetworkError) {
    LoopbackPeer service(http_answer(200, "OK", k_hosted_answer));
    const std::string path = "/auth/v1/token?grant_type=password";

    // Empty addresses are the same address, and one without a host.
    LoginRequest empty = hosted("//");
    // Without its trailing slashes "//" is empty as well, so the two addresses match and the
    // hosted branch is taken. The address of the request is then the bare path, which has no
    // scheme.
    empty.saas_server_url = "";
    EXPECT_EQ(error_of(login(empty)), "Network error connecting to Supabase: builder error for url (" + path +
                                          "): the address has no scheme");

    // A key that would add a header of its own is refused, and not repeated.
    auto injected = hosted(service.url());
    // The line break would end the apikey header and start a new one. The message names the header
    // but leaves out its value, which is the key; login() checks that.
    injected.supabase_key = k_key + "\r\nX-Injected: 1";
    EXPECT_EQ(error_of(login(injected)), "Network error connecting to Supabase: builder error for url (" +
                                             service.url() + path + "): invalid value for header \"apikey\"");
    // The key was refused before anything was sent, so the peer saw no request at all.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Login, LogRecords) {
    ScriptedPeer server;
    const std::string target = "app_lib::commands::auth";
    const std::string login_url = server.url() + "/api/v1/auth/login";

    server.answer(http_answer(200, "OK", k_server_answer));
    // A one-time code is sent here so that the search in TearDown() also covers the log lines of a
    // sign-in that used one.
    ASSERT_TRUE(login(self_hosted(server.url(), k_code)).has_value());
    server.answer(http_answer(401, "Unauthorized", R"({"error":"bad credentials"})"));
    ASSERT_FALSE(login(self_hosted(server.url())).has_value());
    server.answer(http_answer(500, "Internal Server Error", "down"));
    ASSERT_FALSE(login(hosted(server.url())).has_value());
    LoginRequest refused =
        hosted("http://127.0.0.1:" + std::to_string(desktop::testing::closed_loopback_port()));
    ASSERT_FALSE(login(refused).has_value());
    // Reuses the closed port of the hosted request, so that the expected lines below can name one
    // address for both.
    LoginRequest refused_self = self_hosted(refused.server_url);
    ASSERT_FALSE(login(refused_self).has_value());

    // A self-hosted sign-in logs its address, then the status if an answer came, then the outcome.
    // The hosted one logs failures alone. The five calls therefore give 3 + 3 + 1 + 1 + 2 = 10
    // records. An unsuccessful answer's body is written into the error line as it came.
    EXPECT_EQ(
        sink->records(),
        (std::vector<LogRecord>{
            {Level::Debug, target, "Spring Boot login URL: " + login_url},
            {Level::Debug, target, "Spring Boot login response status: 200 OK"},
            {Level::Info, target, "Spring Boot login successful for user: ann.server"},
            {Level::Debug, target, "Spring Boot login URL: " + login_url},
            {Level::Debug, target, "Spring Boot login response status: 401 Unauthorized"},
            {Level::Error, target,
             R"(Spring Boot login failed with status 401 Unauthorized: {"error":"bad credentials"})"},
            {Level::Error, target, "Supabase login failed with status 500 Internal Server Error: down"},
            {Level::Error, target,
             "Supabase login network error: error sending request for url (" + refused.server_url +
                 "/auth/v1/token?grant_type=password): tcp connect error: Connection refused (os error 111)"},
            {Level::Debug, target, "Spring Boot login URL: " + refused.server_url + "/api/v1/auth/login"},
            {Level::Error, target,
             "Spring Boot login network error: error sending request for url (" + refused.server_url +
                 "/api/v1/auth/login): tcp connect error: Connection refused (os error 111)"},
        }));
}

TEST_F(Login, TheCommandThroughTheRouter) {
    testing::TempRoot root;
    auto app = testing::make_app(root.path() / "data");
    LoopbackPeer server(http_answer(200, "OK", k_server_answer));
    // The command takes its arguments under these camelCase names. A null mfaCode is accepted and
    // means that there is no code, and the differing saas address leads to the self-hosted branch.
    desktop::Json args = {{"serverUrl", server.url()}, {"username", "ann"},
                          {"password", k_password},    {"mfaCode", nullptr},
                          {"supabaseKey", k_key},      {"saasServerUrl", "https://saas.quorvane.invalid"}};

    auto answer = testing::call(app, "login", args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"token":"tok-self-456","username":"ann.server","email":null})");

    auto wrong = args;
    // A code given as a number is refused and not turned into text. The message names the argument
    // at fault, as it does for a missing password.
    wrong["mfaCode"] = 123456;
    EXPECT_TRUE(error_of(testing::call(app, "login", wrong))
                    .starts_with("invalid args `mfaCode` for command `login`"));
    auto missing = args;
    missing.erase("password");
    EXPECT_TRUE(error_of(testing::call(app, "login", missing))
                    .starts_with("invalid args `password` for command `login`"));
    // Only the first call reached the server; the two with bad arguments were turned away before
    // any request was made.
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
} // namespace app
