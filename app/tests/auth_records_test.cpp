/*
 * Reads sample login answers, given as JSON text, into record types for two kinds of server and
 * compares either the record or the exact failure text. The first four tests are tables of bodies
 * and outcomes that expect_cases runs through read_response_record, where a failure's display text
 * includes line and column. The last test goes one level lower: it hands a JsonReader to the
 * reading function of each record type, nested ones included, and compares the bare message
 * without a place. The tests share no state, so they can run in any order.
 */
#include "commands/auth/records.hpp"

#include <functional>
#include <variant>

#include <gtest/gtest.h>

namespace app {
namespace {

// One row of a table: a body and its single expected outcome. The type held by the variant decides
// which: a Record means the body must be accepted, a string means it must be refused with that
// text. Record needs operator== for the comparison.
template <class Record>
struct Case {
    std::string body;
    std::variant<Record, std::string> expected; // the record, or the failure's display text
};

// Runs the rows in order. Callers have to name the type, as in expect_cases<R>({...}), because a
// braced list gives the compiler nothing to deduce Record from. An ASSERT that fails returns from
// this function, so the rows after it are not run, while a failed EXPECT lets the loop go on.
template <class Record>
void expect_cases(const std::vector<Case<Record>>& cases) {
    for (const auto& c : cases) {
        auto result = read_response_record<Record>(c.body);
        // A null pointer from get_if means the row holds a failure text, which makes the std::get
        // in the other branch certain to succeed.
        if (const auto* record = std::get_if<Record>(&c.expected)) {
            // Has to stop here on failure, as the next line dereferences the result. The streamed
            // error() is evaluated only when the assertion fails, that is, when there is an error
            // to show.
            ASSERT_TRUE(result) << c.body << " -> " << result.error().display();
            EXPECT_EQ(*result, *record) << c.body;
        } else {
            ASSERT_FALSE(result) << c.body;
            EXPECT_EQ(result.error().display(), std::get<std::string>(c.expected)) << c.body;
        }
    }
}

// Accepts objects with their members in either order, and arrays that list the fields by position.
// The rows keep three states of the full name apart: null user metadata gives no metadata at all,
// metadata without "full_name" gives a metadata record with no name, and "full_name":"" gives an
// empty name. Treating an empty string as missing would break the last one.
TEST(SupabaseLoginResponse, ReadsHostedAnswers) {
    using R = SupabaseLoginResponse;
    const R with_name{"tok", {"a@b.c", SupabaseUserMetadata{"Ada"}}};
    // Expected wherever the metadata is missing or null; the whole optional is empty, not just the
    // name inside it.
    const R email_only{"tok", {"a@b.c", std::nullopt}};
    expect_cases<R>({
        // everything else in the answer is passed over, however deep
        {R"({"access_token":"tok","token_type":"bearer","expires_in":3600,"expires_at":1.7e9,"refresh_token":"r",)"
         R"("user":{"id":"u1","aud":"authenticated","email":"a@b.c","app_metadata":{"providers":["email"]},)"
         R"("user_metadata":{"avatar_url":null,"full_name":"Ada","sub":{"x":[[{}]]}},"identities":[]},"weak":false})",
         with_name},
        {R"({"user":{"user_metadata":{"full_name":"Ada"},"email":"a@b.c"},"access_token":"tok"})", with_name},
        // user metadata missing, null, or without a full name: no full name
        {R"({"access_token":"tok","user":{"email":"a@b.c"}})", email_only},
        {R"({"access_token":"tok","user":{"email":"a@b.c","user_metadata":null}})", email_only},
        {R"({"access_token":"tok","user":{"email":"a@b.c","user_metadata":{"name":"x"}}})",
         R{"tok", {"a@b.c", SupabaseUserMetadata{}}}},
        {R"({"access_token":"tok","user":{"email":"a@b.c","user_metadata":{"full_name":""}}})",
         R{"tok", {"a@b.c", SupabaseUserMetadata{""}}}},
        // e-mail null or missing; a name differing only in case is another member
        {R"({"access_token":"tok","user":{"email":null}})", R{"tok", {}}},
        {R"({"access_token":"tok","user":{"Email":"x@y.z","EMAIL":1}})", R{"tok", {}}},
        // escaped member names, escaped text
        {R"({"access_token":"t\u00f6k\/1","\u0075ser":{}})", R{"t\xC3\xB6k/1", {}}},
        // array form
        {R"(["tok",["a@b.c",["Ada"]]])", with_name},
        {R"(["tok",[null,null]])", R{"tok", {}}},
        {"\n\t [\"tok\", {\"email\": \"a@b.c\"}] \r\n ", email_only},
    });
}

// Pins the wording and the place of each refusal. The column counts bytes from 1 and mostly points
// at the last byte read: in {"access_token":null the value fills columns 17 to 20, so 20 is
// reported. A missing field is noticed at the closing brace, and the first one in field order is
// named. A duplicate is noticed at the second name, before its value: column 34 for
// "access_token", and 49 for "email", where the blank after the name is counted too.
TEST(SupabaseLoginResponse, RefusesMalformedAnswersWithTheirPlace) {
    expect_cases<SupabaseLoginResponse>({
        {"null", "invalid type: null, expected struct SupabaseLoginResponse at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"<html><body>Bad gateway</body></html>", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{\"access_token\":\"t\",\"user\":{}}", "expected value at line 1 column 1"},
        {R"({"access_token":null,"user":{}})", "invalid type: null, expected a string at line 1 column 20"},
        {R"({"access_token":"t","user":null})",
         "invalid type: null, expected struct SupabaseUser at line 1 column 31"},
        {R"({"access_token":"t","user":{"email":5}})",
         "invalid type: integer `5`, expected a string at line 1 column 37"},
        {R"({"access_token":"t","user":{"user_metadata":{"full_name":["A"]}}})",
         "invalid type: sequence, expected a string at line 1 column 57"},
        {R"({"access_token":"t","user":{"user_metadata":"Ada"}})",
         "invalid type: string \"Ada\", expected struct SupabaseUserMetadata at line 1 column 49"},
        {R"({"access_token":"t"})", "missing field `user` at line 1 column 20"},
        {R"({"refresh_token":"r"})", "missing field `access_token` at line 1 column 21"},
        {R"({"access_token":"t","access_token":"t","user":{}})",
         "duplicate field `access_token` at line 1 column 34"},
        {R"({"access_token":"t","user":{"email":null,"email" :"a"}})",
         "duplicate field `email` at line 1 column 49"},
        {R"({"access_token":"t","\u0075ser":{},"user":{}})", "duplicate field `user` at line 1 column 41"},
        {"[]", "invalid length 0, expected struct SupabaseLoginResponse with 2 elements at line 1 column 2"},
        {R"(["t"])",
         "invalid length 1, expected struct SupabaseLoginResponse with 2 elements at line 1 column 5"},
        {R"(["t",[]])", "invalid length 0, expected struct SupabaseUser with 2 elements at line 1 column 7"},
        {R"(["t",{},"x"])", "trailing characters at line 1 column 9"},
        {R"(["t",{},])", "trailing comma at line 1 column 9"},
        {R"({"access_token":"t","user":{}} {})", "trailing characters at line 1 column 32"},
        {R"({"access_token":"t\x","user":{}})", "invalid escape at line 1 column 20"},
        {R"({"access_token":"\udead","user":{}})",
         "lone leading surrogate in hex escape at line 1 column 23"},
        {"{\"access_token\":\"t\xC0\xAF\",\"user\":{}}", "invalid unicode code point at line 1 column 21"},
    });
}

// The user name is required here and the e-mail may be null or missing, unlike the hosted record,
// where an empty user object is enough. Empty strings count as present values. An array may hold
// objects and the other way round, since each level picks its form by itself.
TEST(SpringBootLoginResponse, ReadsSelfHostedAnswers) {
    using R = SpringBootLoginResponse;
    const R full{{"tok"}, {"ada", "a@b.c"}};
    expect_cases<R>({
        {R"({"status":"ok","session":{"access_token":"tok","refresh_token":"r","expires_in":900},)"
         R"("user":{"id":7,"username":"ada","email":"a@b.c","roles":["ROLE_USER"],"profile":{"a":{"b":[1,2]}}},)"
         R"("extra":[null]})",
         full},
        {R"({"user":{"email":null,"username":"ada"},"session":{"access_token":"tok"}})",
         R{{"tok"}, {"ada", {}}}},
        {R"({"session":{"access_token":""},"user":{"username":""}})", R{{""}, {"", {}}}},
        {R"([["tok"],["ada","a@b.c"]])", full},
        {R"([{"access_token":"tok"},["ada",null]])", R{{"tok"}, {"ada", {}}}},
    });
}

TEST(SpringBootLoginResponse, RefusesMalformedAnswersWithTheirPlace) {
    expect_cases<SpringBootLoginResponse>({
        {"null", "invalid type: null, expected struct SpringBootLoginResponse at line 1 column 4"},
        {"{}", "missing field `session` at line 1 column 2"},
        {R"({"session":{"access_token":"t"}})", "missing field `user` at line 1 column 32"},
        {R"({"session":{},"user":{}})", "missing field `access_token` at line 1 column 13"},
        {R"({"session":{"access_token":"t"},"user":{"email":"e"}})",
         "missing field `username` at line 1 column 52"},
        {R"({"session":null})", "invalid type: null, expected struct SpringBootSession at line 1 column 15"},
        {R"({"session":{"access_token":"t"},"user":null})",
         "invalid type: null, expected struct SpringBootUser at line 1 column 43"},
        {R"({"session":{"access_token":"t"},"user":{"username":null}})",
         "invalid type: null, expected a string at line 1 column 55"},
        {R"({"session":{"access_token":"t"},"user":{"username":"u","email":false}})",
         "invalid type: boolean `false`, expected a string at line 1 column 68"},
        {R"({"session":"t"})",
         "invalid type: string \"t\", expected struct SpringBootSession at line 1 column 14"},
        {"[[]]", "invalid length 0, expected struct SpringBootSession with 1 element at line 1 column 3"},
        {R"([["t"],["u"]])",
         "invalid length 1, expected struct SpringBootUser with 2 elements at line 1 column 12"},
        {R"([["t","u"]])", "trailing characters at line 1 column 7"},
        // a pretty-printed answer: lines count from 1
        {"{\n  \"session\": {\n    \"access_token\": 42\n  },\n  \"user\": {}\n}",
         "invalid type: integer `42`, expected a string at line 3 column 22"},
        {"{\n  \"session\": {\"access_token\": \"t\"},\n  \"user\": {\n    \"email\": \"e\"\n  }\n}",
         "missing field `username` at line 5 column 3"},
    });
}

// Unknown members have to be skipped without using up the call stack, whatever their depth. A
// skipped value sits at the top level, in the session and in the user, so the skipping is
// exercised in each of the three records. The fields that follow must still be read correctly.
TEST(ResponseRecords, PassOverThousandsOfNestedLevels) {
    // Forms 20000 arrays inside one another, 40000 bytes of valid JSON for each use.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto result = read_response_record<SpringBootLoginResponse>(
        R"({"a":)" + deep + R"(,"session":{"access_token":"t","b":)" + deep +
        R"(},"user":{"username":"u","c":)" + deep + "}}");
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->user.username, "u");
}

