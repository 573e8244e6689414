/*
 * Fetches members of a call's JSON arguments by key and checks their kind, turning a mismatch into
 * a failure that names the key and the command. The typed readers go through one lookup that
 * treats null as absent.
 */
#include "arguments.hpp"

namespace desktop {

// The pointer leads into the object and must not be used after the object is gone.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

Failure invalid_arg(const InvokeRequest& call, const char* key, std::string_view expected) {
    return fail("invalid args `{}` for command `{}`: expected {}", key, call.command, expected);
}

Result<std::string> text_member(const InvokeRequest& call, const Json& object, const char* key) {
    const Json* value = member(object, key);
    // Absent, null and wrong kind give the same failure.
    if (!value || !value->is_string())
        return invalid_arg(call, key, "a text");
    return value->get<std::string>();
}

Result<bool> flag_member(const InvokeRequest& call, const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean())
        return invalid_arg(call, key, "a boolean");
    return value->get<bool>();
}

Result<std::optional<std::string>> optional_text_member(const InvokeRequest& call, const Json& object,
                                                        const char* key) {
    const Json* value = member(object, key);
    // Nothing is a success here; only a present value of another kind fails.
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid_arg(call, key, "a text or null");
    return std::optional<std::string>(value->get<std::string>());
}

} // namespace desktop
