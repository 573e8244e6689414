/*
 * Signs a user in with a password against one of two kinds of server and reports both results in
 * the same JSON shape. login_impl() picks the branch by comparing addresses; each branch builds on
 * sign_in_request(), sends, and maps its own answer record to a LoginResult. Failures travel as
 * display text and arise at three stages: no answer at all, an unsuccessful status, or a body that
 * cannot be read. Nothing is kept between calls.
 */
#include "commands/auth/login.hpp"

#include "commands/auth/auth.hpp"
#include "commands/auth/records.hpp"
#include "desktop/json.hpp"
#include "desktop/log.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <string_view>

namespace app {

using desktop::Answer, desktop::HttpResponse, desktop::Result, desktop::fail;
using desktop::log::Level;

namespace {

constexpr std::string_view k_target = "app_lib::commands::auth";

std::string_view without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/'))
        url.remove_suffix(1);
    return url;
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// The failure texts are tested for a few ASCII words. Lower-casing only ASCII
// finds the same words as a full Unicode lower-casing: no other character
// lower-cases into one of their letters.
struct FailureWords {
    // Only the text is lowered, so has() must be given lower-case words. 'T' is 84 and becomes 84
    // + 32 = 116, which is 't'; the bytes of UTF-8 sequences stay as they are.
    explicit FailureWords(std::string_view text) : lower(text) {
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    }
    bool has(std::string_view word) const { return lower.find(word) != std::string::npos; }

    // The peer wants a TLS version this client does not speak.
    bool tls_version() const {
        return has("peer is incompatible") || has("protocol version") || has("peerincompatible") ||
               (has("handshake") && (has("tls") || has("ssl")));
    }

