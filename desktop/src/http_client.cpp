/*
 * Sends one HTTP or HTTPS request through libcurl and turns the outcome into a response or a
 * worded failure; further down, it turns status numbers and body bytes into text. http_send first
 * has builder_fault check the request, then sets up an easy handle and blocks in
 * curl_easy_perform. During that call curl hands the answer to on_header and on_body, which fill
 * one Exchange on http_send's stack, while on_tls_message notes TLS alerts in the same object.
 * After a failure, the curl code and those notes together choose the phrase. http_body_text works
 * later on a finished response, taking the encoding from a byte order mark, then from
 * Content-Type, then falling back to UTF-8.
 */
#include "desktop/http_client.hpp"

#include "desktop/text.hpp"
#include "http_transport.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <curl/curl.h>
#include <fmt/format.h>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string_view>
#include <vector>

namespace desktop {

namespace {

// ---------------------------------------------------------------------------
// Sending

constexpr int k_alert_protocol_version = 70;

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The flag is shared by http_send and http_transport::init_curl, so global set-up runs once
// however they are mixed. Threads that arrive during the first call wait in call_once until it is
// finished.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The context that curl passes to an SSL_CTX callback has the type of its TLS library, so casting
// it to SSL_CTX is right only when that library is OpenSSL. The version text is looked at once and
// the answer kept.
bool curl_speaks_openssl() {
    static const bool openssl = [] {
        const auto* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
    }();
    return openssl;
}

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds capitals onto small letters: 'A' is 0x41 and becomes 0x61. Neighbours
    // stay outside the range, as '[' (0x5B) becomes 0x7B, just past 'z'.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Empty text is refused explicitly, because all_of is true for an empty range and would let an
// empty method or header name through.
bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(c); });
}

// A header value may hold no line break or other control character (a tab excepted),
// so that no value can add a header or a request of its own.
bool is_header_value(std::string_view text) {
    // An empty value passes, and so do bytes from 0x80 up. The cast to unsigned matters: with a
    // signed char those bytes would be negative and count as below 0x20.
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// Only the request's side is lowered, so `name` must be given in lower case or it will not match.
bool has_header(const HttpRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return ascii_lower(header.first) == name; });
}

// Why a request cannot be formed; the cause of a "builder error".
std::optional<std::string> builder_fault(const HttpRequest& request) {
    // The first fault found is returned, in the order address, method, headers; nullopt means that
    // the request can be formed.
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url)
        return "out of memory";
    // With no flags set, curl adds no scheme of its own and refuses schemes it does not support.
    switch (curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0)) {
    case CURLUE_OK:
        break;
    case CURLUE_NO_HOST:
        return "the address has no host";
    case CURLUE_BAD_SCHEME:
    case CURLUE_UNSUPPORTED_SCHEME:
        // Both scheme errors come here, and the text tells them apart: "example.org/x" lacks "://"
        // and so has no scheme, while an address that has one names a scheme curl does not accept.
        if (request.url.find("://") == std::string::npos)
            return "the address has no scheme";
        return "the address is not http or https";
    case CURLUE_BAD_PORT_NUMBER:
        return "the address has an invalid port";
    default:
        return "the address is not valid";
    }
    // curl may support further schemes, such as ftp, which pass the parse above, so the scheme
    // itself is compared as well. The string belongs to this function and is copied before
    // curl_free.
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return "the address is not valid";
    std::string scheme_text = ascii_lower(scheme);
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https")
        return "the address is not http or https";
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return "the address has no host";
    // The view points into curl's string, so emptiness is worked out before that string is freed.
    bool no_host = std::string_view(host).empty();
    curl_free(host);
    if (no_host)
        return "the address has no host";

    // The method is later placed in the request line as it stands, so a space or line break in it
    // would change the request's shape.
    if (!is_token(request.method))
        return "invalid method";
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name))
            return "invalid header name";
        if (!is_header_value(value))
            return fmt::format("invalid value for header {}", debug_quoted(name)); // never the value itself
    }
    return std::nullopt;
}

