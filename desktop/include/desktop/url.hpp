#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The text as an absolute URL in the parser's own written form, or nothing
// when it is no URL. The form stays as close to the text as the parser allows:
// percent-encoding is kept, the scheme is lower-cased, white space at either
// end and line breaks inside are dropped, bytes outside printable ASCII are
// percent-encoded, "." and ".." path segments are resolved. So the result is
// always ASCII and starts with "<scheme>:".
std::optional<std::string> parse_url(std::string_view text);

} // namespace desktop
