/*
 * Reads JSON text in one forward pass and reports failures by line and column. JsonReader moves a
 * single index through the input: the typed reads pass whitespace with peek() and then hand over
 * to the scan functions, which go byte by byte. read_record() drives the reader over an object or
 * array, takes the known and required members from a layout and lets a callback read each value,
 * while unknown object members go through skip_value(). Once the outermost value is read,
 * expect_end() has to be called to refuse anything after it.
 */
#include "desktop/strict_json.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "desktop/text.hpp"

namespace desktop {

namespace {

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}


// True when a well-formed JSON number that std::from_chars found out of range
// is too large (rather than too small) for a double: its first significant
// digit stands at or above the units place once the exponent is applied.
bool is_too_large(std::string_view number) {
    std::size_t exponent_at = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, exponent_at);
    constexpr std::int64_t k_saturation = 1'000'000'000'000;
    std::int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = number.substr(exponent_at + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        // The cap keeps an exponent of any length from overflowing: even the cap times ten plus
        // nine fits easily in 64 bits.
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), k_saturation);
        if (negative)
            exponent = -exponent;
    }
    if (!mantissa.empty() && mantissa.front() == '-')
        mantissa.remove_prefix(1);
    std::size_t point = mantissa.find('.');
    std::size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    // For 0.001e400 this starts at 1 and drops to -2 over the three zeros; -2 + 400 is above 0, so
    // the number is too large. For 1e-400 it stays 1, and 1 - 400 means too small.
    std::int64_t place = static_cast<std::int64_t>(integer_digits); // digits left of the point so far
    for (char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0')
            break;
        --place;
    }
    return place + exponent > 0;
}

} // namespace

std::string JsonFailure::display() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_json_number(const JsonNumber& number) {
    if (const auto* unsigned_value = std::get_if<std::uint64_t>(&number))
        return fmt::format("integer `{}`", *unsigned_value);
    if (const auto* signed_value = std::get_if<std::int64_t>(&number))
        return fmt::format("integer `{}`", *signed_value);
    return fmt::format("floating point `{}`", std::get<double>(number));
}

JsonReader::JsonReader(std::string_view input) : m_input(input) {}

// Moves the index past whitespace for good, but not past the byte it returns. scan_number() uses
// next_byte() instead, because whitespace ends a number.
std::optional<char> JsonReader::peek() {
    while (m_index < m_input.size() && is_whitespace(m_input[m_index]))
        ++m_index;
    return next_byte();
}

std::optional<char> JsonReader::next_byte() const {
    if (m_index < m_input.size())
        return m_input[m_index];
    return std::nullopt;
}

void JsonReader::advance() {
    if (m_index < m_input.size())
        ++m_index;
}

JsonFailure JsonReader::failure_at_index(std::string message, std::size_t index) const {
    JsonFailure failure{std::move(message), 1, 0};
    for (std::size_t i = 0; i < index; ++i) {
        if (m_input[i] == '\n') {
            ++failure.line;
            failure.column = 0;
        } else {
            ++failure.column;
        }
    }
    return failure;
}

// Suits a byte that was already consumed: the index stands just past it, so the column is that
// byte's own, counted from 1.
JsonFailure JsonReader::failure_here(std::string message) const {
    return failure_at_index(std::move(message), m_index);
}

// Suits a byte that was peeked at but not consumed: counting one further gives the column it would
// have had after advance(). At the end of the input min() keeps the count inside the text.
JsonFailure JsonReader::failure_ahead(std::string message) const {
    return failure_at_index(std::move(message), std::min(m_input.size(), m_index + 1));
}

JsonResult<std::string> JsonReader::read_string(std::string_view expected) {
    auto next = peek();
    if (!next)
        return std::unexpected(failure_ahead("EOF while parsing a value"));
    if (*next != '"')
        return std::unexpected(invalid_type(expected));
    advance();
    return scan_string(StringMode::decode);
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view expected) {
    auto next = peek();
    if (!next)
        return std::unexpected(failure_ahead("EOF while parsing a value"));
    if (*next != '-' && !is_digit(*next))
        return std::unexpected(invalid_type(expected));
    return scan_number(NumberMode::describe);
}