// What arrives of one exchange.
struct Exchange {
    // The largest body in bytes that on_body will collect.
    std::size_t limit = 0;
    // Stays 0 until a status line is read, and is 0 again if a later status line has no readable
    // code.
    long status = 0;
    bool headers_done = false; // the final status line and its headers arrived
    // Set by on_body when it stops the transfer, so that failure_cause can tell this from other
    // write errors.
    bool too_long = false;
    // In order of arrival, repeated names kept as separate entries.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Alert numbers by direction; a negative number means that no fatal alert has been seen.
    http_transport::TlsAlerts alerts;
};

// curl calls this for each header line, the status line and the closing blank line included. One
// exchange can bring several blocks: with a 103 followed by a 200, the headers of the 103 are
// dropped when the second status line arrives. Returning the full size tells curl to carry on.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line = trim_ascii_white_space(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        // A status line: an informational answer before it is forgotten.
        exchange.headers.clear();
        exchange.headers_done = false;
        exchange.status = http_transport::status_of_line(line);
    } else if (line.empty()) {
        // The blank line after a 1xx block does not count as the end of the headers, since the
        // final answer is still to come.
        if (exchange.status >= 200)
            exchange.headers_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        exchange.headers.emplace_back(std::string(line.substr(0, colon)),
                                      std::string(trim_ascii_white_space(line.substr(colon + 1))));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // body.size() never exceeds limit, so the subtraction cannot wrap, whereas adding length to
    // the size might. With a limit of 10 and 8 bytes held, a piece of 3 is refused because 3 > 2,
    // and none of it is stored; a piece of 2 still fits.
    if (length > exchange.limit - exchange.body.size()) {
        exchange.too_long = true;
        return 0; // anything short of `length` ends the transfer
    }
    exchange.body.append(data, length);
    return length;
}

// OpenSSL calls this for each protocol message in either direction. An alert is two bytes, its
// level and then its number; warnings such as the ordinary close notice are ignored, as they do
// not explain a failure.
void on_tls_message(int write_p, int, int content_type, const void* bytes, std::size_t length, SSL*,
                    void* user) {
    if (content_type != SSL3_RT_ALERT || length < 2)
        return;
    const auto* alert = static_cast<const unsigned char*>(bytes);
    if (alert[0] != SSL3_AL_FATAL)
        return;
    auto& alerts = *static_cast<http_transport::TlsAlerts*>(user);
    // write_p is nonzero for messages that this side sends.
    int& seen = write_p ? alerts.sent : alerts.received;
    // The first fatal alert in each direction is kept, and later ones do not replace it.
    if (seen < 0)
        seen = alert[1];
}

// curl calls this once the TLS context exists and before the handshake, which is early enough to
// see handshake alerts. `user` is the TlsAlerts given in watch_tls_alerts and is passed on
// unchanged to on_tls_message.
CURLcode on_tls_context(CURL*, void* context, void* user) {
    SSL_CTX_set_msg_callback(static_cast<SSL_CTX*>(context), on_tls_message);
    SSL_CTX_set_msg_callback_arg(static_cast<SSL_CTX*>(context), user);
    return CURLE_OK;
}

// `info` must be one of the values that curl reports as a long, because curl writes through the
// pointer by that type. A query that fails leaves 0, which callers read as "nothing known".
long info_long(CURL* handle, CURLINFO info) {
    long value = 0;
    curl_easy_getinfo(handle, info, &value);
    return value;
}

// The cause of a failed exchange, as a fixed phrase for each kind of failure,
// so that what the words say does not depend on the wording of a library.
std::string failure_cause(CURLcode code, CURL* handle, const Exchange& exchange) {
    // on_body's short return reaches here as a plain CURLE_WRITE_ERROR; the flag shows that the
    // length limit was the reason.
    if (code == CURLE_WRITE_ERROR && exchange.too_long)
        return fmt::format("the answer is longer than {} bytes", exchange.limit);
    return http_transport::failure_cause(code, handle, exchange.alerts);
}

} // namespace

