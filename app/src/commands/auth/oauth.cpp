/*
 * Runs a sign-in through the system browser and ends with an access token. A login makes a
 * one-time secret and its hash, opens a local listener, sends the browser to the service with the
 * hash and the listener's address, and waits for the callback thread to leave an outcome in a
 * shared slot. The code from that outcome goes to the service with the secret itself, and the JSON
 * answer is read into the result. One secret must serve both requests of a login.
 */
#include "commands/auth/oauth.hpp"

#include "commands/auth/auth.hpp"
#include "desktop/http_client.hpp"
#include "desktop/log.hpp"
#include "desktop/strict_json.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace app {

using desktop::Answer, desktop::Result, desktop::fail;
using desktop::log::Level;

namespace {

constexpr std::string_view k_target = "app_lib::commands::auth";
constexpr std::string_view k_user_agent = "QuorvanePDF-Desktop/1.0 Shell";
constexpr std::size_t k_verifier_length = 128;
// Its 62 characters are indexed with six random bits, so it may hold at most 64; characters past
// that would never be drawn.
constexpr std::string_view k_verifier_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string openssl_error_text() {
    char text[256] = "unknown error";
    // Takes the oldest error off this thread's OpenSSL queue; an empty queue leaves the default
    // text.
    if (auto code = ERR_get_error())
        ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The service base: the address without its trailing "/"s. Only an http or
// https address with a host may become the place the browser is sent to.
Result<std::string> service_base(std::string_view url) {
    constexpr std::string_view refusal =
        "Invalid auth server URL: only http and https addresses are accepted";
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return fail(std::string(refusal));
    std::string scheme = desktop::ascii_lower(url.substr(0, scheme_end));
    auto rest = url.substr(scheme_end + 3);
    if ((scheme != "http" && scheme != "https") || rest.empty() || rest.front() == '/' ||
        rest.front() == '?' || rest.front() == '#')
        return fail(std::string(refusal));
    while (url.ends_with('/'))
        url.remove_suffix(1);
    return std::string(url);
}

// The members of the token answer that the result is made of. Only the last
// of a repeated member counts.
struct TokenAnswer {
    // Stays false when the body is valid JSON of another kind, such as an array; exchange_code
    // then reports a missing token, not a parse failure.
    bool is_object = false;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> expires_in;
};

// Consumes one value and tells two cases apart: malformed text is a failure, while a value of
// another type is skipped and gives an empty optional. So "refresh_token": null reads as absent
// and does not stop the sign-in.
desktop::JsonResult<std::optional<std::string>> text_if_string(desktop::JsonReader& reader) {
    if (reader.peek() != '"') {
        auto skipped = reader.skip_value();
        if (!skipped)
            return std::unexpected(std::move(skipped.error()));
        return std::nullopt;
    }
    auto text = reader.read_string(desktop::k_json_string_description);
    if (!text)
        return std::unexpected(std::move(text.error()));
    return std::move(*text);
}

desktop::JsonResult<std::optional<std::int64_t>> integer_if_number(desktop::JsonReader& reader) {
    auto next = reader.peek();
    if (!next || (*next != '-' && !std::isdigit(static_cast<unsigned char>(*next)))) {
        auto skipped = reader.skip_value();
        if (!skipped)
            return std::unexpected(std::move(skipped.error()));
        return std::nullopt;
    }
    auto number = reader.read_number("i64");
    if (!number)
        return std::unexpected(std::move(number.error()));
    if (auto* negative = std::get_if<std::int64_t>(&*number))
        return *negative;
    // An unsigned value is kept only if it fits: 3600 passes, while 9223372036854775808 is one
    // past the signed maximum and falls through to absent.
    if (auto* positive = std::get_if<std::uint64_t>(&*number);
        positive && *positive <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(*positive);
    return std::nullopt; // a fraction, an exponent, or beyond 64 bits
}

// Reads the token answer as one JSON text. The failure is the reader's text,
// which says what and where, never what was read.
desktop::JsonResult<TokenAnswer> read_token_answer(std::string_view body) {
    // A first pass walks the whole text, so broken JSON or trailing text is refused before any
    // member is kept. The second pass relies on this: it steps over the colon untested and takes
    // whatever follows a value, if not a comma, for the closing brace.
    desktop::JsonReader check(body);
    if (auto whole = check.skip_value(); !whole)
        return std::unexpected(std::move(whole.error()));
    if (auto end = check.expect_end(); !end)
        return std::unexpected(std::move(end.error()));

    TokenAnswer answer;
    desktop::JsonReader reader(body);
    if (reader.peek() != '{')
        return answer;
    answer.is_object = true;
    reader.advance();
    if (reader.peek() == '}')
        return answer;
    for (;;) {
        auto name = reader.read_string(desktop::k_json_string_description);
        if (!name)
            return std::unexpected(std::move(name.error()));
        reader.peek();
        reader.advance(); // ':'
        // Each assignment replaces the earlier one even when it is empty: "access_token":"a"
        // followed by "access_token":5 ends as absent.
        if (*name == "access_token" || *name == "refresh_token") {
            auto text = text_if_string(reader);
            if (!text)
                return std::unexpected(std::move(text.error()));
            (*name == "access_token" ? answer.access_token : answer.refresh_token) = std::move(*text);
        } else if (*name == "expires_in") {
            auto number = integer_if_number(reader);
            if (!number)
                return std::unexpected(std::move(number.error()));
            answer.expires_in = *number;
        } else if (auto skipped = reader.skip_value(); !skipped) {
            return std::unexpected(std::move(skipped.error()));
        }
        if (reader.peek() != ',')
            return answer; // the closing brace: the text was checked whole above
        reader.advance();
    }
}

// Sends the authorization code with the verifier whose hash went out in the authorize address; the
// service checks one against the other, so a verifier from another attempt would be turned down.
// Transport, status, body and content are checked in that order, each with its own message.
Result<OAuthTokenResult> exchange_code(const std::string& base, const std::string& supabase_key,
                                       const std::string& code, const std::string& verifier,
                                       std::chrono::milliseconds timeout) {
    desktop::log::record(Level::Info, k_target, "Exchanging authorization code for access token with PKCE");

    desktop::HttpRequest request;
    request.method = "POST";
    request.url = base + "/auth/v1/token?grant_type=pkce";
    request.timeout = timeout;
    request.headers = {{"Content-Type", "application/json"},
                       {"apikey", supabase_key},
                       {"Authorization", "Bearer " + supabase_key},
                       {"User-Agent", std::string(k_user_agent)}};
    request.body = desktop::OrderedJson{{"auth_code", code}, {"code_verifier", verifier}}.dump();
    desktop::log::record(Level::Debug, k_target, "Token exchange URL: {}", request.url);
    desktop::log::record(Level::Debug, k_target, "Code verifier length: {} chars", verifier.size());

    auto response = desktop::http_send(request);
    if (!response) {
        desktop::log::record(Level::Error, k_target, "OAuth token exchange network error: {}",
                             response.error());
        if (is_tls_version_failure(response.error()))
            return fail(
                "TLS version not supported: The authentication server appears to require an unsupported "
                "TLS version. Please contact support. Technical details: {}",
                response.error());
        return fail("Failed to exchange code for token: {}", response.error());
    }

    if (response->status < 200 || response->status > 299) {
        // A refused exchange reports the server's own text, or a fixed phrase if the body could
        // not be read.
        auto text = response->body_error ? std::string("Unknown error") : desktop::http_body_text(*response);
        desktop::log::record(Level::Error, k_target, "Token exchange failed with status {}: {}",
                             desktop::http_status_text(response->status), text);
        return fail("Token exchange failed: {}", text);
    }

    if (response->body_error)
        return fail("Failed to parse token response: {}", *response->body_error);
    auto answer = read_token_answer(response->body);
    if (!answer)
        return fail("Failed to parse token response: {}", answer.error().display());
    desktop::log::record(Level::Info, k_target, "Token exchange successful");
    // Only the access token is required; the refresh token and the lifetime may be absent.
    if (!answer->is_object || !answer->access_token)
        return fail("No access_token in token response");
    return OAuthTokenResult{std::move(*answer->access_token), std::move(answer->refresh_token),
                            answer->expires_in};
}

} // namespace

// Absent values are written as null, not left out, so the three members are there in either case.
// Both arms of each choice are wrapped in Answer because a value and a null have no common type.
Answer oauth_token_result_to_json(const OAuthTokenResult& result) {
    Answer json = Answer::object();
    json["access_token"] = result.access_token;
    json["refresh_token"] = result.refresh_token ? Answer(*result.refresh_token) : Answer(nullptr);
    json["expires_in"] = result.expires_in ? Answer(*result.expires_in) : Answer(nullptr);
    return json;
}

// Drawing again keeps the characters equally likely; folding 62 and 63 back with a remainder would
// make "A" and "B" come up twice as often. A round of 64 bytes yields 62 characters on average, so
// a verifier usually takes three rounds.
Result<std::string> pkce_code_verifier() {
    std::string verifier;
    verifier.reserve(k_verifier_length);
    std::array<unsigned char, 64> draws{};
    while (verifier.size() < k_verifier_length) {
        if (RAND_bytes(draws.data(), static_cast<int>(draws.size())) != 1)
            return fail("Failed to generate PKCE code verifier: {}", openssl_error_text());
        for (unsigned char draw : draws) {
            // Six bits give 0 to 63; the two values past the alphabet are drawn again.
            unsigned index = draw & 0x3F;
            // A byte of 0x41 gives index 1, "B"; 0x7F gives 63 and is dropped. The length test
            // stops the last round from running past 128.
            if (index < k_verifier_alphabet.size() && verifier.size() < k_verifier_length)
                verifier += k_verifier_alphabet[index];
        }
    }
    return verifier;
}

std::string pkce_code_challenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned digest_length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &digest_length, EVP_sha256(), nullptr) !=
        1)
        throw std::runtime_error("SHA-256 is not available");
    // The digest's 32 bytes encode to 44 characters plus the zero byte that EVP_EncodeBlock adds,
    // 45 in all, so 64 is enough. One of the 44 is "=" fill, which leaves 43.
    std::array<unsigned char, 64> encoded{};
    int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_length));
    std::string challenge(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
    while (challenge.ends_with('='))
        challenge.pop_back();
    // "+" and "/" have meanings of their own in addresses, and the S256 method compares the
    // URL-safe form, so both must be swapped.
    std::replace(challenge.begin(), challenge.end(), '+', '-');
    std::replace(challenge.begin(), challenge.end(), '/', '_');
    return challenge;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// Judges by words in the error text, in any letter case. "handshake" counts only beside "tls" or
// "ssl": "TLS handshake failed" matches, "handshake timed out" does not. In exchange_code the
// result selects the wording of the failure.
bool is_tls_version_failure(std::string_view error_text) {
    std::string text = desktop::ascii_lower(error_text);
    auto has = [&](std::string_view word) {
        return text.find(word) != std::string::npos;
    };
    return has("peer is incompatible") || has("protocol version") || has("peerincompatible") ||
           (has("handshake") && (has("tls") || has("ssl")));
}

Result<OAuthTokenResult> start_oauth_login_impl(desktop::Opener& opener, OAuthLoginRequest request,
                                                const OAuthSettings& settings) {
    desktop::log::record(Level::Info, k_target, "Starting OAuth login for provider: {} with auth server: {}",
                         request.provider, request.auth_server_url);
    // Checked first, so an unusable address ends the login before a port is opened or a browser
    // started.
    auto base = TRY(service_base(request.auth_server_url));

    auto verifier = TRY(pkce_code_verifier());
    auto challenge = pkce_code_challenge(verifier);
    desktop::log::record(Level::Debug, k_target, "PKCE code_verifier generated: {} chars", verifier.size());
    desktop::log::record(Level::Debug, k_target, "PKCE code_challenge: {}", challenge);

    // Opened before the address is built, because the redirect carries the listener's port, and
    // before the browser starts, so that the browser has somewhere to return to.
    auto listener = LoopbackListener::open();
    if (!listener)
        return fail("Failed to create OAuth callback server: {}", listener.error());
    auto redirect = fmt::format("http://127.0.0.1:{}/callback", listener->port());
    desktop::log::record(Level::Info, k_target, "OAuth callback URL: {}", redirect);

    // The values are percent-encoded, since a raw "&" in one would start another parameter. Only
    // the hash travels here; the verifier stays in this process until exchange_code.
    auto authorize = fmt::format("{}/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}"
                                 "&code_challenge_method=S256&prompt=select_account",
                                 base, percent_encode(request.provider), percent_encode(redirect),
                                 percent_encode(challenge));
    desktop::log::record(Level::Info, k_target, "Full OAuth URL: {}", authorize);
    desktop::log::record(Level::Info, k_target, "{}", std::string(40, '='));

    if (auto opened = opener.open_url(authorize); !opened) {
        auto message = fmt::format("Failed to open browser: {}", opened.error());
        desktop::log::record(Level::Error, k_target, "{}", message);
        return fail(std::move(message));
    }

    // The wait for the browser blocks for up to minutes: it gets a thread of
    // its own, and this task waits for that thread.
    auto slot = std::make_shared<OAuthCallbackSlot>();
    // Written by the thread through a reference and read only after join, which puts the write
    // before the read, so a plain bool is enough. The reference stays valid because this function
    // does not return while the thread runs.
    bool broke_down = false;
    std::thread callback;
    try {
        // The listener and the two pages move into the thread, so request.success_html and
        // request.error_html must not be used below; request.supabase_key is left in place for the
        // exchange. The lambda is mutable because it moves its captures on.
        callback = std::thread(
            [&broke_down, listener = std::move(*listener), success = std::move(request.success_html),
             error = std::move(request.error_html), slot, wait = settings.callback_wait]() mutable {
                // An exception that left a thread's function would end the whole program; here it
                // becomes an ordinary failure after the join.
                try {
                    run_oauth_callback_server(std::move(listener), std::move(success), std::move(error), slot,
                                              wait);
                } catch (...) {
                    broke_down = true;
                }
            });
    } catch (const std::system_error& error) {
        return fail("Failed to start OAuth callback thread: {}", error.what());
    }
    callback.join();
    if (broke_down)
        return fail("OAuth callback server thread panicked");

    std::optional<CallbackOutcome> outcome;
    {
        std::lock_guard lock(slot->mutex);
        outcome = std::exchange(slot->outcome, std::nullopt);
    }
    // The server ended without recording an outcome, which is reported as a timeout.
    if (!outcome)
        return fail("OAuth callback timeout - no response received");
    // The text has two roles: the message to show for this kind, otherwise the authorization code
    // passed on below.
    if (outcome->kind == CallbackOutcome::Kind::Error)
        return fail(std::move(outcome->text));

    desktop::log::record(Level::Info, k_target,
                         "OAuth completed with authorization code flow, exchanging code...");
    return exchange_code(base, request.supabase_key, outcome->text, verifier, settings.exchange_timeout);
}

void register_oauth_commands(desktop::CommandTable& table) {
    table.add(
        {"start_oauth_login",
         {{"provider"}, {"authServerUrl"}, {"supabaseKey"}, {"successHtml"}, {"errorHtml"}},
         desktop::CommandRun::Task,
         [](const desktop::AppHandle& app, const desktop::CommandArgs& args) -> Result<Answer> {
             // The five values fill OAuthLoginRequest by position and all are strings, so a
             // changed field order would still compile and mix them up.
             auto tokens = TRY(start_oauth_login_impl(
                 app.opener(), {args.text("provider"), args.text("authServerUrl"), args.text("supabaseKey"),
                                args.text("successHtml"), args.text("errorHtml")}));
             return oauth_token_result_to_json(tokens);
         }});
}

} // namespace app
