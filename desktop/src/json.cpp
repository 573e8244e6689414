#include "desktop/json.hpp"

#include <fmt/format.h>

#include "desktop/text.hpp"

namespace desktop {

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
        return fmt::format("string {}", debug_quoted(value.get_ref<const std::string&>()));
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

} // namespace desktop