namespace http_transport {

// Lets code outside this unit share the same once flag, so that its use of curl and http_send's do
// not initialise twice.
void init_curl() {
    init_curl_once();
}

// The same checks that http_send makes before sending, with nothing sent.
std::optional<std::string> request_fault(const HttpRequest& request) {
    return builder_fault(request);
}

// Reads the three characters after the first space, so "HTTP/1.1 404 Not Found" and "HTTP/2 404"
// both give 4 * 100 + 0 * 10 + 4 = 404. A line with no space, too few characters or a non-digit
// among them gives 0, which callers take as "no status".
int status_of_line(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    auto code = line.substr(space + 1, 3);
    if (code.size() != 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Only the address of `alerts` is stored, so the object must stay in place while the transfer
// runs. Under another TLS library nothing is hooked up, the alerts stay as they were, and
// failure_cause uses its general TLS phrase.
void watch_tls_alerts(CURL* curl, TlsAlerts& alerts) {
    if (!curl_speaks_openssl())
        return;
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &alerts);
}

// Call this after the transfer and before the handle is cleaned up, since some cases read details
// from the handle. The alerts matter only for CURLE_SSL_CONNECT_ERROR.
std::string failure_cause(CURLcode code, CURL* handle, const TlsAlerts& alerts) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "dns error: the host name could not be resolved";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "dns error: the proxy's host name could not be resolved";
    case CURLE_COULDNT_CONNECT: {
        // An error number of 0 means that the system gave no reason, so a fixed phrase stands in
        // for its text.
        long error = info_long(handle, CURLINFO_OS_ERRNO);
        return error ? "tcp connect error: " + os_error_text(static_cast<int>(error))
                     : "tcp connect error: the connection could not be made";
    }
    case CURLE_OPERATION_TIMEDOUT:
        return "operation timed out";
    case CURLE_PEER_FAILED_VERIFICATION: {
        // curl reports a bad certificate chain and a wrong host name with the same code. When the
        // chain's own result is X509_V_OK, the name is taken to be the cause.
        long result = info_long(handle, CURLINFO_SSL_VERIFYRESULT);
        if (result != X509_V_OK)
            return fmt::format("invalid peer certificate: {}", X509_verify_cert_error_string(result));
        return "invalid peer certificate: the certificate is not valid for this host name";
    }
    case CURLE_SSL_CONNECT_ERROR:
        // Tested ahead of the general alert cases, which would otherwise report this one as a bare
        // number. Either side may be the one that refuses the version.
        if (alerts.received == k_alert_protocol_version || alerts.sent == k_alert_protocol_version)
            return "tls handshake failed: no protocol version in common (TLS 1.2 or 1.3 is needed)";
        // The server's alert goes first, as it is the peer's own reason for ending the connection.
        if (alerts.received >= 0)
            return fmt::format("tls connection failed: the server sent alert {}", alerts.received);
        if (alerts.sent >= 0)
            return fmt::format("tls connection failed: alert {} sent to the server", alerts.sent);
        return "tls connection failed: no secure connection could be set up";
    case CURLE_SSL_CACERT_BADFILE:
        return "tls setup failed: the trusted certificates could not be read";
    case CURLE_GOT_NOTHING:
        return "connection closed before message completed";
    case CURLE_PARTIAL_FILE:
        return "connection closed before the whole body arrived";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
        long error = info_long(handle, CURLINFO_OS_ERRNO);
        return error ? "connection error: " + os_error_text(static_cast<int>(error))
                     : "connection error: the connection failed";
    }
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "invalid HTTP answer";
    case CURLE_OUT_OF_MEMORY:
        return "out of memory";
    default:
        break;
    }
    // Here the wording is curl's own and may differ between its releases; the number beside it
    // identifies the error either way.
    return fmt::format("transfer failed: {} (curl error {})", curl_easy_strerror(code),
                       static_cast<int>(code));
}

} // namespace http_transport

