/*
 * Sends requests with http_send to loopback peers that answer with set bytes and record what they
 * received, so that both the exact bytes sent and the treatment of each answer can be checked. A
 * failure before any answer is the error of the result. Once a status has come in, the result
 * holds a response, and a body that fails later is told by body_error beside that status, with an
 * empty body. Most error texts are compared whole, with the address in them, so a change of
 * wording breaks these tests. The tests at the end need no peer and check the status and body
 * texts on plain values.
 */
#include "desktop/http_client.hpp"
#include "desktop/testing/loopback_peer.hpp"

#include <gtest/gtest.h>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::LoopbackPeer;
using testing::PeerAnswer;
using testing::PeerTls;
using testing::SelfSignedCertificate;

// The method stays at its default, which the request lines expected below show to be POST.
HttpRequest post(std::string url, std::string body = "{}") {
    HttpRequest request;
    request.url = std::move(url);
    request.body = std::move(body);
    request.timeout = 30s; // a limit only on a fault: a loaded machine may be slow
    return request;
}

// One peer serves all three requests, and each is compared byte for byte: header order, the
// spelling of names and the empty line before the body all count.
TEST(HttpClient, WritesTheGivenHeadersInOrderAndNothingButHostAcceptAndLength) {
    LoopbackPeer peer(http_answer(200, "OK", "{}"));
    auto host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";

    // The body is 10 bytes but 9 characters, as the accented letter takes two bytes in UTF-8.
    // Content-Length must say 10, or the peer would read a cut body.
    auto request = post(peer.url() + "/a/b?grant_type=x", "{\"k\":\"\xC3\xA9\"}");
    // X-Empty needs care: curl takes a name and a colon with nothing after it as a header to leave
    // out, so an empty value has to be handed over in another form to be sent at all. The
    // lower-case authorization must keep its spelling.
    request.headers = {{"User-Agent", "agent/1.0"},
                       {"Accept", "*/*"},
                       {"Content-Type", "application/json"},
                       {"X-Empty", ""},
                       {"authorization", "Bearer k"}};
    ASSERT_TRUE(http_send(request).has_value());

    HttpRequest bare = post(peer.url() + "/plain", "abc");
    ASSERT_TRUE(http_send(bare).has_value());

    HttpRequest get;
    get.method = "GET";
    get.url = peer.url() + "/";
    ASSERT_TRUE(http_send(get).has_value());

    auto seen = peer.requests();
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].bytes(),
              "POST /a/b?grant_type=x HTTP/1.1\r\n" + host +
                  "User-Agent: agent/1.0\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                  "X-Empty:\r\nauthorization: Bearer k\r\nContent-Length: 10\r\n\r\n"
                  "{\"k\":\"\xC3\xA9\"}");
    // No form type is guessed for a body, and curl's default Accept stays.
    EXPECT_EQ(seen[1].bytes(),
              "POST /plain HTTP/1.1\r\n" + host + "Accept: */*\r\nContent-Length: 3\r\n\r\nabc");
    // A GET without a body carries no Content-Length line at all, not one that says 0.
    EXPECT_EQ(seen[2].bytes(), "GET / HTTP/1.1\r\n" + host + "Accept: */*\r\n\r\n");
}

TEST(HttpClient, GivesBackTheFinalAnswerAndFollowsNoRedirect) {
    // Declared before the peer whose handler refers to it, so it is destroyed after that peer.
    LoopbackPeer elsewhere(http_answer(200, "OK", "moved here"));
    LoopbackPeer peer([&](const testing::PeerRequest& request) {
        // An interim answer and the final one arrive together. Only the final one may be reported:
        // status 201, and no X-Early among the headers. The spaces around the value of X-Late are
        // trimmed, the one inside it stays.
        if (request.target == "/continue")
            return PeerAnswer{"HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 201 Created\r\n"
                              "X-Late:  two words \r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"};
        return http_answer(307, "Temporary Redirect", "", {{"Location", elsewhere.url() + "/target"}});
    });

    auto created = http_send(post(peer.url() + "/continue"));
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(created->status, 201);
    EXPECT_EQ(created->body, "ok");
    EXPECT_FALSE(created->body_error.has_value());
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(created->headers,
              (Headers{{"X-Late", "two words"}, {"Content-Length", "2"}, {"Connection", "close"}}));

    // A followed 307 would repeat the POST at the other peer, so the empty request list there
    // proves that the redirect was only handed back.
    auto redirected = http_send(post(peer.url() + "/login"));
    ASSERT_TRUE(redirected.has_value()) << redirected.error();
    EXPECT_EQ(redirected->status, 307);
    EXPECT_TRUE(elsewhere.requests().empty());
}

