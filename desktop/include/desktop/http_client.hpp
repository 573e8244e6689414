#pragma once

#include "desktop/result.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

// One HTTP exchange made by the shell itself (not the web UI's HTTP facility).
// Certificates are always verified, only TLS 1.2 and 1.3 are spoken, only
// http and https addresses are taken, and no redirect is followed (a 3xx is
// an answer like any other).
struct HttpRequest {
    std::string method = "POST";
    std::string url;
    // Sent in this order. Besides them the client writes only "Host",
    // "Accept: */*" when no Accept is given, and "Content-Length" for a body.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{30'000}; // the whole exchange
    std::size_t max_response_bytes = 8u << 20; // a longer answer is a failure
    std::string ca_file;                       // trusted certificates (PEM) in place of the system's; tests
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set when the status and headers arrived but the body did not arrive in
    // full (cut off, longer than allowed, out of time); the body is then empty.
    // "request or response body error for url (<url>): <cause>"
    std::optional<std::string> body_error;
};

// Sends the request and collects the whole answer. An answer of any status is
// a response. A failure to exchange is a message of one of two forms:
//   "builder error for url (<url>): <cause>"          nothing was sent
//   "error sending request for url (<url>): <cause>"  no answer came
// The causes are fixed phrases chosen by what failed, never a header value or
// a body: "dns error: …", "tcp connect error: Connection refused (os error
// 111)", "operation timed out", "tls handshake failed: no protocol version in
// common …" (the peer speaks no TLS 1.2 or 1.3), "invalid peer certificate: …",
// "tls connection failed: …" and a few more.
Result<HttpResponse> http_send(const HttpRequest& request);

// "404 Not Found": the number and its standard reason phrase, or
// "<unknown status code>" for a number without one.
std::string http_status_text(long status);

// The body as UTF-8 text: a byte order mark decides the encoding (and is
// removed); else the charset parameter of "Content-Type" when it is a label
// of the WHATWG Encoding Standard; else UTF-8. Invalid sequences become U+FFFD.
std::string http_body_text(const HttpResponse& response);

} // namespace desktop
