// The strict JSON reader against mutated JSON texts: it never crashes, every
// failure is a message placed inside the text, it accepts what nlohmann's
// parser accepts and reads the same value from it, and a record is only ever
// read from a well-formed text.

#include "desktop/strict_json.hpp"
#include "desktop/text.hpp"
#include "fuzz.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

using desktop::JsonFailure;
using desktop::JsonReader;
using desktop::JsonResult;

const std::vector<std::string> k_json_tokens = {"{",
                                                "}",
                                                "[",
                                                "]",
                                                ",",
                                                ":",
                                                "\"",
                                                "\\",
                                                "\\u",
                                                "\\ud800",
                                                "\\udc00",
                                                "\\uDBFF\\uDFFF",
                                                "\\ud800\\u0041",
                                                "\\n",
                                                "\\x",
                                                "null",
                                                "true",
                                                "false",
                                                "nul",
                                                "-",
                                                "0",
                                                "-0",
                                                "1e",
                                                "1E+400",
                                                "1e-400",
                                                "0.",
                                                ".5",
                                                "9223372036854775808",
                                                "-9223372036854775809",
                                                "18446744073709551615",
                                                "\"a\":",
                                                "\"name\":",
                                                "\"note\":",
                                                "\"flag\":",
                                                "\"inner\":",
                                                "\"id\":",
                                                "\xef\xbb\xbf"};

// What decoding may find wrong in a text that the value skipper passed over:
// the skipper checks neither UTF-8 nor surrogate pairs nor the range of numbers.
bool is_content_failure(const std::string& message) {
    return message == "invalid unicode code point" || message == "lone leading surrogate in hex escape" ||
           message == "unexpected end of hex escape" || message == "number out of range";
}

// Reads a whole value into a DOM through the reader's decoding operations.
// Nesting deeper than the limit is left undecided (nothing, no failure).
constexpr int k_max_depth = 200;

JsonResult<std::optional<nlohmann::json>> read_value(JsonReader& reader, int depth) {
    using Answer = std::optional<nlohmann::json>;
    auto next = reader.peek();
    if (!next)
        return std::unexpected(reader.failure_ahead("EOF while parsing a value"));
    if (*next == '[' || *next == '{') {
        if (depth == k_max_depth)
            return Answer{};
        const bool object = *next == '{';
        const char close = object ? '}' : ']';
        nlohmann::json container = object ? nlohmann::json::object() : nlohmann::json::array();
        reader.advance();
        if (reader.peek() == close) {
            reader.advance();
            return Answer{std::move(container)};
        }
        for (;;) {
            std::string key;
            if (object) {
                auto name = reader.read_string("a key");
                if (!name)
                    return std::unexpected(name.error());
                if (reader.peek() != ':')
                    return std::unexpected(reader.failure_ahead("expected `:`"));
                reader.advance();
                key = std::move(*name);
            }
            auto element = read_value(reader, depth + 1);
            if (!element || !*element)
                return element;
            if (object)
                container[key] = std::move(**element);
            else
                container.push_back(std::move(**element));
            auto after = reader.peek();
            if (after == close) {
                reader.advance();
                return Answer{std::move(container)};
            }
            if (after != ',')
                return std::unexpected(reader.failure_ahead("expected `,` or a close"));
            reader.advance();
        }
    }
    if (*next == '"') {
        auto text = reader.read_string("a string");
        if (!text)
            return std::unexpected(text.error());
        return Answer{std::move(*text)};
    }
    if (*next == 't' || *next == 'f') {
        auto value = reader.read_bool("a boolean");
        if (!value)
            return std::unexpected(value.error());
        return Answer{*value};
    }
    if (*next == 'n') {
        auto null = reader.take_null();
        if (!null)
            return std::unexpected(null.error());
        return Answer{nullptr};
    }
    auto number = reader.read_number("a number");
    if (!number)
        return std::unexpected(number.error());
    return Answer{std::visit([](auto value) { return nlohmann::json(value); }, *number)};
}

