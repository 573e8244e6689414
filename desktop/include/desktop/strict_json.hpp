#pragma once

// A strict streaming JSON reader for bodies whose failure texts and positions
// are shown to people: every failure names what went wrong and the line and
// column at which the reader stood. On top of it, a declarative way to read a
// record (a struct with named members) in object form or array form.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace desktop {

// Why and where a strict read failed. The line counts from 1; the column is
// the number of bytes from the start of that line up to and including the
// byte at which the fault was found (0 when no byte of the line was reached).
struct JsonFailure {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "{message} at line {line} column {column}"
    std::string display() const;

    bool operator==(const JsonFailure&) const = default;
};

template <class T>
using JsonResult = std::expected<T, JsonFailure>;
using JsonStatus = JsonResult<void>;

// A number as it was written: a whole number that fits 64 bits (unsigned when
// positive, signed when negative) or else a double.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

// "integer `5`", "integer `-5`" or "floating point `1.5`" (shortest form that
// reads back as the same double, e.g. `1e+20`).
std::string describe_json_number(const JsonNumber& number);

// A pull reader over the bytes of one JSON text. The reading operations pass
// over white space first; they stop at the first fault and say where it was.
class JsonReader {
public:
    // The reader only looks at the bytes: they must outlive it.
    explicit JsonReader(std::string_view input);
    // A temporary string would die before the reader.
    template <class Text>
        requires(std::is_same_v<Text, std::string>)
    explicit JsonReader(Text&&) = delete;

    // Passes over JSON white space (space, tab, line feed, carriage return)
    // and answers the byte that follows without taking it; nothing at the end.
    std::optional<char> peek();

    // Takes one byte (the one peek() answered).
    void advance();

    // A failure placed at the last byte taken, or at the byte after it.
    JsonFailure failure_here(std::string message) const;
    JsonFailure failure_ahead(std::string message) const;

    // A JSON string, escapes resolved, checked to be UTF-8. Anything else
    // fails with the type failure naming it and `expected`.
    JsonResult<std::string> read_string(std::string_view expected);

    // A JSON number. Anything else fails with the type failure naming it and
    // `expected`; a number too large for a double is out of range.
    JsonResult<JsonNumber> read_number(std::string_view expected);

    // A JSON true or false. Anything else fails with the type failure naming
    // it and `expected`.
    JsonResult<bool> read_bool(std::string_view expected);

    // When the next value is null, takes it and answers true; a misspelt null
    // fails. Any other value is left in place (false).
    JsonResult<bool> take_null();

    // Passes over one well-formed value of any depth. Nesting is followed
    // with a stack on the heap, never by recursion, so there is no limit.
    // Strings in it need well-formed escapes; what they decode to (surrogate
    // pairs, UTF-8) is not checked, as nothing of them is kept.
    JsonStatus skip_value();

    // The type failure "invalid type: {found}, expected {expected}" for the
    // value that stands next. A scalar is read to be described (and fails as
    // malformed JSON when it is); an array or object is not read, so the
    // failure stands just before its bracket or brace.
    JsonFailure invalid_type(std::string_view expected);

    // Only white space may follow: else "trailing characters".
    JsonStatus expect_end();

private:
    enum class StringMode { decode, skip };
    enum class NumberMode { describe, skip };

    JsonResult<std::string> scan_string(StringMode mode);
    JsonStatus scan_escape(StringMode mode, std::string& out);
    JsonResult<std::uint16_t> scan_hex_escape();
    JsonResult<JsonNumber> scan_number(NumberMode mode);
    JsonStatus scan_ident(std::string_view rest);
    std::optional<char> next_byte() const;
    JsonFailure failure_at_index(std::string message, std::size_t index) const;

    std::string_view m_input;
    std::size_t m_index = 0;
};

// Members of a record are read by their kind.
enum class JsonPresence { required, optional };

template <class Record>
struct JsonMember {
    std::string name;
    JsonPresence presence;
    // Reads the member's value into the record. For an optional member a null
    // has already been taken (the member stays absent) before this is called.
    std::function<JsonStatus(JsonReader&, Record&)> read;
};

namespace detail {

struct JsonRecordLayout {
    std::string type_description;  // "struct Name"
    std::string array_description; // "struct Name with 2 elements"
    std::vector<std::pair<std::string, JsonPresence>> members;
};

JsonRecordLayout make_record_layout(std::string_view record_name,
                                    std::vector<std::pair<std::string, JsonPresence>> members);

JsonStatus read_record(JsonReader& reader, const JsonRecordLayout& layout,
                       const std::function<JsonStatus(JsonReader&, std::size_t)>& read_member);

} // namespace detail

