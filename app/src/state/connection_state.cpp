/*
 * Converts the connection settings and user records to JSON and back. Writers cannot fail on a
 * missing optional value: it is written as null. Readers accept a record either as an object with
 * named members or as an array with values in field order, and return the first fault they meet as
 * a failure that names what was found and what was expected. None of this touches the shared state
 * or its mutex; it works on values the caller passes in.
 */
#include "state/connection_state.hpp"

#include <fmt/format.h>

namespace app {

using desktop::Answer, desktop::Json, desktop::Result, desktop::fail;

namespace {

desktop::Failure type_failure(const Json& found, std::string_view expected) {
    return fail("invalid type: {}, expected {}", desktop::describe_json_value(found), expected);
}

// The match is exact and case-sensitive, so "SaaS", the form used for debug text, is rejected
// here.
Result<ConnectionMode> mode_from_variant(const std::string& text) {
    if (text == "saas")
        return ConnectionMode::SaaS;
    if (text == "selfhosted")
        return ConnectionMode::SelfHosted;
    return fail("unknown variant `{}`, expected `saas` or `selfhosted`", text);
}

// Null counts as no value, but a number or an object is still an error and is not treated as
// absent.
Result<std::optional<std::string>> optional_text(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        return type_failure(value, "a string");
    return value.get<std::string>();
}

Result<std::string> required_text(const Json& value) {
    if (!value.is_string())
        return type_failure(value, "a string");
    return value.get<std::string>();
}

} // namespace

Json connection_mode_to_value(ConnectionMode mode) {
    // Must stay in step with mode_from_variant, or a stored mode could no longer be read back; a
    // value other than SelfHosted is written as "saas".
    return mode == ConnectionMode::SelfHosted ? "selfhosted" : "saas";
}

std::string connection_mode_debug_fmt(ConnectionMode mode) {
    return mode == ConnectionMode::SelfHosted ? "SelfHosted" : "SaaS";
}

Json server_config_to_value(const ServerConfig& config) { return {{"url", config.url}}; }

Answer connection_config_to_answer(const ConnectionConfig& config) {
    Answer answer = Answer::object();
    answer["mode"] = connection_mode_to_value(config.mode);
    // Without a server the member stays in the output as null, so readers can rely on its
    // presence.
    answer["server_config"] = config.server_config ? Answer(server_config_to_value(*config.server_config)) : nullptr;
    answer["lock_connection_mode"] = config.lock_connection_mode;
    return answer;
}

// Goes through the Answer form, so the dumped text keeps the members in the order they were added
// there.
std::string connection_config_to_json(const ConnectionConfig& config) {
    return connection_config_to_answer(config).dump();
}

Json user_info_to_value(const UserInfo& info) {
    Json value = Json::object();
    value["username"] = info.username;
    value["email"] = info.email ? Json(*info.email) : Json(nullptr);
    return value;
}

// No user at all gives a bare null, whereas a user without an email gives an object whose email is
// null.
Answer optional_user_info_to_answer(const std::optional<UserInfo>& info) {
    if (!info)
        return nullptr;
    Answer answer = Answer::object();
    answer["username"] = info->username;
    answer["email"] = info->email ? Answer(*info->email) : Answer(nullptr);
    return answer;
}

std::string optional_user_info_to_json(const std::optional<UserInfo>& info) {
    return optional_user_info_to_answer(info).dump();
}

// A mode may be a plain string or an object whose single key is the mode and whose value is null:
// "saas" and {"saas": null} both give SaaS. {"saas": 1} fails on its value, and an object with no
// key or two keys fails before its key is looked at.
Result<ConnectionMode> connection_mode_from_value(const Json& value) {
    if (value.is_string())
        return mode_from_variant(value.get<std::string>());
    if (value.is_object()) {
        if (value.size() != 1)
            return fail("invalid value: map, expected map with a single key");
        auto member = value.begin();
        auto mode = TRY(mode_from_variant(member.key()));
        if (!member.value().is_null())
            return type_failure(member.value(), "unit");
        return mode;
    }
    return type_failure(value, "string or map");
}

Result<ConnectionMode> connection_mode_from_command_arg(const Json& value) {
    return connection_mode_from_value(value);
}

// Other members of an object are ignored, but an array must hold exactly one string.
Result<ServerConfig> server_config_from_value(const Json& value) {
    if (value.is_object()) {
        auto url = value.find("url");
        if (url == value.end())
            return fail("missing field `url`");
        return ServerConfig{TRY(required_text(*url))};
    }
    if (value.is_array()) {
        if (value.empty())
            return fail("invalid length 0, expected struct ServerConfig with 1 element");
        // The element's type is checked before surplus length: [5, 6] reports that 5 is not a
        // string, while ["a", "b"] reports invalid length 2.
        auto url = TRY(required_text(value[0]));
        if (value.size() > 1)
            return fail("invalid length {}, expected fewer elements in array", value.size());
        return ServerConfig{std::move(url)};
    }
    return type_failure(value, "struct ServerConfig");
}

Result<UserInfo> user_info_from_value(const Json& value) {
    if (value.is_object()) {
        auto username = value.find("username");
        std::optional<std::string> email;
        // The email is read before the username is known to exist, so {"email": 5} reports the
        // wrong type and not the missing username. A missing email and a null one both leave it
        // empty.
        if (auto found = value.find("email"); found != value.end())
            email = TRY(optional_text(*found));
        if (username == value.end())
            return fail("missing field `username`");
        return UserInfo{TRY(required_text(*username)), std::move(email)};
    }
    if (value.is_array()) {
        if (value.size() < 2) {
            // A lone element is still checked for its type first: [7] reports a type failure,
            // ["ann"] reports invalid length 1. The array form therefore needs an explicit null
            // for a user without an email.
            if (!value.empty())
                TRY(required_text(value[0]));
            return fail("invalid length {}, expected struct UserInfo with 2 elements", value.size());
        }
        auto username = TRY(required_text(value[0]));
        auto email = TRY(optional_text(value[1]));
        if (value.size() > 2)
            return fail("invalid length {}, expected fewer elements in array", value.size());
        return UserInfo{std::move(username), std::move(email)};
    }
    return type_failure(value, "struct UserInfo");
}

} // namespace app
