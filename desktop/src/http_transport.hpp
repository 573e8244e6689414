#pragma once

// The parts of the shell's libcurl client that the web UI's HTTP facility
// shares: the check of a request before anything is sent, and the fixed
// wording of a failed exchange.

#include "desktop/http_client.hpp"

#include <curl/curl.h>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::http_transport {

// libcurl's global set-up, done once per process.
void init_curl();

// Why a request cannot be formed (the address, the method, a header), or
// nothing. Only the URL, the method and the headers are looked at.
std::optional<std::string> request_fault(const HttpRequest& request);

// The status code of a status line ("HTTP/1.1 200 OK" gives 200); 0 when the
// line has no three-digit code after its first blank.
int status_of_line(std::string_view line);

// The first fatal TLS alert each way, seen while an exchange runs.
struct TlsAlerts {
    int received = -1;
    int sent = -1;
};

// Makes the handle record its TLS alerts into `alerts`, which must outlive
// the exchange (only when libcurl speaks OpenSSL; otherwise none are seen).
void watch_tls_alerts(CURL* curl, TlsAlerts& alerts);

// The cause of a failed exchange as a fixed phrase: "dns error: …", "tcp
// connect error: …", "operation timed out", "invalid peer certificate: …", …
std::string failure_cause(CURLcode code, CURL* handle, const TlsAlerts& alerts);

} // namespace desktop::http_transport
