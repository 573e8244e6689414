#pragma once

#include <nlohmann/json.hpp>

namespace desktop {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

} // namespace desktop