JsonResult<bool> JsonReader::read_bool(std::string_view expected) {
    auto next = peek();
    // An empty optional differs from both letters, so the end of the input also goes to
    // invalid_type(), which reports it as EOF.
    if (next != 't' && next != 'f')
        return std::unexpected(invalid_type(expected));
    // next is a copy and still holds the first letter after this step; it picks both the letters
    // to expect and the result.
    advance();
    auto status = scan_ident(*next == 't' ? "rue" : "alse");
    if (!status)
        return std::unexpected(std::move(status.error()));
    return *next == 't';
}

JsonResult<bool> JsonReader::take_null() {
    // A value starting with another byte is left in place for the caller to read. After an n only
    // null is possible, so a mismatch from there on is a failure and not a false.
    if (peek() != 'n')
        return false;
    advance();
    auto status = scan_ident("ull");
    if (!status)
        return std::unexpected(std::move(status.error()));
    return true;
}

JsonFailure JsonReader::invalid_type(std::string_view expected) {
    auto next = peek();
    if (!next)
        return failure_ahead("EOF while parsing a value");
    std::string found;
    switch (*next) {
    case 'n':
    case 't':
    case 'f': {
        advance();
        std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
        auto status = scan_ident(rest);
        if (!status)
            return std::move(status.error());
        found = *next == 'n' ? "null" : *next == 't' ? "boolean `true`" : "boolean `false`";
        break;
    }
    case '"': {
        advance();
        auto text = scan_string(StringMode::decode);
        if (!text)
            return std::move(text.error());
        found = "string " + debug_quoted(*text);
        break;
    }
    case '[':
        found = "sequence";
        break;
    case '{':
        found = "map";
        break;
    default: {
        if (*next != '-' && !is_digit(*next))
            return failure_ahead("expected value");
        auto number = scan_number(NumberMode::describe);
        if (!number)
            return std::move(number.error());
        found = describe_json_number(*number);
        break;
    }
    }
    return failure_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonStatus JsonReader::expect_end() {
    // Whitespace after the value is passed over by peek(); any other byte is a failure.
    if (peek())
        return std::unexpected(failure_ahead("trailing characters"));
    return {};
}

// The caller has consumed the first letter. A wrong byte is consumed before the failure is built,
// so the position covers it: nul! fails at column 4. What follows the word is not looked at, so in
// nullx the x is left for the next read.
JsonStatus JsonReader::scan_ident(std::string_view rest) {
    for (char expected : rest) {
        if (m_index == m_input.size())
            return std::unexpected(failure_here("EOF while parsing a value"));
        if (m_input[m_index++] != expected)
            return std::unexpected(failure_here("expected ident"));
    }
    return {};
}

// After the opening quote. In skip mode nothing is kept and neither
// surrogate pairing nor UTF-8 is checked: the value is only passed over.
JsonResult<std::string> JsonReader::scan_string(StringMode mode) {
    std::string out;
    std::size_t run_start = m_index;
    for (;;) {
        // Plain bytes are only passed here and are copied in one append when a quote or backslash
        // ends the run. Without the cast, bytes from 0x80 up would be negative where char is
        // signed and be taken for control characters.
        while (m_index < m_input.size()) {
            auto c = static_cast<unsigned char>(m_input[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_index;
        }
        if (m_index == m_input.size())
            return std::unexpected(failure_here("EOF while parsing a string"));
        char c = m_input[m_index];
        if (mode == StringMode::decode && (c == '"' || c == '\\'))
            out.append(m_input.substr(run_start, m_index - run_start));
        ++m_index;
        if (c == '"') {
            // The whole decoded string is checked at its end, so a failure is placed just past the
            // closing quote and not at the bad byte.
            if (mode == StringMode::decode && !is_valid_utf8(out))
                return std::unexpected(failure_here("invalid unicode code point"));
            return out;
        }
        if (c != '\\')
            return std::unexpected(
                failure_here("control character (\\u0000-\\u001F) found while parsing a string"));
        auto escape = scan_escape(mode, out);
        if (!escape)
            return std::unexpected(std::move(escape.error()));
        // The next run starts after the escape, whose decoded text is already in out; starting
        // earlier would copy the raw escape as well.
        run_start = m_index;
    }
}

// After the backslash.
JsonStatus JsonReader::scan_escape(StringMode mode, std::string& out) {
    if (m_index == m_input.size())
        return std::unexpected(failure_here("EOF while parsing a string"));
    char c = m_input[m_index++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return {};
    case 'b':
        out += '\b';
        return {};
    case 'f':
        out += '\f';
        return {};
    case 'n':
        out += '\n';
        return {};
    case 'r':
        out += '\r';
        return {};
    case 't':
        out += '\t';
        return {};
    case 'u':
        break;
    default:
        return std::unexpected(failure_here("invalid escape"));
    }

    auto unit = scan_hex_escape();
    if (!unit)
        return std::unexpected(std::move(unit.error()));
    if (mode == StringMode::skip)
        return {};
    if (*unit >= 0xDC00 && *unit <= 0xDFFF)
        return std::unexpected(failure_here("lone leading surrogate in hex escape"));
    // Outside the surrogate range one unit is a whole code point. Trailing surrogates were refused
    // just above, so what remains after this is a leading one.
    if (*unit < 0xD800 || *unit > 0xDBFF) {
        append_utf8(out, *unit);
        return {};
    }
    // A leading surrogate must be followed at once by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (m_index == m_input.size())
            return std::unexpected(failure_here("EOF while parsing a string"));
        if (m_input[m_index++] != expected)
            return std::unexpected(failure_here("unexpected end of hex escape"));
    }
    auto trailing = scan_hex_escape();
    if (!trailing)
        return std::unexpected(std::move(trailing.error()));
    if (*trailing < 0xDC00 || *trailing > 0xDFFF)
        return std::unexpected(failure_here("lone leading surrogate in hex escape"));
    // Each half carries ten bits above the base 0x10000. For D83D and DE00 that is 0x10000 + (0x3D
    // << 10) + 0x200, which gives 0x1F600.
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(*unit) - 0xD800) << 10) + (*trailing - 0xDC00u));
    return {};
}