    std::string lower;
};

// The words are looked for in what failed, not in the address the failure
// text quotes: a host named "ssl-gateway" or "dns1" must not make a refused
// connection read as a certificate or name fault.
FailureWords failure_words(const std::string& failure, const std::string& url) {
    // The phrase is cut from a copy, so the failure text that the callers show can still name the
    // address. The url must be the one the request was sent to; if its quoted form is not found,
    // the text is searched as it is.
    std::string text = failure;
    auto quoted = fmt::format(" for url ({})", url);
    if (auto at = text.find(quoted); at != std::string::npos)
        text.erase(at, quoted.size());
    return FailureWords(text);
}

std::string hosted_network_failure(const std::string& failure, const std::string& url) {
    if (failure_words(failure, url).tls_version())
        return fmt::format(
            "TLS version not supported: The Supabase server appears to require an unsupported TLS "
            "version. Please contact support. Technical details: {}",
            failure);
    return fmt::format("Network error connecting to Supabase: {}", failure);
}

std::string self_hosted_network_failure(const std::string& failure, const std::string& login_url) {
    auto words = failure_words(failure, login_url);
    // The order of the tests decides the message. Version faults come first because their texts
    // can also contain "tls" or "ssl" and would otherwise read as certificate trouble. In the same
    // way, a failure naming both "ssl" and "timeout" is reported as a TLS error.
    if (words.tls_version())
        return fmt::format(
            "TLS version not supported: The server appears to be using TLS 1.0 or TLS 1.1, which are "
            "not supported by this desktop app. Please upgrade your server to use TLS 1.2 or higher, "
            "or use the web version of Quorvane-PDF instead. Technical details: {}",
            failure);
    if (words.has("tls") || words.has("ssl") || words.has("certificate") || words.has("decrypt"))
        return fmt::format(
            "TLS/SSL connection error: This usually means the server has certificate issues. The "
            "desktop app accepts only certificates that this computer trusts, so a self-signed "
            "certificate has to be added to the system's trusted certificates first. "
            "Technical details: {}",
            failure);
    if (words.has("connection refused"))
        return fmt::format(
            "Connection refused: Server is not reachable at {}. Check if the server is running and "
            "the URL is correct.",
            login_url);
    if (words.has("timeout"))
        return fmt::format(
            "Connection timeout: Server at {} is not responding. Check your network connection.", login_url);
    if (words.has("dns") || words.has("resolve"))
        return dns_error_text();
    return fmt::format("Network error: {}", failure);
}

// A reading failure as the sign-in shows it. A type failure quotes the string
// it found; in a sign-in answer that string may be a token (a "session" sent
// as the bare token, say), so the string itself is left out.
std::string reading_failure_text(desktop::JsonFailure failure) {
    constexpr std::string_view found_string = "invalid type: string \"";
    // Take the message: invalid type: string "abc", expected a map. The prefix is 22 characters,
    // the closing quote is at 25, and substr(26) leaves: , expected a map. The result is: invalid
    // type: string, expected a map.
    if (failure.message.starts_with(found_string)) {
        // The last match is taken because the quoted string may contain the same words itself, and
        // part of it would then remain in the message.
        auto expected = failure.message.rfind("\", expected ");
        if (expected != std::string::npos && expected >= found_string.size() - 1)
            failure.message = "invalid type: string" + failure.message.substr(expected + 1);
    }
    return "error decoding response body: " + failure.display();
}

// The record in the body of a successful answer.
template <class Record>
Result<Record> read_answer(const HttpResponse& response, std::string_view what) {
    if (response.body_error)
        return fail("Failed to parse {} response: {}", what, *response.body_error);
    auto record = read_response_record<Record>(response.body);
    if (!record)
        return fail("Failed to parse {} response: {}", what, reading_failure_text(std::move(record.error())));
    return std::move(*record);
}

// The body of an unsuccessful answer, as text for the log.
std::string error_body_text(const HttpResponse& response) {
    if (response.body_error)
        return "Unknown error";
    return desktop::http_body_text(response);
}

// Writes one line without indentation. The replace handler puts U+FFFD in place of ill-formed
// UTF-8, where the default handler would throw on such a user name or password.
std::string compact(const desktop::OrderedJson& value) {
    return value.dump(-1, ' ', false, desktop::OrderedJson::error_handler_t::replace);
}

Result<LoginResult> hosted_login(const LoginRequest& request, std::string_view base,
                                 const SignInClientSettings& settings) {
    auto http = sign_in_request(fmt::format("{}/auth/v1/token?grant_type=password", base), settings);
    // These follow the User-Agent and Accept headers set by sign_in_request(). No user token
    // exists before the sign-in, so supabase_key fills the Authorization header as well as apikey.
    http.headers.insert(http.headers.end(), {
                                                {"Content-Type", "application/json;charset=UTF-8"},
                                                {"apikey", request.supabase_key},
                                                {"Authorization", "Bearer " + request.supabase_key},
                                                {"X-Client-Info", "supabase-js-web/2.58.0"},
                                                {"X-Supabase-Api-Version", "2024-01-01"},
                                            });
    desktop::OrderedJson body = desktop::OrderedJson::object();
    body["email"] = request.username;
    body["password"] = request.password;
    http.body = compact(body);

    auto response = desktop::http_send(http);
    if (!response) {
        desktop::log::record(Level::Error, k_target, "Supabase login network error: {}", response.error());
        return fail(hosted_network_failure(response.error(), http.url));
    }

    if (!is_success(response->status)) {
        auto status = desktop::http_status_text(response->status);
        desktop::log::record(Level::Error, k_target, "Supabase login failed with status {}: {}", status,
                             error_body_text(*response));
        // Here 400 counts as wrong credentials too, while self_hosted_login() gives this text only
        // for 401. The server's body goes to the log and the user sees a fixed text.
        if (response->status == 400 || response->status == 401)
            return fail("Invalid username or password");
        if (response->status == 403)
            return fail("Access denied");
        return fail("Login failed: {}", status);
    }

    auto answer = TRY(read_answer<SupabaseLoginResponse>(*response, "Supabase"));
    auto& user = answer.user;
    // The name falls back step by step: full_name from the metadata, then the email, then what was
    // typed. The email is copied, because the original is moved into the result afterwards.
    std::string name = request.username;
    if (user.user_metadata && user.user_metadata->full_name)
        name = *user.user_metadata->full_name;
    else if (user.email)
        name = *user.email;
    return LoginResult{std::move(answer.access_token), std::move(name), std::move(user.email)};
}

// The code a self-hosted server sends back when it wants a one-time code (or a new one).
std::optional<std::string> one_time_code_request(const std::string& body_text) {
    // With exceptions switched off, text that is not JSON gives a discarded value, which is not an
    // object. An HTML error page, or the "Unknown error" of error_body_text(), therefore yields no
    // code.
    auto value = desktop::Json::parse(body_text, nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    auto error = value.find("error");
    if (error == value.end() || !error->is_string())
        return std::nullopt;
    auto code = error->get<std::string>();
    if (code == "mfa_required" || code == "invalid_mfa_code")
        return code;
    return std::nullopt;
}

Result<LoginResult> self_hosted_login(const LoginRequest& request, std::string_view base,
                                      const SignInClientSettings& settings) {
    auto login_url = fmt::format("{}/api/v1/auth/login", base);
    desktop::log::record(Level::Debug, k_target, "Spring Boot login URL: {}", login_url);

    auto http = sign_in_request(login_url, settings);
    http.headers.emplace_back("Content-Type", "application/json");
    desktop::OrderedJson body = desktop::OrderedJson::object();
    // A code of white space only is left out of the body, as if none had been given, and " 123456
    // " is sent as "123456".
    if (request.mfa_code) {
        auto code = desktop::trim_unicode_white_space(*request.mfa_code);
        if (!code.empty())
            body["mfaCode"] = std::string(code);
    }
    body["password"] = request.password;
    body["username"] = request.username;
    http.body = compact(body);

    auto response = desktop::http_send(http);
    if (!response) {
        desktop::log::record(Level::Error, k_target, "Spring Boot login network error: {}", response.error());
        return fail(self_hosted_network_failure(response.error(), login_url));
    }

    auto status = desktop::http_status_text(response->status);
    desktop::log::record(Level::Debug, k_target, "Spring Boot login response status: {}", status);

    if (!is_success(response->status)) {
        auto text = error_body_text(*response);
        desktop::log::record(Level::Error, k_target, "Spring Boot login failed with status {}: {}", status,
                             text);
        // Tested before the status: a 401 whose body says "mfa_required" returns that bare word,
        // so the caller can tell it from wrong credentials.
        if (auto code = one_time_code_request(text))
            return fail(*code);
        if (response->status == 403)
            return fail("Access denied");
        if (response->status == 401)
            return fail("Invalid username or password");
        return fail("Login failed: {}", status);
    }

    auto answer = TRY(read_answer<SpringBootLoginResponse>(*response, "Spring Boot"));
    desktop::log::record(Level::Info, k_target, "Spring Boot login successful for user: {}",
                         answer.user.username);
    // The name comes from the server's answer, not from what was typed. The moves empty the
    // record, so the log line above has to come first.
    return LoginResult{std::move(answer.session.access_token), std::move(answer.user.username),
                       std::move(answer.user.email)};
}

} // namespace

Answer login_result_to_json(const LoginResult& result) {
    Answer json = Answer::object();
    json["token"] = result.token;
    json["username"] = result.username;
    // Without an email the key is still written, holding null, so a reader finds the same three
    // keys in each result.
    json["email"] = result.email ? Answer(*result.email) : Answer(nullptr);
    return json;
}

// Sets what both branches share, including the limits on time and response size and the CA file
// from the settings. The caller adds the body and appends its own headers.
desktop::HttpRequest sign_in_request(std::string url, const SignInClientSettings& settings) {
    desktop::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"User-Agent", std::string(k_sign_in_user_agent)}, {"Accept", "*/*"}};
    request.timeout = settings.timeout;
    request.max_response_bytes = settings.max_response_bytes;
    request.ca_file = settings.ca_file;
    return request;
}

