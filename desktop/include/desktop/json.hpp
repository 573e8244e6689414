#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace desktop {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// How a value that came in is named when a reader refuses its type: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" (an array) or "map" (an object).
std::string describe_json_value(const Json& value);

} // namespace desktop