// An error is returned only when no complete set of final headers arrived. If the headers came but
// the body failed, the caller gets a response with its status and headers, an empty body and
// body_error filled in, so body_error has to be checked before the body is relied on.
Result<HttpResponse> http_send(const HttpRequest& request) {
    if (auto fault = builder_fault(request))
        return fail("builder error for url ({}): {}", request.url, *fault);

    // Global set-up has to come before the first easy handle is made.
    init_curl_once();
    EasyHandle handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return fail("builder error for url ({}): the client could not be created", request.url);
    CURL* curl = handle.get();

    Exchange exchange;
    exchange.limit = request.max_response_bytes;

    // A POST has a body even when it is empty, so it is sent with length 0; PUT, DELETE and the
    // like have one only if there are bytes. For GET and HEAD, request.body is ignored.
    const bool has_body = request.method != "GET" && request.method != "HEAD" &&
                          (request.method == "POST" || !request.body.empty());
    // curl_slist_append copies the line and returns the head of the list, so temporary strings may
    // be passed and the result has to be stored each time.
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        list = curl_slist_append(list, line.c_str());
    };
    // curl reads "Name:" with nothing after it as an order to leave that header out; "Name;" is
    // its way of sending a header with an empty value.
    for (const auto& [name, value] : request.headers)
        append(value.empty() ? name + ";" : name + ": " + value);
    if (has_body && !has_header(request, "content-type"))
        append("Content-Type:"); // no form type guessed for a body
    // Removes the "Expect: 100-continue" that curl may add for larger bodies, which would make it
    // wait for an interim answer before sending the body.
    append("Expect:");
    HeaderList headers(list, curl_slist_free_all);

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts; signals act on the whole process and do not
    // mix well with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // curl takes 0 as "no time limit", so a timeout of zero or less becomes 1 ms. The limit covers
    // the whole transfer, connecting included.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    // A redirect is handed back as an ordinary answer with its 3xx status and Location header.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // This sets the lowest version accepted; TLS 1.3 can still be agreed on.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
        // Clears curl's default certificate directory, so that with a ca_file given, the
        // certificates in that directory are not accepted beside it.
        curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    http_transport::watch_tls_alerts(curl, exchange.alerts);
    // Without this, a proxy's answer to CONNECT would reach on_header and its 200 would set
    // headers_done. A TLS failure after it would then look like a broken body instead of a failed
    // request.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Tells curl to expect no body; otherwise it would wait for the bytes that a
        // Content-Length in the answer announces.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (has_body) {
            // The explicit size lets the body hold zero bytes, where curl would otherwise measure
            // it as a C string. POSTFIELDS does not copy the data, so request.body has to stay
            // unchanged until the transfer ends. Setting it also switches the handle to POST.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
        // Replaces only the method word. A PUT with a body is thus sent like a POST under another
        // name, and a DELETE without one like a GET.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Blocks until the transfer ends, fails or times out; the callbacks set above run inside this
    // call.
    CURLcode code = curl_easy_perform(curl);

    HttpResponse response;
    if (code != CURLE_OK) {
        auto cause = failure_cause(code, curl, exchange);
        // Without the final headers there is no answer to hand over, so the whole request counts
        // as failed.
        if (!exchange.headers_done)
            return fail("error sending request for url ({}): {}", request.url, cause);
        response.body_error =
            fmt::format("request or response body error for url ({}): {}", request.url, cause);
    } else {
        response.body = std::move(exchange.body);
    }
    // curl's own record of the status is used when no code could be read from a status line.
    response.status = exchange.status ? exchange.status : info_long(curl, CURLINFO_RESPONSE_CODE);
    response.headers = std::move(exchange.headers);
    return response;
}

// ---------------------------------------------------------------------------
// Status texts

std::string http_status_text(long status) {
    // Searched from top to bottom for an exact match: 404 gives "404 Not Found", while 299 is not
    // listed and gives "299 <unknown status code>".
    static constexpr std::pair<long, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [number, phrase] : phrases) {
        if (number == status)
            return fmt::format("{} {}", status, phrase);
    }
    return fmt::format("{} <unknown status code>", status);
}

// ---------------------------------------------------------------------------
// Body texts

namespace {

// U+FFFD in UTF-8, put in place of input that stands for no character.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Expects the bytes without a byte order mark, as one at the start would come out as a character.
// Broken input does not stop the decoding; each bad unit becomes one replacement character.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    // Reads the bytes at `at` and `at + 1`, so callers must first check that at + 1 lies inside
    // the text.
    auto unit = [&](std::size_t at) -> std::uint32_t {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        return big_endian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string out;
    std::size_t at = 0;
    while (at + 1 < bytes.size()) {
        std::uint32_t code = unit(at);
        at += 2;
        // A high surrogate needs a low one after it. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < bytes.size()) {
            std::uint32_t low = unit(at);
            // If the next unit is not a low surrogate it is not consumed, so the following round
            // decodes it in its own right and no valid character is lost.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 2;
                append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // A surrogate that gets here has no partner and cannot be written as UTF-8.
        if (code >= 0xD800 && code <= 0xDFFF)
            out += k_replacement;
        else
            append_utf8(out, code);
    }
    if (at < bytes.size())
        out += k_replacement; // an odd byte at the end
    return out;
}

// Only 0x80 to 0x9F need the table; any other byte equals its code point. Byte 0x93 reads entry
// 0x13 and gives 0x201C, while 0xE9 stays 0xE9. The table's 32 entries match that range exactly,
// so the index cannot run past the end.
std::string decode_windows_1252(std::string_view bytes) {
    static constexpr std::array<std::uint16_t, 32> high = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : byte);
    }
    return out;
}

