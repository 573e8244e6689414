#pragma once

#include "desktop/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace desktop {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// A path written as text, parts that are not valid Unicode replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// A path (its bytes, as the system hands them over) as the text that names
// exactly it. A path that is not valid UTF-8 is refused: any text made of it
// would name another file. Paths that enter from outside (command lines, file
// choosers, the environment) become text here, before anything else sees them.
Result<std::string> exact_path_text(std::string_view bytes);

// The text between double quotes, in its debug form: a backslash before each
// double quote and backslash, tab, CR, LF and NUL as \t \r \n \0, and any
// other character that does not print (controls, format characters, spaces
// other than " ", private use) as \u{hex}. Ill-formed UTF-8 is repaired first.
std::string debug_quoted(std::string_view text);

// The text without Unicode white space (the White_Space property) at either
// end. Bytes that are not well-formed UTF-8 end the trimming on their side.
std::string_view trim_unicode_white_space(std::string_view text);

// Appends a code point as UTF-8 (the caller keeps it a valid scalar value).
void append_utf8(std::string& out, std::uint32_t code_point);

// The system's description of an error, with its number: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int error_number);

} // namespace desktop
