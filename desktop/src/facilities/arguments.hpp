#pragma once

// Reading the arguments of a facility call: members of its JSON argument
// object (or of an object inside it), with the bridge's wording when one is
// missing or of the wrong kind.

#include "desktop/commands.hpp"
#include "desktop/json.hpp"
#include "desktop/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The member of an object; nothing when it is absent or null, or when the
// value is not an object at all.
const Json* member(const Json& object, const char* key);

// "invalid args `<key>` for command `<command>`: expected <expected>".
Failure invalid_arg(const InvokeRequest& call, const char* key, std::string_view expected);

// A member that must be a text, or a boolean.
Result<std::string> text_member(const InvokeRequest& call, const Json& object, const char* key);
Result<bool> flag_member(const InvokeRequest& call, const Json& object, const char* key);

// A member that may be absent or null (nothing) or else must be a text.
Result<std::optional<std::string>> optional_text_member(const InvokeRequest& call, const Json& object,
                                                        const char* key);

} // namespace desktop
