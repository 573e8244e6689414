/*
 * Checks what JsonReader and read_json_document() accept, and pins the exact wording and position
 * of their failures. Tables pair an input with the text expected from it, while a few tests make
 * several calls on one reader and so depend on its position moving forward from call to call.
 * Whole documents are read through a JsonRecordShape, which ties member names to the fields of
 * Outer and Inner. A column is the number of bytes read since the last line feed, so column 0
 * means that nothing of the line has been consumed yet.
 */
#include "desktop/strict_json.hpp"

#include <variant>

#include <gtest/gtest.h>

namespace desktop {
namespace {

// The display text of a failure, or "ok:" and what was read.
template <class T, class Show>
std::string outcome(const JsonResult<T>& result, Show show) {
    // The prefix keeps a value apart from a failure: a string that happened to read "expected
    // value" would show as "ok:expected value". The value is touched only on success and the error
    // only on failure.
    return result ? "ok:" + show(*result) : result.error().display();
}

TEST(StrictJsonFailure, DisplaysMessageLineAndColumn) {
    EXPECT_EQ((JsonFailure{"expected value", 3, 7}).display(), "expected value at line 3 column 7");
}

TEST(StrictJsonReader, ReadsStrings) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {R"("plain")", "ok:plain"},
        {R"(  "")", "ok:"},
        {R"("q\"b\\s\/ \b\f\n\r\t")", "ok:q\"b\\s/ \b\f\n\r\t"},
        {R"("\u00e9\u20AC")", "ok:\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "ok:\xF0\x9F\x98\x80"},
        {R"("a\u0000b")", std::string("ok:a\0b", 6)},
        {"\"\xC3\xA9t\xC3\xA9\"", "ok:\xC3\xA9t\xC3\xA9"},
        // faults inside the string
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\)", "EOF while parsing a string at line 1 column 2"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\xFF\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        // not a string: the type failure names what stands there
        {"", "EOF while parsing a value at line 1 column 0"},
        {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
        {"  -2.5 ", "invalid type: floating point `-2.5`, expected a string at line 1 column 6"},
        {"null", "invalid type: null, expected a string at line 1 column 4"},
        {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
        {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
        {"\n  {}", "invalid type: map, expected a string at line 2 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"<html>", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF\"x\"", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        // A reader keeps its position, so each case needs a new one.
        JsonReader reader(c.text);
        // The argument is the caller's wording for what was wanted, and it comes back after
        // "expected" in a type failure.
        EXPECT_EQ(outcome(reader.read_string("a string"), [](const std::string& s) { return s; }), c.expected)
            << c.text;
    }
}

// describe_json_number() shows which kind a number was stored as, so the cases check the kind as
// well as the value.
TEST(StrictJsonReader, ReadsAndDescribesNumbers) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Integers stay exact over the range of uint64 and, for negative ones, int64; one step further
    // they become floating point, as 18446744073709551616 does. A fraction, an exponent or "-0"
    // also makes a floating point number, the last because an integer can't hold the sign of zero.
    // Underflow gives 0, but overflow is a failure, placed at the number's last byte: column 5 for
    // "1e400". A zero mantissa stays zero however large its exponent.
    const Case cases[] = {
        {"0", "ok:integer `0`"},
        {"18446744073709551615", "ok:integer `18446744073709551615`"},
        {"18446744073709551616", "ok:floating point `1.8446744073709552e+19`"},
        {"-9223372036854775808", "ok:integer `-9223372036854775808`"},
        {"-9223372036854775809", "ok:floating point `-9.223372036854776e+18`"},
        {"-0", "ok:floating point `-0`"},
        {"1.5", "ok:floating point `1.5`"},
        {"1.0", "ok:floating point `1`"},
        {"2.5E-3", "ok:floating point `0.0025`"},
        {"100000000000000000000", "ok:floating point `1e+20`"},
        {"1e-400", "ok:floating point `0`"},
        {"-0.000e999999999999999999", "ok:floating point `-0`"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-0.001e400", "number out of range at line 1 column 10"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+x", "invalid number at line 1 column 4"},
        // cut short by the end of the input
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"\"7\"", "invalid type: string \"7\", expected a number at line 1 column 3"},
    };
    for (const auto& c : cases) {
        JsonReader reader(c.text);
        EXPECT_EQ(outcome(reader.read_number("a number"), describe_json_number), c.expected) << c.text;
    }
}

// take_null() has three outcomes: true when it consumed a null, false when something else stands
// next, and a failure when a word starts like null but isn't.
TEST(StrictJsonReader, TakesNullOnlyWhenItStandsNext) {
    JsonReader reader(" null \"x\"");
    EXPECT_EQ(reader.take_null(), true);
    // The false answer leaves the string unread, which the next call relies on.
    EXPECT_EQ(reader.take_null(), false);
    EXPECT_EQ(reader.read_string("a string"), "x");
    // The first "n" already commits to null, so the mismatch is reported at the "i", column 2,
    // instead of answering false.
    JsonReader misspelt("nil");
    EXPECT_EQ(misspelt.take_null().error().display(), "expected ident at line 1 column 2");
}

// Three values stand side by side, and each call must stop exactly after its own for the next one
// to succeed.
TEST(StrictJsonReader, SkipsWellFormedValuesAndStopsAfterThem) {
    // The skipped string holds a lone surrogate, which read_string() would refuse: skipping checks
    // the form of an escape but doesn't decode it. Its escaped quote and the "]" after it must not
    // end the string or the list.
    JsonReader reader(
        R"([[], {}, {"a": [1, {"b": null}], "c": "\ud800\"]"}, "x", -1.5e3, 0, true, false] {"k":{}} 7)");
    ASSERT_TRUE(reader.skip_value());
    ASSERT_TRUE(reader.skip_value());
    // An integer without a minus sign is held as uint64, so the expected number has to name that
    // type.
    EXPECT_EQ(reader.read_number("a number"), JsonNumber{std::uint64_t{7}});
    EXPECT_TRUE(reader.expect_end());
}