// The four hex digits after "\u".
JsonResult<std::uint16_t> JsonReader::scan_hex_escape() {
    // With fewer than four bytes left this is reported as the end of the input, whatever those
    // bytes are, and the index moves there so that the position matches.
    if (m_input.size() - m_index < 4) {
        m_index = m_input.size();
        return std::unexpected(failure_here("EOF while parsing a string"));
    }
    std::uint16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit_value(m_input[m_index++]);
        if (digit < 0)
            return std::unexpected(failure_here("invalid escape"));
        // For 00e9 the unit goes 0, 0, 14, 233. Four digits reach at most 0xFFFF, so 16 bits are
        // enough.
        unit = static_cast<std::uint16_t>(unit * 16 + digit);
    }
    return unit;
}

// Before the sign or first digit. A number cut short by the end of the input
// is "EOF while parsing a value" when it is being read and "invalid number"
// when it is only passed over.
JsonResult<JsonNumber> JsonReader::scan_number(NumberMode mode) {
    const std::string_view cut_short =
        mode == NumberMode::describe ? "EOF while parsing a value" : "invalid number";
    const std::size_t start = m_index;
    // Callers must have seen a minus sign or a digit here, as the byte is read without checking
    // for the end of the input.
    const bool negative = m_input[m_index] == '-';
    if (negative)
        ++m_index;

    if (m_index == m_input.size())
        return std::unexpected(failure_here(std::string(cut_short)));
    char first = m_input[m_index++];
    // A leading zero has to be the whole integer part: 0 and 0.5 pass, while 01 fails at the 1.
    if (first == '0') {
        if (next_byte() && is_digit(*next_byte()))
            return std::unexpected(failure_ahead("invalid number"));
    } else if (is_digit(first)) {
        while (next_byte() && is_digit(*next_byte()))
            ++m_index;
    } else {
        return std::unexpected(failure_here("invalid number"));
    }

    // Stays true only without a fraction and an exponent, so 1.0 and 1e2 come out as doubles
    // although their values are whole.
    bool whole = true;
    if (next_byte() == '.') {
        whole = false;
        ++m_index;
        std::size_t digits_start = m_index;
        while (next_byte() && is_digit(*next_byte()))
            ++m_index;
        // The point needs at least one digit after it. With 1. at the end of the input the
        // cut-short message is used, with 1.x it is "invalid number".
        if (m_index == digits_start)
            return std::unexpected(
                failure_ahead(m_index == m_input.size() ? std::string(cut_short) : "invalid number"));
    }
    if (next_byte() == 'e' || next_byte() == 'E') {
        whole = false;
        ++m_index;
        if (next_byte() == '+' || next_byte() == '-')
            ++m_index;
        if (m_index == m_input.size())
            return std::unexpected(failure_here(std::string(cut_short)));
        if (!is_digit(m_input[m_index++]))
            return std::unexpected(failure_here("invalid number"));
        while (next_byte() && is_digit(*next_byte()))
            ++m_index;
    }
    // Skipping checks the syntax only; the zero carries no meaning and the range is not tested.
    // 1e999 therefore passes in an unknown member but fails when it is read.
    if (mode == NumberMode::skip)
        return JsonNumber{std::uint64_t{0}};

    std::string_view text = m_input.substr(start, m_index - start);
    if (whole) {
        // The digits are parsed without their sign. If they do not fit in 64 bits, error is set
        // and the number is read as a double further down.
        std::uint64_t magnitude = 0;
        std::string_view digits = text.substr(negative ? 1 : 0);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error == std::errc()) {
            // A negative magnitude may go up to 2^63, the size of the smallest signed value.
            // Subtracting it from zero as unsigned avoids signed overflow: 5 becomes 2^64 - 5,
            // which converts to -5. Anything larger becomes a double.
            if (!negative)
                return JsonNumber{magnitude};
            // -0 is not a negative whole number; it stays the double -0.
            if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63)
                return JsonNumber{static_cast<std::int64_t>(0 - magnitude)};
        }
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars() gives the same error for too large and too small and leaves value alone, so the
    // text has to decide. Too small becomes zero with its sign kept: -1e-400 reads as -0.0.
    if (error == std::errc::result_out_of_range) {
        if (is_too_large(text))
            return std::unexpected(failure_here("number out of range"));
        value = negative ? -0.0 : 0.0;
    }
    return JsonNumber{value};
}

