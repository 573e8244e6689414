#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/app_handle.hpp"
#include "desktop/result.hpp"

namespace app {

// The credential-store entries of the two tokens.
inline constexpr std::string_view k_keyring_service = "quorvane-pdf";
inline constexpr std::string_view k_auth_token_user = "auth-token";
inline constexpr std::string_view k_refresh_token_user = "refresh-token";

// The key of the refresh token's protected fallback copy in "tokens.json".
inline constexpr const char* k_refresh_token_key = "refresh_token";

// The access token: stored trimmed of white space, refused when nothing is
// left, read back after writing to make sure the credential store kept it.
desktop::Result<void> save_auth_token(const desktop::AppHandle& app, std::string_view token);
desktop::Result<std::optional<std::string>> get_auth_token(const desktop::AppHandle& app);
desktop::Result<void> clear_auth_token(const desktop::AppHandle& app);

// The refresh token: stored as given. When the credential store does not keep
// it, a copy protected for the user goes to "tokens.json" instead; where the
// system has no such protection the save fails rather than keep the token in
// the clear.
desktop::Result<void> save_refresh_token(const desktop::AppHandle& app, std::string_view token);
desktop::Result<std::optional<std::string>> get_refresh_token(const desktop::AppHandle& app);
desktop::Result<void> clear_refresh_token(const desktop::AppHandle& app);

// The protected copy as "tokens.json" holds it: the protected bytes as padded
// standard Base64. Reading gives back the token for a text that decodes,
// unprotects and is UTF-8, and takes any other text as the token itself.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text); // nothing for text that is not padded standard Base64

} // namespace app