// How one record type is read: its name and its members in declared order.
//
// A record value is an object or an array. In object form, members come in
// any order; names are compared byte for byte after escapes are resolved; a
// repeated name fails ("duplicate field `x`"), other names are passed over
// whatever their value, and at the closing brace the first required member
// not seen, in declared order, fails ("missing field `x`"). In array form the
// elements are the members in declared order; too few fail with "invalid
// length {n}, expected struct Name with N elements", one more with "trailing
// characters". Anything else is the type failure expecting "struct Name".
// An optional member that is missing or null stays absent.
template <class Record>
class JsonRecordShape {
public:
    JsonRecordShape(std::string_view record_name, std::vector<JsonMember<Record>> members)
        : m_layout(detail::make_record_layout(record_name, names_of(members))),
          m_members(std::move(members)) {}

    const std::string& type_description() const { return m_layout.type_description; }
    const std::string& array_description() const { return m_layout.array_description; }

    // Reads one record value; the record type must be default-constructible.
    JsonResult<Record> read(JsonReader& reader) const {
        Record record{};
        auto status = detail::read_record(reader, m_layout, [&](JsonReader& from, std::size_t index) {
            return m_members[index].read(from, record);
        });
        if (!status)
            return std::unexpected(std::move(status.error()));
        return record;
    }

private:
    static std::vector<std::pair<std::string, JsonPresence>>
    names_of(const std::vector<JsonMember<Record>>& members) {
        std::vector<std::pair<std::string, JsonPresence>> names;
        for (const auto& member : members)
            names.emplace_back(member.name, member.presence);
        return names;
    }

    detail::JsonRecordLayout m_layout;
    std::vector<JsonMember<Record>> m_members;
};

// The type description of a text member.
inline constexpr std::string_view k_json_string_description = "a string";

template <class Record>
JsonMember<Record> required_text(std::string name, std::string Record::*field) {
    return {std::move(name), JsonPresence::required,
            [field](JsonReader& reader, Record& record) -> JsonStatus {
                auto text = reader.read_string(k_json_string_description);
                if (!text)
                    return std::unexpected(std::move(text.error()));
                record.*field = std::move(*text);
                return {};
            }};
}

template <class Record>
JsonMember<Record> optional_text(std::string name, std::optional<std::string> Record::*field) {
    return {std::move(name), JsonPresence::optional,
            [field](JsonReader& reader, Record& record) -> JsonStatus {
                auto text = reader.read_string(k_json_string_description);
                if (!text)
                    return std::unexpected(std::move(text.error()));
                record.*field = std::move(*text);
                return {};
            }};
}

// The type description of a boolean member.
inline constexpr std::string_view k_json_bool_description = "a boolean";

template <class Record>
JsonMember<Record> optional_bool(std::string name, std::optional<bool> Record::*field) {
    return {std::move(name), JsonPresence::optional,
            [field](JsonReader& reader, Record& record) -> JsonStatus {
                auto value = reader.read_bool(k_json_bool_description);
                if (!value)
                    return std::unexpected(std::move(value.error()));
                record.*field = *value;
                return {};
            }};
}

template <class Record, class Nested>
JsonMember<Record> required_record(std::string name, Nested Record::*field, JsonRecordShape<Nested> shape) {
    return {std::move(name), JsonPresence::required,
            [field, shape = std::move(shape)](JsonReader& reader, Record& record) -> JsonStatus {
                auto nested = shape.read(reader);
                if (!nested)
                    return std::unexpected(std::move(nested.error()));
                record.*field = std::move(*nested);
                return {};
            }};
}

template <class Record, class Nested>
JsonMember<Record> optional_record(std::string name, std::optional<Nested> Record::*field,
                                   JsonRecordShape<Nested> shape) {
    return {std::move(name), JsonPresence::optional,
            [field, shape = std::move(shape)](JsonReader& reader, Record& record) -> JsonStatus {
                auto nested = shape.read(reader);
                if (!nested)
                    return std::unexpected(std::move(nested.error()));
                record.*field = std::move(*nested);
                return {};
            }};
}

// Reads a whole JSON text as one record: the record value from the first byte
// on, then nothing but white space.
template <class Record>
JsonResult<Record> read_json_document(std::string_view bytes, const JsonRecordShape<Record>& shape) {
    JsonReader reader(bytes);
    auto record = shape.read(reader);
    if (!record)
        return record;
    auto end = reader.expect_end();
    if (!end)
        return std::unexpected(std::move(end.error()));
    return record;
}

} // namespace desktop
