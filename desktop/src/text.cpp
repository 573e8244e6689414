/*
 * Converts between raw bytes, UTF-8 text and printable forms of both. One strict decoder underlies
 * the Unicode work: validation, lossy conversion, debug quoting and trimming all step through
 * their input by the sequence lengths it reports, with length 0 as the signal for ill-formed
 * bytes. Lossy conversion runs before quoting, so the quoting loop meets well-formed text only.
 * The ASCII, hex and percent helpers work byte by byte and leave other bytes as they are.
 */
#include "desktop/text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

namespace desktop {

namespace {

// A NUL character also has code point 0, so callers must test the length, not the code point, to
// tell failure from success.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0; // 0: no well-formed sequence starts here
};

// Strict decoding: besides the bit pattern it rejects overlong forms, surrogates and values above
// U+10FFFF. For E2 82 AC the parts are 2, 02 and 2C, giving (2 << 12) | (2 << 6) | 2C = U+20AC
// with length 3.
Decoded decode_at(std::string_view bytes, std::size_t index) {
    auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[index + i]);
    };
    // The bounds test comes first, so a sequence cut off by the end of the input fails here
    // instead of being read past.
    auto continuation = [&](std::size_t i) {
        return index + i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    if (index >= bytes.size())
        return {};
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    // C0 and C1 are left out because they could only start overlong forms of characters below
    // 0x80; they fall through to the final return.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(1))
            return {};
        return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return {};
        // E0 80 to E0 9F would encode values below 0x800, which fit in two bytes; ED A0 and up
        // would give U+D800 to U+DFFF.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))
            return {}; // overlong or surrogate
        return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return {};
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
            return {}; // overlong or above U+10FFFF
        return {static_cast<char32_t>(((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                                      ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F)),
                4};
    }
    return {};
}

// The well-formed character that ends `bytes`, if any.
Decoded decode_last(std::string_view bytes) {
    // Tries ever longer suffixes and accepts one only if its sequence fills it exactly. For a text
    // ending in C3 A9, the suffix A9 fails as a lone continuation byte, then C3 A9 decodes with
    // length 2 and matches.
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        Decoded decoded = decode_at(bytes, bytes.size() - length);
        if (decoded.length == length)
            return decoded;
    }
    return {};
}

// The White_Space property of the Unicode character database.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Both ends are inclusive. The table must stay in ascending order without overlaps, since the
// search stops at the first range that begins beyond the character.
struct Range {
    char32_t first;
    char32_t last;
};

// Characters written as \u{...} in the debug form: the general categories Cc,
// Cf, Zs (except the space), Zl, Zp and Co (Unicode 14). Unassigned code points
// and grapheme extenders are left as they are.
constexpr std::array<Range, 28> non_printable = {{
    {0x0, 0x1F},        {0x7F, 0xA0},       {0xAD, 0xAD},         {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},       {0x8E2, 0x8E2},     {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},     {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},     {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},   {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
}};

bool is_printable(char32_t c) {
    for (const Range& range : non_printable) {
        // U+00AE passes the ranges up to U+00AD, then lies below 0x600, so it is printable without
        // a look at the rest.
        if (c < range.first)
            return true;
        if (c <= range.last)
            return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0.
std::size_t valid_sequence_length(std::string_view bytes) {
    return decode_at(bytes, 0).length;
}

// Length of the maximal prefix of an ill-formed sequence, replaced by one U+FFFD.
std::size_t invalid_prefix_length(std::string_view bytes) {
    auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    unsigned char lead = byte(0);
    std::size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                                                          : 1;
    std::size_t length = 1;
    while (length < expected && length < bytes.size() && (byte(length) & 0xC0) == 0x80) {
        // A second byte that the lead rules out is not part of the prefix. In E0 80 the result is
        // 1, and the 80 then gets a U+FFFD of its own.
        if (length == 1 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0) ||
                            (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)))
            break;
        ++length;
    }
    return length;
}

} // namespace

// Empty input counts as valid.
bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = valid_sequence_length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

// Well-formed input comes back byte for byte.
std::string to_utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        if (std::size_t length = valid_sequence_length(bytes)) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            text.append("\xEF\xBF\xBD");
            bytes.remove_prefix(invalid_prefix_length(bytes));
        }
    }
    return text;
}

std::string path_to_text(const std::filesystem::path& path) {
    return to_utf8_lossy(path.native());
}

// Unlike path_to_text, this refuses a path that would change in conversion. The error message can
// still show it, because quoting replaces the bad bytes.
Result<std::string> exact_path_text(std::string_view bytes) {
    if (!is_valid_utf8(bytes))
        return fail("the path {} is not valid UTF-8 text", debug_quoted(bytes));
    return std::string(bytes);
}

std::string debug_quoted(std::string_view message) {
    // After this step each decode below has a length of at least 1, so the index advances every
    // time round.
    std::string text = to_utf8_lossy(message);
    std::string out = "\"";
    std::size_t index = 0;
    while (index < text.size()) {
        Decoded decoded = decode_at(text, index);
        char32_t c = decoded.code_point;
        std::string_view bytes(text.data() + index, decoded.length);
        index += decoded.length;
        switch (c) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (is_printable(c))
                out += bytes;
            else
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
    out += '"';
    return out;
}

// Returns a view into the caller's text, so that text must outlive it. Trimming stops at an
// ill-formed byte: C2 85 is removed as U+0085, but a lone 85 stays.
std::string_view trim_unicode_white_space(std::string_view text) {
    while (!text.empty()) {
        Decoded first = decode_at(text, 0);
        if (first.length == 0 || !is_white_space(first.code_point))
            break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        Decoded last = decode_last(text);
        if (last.length == 0 || !is_white_space(last.code_point))
            break;
        text.remove_suffix(last.length);
    }
    return text;
}

// Picks the shortest form by range, then puts six bits in each continuation byte. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Does not depend on the locale, and leaves the bytes of multi-byte UTF-8 characters alone.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = ascii_lower(c);
    return lower;
}

// Letters outside ASCII must match exactly: É and é differ here.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::string_view trim_ascii_white_space(std::string_view text) {
    auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!text.empty() && white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && white(text.back()))
        text.remove_suffix(1);
    return text;
}

// Returns -1 for a character that is not a hex digit, which callers must check before using the
// value.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string to_hex(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xAF would be negative and its shifted value no
        // valid index; as unsigned it gives "af".
        auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// Makes a single pass, so "%2541" becomes "%41" and is not decoded again. A percent sign without
// two hex digits after it is copied as it stands. The result can hold arbitrary bytes, including
// NUL and ill-formed UTF-8.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own increment skips the percent sign.
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, error_number);
}

std::string os_error_text(const std::error_code& error) {
    // Only these two categories carry errno values; a number from another category would get an
    // unrelated description from strerror_r.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

} // namespace desktop