TEST(StrictJsonFuzz, AgreesWithNlohmann) {
    fuzz::run({"strict_json", k_json_tokens, 12'000}, [](const std::string& input) {
        // The skipper decides whether this is one JSON text.
        JsonReader skipper(input);
        auto skipped = skipper.skip_value();
        if (skipped)
            skipped = skipper.expect_end();
        if (!skipped)
            fuzz::expect_placed(skipped.error(), input);

        // The type failure reads one scalar to describe it.
        JsonReader describer(input);
        fuzz::expect_placed(describer.invalid_type("a thing"), input);

        // nlohmann passes over a byte order mark first and takes a NUL byte
        // for the end of the text; to this reader both are faults.
        if (input.find('\0') != std::string::npos) {
            EXPECT_FALSE(skipped) << "accepted a NUL byte";
            return;
        }
        if (input.starts_with("\xef\xbb\xbf"))
            return;
        JsonReader reader(input);
        auto read = read_value(reader, 0);
        if (read && !*read)
            return; // too deep to compare
        if (read) {
            auto end = reader.expect_end();
            if (!end)
                read = std::unexpected(end.error());
        }
        const bool valid = nlohmann::json::accept(input);
        if (!read) {
            fuzz::expect_placed(read.error(), input);
            EXPECT_FALSE(valid) << "refused " << read.error().display();
            // Only what the skipper does not look at may stop a decoding read.
            if (skipped) {
                EXPECT_TRUE(is_content_failure(read.error().message)) << read.error().display();
            }
            return;
        }
        EXPECT_TRUE(skipped) << "the skipper refused what decodes: " << skipped.error().display();
        ASSERT_TRUE(valid) << "accepted what nlohmann refuses";
        EXPECT_EQ(**read, nlohmann::json::parse(input));
    });
}

// A record with every kind of member, for the declarative record reader.
struct Inner {
    std::string id;
};
struct Sample {
    std::string name;
    std::optional<std::string> note;
    std::optional<bool> flag;
    std::optional<Inner> inner;
};

const desktop::JsonRecordShape<Sample>& sample_shape() {
    static const desktop::JsonRecordShape<Sample> shape(
        "Sample",
        {desktop::required_text<Sample>("name", &Sample::name),
         desktop::optional_text<Sample>("note", &Sample::note),
         desktop::optional_bool<Sample>("flag", &Sample::flag),
         desktop::optional_record<Sample, Inner>(
             "inner", &Sample::inner,
             desktop::JsonRecordShape<Inner>("Inner", {desktop::required_text<Inner>("id", &Inner::id)}))});
    return shape;
}

// The member as the DOM holds it: by name in an object, by place in an array.
nlohmann::json member(const nlohmann::json& value, std::string_view name, std::size_t index) {
    if (value.is_object())
        return value.contains(name) ? value.at(std::string(name)) : nlohmann::json();
    return value.at(index);
}

TEST(StrictJsonFuzz, RecordsComeOnlyFromWellFormedTexts) {
    fuzz::run({"json_record", k_json_tokens, 8'000}, [](const std::string& input) {
        auto record = desktop::read_json_document(input, sample_shape());
        if (!record) {
            fuzz::expect_placed(record.error(), input);
            return;
        }
        JsonReader skipper(input);
        auto skipped = skipper.skip_value();
        ASSERT_TRUE(skipped && skipper.expect_end()) << "a record from a text that is not JSON";
        if (!nlohmann::json::accept(input))
            return; // a member passed over holds text that does not decode
        const auto dom = nlohmann::json::parse(input);
        ASSERT_TRUE(dom.is_object() || (dom.is_array() && dom.size() == 4)) << dom.dump();
        EXPECT_EQ(member(dom, "name", 0), record->name);
        const auto note = member(dom, "note", 1);
        EXPECT_EQ(note.is_null() ? std::optional<std::string>() : note.get<std::string>(), record->note);
        const auto flag = member(dom, "flag", 2);
        EXPECT_EQ(flag.is_null() ? std::optional<bool>() : flag.get<bool>(), record->flag);
        const auto inner = member(dom, "inner", 3);
        ASSERT_EQ(inner.is_null(), !record->inner.has_value());
        if (record->inner) {
            EXPECT_EQ(member(inner, "id", 0), record->inner->id);
        }
    });
}

} // namespace
