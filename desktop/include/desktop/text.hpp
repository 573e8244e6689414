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

// ASCII letters A–Z as a–z; every other byte stays as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// True when the texts differ at most in the case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The text without spaces, tabs, CRs and LFs at either end (a header line).
std::string_view trim_ascii_white_space(std::string_view text);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
int hex_digit_value(char c);

// The bytes as lower-case hexadecimal digits, two for each byte.
std::string to_hex(std::string_view bytes);

// "%HH" (hexadecimal digits of either case) becomes the byte HH; a "%" not
// followed by two hexadecimal digits, and every other byte, stays as it is.
// The result may hold any byte, NUL and ill-formed UTF-8 included.
std::string percent_decode(std::string_view text);

// The system's description of an error, with its number: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int error_number);

} // namespace desktop