// Skipping has its own wording in places. A trailing comma gives "expected value" in a list and
// "key must be a string" in an object, where reading a record says "trailing comma".
TEST(StrictJsonReader, RefusesMalformedSkippedValues) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Open lists and objects have to be closed by their own kind: in "[[1]}" the inner list is
    // closed, and the brace at column 5 is refused because the outer one is still a list. For a
    // bare "-" or "1." the failure is "invalid number", where read_number() reports the end of the
    // input.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,]", "expected value at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[}", "expected value at line 1 column 2"},
        {"{\"a\":1,}", "key must be a string at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[[1]}", "expected `,` or `]` at line 1 column 5"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[nul", "EOF while parsing a value at line 1 column 4"},
        {"[fals3]", "expected ident at line 1 column 6"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"[\"a\x01\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"<p>", "expected value at line 1 column 1"},
        // a number cut short is malformed whether or not the input ends there
        {"-", "invalid number at line 1 column 1"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1.", "invalid number at line 1 column 2"},
        {"1e", "invalid number at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1e400, 18446744073709551616]", "ok"}, // passed over, never converted
    };
    for (const auto& c : cases) {
        JsonReader reader(c.text);
        auto status = reader.skip_value();
        EXPECT_EQ(status ? std::string("ok") : status.error().display(), c.expected) << c.text;
    }
}

TEST(StrictJsonReader, SkipsVeryDeepNestingWithoutRecursion) {
    // Deep enough that a reader using one call frame per level would risk exhausting the stack.
    constexpr std::size_t depth = 100000;
    std::string balanced = std::string(depth, '[') + std::string(depth, ']');
    JsonReader reader(balanced);
    EXPECT_TRUE(reader.skip_value());
    // Shows that the last closing bracket was consumed too, not just that skipping stopped without
    // a failure.
    EXPECT_TRUE(reader.expect_end());

    std::string objects;
    for (std::size_t i = 0; i < depth; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(depth, '}');
    JsonReader object_reader(objects);
    EXPECT_TRUE(object_reader.skip_value());

    // With brackets alone on one line, the column equals the depth reached: all 100000 were read
    // before the end was noticed.
    std::string open_only(depth, '[');
    JsonReader unclosed(open_only);
    EXPECT_EQ(unclosed.skip_value().error().display(), "EOF while parsing a list at line 1 column 100000");
}

TEST(StrictJsonReader, CountsLinesByLineFeedsOnly) {
    JsonReader reader("\r\n\n\t [1] x");
    ASSERT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.expect_end().error().display(), "trailing characters at line 3 column 7");
}

// A record with one member of each kind, and a nested one-member record.
struct Inner {
    std::string code;
    bool operator==(const Inner&) const = default;
};

// The fields stand in the same order as in outer_shape(), but it is the shape, not this struct,
// that sets the order for reading.
struct Outer {
    std::string id;
    // Absent and null both give nullopt, while "" gives a present, empty string.
    std::optional<std::string> note;
    Inner inner;
    std::optional<Inner> spare;
    // Lets a whole record be compared at once, including whether the optional fields are present.
    bool operator==(const Outer&) const = default;
};

// The order of the list matters: it gives the positions in the array form and decides which
// missing member is reported first.
const JsonRecordShape<Outer>& outer_shape() {
    // Static and declared before the outer shape, so it is built earlier and destroyed later than
    // the shape that is given it.
    static const JsonRecordShape<Inner> inner("Inner", {required_text("code", &Inner::code)});
    static const JsonRecordShape<Outer> shape("Outer", {
                                                           required_text("id", &Outer::id),
                                                           optional_text("note", &Outer::note),
                                                           required_record("inner", &Outer::inner, inner),
                                                           optional_record("spare", &Outer::spare, inner),
                                                       });
    return shape;
}

TEST(StrictJsonRecord, DescribesItsType) {
    EXPECT_EQ(outer_shape().type_description(), "struct Outer");
    EXPECT_EQ(outer_shape().array_description(), "struct Outer with 4 elements");
    // A single member checks the singular "element"; the four of Outer above include the optional
    // ones.
    JsonRecordShape<Inner> inner("Inner", {required_text("code", &Inner::code)});
    EXPECT_EQ(inner.array_description(), "struct Inner with 1 element");
}

// A case expects either a record or a failure text; a string literal in the table selects the
// text.
TEST(StrictJsonRecord, ReadsDocuments) {
    using Expected = std::variant<Outer, std::string>;
    struct Case {
        std::string body;
        Expected expected;
    };
    // The two records differ in both optional fields, so the cases can tell an absent note from an
    // empty one.
    const Outer minimal{"a", std::nullopt, {"c"}, std::nullopt};
    const Outer full{"a", "", {"c"}, Inner{"d"}};
    const Case cases[] = {
        // object form
        {R"({"id":"a","inner":{"code":"c"}})", minimal},
        {R"({"inner":{"code":"c"},"spare":{"code":"d"},"note":"","id":"a"})", full},
        {R"({"id":"a","note":null,"inner":{"code":"c"},"spare":null})", minimal},
        {R"({"x":[{"y":[]}],"id":"a","z":{"w":"\"}"},"inner":{"k":[1,{}],"code":"c"},"q":null})", minimal},
        {R"({"ID":5,"Id":[],"id":"a","inner":{"code":"c"}})", minimal},
        {R"({"\u0069d":"a","in\u006Eer":{"code":"c"}})", minimal},
        {" \r\n\t{\"id\":\"a\",\"inner\":{\"code\":\"c\"}} \n\t\r ", minimal},
        // array form, nested records in either form
        {R"(["a",null,["c"],null])", minimal},
        {R"([ "a" , "" , {"code":"c"} , ["d"] ])", full},
        {R"({"id":"a","inner":["c"],"spare":["d"],"note":""})", full},
        // the value is not a record
        {"null", "invalid type: null, expected struct Outer at line 1 column 4"},
        {"\"{}\"", "invalid type: string \"{}\", expected struct Outer at line 1 column 4"},
        {"12", "invalid type: integer `12`, expected struct Outer at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"<!DOCTYPE html>", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        // members of the wrong type: placed at the value's last byte, or just
        // before an array or object that was found
        {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":"a","note":true})", "invalid type: boolean `true`, expected a string at line 1 column 21"},
        {R"({"id": [1]})", "invalid type: sequence, expected a string at line 1 column 7"},
        {R"({"id":{}})", "invalid type: map, expected a string at line 1 column 6"},
        {"{\"id\":\n[1]}", "invalid type: sequence, expected a string at line 2 column 0"},
        {R"({"id":"a","inner":null})", "invalid type: null, expected struct Inner at line 1 column 22"},
        {R"({"id":"a","inner":"x"})",
         "invalid type: string \"x\", expected struct Inner at line 1 column 21"},
        {R"({"id":"a","inner":{"code":"c"},"spare":1.5})",
         "invalid type: floating point `1.5`, expected struct Inner at line 1 column 42"},
        {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
        // missing members: the first in declared order, at the closing brace
        {R"({"note":"n"})", "missing field `id` at line 1 column 12"},
        {R"({"id":"a"  })", "missing field `inner` at line 1 column 12"},
        {R"({"id":"a","inner":{"other":1}})", "missing field `code` at line 1 column 29"},
        {"{\n}", "missing field `id` at line 2 column 1"},
        // repeated members: at the repeated name's closing quote or the white
        // space after it, even when the first value was null or equal
        {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
        {R"({"id":"a","id"  :"a"})", "duplicate field `id` at line 1 column 16"},
        {R"({"note":null,"id":"a","note":"x"})", "duplicate field `note` at line 1 column 28"},
        {R"({"id":"a","\u0069d":"b"})", "duplicate field `id` at line 1 column 19"},
        {R"({"id":"a","id"})", "duplicate field `id` at line 1 column 15"},
        {R"({"x":1,"x":2,"id":"a","inner":{"code":"c"}})", minimal}, // only members of the record are tracked
        // array form: too few, too many, trailing comma
        {"[]", "invalid length 0, expected struct Outer with 4 elements at line 1 column 2"},
        {R"(["a"])", "invalid length 1, expected struct Outer with 4 elements at line 1 column 5"},
        {R"(["a",null,[]])", "invalid length 0, expected struct Inner with 1 element at line 1 column 12"},
        {R"(["a",null,["c"],null,1])", "trailing characters at line 1 column 22"},
        {R"(["a",null,["c"],null,])", "trailing comma at line 1 column 22"},
        {R"(["a",null,["c"],null)", "EOF while parsing a list at line 1 column 20"},
        {R"(["a",null,["c"],null 1])", "trailing characters at line 1 column 22"},
        {R"(["a",])", "trailing comma at line 1 column 6"},
        {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
        {R"(["a")", "EOF while parsing a list at line 1 column 4"},
        {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
        {R"([null])", "invalid type: null, expected a string at line 1 column 5"},
        // malformed objects
        {R"({"id":"a",})", "trailing comma at line 1 column 11"},
        {R"({"id" "a"})", "expected `:` at line 1 column 7"},
        {R"({"id":"a" "x":1})", "expected `,` or `}` at line 1 column 11"},
        {R"({5:1})", "key must be a string at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"id")", "EOF while parsing an object at line 1 column 5"},
        {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
        {R"({"id":"a",)", "EOF while parsing a value at line 1 column 10"},
        {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 4"},
        {R"({"x":[1,]})", "expected value at line 1 column 9"},
        // after the value only white space
        {R"({"id":"a","inner":{"code":"c"}} x)", "trailing characters at line 1 column 33"},
        {"{\"id\":\"a\",\"inner\":{\"code\":\"c\"}}\n\n  }", "trailing characters at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto result = read_json_document(c.body, outer_shape());
        // A null pointer here means that the case expects a failure text.
        if (const auto* record = std::get_if<Outer>(&c.expected)) {
            // ASSERT rather than EXPECT, because the next line reads the value, which exists only
            // on success. A failed ASSERT leaves the test, so later cases don't run.
            ASSERT_TRUE(result) << c.body << " -> " << result.error().display();
            EXPECT_EQ(*result, *record) << c.body;
        } else {
            ASSERT_FALSE(result) << c.body;
            EXPECT_EQ(result.error().display(), std::get<std::string>(c.expected)) << c.body;
        }
    }
}

// An unknown member's value must be skipped without recursion as well, and the members after it
// still be read.
TEST(StrictJsonRecord, PassesOverDeeplyNestedMembers) {
    constexpr std::size_t depth = 100000;
    std::string body = R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') +
                       R"(,"id":"a","inner":{"code":"c"}})";
    auto result = read_json_document(body, outer_shape());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->id, "a");

    // One bracket short, so the brace meets an open list. It stands at 8 bytes for {"deep": plus
    // 100000 opening and 99999 closing brackets plus 1, which is column 200008.
    std::string unbalanced = R"({"deep":)" + std::string(depth, '[') + std::string(depth - 1, ']') + "}";
    EXPECT_EQ(read_json_document(unbalanced, outer_shape()).error().display(),
              "expected `,` or `]` at line 1 column 200008");
}

} // namespace
} // namespace desktop