std::string dns_error_text() {
    return "DNS resolution failed: Cannot resolve hostname. Check if the server URL is correct.";
}

Result<LoginResult> login_impl(const LoginRequest& request, const SignInClientSettings& settings) {
    auto base = without_trailing_slashes(request.server_url);
    if (base == without_trailing_slashes(request.saas_server_url))
        return hosted_login(request, base, settings);
    return self_hosted_login(request, base, settings);
}

void register_login_commands(desktop::CommandTable& table) {
    using desktop::ArgKind, desktop::CommandRun;
    table.add({"login",
               {{"serverUrl"},
                {"username"},
                {"password"},
                {"mfaCode", ArgKind::Text, true},
                {"supabaseKey"},
                {"saasServerUrl"}},
               CommandRun::Task,
               [](const desktop::AppHandle&, const desktop::CommandArgs& args) -> Result<Answer> {
                   // The values are matched by position and most are plain text, so a swapped pair
                   // could still compile and send a password or key in the wrong field. The order
                   // must follow the fields of LoginRequest.
                   LoginRequest request{args.text("serverUrl"),   args.text("username"),
                                        args.text("password"),    args.optional_text("mfaCode"),
                                        args.text("supabaseKey"), args.text("saasServerUrl")};
                   // TRY returns a failed sign-in as the command's own failure, so only a success
                   // is turned into JSON.
                   return login_result_to_json(TRY(login_impl(request)));
               }});
}

} // namespace app
