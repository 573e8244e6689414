#pragma once

#include "commands/auth/callback_listener.hpp"
#include "desktop/commands.hpp"
#include "desktop/opener.hpp"
#include "desktop/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The tokens a browser sign-in brings back.
struct OAuthTokenResult {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> expires_in;
    bool operator==(const OAuthTokenResult&) const = default;
};

// {"access_token", "refresh_token" (or null), "expires_in" (or null)}, in this order.
desktop::Answer oauth_token_result_to_json(const OAuthTokenResult& result);

// What the web UI sends to start a browser sign-in.
struct OAuthLoginRequest {
    std::string provider;
    std::string auth_server_url;
    std::string supabase_key;
    std::string success_html;
    std::string error_html; // "{error}" in it is replaced by the message
};

struct OAuthSettings {
    CallbackWait callback_wait;
    std::chrono::milliseconds exchange_timeout{30'000};
};

// 128 characters drawn uniformly from A-Z, a-z and 0-9 by the system's secure generator.
desktop::Result<std::string> pkce_code_verifier();

// URL-safe Base64, without fill, of the SHA-256 of the verifier: 43 characters.
std::string pkce_code_challenge(std::string_view verifier);

// Every byte but A-Z, a-z, 0-9 and "-", ".", "_", "~" written as "%XX".
std::string percent_encode(std::string_view text);

// Whether a transport failure's text says the server wants a TLS version we do not speak.
bool is_tls_version_failure(std::string_view error_text);

// Signs in through the system browser with the authorization-code flow and
// PKCE: opens a loopback listener, sends the browser to the service's
// authorize address, waits on a thread of its own for the browser's return,
// then exchanges the code and the verifier for tokens. Stores nothing.
desktop::Result<OAuthTokenResult> start_oauth_login_impl(desktop::Opener& opener, OAuthLoginRequest request,
                                                         const OAuthSettings& settings = {});

} // namespace app
