// The sign-in's readers of outside input: the browser's callback (its request
// head and its query), the error page made from it, the answers of the
// sign-in services, and the stored copy of the refresh token.

#include "commands/auth/callback_listener.hpp"
#include "commands/auth/records.hpp"
#include "commands/auth/tokens.hpp"
#include "desktop/log.hpp"
#include "desktop/text.hpp"
#include "fuzz.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using app::CallbackOutcome;

class RecordingSink final : public desktop::log::Sink {
  public:
    void write(desktop::log::Level, std::string_view, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_messages.emplace_back(message);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_messages, {});
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

std::string html_unescaped(std::string_view text) {
    const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities) {
            if (text.substr(i).starts_with(entity)) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The value GLib's form reader gives the name in the query (the last one,
// repaired to UTF-8), nothing when the name is absent, and "unread" when GLib
// refuses the query.
struct GlibQuery {
    bool read = false;
    std::optional<std::string> code, error;
};
GlibQuery glib_query(std::string_view target) {
    auto query_at = target.find('?');
    std::string query(query_at == std::string_view::npos ? std::string_view() : target.substr(query_at + 1));
    query = query.substr(0, query.find('#'));
    GlibQuery answer;
    GHashTable* params = g_uri_parse_params(query.c_str(), static_cast<gssize>(query.size()), "&",
                                            static_cast<GUriParamsFlags>(G_URI_PARAMS_WWW_FORM), nullptr);
    if (!params)
        return answer;
    answer.read = true;
    for (auto [name, field] : {std::pair{"code", &answer.code}, std::pair{"error", &answer.error}})
        if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, name)))
            *field = desktop::to_utf8_lossy(value);
    g_hash_table_unref(params);
    return answer;
}

TEST(CallbackQueryFuzz, OutcomesAgreeWithGlibAndLogNothingSecret) {
    auto sink = std::make_shared<RecordingSink>();
    desktop::log::install(sink, desktop::log::Level::Trace);
    const std::vector<std::string> tokens = {"/callback?", "code=",   "error=", "error_description=",
                                             "&code=",     "&error=", "c%6fde", "%3D",
                                             "%26",        "%2B",     "%00",    "%e2%82",
                                             "+"};
    // What any code leaves in the log: the same as this one does.
    app::parse_oauth_callback("/callback?code=x");
    const auto code_log = sink->take();
    fuzz::run({"oauth_callback", tokens, 8'000, 2048}, [&](const std::string& target) {
        const CallbackOutcome outcome = app::parse_oauth_callback(target);
        EXPECT_TRUE(desktop::is_valid_utf8(outcome.text)) << fuzz::c_literal(outcome.text);
        const auto logged = sink->take();
        for (const auto& line : logged)
            EXPECT_FALSE(has_control_character(line)) << "log line " << fuzz::c_literal(line);
        if (outcome.kind == CallbackOutcome::Kind::Code) {
            EXPECT_EQ(logged, code_log) << "the code shows in the log";
        }
        if (outcome.kind == CallbackOutcome::Kind::Error) {
            EXPECT_TRUE(outcome.text.starts_with("OAuth authentication failed: ") ||
                        outcome.text == "No authorization code or error found in OAuth callback")
                << outcome.text;
        }

        // GLib reads a query only when every pair has a "=" and every escape
        // is whole; then it must find what the callback reader found.
        const GlibQuery glib = glib_query(target);
        if (glib.read) {
            if (glib.error) {
                EXPECT_TRUE(outcome.kind == CallbackOutcome::Kind::Error &&
                            outcome.text.starts_with("OAuth authentication failed: " + *glib.error))
                    << "GLib reads the error as " << fuzz::c_literal(*glib.error);
            } else if (glib.code) {
                EXPECT_EQ(outcome, CallbackOutcome::code(*glib.code));
            } else {
                EXPECT_EQ(outcome.kind, CallbackOutcome::Kind::Error);
            }
        }

        // The message goes into the error page as text: no markup of its own.
        const std::string page = app::fill_error_page("<p>{error}</p>", outcome.text);
        EXPECT_EQ(std::count(page.begin(), page.end(), '<') + std::count(page.begin(), page.end(), '>'), 4);
        EXPECT_EQ(html_unescaped(page), "<p>" + outcome.text + "</p>");
    });
    desktop::log::install(nullptr);
}