// Passes over one value with an explicit stack of the open arrays and objects.
JsonStatus JsonReader::skip_value() {
    // Nesting is held here instead of in recursive calls, so deeply nested input uses heap memory
    // and not the call stack.
    std::vector<char> open; // '[' or '{' for each enclosing container
    // Runs after an opening brace and after each comma inside an object, so that the main loop can
    // start every round at a value.
    auto expect_key_and_colon = [&]() -> JsonStatus {
        auto next = peek();
        if (!next)
            return std::unexpected(failure_ahead("EOF while parsing an object"));
        if (*next != '"')
            return std::unexpected(failure_ahead("key must be a string"));
        advance();
        auto key = scan_string(StringMode::skip);
        if (!key)
            return std::unexpected(std::move(key.error()));
        next = peek();
        if (!next)
            return std::unexpected(failure_ahead("EOF while parsing an object"));
        if (*next != ':')
            return std::unexpected(failure_ahead("expected `:`"));
        advance();
        return {};
    };
    // Needs at least one open container, because it looks at the innermost one to choose the
    // message.
    auto eof_inside = [&] {
        return failure_ahead(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    };

    for (;;) {
        // A value starts here.
        auto next = peek();
        if (!next)
            return std::unexpected(failure_ahead("EOF while parsing a value"));
        // Becomes false only when a non-empty container has been opened, and the next round then
        // reads its first value. Scalars and empty containers are complete at once.
        bool value_complete = true;
        switch (*next) {
        case 'n':
        case 't':
        case 'f': {
            advance();
            auto status = scan_ident(*next == 'n' ? "ull" : *next == 't' ? "rue" : "alse");
            if (!status)
                return status;
            break;
        }
        case '"': {
            advance();
            auto text = scan_string(StringMode::skip);
            if (!text)
                return std::unexpected(std::move(text.error()));
            break;
        }
        case '[':
        case '{': {
            advance();
            open.push_back(*next);
            char close = *next == '[' ? ']' : '}';
            auto inside = peek();
            if (!inside)
                return std::unexpected(eof_inside());
            if (*inside == close) {
                advance();
                open.pop_back();
            } else {
                value_complete = false;
                if (*next == '{') {
                    auto status = expect_key_and_colon();
                    if (!status)
                        return status;
                }
            }
            break;
        }
        default: {
            if (*next != '-' && !is_digit(*next))
                return std::unexpected(failure_ahead("expected value"));
            auto number = scan_number(NumberMode::skip);
            if (!number)
                return std::unexpected(std::move(number.error()));
            break;
        }
        }
        if (!value_complete)
            continue;

        // After a complete value: close containers until one takes a comma.
        for (;;) {
            // In [[1],2] the bracket after 1 pops the inner array and the loop goes round, the
            // comma leads out to read 2, and the last bracket empties the stack. The index is then
            // just past the value, with nothing after it looked at.
            if (open.empty())
                return {};
            auto after = peek();
            if (!after)
                return std::unexpected(eof_inside());
            char close = open.back() == '[' ? ']' : '}';
            if (*after == close) {
                advance();
                open.pop_back();
                continue;
            }
            if (*after != ',')
                return std::unexpected(
                    failure_ahead(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            // A comma commits to another element, so a closing bracket after it is refused by the
            // code that expects one: [1,] fails with "expected value" and {"a":1,} with "key must
            // be a string".
            advance();
            if (open.back() == '{') {
                auto status = expect_key_and_colon();
                if (!status)
                    return status;
            }
            break;
        }
    }
}

namespace detail {

namespace {

using ReadMember = std::function<JsonStatus(JsonReader&, std::size_t)>;

// Member-level failures (missing, repeated, wrong length) take their place
// only once the enclosing object or array has been closed as far as it can be.
JsonStatus unplaced(std::string message) {
    return std::unexpected(JsonFailure{std::move(message), 0, 0});
}
bool is_unplaced(const JsonFailure& failure) {
    return failure.line == 0;
}

JsonStatus read_member_value(JsonReader& reader, const JsonRecordLayout& layout,
                             const ReadMember& read_member, std::size_t index) {
    // Null in an optional member is consumed here and read_member is not called for it. For a
    // required member null goes to read_member like any other value.
    if (layout.members[index].second == JsonPresence::optional) {
        auto null = reader.take_null();
        if (!null)
            return std::unexpected(std::move(null.error()));
        if (*null)
            return {};
    }
    return read_member(reader, index);
}

// After the opening brace; stops before the closing brace.
JsonStatus read_object_members(JsonReader& reader, const JsonRecordLayout& layout,
                               const ReadMember& read_member) {
    // One flag for each layout entry, used to refuse repeated members and to find missing ones at
    // the end.
    std::vector<bool> seen(layout.members.size(), false);
    for (bool first = true;; first = false) {
        auto next = reader.peek();
        if (next == '}')
            break;
        // A comma counts only between members. One before the first member passes through this
        // chain and is refused by the check for a quote.
        if (next == ',' && !first) {
            reader.advance();
            next = reader.peek();
        } else if (!next) {
            return std::unexpected(reader.failure_ahead("EOF while parsing an object"));
        } else if (!first) {
            return std::unexpected(reader.failure_ahead("expected `,` or `}`"));
        }
        if (next == '}')
            return std::unexpected(reader.failure_ahead("trailing comma"));
        if (!next)
            return std::unexpected(reader.failure_ahead("EOF while parsing a value"));
        if (*next != '"')
            return std::unexpected(reader.failure_ahead("key must be a string"));

        // The opening quote has just been seen, so only a failure inside the string can come back,
        // not one about its type.
        auto name = reader.read_string(k_json_string_description);
        if (!name)
            return std::unexpected(std::move(name.error()));
        auto member = std::find_if(layout.members.begin(), layout.members.end(),
                                   [&](const auto& entry) { return entry.first == *name; });
        // For an unknown name this equals the number of members and is no valid index, so member
        // must be compared with end() before it is used.
        auto index = static_cast<std::size_t>(member - layout.members.begin());
        // A repeat is refused before its colon and value are read. Unknown names have no flag, so
        // they may repeat.
        if (member != layout.members.end() && seen[index])
            return unplaced(fmt::format("duplicate field `{}`", member->first));

        auto colon = reader.peek();
        if (!colon)
            return std::unexpected(reader.failure_ahead("EOF while parsing an object"));
        if (*colon != ':')
            return std::unexpected(reader.failure_ahead("expected `:`"));
        reader.advance();

        // Unknown members are allowed, but their values must still be well-formed JSON.
        if (member == layout.members.end()) {
            auto skipped = reader.skip_value();
            if (!skipped)
                return skipped;
            continue;
        }
        seen[index] = true;
        auto status = read_member_value(reader, layout, read_member, index);
        if (!status)
            return status;
    }
    // Only the first missing member in layout order is reported, whatever order the input used.
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        if (!seen[i] && layout.members[i].second == JsonPresence::required)
            return unplaced(fmt::format("missing field `{}`", layout.members[i].first));
    }
    return {};
}

// After the opening bracket; stops after the last member's element.
JsonStatus read_array_members(JsonReader& reader, const JsonRecordLayout& layout,
                              const ReadMember& read_member) {
    // Elements belong to members by position. Optional members need an element too, if only null:
    // with three members, [1,2] ends at index 2 and gives "invalid length 2".
    for (std::size_t index = 0; index < layout.members.size(); ++index) {
        auto next = reader.peek();
        if (next == ']')
            return unplaced(fmt::format("invalid length {}, expected {}", index, layout.array_description));
        if (next == ',' && index > 0) {
            reader.advance();
            next = reader.peek();
        } else if (!next) {
            return std::unexpected(reader.failure_ahead("EOF while parsing a list"));
        } else if (index > 0) {
            return std::unexpected(reader.failure_ahead("expected `,` or `]`"));
        }
        if (next == ']')
            return std::unexpected(reader.failure_ahead("trailing comma"));
        if (!next)
            return std::unexpected(reader.failure_ahead("EOF while parsing a value"));
        auto status = read_member_value(reader, layout, read_member, index);
        if (!status)
            return status;
    }
    return {};
}

// Called once every member has its element. A further element is refused as trailing characters,
// and a comma directly before the bracket as a trailing comma.
JsonStatus close_array(JsonReader& reader) {
    auto next = reader.peek();
    if (!next)
        return std::unexpected(reader.failure_ahead("EOF while parsing a list"));
    if (*next == ']') {
        reader.advance();
        return {};
    }
    if (*next == ',') {
        reader.advance();
        if (reader.peek() == ']')
            return std::unexpected(reader.failure_ahead("trailing comma"));
    }
    return std::unexpected(reader.failure_ahead("trailing characters"));
}

} // namespace

JsonRecordLayout make_record_layout(std::string_view record_name,
                                    std::vector<std::pair<std::string, JsonPresence>> members) {
    JsonRecordLayout layout;
    layout.type_description = fmt::format("struct {}", record_name);
    // Point with two members gives "struct Point with 2 elements". The size has to be read here,
    // before members is moved into the layout.
    layout.array_description = fmt::format("struct {} with {} element{}", record_name, members.size(),
                                           members.size() == 1 ? "" : "s");
    layout.members = std::move(members);
    return layout;
}

// Accepts a record as an object with named members or as an array in layout order. On success the
// index is just past the closing brace or bracket, so calls can be nested through read_member.
JsonStatus read_record(JsonReader& reader, const JsonRecordLayout& layout, const ReadMember& read_member) {
    auto next = reader.peek();
    if (!next)
        return std::unexpected(reader.failure_ahead("EOF while parsing a value"));
    if (*next != '{' && *next != '[')
        return std::unexpected(reader.invalid_type(layout.type_description));
    const char close = *next == '{' ? '}' : ']';
    reader.advance();

    auto status = close == '}' ? read_object_members(reader, layout, read_member)
                               : read_array_members(reader, layout, read_member);
    if (status) {
        // The array reader stops after the last element, so the bracket is still to be found. The
        // object reader succeeds only when it stands on the brace.
        if (close == ']')
            return close_array(reader);
        reader.advance(); // the closing brace, where the members ended
        return {};
    }
    // A missing member or short array is noticed on the closing byte, which is consumed so that
    // the position includes it: {} lacking a required member fails at column 2. A repeated member
    // is placed where reading stopped, after its name. Failures from a nested record already have
    // a position and pass through unchanged.
    if (is_unplaced(status.error())) {
        if (reader.peek() == close)
            reader.advance();
        status.error() = reader.failure_here(std::move(status.error().message));
    }
    return status;
}

} // namespace detail

} // namespace desktop
