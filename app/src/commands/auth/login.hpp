#pragma once

#include "desktop/commands.hpp"
#include "desktop/http_client.hpp"
#include "desktop/result.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace app {

// What `login` is called with: the server to sign in to and the hosted
// identity service's address and key. When the two addresses are the same
// (trailing "/" aside) the sign-in goes to the hosted service, else to the
// self-hosted server.
struct LoginRequest {
    std::string server_url;
    std::string username;
    std::string password;
    std::optional<std::string> mfa_code; // one-time code for a self-hosted server
    std::string supabase_key;
    std::string saas_server_url;
};

struct LoginResult {
    std::string token;
    std::string username;
    std::optional<std::string> email;

    bool operator==(const LoginResult&) const = default;
};

// {"token", "username", "email" (or null)}, in this order.
desktop::Answer login_result_to_json(const LoginResult& result);

// How every sign-in request is sent. Only tests change these.
struct SignInClientSettings {
    std::chrono::milliseconds timeout{30'000}; // the whole exchange, the answer's body included
    std::size_t max_response_bytes = 1u << 20;
    std::string ca_file; // trusted certificates in place of the system's
};

inline constexpr std::string_view k_sign_in_user_agent = "QuorvanePDF-Desktop/1.0 Shell";

// A sign-in POST to `url`: the user agent, "Accept: */*", the time limit and
// the cap on the answer. The caller adds its own headers and body.
desktop::HttpRequest sign_in_request(std::string url, const SignInClientSettings& settings = {});

// "DNS resolution failed: Cannot resolve hostname. Check if the server URL is correct."
std::string dns_error_text();

// Signs in with a user name and a password and gives the access token with the
// user's name and e-mail address, or the message to show. Stores nothing and
// logs no password, key or token.
desktop::Result<LoginResult> login_impl(const LoginRequest& request,
                                        const SignInClientSettings& settings = {});

} // namespace app