int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What came back on a connection until the listener closed it.
std::string read_to_end(int fd) {
    std::string answer;
    char buffer[4096];
    for (;;) {
        auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return answer;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

// The request line as this reader takes it: "METHOD SP target SP HTTP/1.x".
struct RequestLine {
    std::string method, target;
};
std::optional<RequestLine> model_request_line(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        auto space = line.find(' ', start);
        words.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (words.size() != 3 || words[0].empty() || words[1].empty() ||
        (words[2] != "HTTP/1.1" && words[2] != "HTTP/1.0"))
        return std::nullopt;
    for (char c : words[0])
        if (c <= ' ' || c >= 0x7F)
            return std::nullopt;
    return RequestLine{std::string(words[0]), std::string(words[1])};
}

// Every head sent on its own connection: a well-formed head comes out as its
// method and target, any other complete head is answered 400, and a head that
// never ends is closed unanswered when the browser gives up on it.
TEST(CallbackRequestFuzz, HeadsAreHandedOutWholeOrRefused) {
    auto opened = app::LoopbackListener::open();
    ASSERT_TRUE(opened) << opened.error();
    const std::uint16_t port = opened->port();

    std::mutex mutex;
    std::vector<RequestLine> handed_out;
    std::atomic<bool> stop = false;
    std::thread serving([&, listener = std::move(*opened)]() mutable {
        while (!stop) {
            auto next = listener.next_request(std::chrono::milliseconds(200));
            if (!next || !*next)
                continue;
            {
                std::lock_guard lock(mutex);
                handed_out.push_back({(*next)->method(), (*next)->target()});
            }
            (*next)->respond(200, "text/plain", "taken");
        }
    });

    // With a long header line, so that a few of it pass the head's size limit.
    const std::vector<std::string> tokens = {
        "GET ",        "HEAD ",           " HTTP/1.1", " HTTP/1.0",
        "HTTP/2",      "\r\n\r\n",        "\n\n",      "\r\n",
        "Host: x\r\n", "/callback?code=", "\t",        "Cookie: " + std::string(4000, 'c') + "\r\n"};
    fuzz::run({"request_head", tokens, 1'000, 24 * 1024}, [&](const std::string& head) {
        int fd = connect_loopback(port);
        ASSERT_GE(fd, 0) << "cannot connect to the listener";
        std::size_t sent = 0;
        while (sent < head.size()) {
            auto n = ::send(fd, head.data() + sent, head.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // refused part way: the answer below says why
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        const std::string answer = read_to_end(fd);
        ::close(fd);

        std::vector<RequestLine> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(handed_out);
        }
        std::size_t end = head.find("\r\n\r\n");
        end = end == std::string::npos ? std::string::npos : end + 4;
        if (auto lf = head.find("\n\n"); end == std::string::npos && lf != std::string::npos)
            end = lf + 2;
        const auto line = end == std::string::npos ? std::nullopt : model_request_line(head.substr(0, end));
        if (end != std::string::npos && end <= 16 * 1024 && line) {
            ASSERT_EQ(taken.size(), 1u) << "answer " << fuzz::c_literal(answer);
            EXPECT_EQ(taken[0].method, line->method);
            EXPECT_EQ(taken[0].target, line->target);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << fuzz::c_literal(answer);
            return;
        }
        EXPECT_TRUE(taken.empty()) << "handed out "
                                   << fuzz::c_literal(taken[0].method + " " + taken[0].target);
        if (end == std::string::npos && head.size() <= 16 * 1024)
            EXPECT_EQ(answer, "") << "an unfinished head was answered";
        else
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << fuzz::c_literal(answer);
    });
    stop = true;
    serving.join();
}

// The sign-in answers: a record is read only from a well-formed JSON text,
// and a refusal is a message placed in the text.
TEST(LoginResponseFuzz, RecordsComeOnlyFromWellFormedTexts) {
    const std::vector<std::string> tokens = {"\"access_token\":",
                                             "\"user\":",
                                             "\"session\":",
                                             "\"email\":",
                                             "\"username\":",
                                             "\"user_metadata\":",
                                             "\"full_name\":",
                                             "null",
                                             "{",
                                             "}",
                                             "[",
                                             "]",
                                             ","};
    fuzz::run({"login_response", tokens, 6'000}, [](const std::string& body) {
        auto well_formed = [&] {
            desktop::JsonReader reader(body);
            return reader.skip_value() && reader.expect_end();
        };
        auto supabase = app::read_response_record<app::SupabaseLoginResponse>(body);
        if (supabase)
            EXPECT_TRUE(well_formed());
        else
            fuzz::expect_placed(supabase.error(), body);
        auto spring = app::read_response_record<app::SpringBootLoginResponse>(body);
        if (spring)
            EXPECT_TRUE(well_formed());
        else
            fuzz::expect_placed(spring.error(), body);
    });
}

// The stored token copy: a text decodes only when it is the one padded
// Base64 text of what it decodes to.
TEST(StoredTokenFuzz, Base64DecodesOnlyItsOneWrittenForm) {
    const std::vector<std::string> tokens = {"=", "==", "A", "/", "+", "-", "_", "AAAA", "QQ=="};
    fuzz::run({"base64", tokens, 6'000, 512}, [](const std::string& text) {
        if (auto bytes = app::base64_decode(text)) {
            EXPECT_EQ(app::base64_encode(*bytes), text);
        }
    });
}

} // namespace
