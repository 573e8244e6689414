#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "desktop/result.hpp"

namespace desktop {

// One HTTP exchange made by the shell itself (not the web UI's HTTP facility).
// Certificates are always verified and no redirect is followed.
struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{30'000};   // the whole exchange
    std::size_t max_response_bytes = 8u << 20;   // a longer answer is a failure
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Sends the request and collects the whole answer. A failure to exchange
// (no connection, name not resolved, certificate refused, time out, answer
// too long) is a message; an answer of any status is a response.
Result<HttpResponse> http_send(const HttpRequest& request);

} // namespace desktop