// Bytes from 0x80 up move to a private range, 0x80 to 0xF780 and 0xFF to 0xF7FF, so each byte
// keeps a character of its own and can be recovered from the text.
std::string decode_x_user_defined(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
    }
    return out;
}

// Converts piece by piece through a fixed buffer, so the output may be of any length. An encoding
// that this system's iconv does not know falls back to lossy UTF-8 instead of failing.
std::string decode_with_iconv(std::string_view bytes, const char* encoding) {
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return to_utf8_lossy(bytes);
    std::string out;
    std::array<char, 4096> buffer{};
    // iconv's signature wants a non-const pointer, although it moves only the pointer and does not
    // write to the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    auto drain = [&](char* end) {
        out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    };
    while (in_left > 0) {
        char* to = buffer.data();
        std::size_t to_left = buffer.size();
        // iconv moves `in` and `to` forward and lowers both counts even when it stops early, so
        // what it has written is drained before the result is looked at.
        std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
        drain(to);
        // E2BIG means only that the buffer is full. It has just been emptied, so the next round
        // goes on from where `in` now stands.
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        out += k_replacement;
        if (errno != EILSEQ)
            break; // cut off at the end
        // Steps over one byte of an invalid sequence and tries again from the next. Without this
        // iconv would stop at the same byte each time and the loop would not end.
        ++in;
        --in_left;
    }
    char* to = buffer.data();
    std::size_t to_left = buffer.size();
    iconv(converter, nullptr, nullptr, &to, &to_left); // the end of a shifted run
    drain(to);
    iconv_close(converter);
    return out;
}

// Other goes to iconv and the remaining kinds are handled in this file. Replacement marks labels
// whose bodies are deliberately not decoded.
enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252, Replacement, UserDefined, Other };

// iconv_name is read only for Other. Labels must be in lower case, because encoding_for_label
// lowers its input before comparing.
struct EncodingEntry {
    Encoding kind;
    const char* iconv_name;
    std::vector<std::string_view> labels;
};