// The limit is inclusive: with max_response_bytes at 10, a body of 10 bytes passes whole and one
// of 11 fails.
TEST(HttpClient, AnAnswerLongerThanAllowedIsABodyFailure) {
    std::string ten(10, 'x');
    std::string eleven(11, 'x');
    LoopbackPeer peer([&](const testing::PeerRequest& request) {
        if (request.target == "/ten")
            return http_answer(200, "OK", ten);
        // The chunks hold 6 and 5 bytes, each within the limit of 10. Only the running total of 11
        // passes it, so the bytes must be counted as they arrive.
        if (request.target == "/chunked") // no length said in advance
            return PeerAnswer{"HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                              "6\r\nxxxxxx\r\n5\r\nxxxxx\r\n0\r\n\r\n"};
        return http_answer(200, "OK", eleven);
    });
    auto request = post(peer.url() + "/ten");
    request.max_response_bytes = 10;
    auto whole = http_send(request);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(whole->body, ten);
    EXPECT_FALSE(whole->body_error.has_value());

    // The status is still reported for a body that is too long, also when it is an error status
    // such as 500. The bytes already received are dropped rather than passed on as a cut body.
    for (std::string path : {"/eleven", "/chunked"}) {
        request.url = peer.url() + path;
        auto cut = http_send(request);
        ASSERT_TRUE(cut.has_value()) << cut.error();
        EXPECT_EQ(cut->status, path == "/chunked" ? 500 : 200);
        EXPECT_EQ(cut->body, "");
        EXPECT_EQ(cut->body_error, "request or response body error for url (" + request.url +
                                       "): the answer is longer than 10 bytes");
    }
}

TEST(HttpClient, FailuresBeforeAnAnswerNameTheirKind) {
    LoopbackPeer silent(PeerAnswer{"", 60s}); // far past the time limit
    // Closes the connection without a single byte, which must be told apart from a peer that stays
    // silent.
    LoopbackPeer hangs_up(PeerAnswer{""});
    // Nothing listens on this port, so the system refuses the connection at once and no time limit
    // is involved.
    auto refused = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/x";
    struct Case {
        std::string url;
        std::string cause;
    };
    // Each case fails at a different stage: connecting, resolving the name, waiting for the
    // answer, and losing the connection. Names under .invalid are reserved and never resolve, so
    // that case does not depend on the network.
    const Case cases[] = {
        {refused, "tcp connect error: Connection refused (os error 111)"},
        {"http://quorvane-test-host.invalid/x", "dns error: the host name could not be resolved"},
        {silent.url() + "/x", "operation timed out"},
        {hangs_up.url() + "/x", "connection closed before message completed"},
    };
    for (const auto& c : cases) {
        auto request = post(c.url);
        if (c.url.starts_with(silent.url())) // only the silent peer needs a short limit
            request.timeout = 300ms;
        auto sent = http_send(request);
        ASSERT_FALSE(sent.has_value()) << c.url;
        EXPECT_EQ(sent.error(), "error sending request for url (" + c.url + "): " + c.cause);
    }
}

TEST(HttpClient, ABodyThatStopsHalfwayIsABodyFailure) {
    LoopbackPeer peer([](const testing::PeerRequest& request) {
        // The head promises 10 bytes and 4 follow, so the body is incomplete whether the peer then
        // stalls or closes.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhalf";
        if (request.target == "/stall")
            return PeerAnswer{head, 60s}; // far past the time limit
        return PeerAnswer{head};
    });
    struct Case {
        std::string path;
        std::string cause;
    };
    for (const Case& c : {Case{"/stall", "operation timed out"},
                          Case{"/cut", "connection closed before the whole body arrived"}}) {
        auto request = post(peer.url() + c.path);
        // The limit must leave time for the head to arrive: a timeout before it would be an error
        // of the whole request, as in the test above, and not a body failure.
        if (c.path == "/stall")
            request.timeout = 5s;
        auto sent = http_send(request);
        ASSERT_TRUE(sent.has_value()) << sent.error();
        EXPECT_EQ(sent->status, 200);
        // The four bytes that did arrive are not passed on, so a caller cannot take them for the
        // whole body.
        EXPECT_EQ(sent->body, "");
        EXPECT_EQ(sent->body_error,
                  "request or response body error for url (" + request.url + "): " + c.cause);
    }
}

TEST(HttpClient, ARequestThatCannotBeFormedSendsNothing) {
    LoopbackPeer peer(http_answer(200, "OK", "{}"));
    struct Case {
        std::string url;
        std::pair<std::string, std::string> header;
        std::string cause;
    };
    // The first five addresses fail on their own. The last two use the address of a live peer with
    // a bad header: a line break in a value would otherwise begin a header line of its own. The
    // error names the header but leaves out its value, here a key.
    const Case cases[] = {
        {"/auth/v1/token?grant_type=password", {"A", "b"}, "the address has no scheme"},
        {"http://:8080/auth", {"A", "b"}, "the address has no host"},
        {"http://a b/", {"A", "b"}, "the address is not valid"},
        {"ftp://127.0.0.1/x", {"A", "b"}, "the address is not http or https"},
        {"file:///etc/passwd", {"A", "b"}, "the address is not http or https"},
        {peer.url() + "/x", {"apikey", "key\r\nX-Injected: 1"}, "invalid value for header \"apikey\""},
        {peer.url() + "/x", {"Bad Name", "b"}, "invalid header name"},
    };
    for (const auto& c : cases) {
        auto request = post(c.url);
        request.headers = {c.header};
        auto sent = http_send(request);
        ASSERT_FALSE(sent.has_value()) << c.url;
        EXPECT_EQ(sent.error(), "builder error for url (" + c.url + "): " + c.cause);
    }
    // The header cases point at this peer, so its empty list shows that the check comes before
    // anything is sent.
    EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpClient, VerifiesCertificatesAndSpeaksOnlyTls12AndLater) {
    // The peers keep a pointer to the certificate, so it is declared first and destroyed last.
    SelfSignedCertificate certificate;
    LoopbackPeer secure(http_answer(200, "OK", "secret"), PeerTls{&certificate});
    LoopbackPeer outdated(http_answer(200, "OK", "old"), PeerTls{&certificate, TLS1_1_VERSION});
    LoopbackPeer plain(http_answer(200, "OK", "plain"));

    // Naming the certificate in ca_file makes this one request accept it. The first case below
    // sends to the same peer without it and must fail.
    auto trusted = post(secure.url() + "/x");
    trusted.ca_file = certificate.pem_file();
    auto answer = http_send(trusted);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->body, "secret");

    struct Case {
        std::string url;
        std::string cause;
    };
    // The last case speaks https to a peer that answers in plain HTTP, so no handshake can be
    // completed.
    const Case cases[] = {
        {secure.url() + "/x", "invalid peer certificate: self-signed certificate"},
        {outdated.url() + "/x",
         "tls handshake failed: no protocol version in common (TLS 1.2 or 1.3 is needed)"},
        {"https://127.0.0.1:" + std::to_string(plain.port()) + "/x",
         "tls connection failed: no secure connection could be set up"},
    };
    for (const auto& c : cases) {
        auto request = post(c.url);
        if (c.url.starts_with(outdated.url()))
            request.ca_file = certificate.pem_file(); // trusted: only the version is at fault
        auto sent = http_send(request);
        ASSERT_FALSE(sent.has_value()) << c.url;
        EXPECT_EQ(sent.error(), "error sending request for url (" + c.url + "): " + c.cause);
    }
    // Only the request with ca_file got through. A refused handshake ends the connection before
    // the request, with its headers and body, is written.
    EXPECT_EQ(secure.requests().size(), 1u);
    EXPECT_TRUE(outdated.requests().empty());
}