// A record reached as a nested value must name its own type, not that of the record around it, so
// each reading function is called directly on a value that doesn't fit.
TEST(ResponseRecords, EachRecordNamesItselfInFailures) {
    using Reader = std::function<std::string(desktop::JsonReader&)>;
    // Wraps reading functions with different result types into one Reader type, so that they fit
    // in one table. It returns the error's message, which has no line or column, unlike display().
    // An unexpected success gives "ok", which matches no expected text and so fails the row.
    auto failure_of = [](auto read) -> Reader {
        return [read](desktop::JsonReader& reader) {
            auto result = read(reader);
            return result ? std::string("ok") : result.error().message;
        };
    };
    // The two texts are what follows "expected " when the input is a plain value and when it is an
    // empty array.
    struct Row {
        Reader read;
        std::string as_value;
        std::string as_empty_array;
    };
    // The element count is the number of fields in the record, with the singular "1 element" for
    // records of one field.
    const Row rows[] = {
        {failure_of(read_supabase_login_response), "struct SupabaseLoginResponse",
         "struct SupabaseLoginResponse with 2 elements"},
        {failure_of(read_supabase_user), "struct SupabaseUser", "struct SupabaseUser with 2 elements"},
        {failure_of(read_supabase_user_metadata), "struct SupabaseUserMetadata",
         "struct SupabaseUserMetadata with 1 element"},
        {failure_of(read_spring_boot_login_response), "struct SpringBootLoginResponse",
         "struct SpringBootLoginResponse with 2 elements"},
        {failure_of(read_spring_boot_session), "struct SpringBootSession",
         "struct SpringBootSession with 1 element"},
        {failure_of(read_spring_boot_user), "struct SpringBootUser", "struct SpringBootUser with 2 elements"},
    };
    for (const auto& row : rows) {
        // true fits neither the object nor the array form, so it brings out the type message. The
        // empty array below is a form the record accepts but lacks its first element, hence length
        // 0. Each input gets a reader of its own, since reading moves a reader forward.
        desktop::JsonReader value("true");
        EXPECT_EQ(row.read(value), "invalid type: boolean `true`, expected " + row.as_value);
        desktop::JsonReader empty("[]");
        EXPECT_EQ(row.read(empty), "invalid length 0, expected " + row.as_empty_array);
    }
}

} // namespace
} // namespace app