// The labels of the WHATWG Encoding Standard and the encodings they name.
const std::vector<EncodingEntry>& encoding_table() {
    // Built on first use and kept until the program ends, so pointers to its entries stay valid.
    // Several labels lead to a wider encoding than they name: "iso-8859-1" is read as windows-1252
    // and "gb2312" as GBK.
    static const std::vector<EncodingEntry> table = {
        {Encoding::Utf8,
         "",
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {Encoding::Other, "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {Encoding::Other,
         "ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
          "l2", "latin2"}},
        {Encoding::Other,
         "ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
          "l3", "latin3"}},
        {Encoding::Other,
         "ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
          "l4", "latin4"}},
        {Encoding::Other,
         "ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
          "iso_8859-5:1988"}},
        {Encoding::Other,
         "ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
          "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
          "iso_8859-6:1987"}},
        {Encoding::Other,
         "ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {Encoding::Other,
         "ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i", "iso-8859-8-i",
          "logical"}},
        {Encoding::Other,
         "ISO-8859-10",
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {Encoding::Other, "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {Encoding::Other, "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {Encoding::Other,
         "ISO-8859-15",
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {Encoding::Other, "ISO-8859-16", {"iso-8859-16"}},
        {Encoding::Other, "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {Encoding::Other, "KOI8-U", {"koi8-ru", "koi8-u"}},
        {Encoding::Other, "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {Encoding::Other,
         "CP874",
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {Encoding::Other, "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {Encoding::Other, "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {Encoding::Windows1252,
         "",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
          "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii",
          "windows-1252", "x-cp1252"}},
        {Encoding::Other, "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {Encoding::Other,
         "CP1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
          "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {Encoding::Other, "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {Encoding::Other, "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {Encoding::Other, "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {Encoding::Other, "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {Encoding::Other, "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {Encoding::Other,
         "GBK",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
          "x-gbk"}},
        {Encoding::Other, "GB18030", {"gb18030"}},
        {Encoding::Other, "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {Encoding::Other, "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {Encoding::Other, "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {Encoding::Other,
         "CP932",
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {Encoding::Other,
         "CP949",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
          "ksc5601", "ksc_5601", "windows-949"}},
        {Encoding::Replacement,
         "",
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
        {Encoding::Utf16Be, "", {"unicodefffe", "utf-16be"}},
        {Encoding::Utf16Le,
         "",
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {Encoding::UserDefined, "", {"x-user-defined"}},
    };
    return table;
}

// Ignores case and surrounding white space but otherwise needs an exact label. The result points
// into the static table and must not be freed; null means that the label is unknown.
const EncodingEntry* encoding_for_label(std::string_view label) {
    while (!label.empty() && std::string_view(" \t\n\f\r").find(label.front()) != std::string_view::npos)
        label.remove_prefix(1);
    while (!label.empty() && std::string_view(" \t\n\f\r").find(label.back()) != std::string_view::npos)
        label.remove_suffix(1);
    auto lower = ascii_lower(label);
    for (const auto& entry : encoding_table()) {
        if (std::find(entry.labels.begin(), entry.labels.end(), lower) != entry.labels.end())
            return &entry;
    }
    return nullptr;
}

// The charset parameter of a Content-Type value, quotes removed.
std::optional<std::string> charset_parameter(std::string_view content_type) {
    auto semicolon = content_type.find(';');
    // Each round cuts off everything up to the next semicolon, so the media type is skipped first
    // and then one parameter after another. The first charset found wins.
    while (semicolon != std::string_view::npos) {
        content_type.remove_prefix(semicolon + 1);
        auto parameter = trim_ascii_white_space(content_type);
        auto equals = parameter.find('=');
        auto end = parameter.find(';');
        // The equals sign must come before the next semicolon, or it belongs to a later parameter.
        // In "text/html; a; charset=x" the part starting at "a" is passed over for that reason,
        // and the next round finds charset.
        if (equals != std::string_view::npos && (end == std::string_view::npos || equals < end) &&
            ascii_lower(trim_ascii_white_space(parameter.substr(0, equals))) == "charset") {
            auto value = parameter.substr(equals + 1);
            if (value.starts_with('"')) {
                value.remove_prefix(1);
                // If the closing quote is missing, find gives npos and the rest of the value is
                // taken.
                return std::string(value.substr(0, value.find('"')));
            }
            return std::string(trim_ascii_white_space(value.substr(0, value.find(';'))));
        }
        semicolon = content_type.find(';');
    }
    return std::nullopt;
}

} // namespace

std::string http_body_text(const HttpResponse& response) {
    // A byte order mark outranks the charset in the headers, and it is cut off so that it does not
    // show up in the text.
    std::string_view body = response.body;
    if (body.starts_with("\xEF\xBB\xBF"))
        return to_utf8_lossy(body.substr(3));
    if (body.starts_with("\xFE\xFF"))
        return decode_utf16(body.substr(2), true);
    if (body.starts_with("\xFF\xFE"))
        return decode_utf16(body.substr(2), false);

    const EncodingEntry* encoding = nullptr;
    for (const auto& [name, value] : response.headers) {
        if (ascii_lower(name) != "content-type")
            continue;
        // An unknown label leaves `encoding` null, which leads to UTF-8 just as a missing charset
        // does.
        if (auto charset = charset_parameter(value))
            encoding = encoding_for_label(*charset);
        // Only the first Content-Type header counts, even if it has no charset and a later one
        // does.
        break;
    }
    if (!encoding)
        return to_utf8_lossy(body);
    switch (encoding->kind) {
    case Encoding::Utf8:
        return to_utf8_lossy(body);
    case Encoding::Utf16Le:
        return decode_utf16(body, false);
    case Encoding::Utf16Be:
        return decode_utf16(body, true);
    case Encoding::Windows1252:
        return decode_windows_1252(body);
    case Encoding::Replacement:
        // The whole body becomes a single replacement character, whatever its length; an empty
        // body stays empty.
        return body.empty() ? std::string() : std::string(k_replacement);
    case Encoding::UserDefined:
        return decode_x_user_defined(body);
    case Encoding::Other:
        break;
    }
    return decode_with_iconv(body, encoding->iconv_name);
}

} // namespace desktop