TEST(HttpClient, StatusTexts) {
    // A code without a known reason phrase keeps its number and gets a fixed text in place of the
    // phrase.
    const std::pair<long, std::string> cases[] = {
        {200, "200 OK"},
        {307, "307 Temporary Redirect"},
        {401, "401 Unauthorized"},
        {418, "418 I'm a teapot"},
        {500, "500 Internal Server Error"},
        {299, "299 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(http_status_text(status), text);
}

TEST(HttpClient, BodyTextsFollowTheByteOrderMarkThenTheCharset) {
    struct Case {
        std::string content_type;
        std::string body;
        std::string text;
    };
    // Bodies with NUL bytes are built with a length, or they would end at the first one. D83D DE00
    // is a surrogate pair and becomes one character of four UTF-8 bytes. In the three bytes 00 D8
    // 78, the lone surrogate and the odd last byte give one replacement character each. An unknown
    // label falls back to UTF-8, while iso-2022-kr gives a single replacement character for the
    // whole body. The split literal keeps the letters of "caf" from being read as further hex
    // digits.
    const Case cases[] = {
        {"", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"application/json", "bad \xFF end", "bad \xEF\xBF\xBD end"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9 \x80",
         "caf\xC3\xA9 \xE2\x82\xAC"}, // read as windows-1252
        {"text/plain;charset=\"utf-16le\"", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=UTF-16BE", std::string("\0h\xD8\x3D\xDE\x00", 6), "h\xF0\x9F\x98\x80"},
        {"text/plain; charset=utf-16le", std::string("\x00\xD8x", 3), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"text/html; charset=shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"text/html; charset=koi8-r", "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"text/html; charset=iso-2022-kr", "anything", "\xEF\xBF\xBD"},
        {"text/html; charset=no-such-label", "caf\xC3\xA9", "caf\xC3\xA9"},
        // A byte order mark wins over the charset, and is removed.
        {"text/plain; charset=iso-8859-1",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9"},
        {"", std::string("\xFF\xFEh\0", 4), "h"},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        // The odd spelling shows that the header is found whatever its case. An empty type in the
        // table means no header at all.
        if (!c.content_type.empty())
            response.headers = {{"content-TYPE", c.content_type}};
        response.body = c.body;
        EXPECT_EQ(http_body_text(response), c.text) << c.content_type;
    }
}

} // namespace
} // namespace desktop
