/*
 * Pins how the connection records are read from JSON values and written back. The readers answer
 * either a record or an error text, and the texts are compared word for word, so rewording one
 * breaks a test here. The writers are checked on their exact output, including the order of keys.
 */
#include "state/connection_state.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

using desktop::Json;
using desktop::error_of;

TEST(ConnectionRecords, ModesReadFromTheirTwoForms) {
    struct Case {
        Json value;
        std::optional<ConnectionMode> mode;
        std::string failure;
    };
    // A case with a mode expects success and its failure text is not looked at; a case without one
    // expects exactly that text. Names are matched with regard to case and without trimming, and
    // the object form needs a single key whose value is null.
    const Case cases[] = {
        {"saas", ConnectionMode::SaaS, ""},
        {"selfhosted", ConnectionMode::SelfHosted, ""},
        {{{"selfhosted", nullptr}}, ConnectionMode::SelfHosted, ""},
        {"SaaS", {}, "unknown variant `SaaS`, expected `saas` or `selfhosted`"},
        {"SELFHOSTED", {}, "unknown variant `SELFHOSTED`, expected `saas` or `selfhosted`"},
        {" saas", {}, "unknown variant ` saas`, expected `saas` or `selfhosted`"},
        {{{"selfhosted", true}}, {}, "invalid type: boolean `true`, expected unit"},
        {Json::object(), {}, "invalid value: map, expected map with a single key"},
        {{{"saas", nullptr}, {"selfhosted", nullptr}}, {}, "invalid value: map, expected map with a single key"},
        {nullptr, {}, "invalid type: null, expected string or map"},
        {1, {}, "invalid type: integer `1`, expected string or map"},
        {Json::array({"saas"}), {}, "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        auto mode = connection_mode_from_value(c.value);
        if (c.mode)
            EXPECT_EQ(mode, *c.mode) << c.value.dump();
        else
            EXPECT_EQ(error_of(mode), c.failure) << c.value.dump();
    }
}

// Both records can come as an object or as an array of their fields in order. Unknown members such
// as "port" are ignored in an object, whereas an array must have exactly as many elements as the
// record has fields.
TEST(ConnectionRecords, ServerConfigsAndUserRecordsReadFromObjectsAndArrays) {
    EXPECT_EQ(server_config_from_value({{"url", "https://pdf.example"}, {"port", 8080}}),
              ServerConfig{"https://pdf.example"});
    EXPECT_EQ(server_config_from_value(Json::array({"https://a"})), ServerConfig{"https://a"});
    EXPECT_EQ(error_of(server_config_from_value("https://a")),
              "invalid type: string \"https://a\", expected struct ServerConfig");
    EXPECT_EQ(error_of(server_config_from_value(Json::object())), "missing field `url`");
    EXPECT_EQ(error_of(server_config_from_value(Json::array())),
              "invalid length 0, expected struct ServerConfig with 1 element");
    EXPECT_EQ(error_of(server_config_from_value(Json::array({"a", "b"}))),
              "invalid length 2, expected fewer elements in array");
    EXPECT_EQ(error_of(server_config_from_value({{"url", 5}})), "invalid type: integer `5`, expected a string");

    // In an object the email may be null or left out, with the same result. The array form is
    // stricter: ["ada"] alone is refused for its length.
    EXPECT_EQ(user_info_from_value({{"username", "ada"}}), (UserInfo{"ada", std::nullopt}));
    EXPECT_EQ(user_info_from_value({{"username", "ada"}, {"email", nullptr}}), (UserInfo{"ada", std::nullopt}));
    EXPECT_EQ(user_info_from_value(Json::array({"ada", "a@x"})), (UserInfo{"ada", "a@x"}));
    EXPECT_EQ(error_of(user_info_from_value(Json::array({"ada"}))),
              "invalid length 1, expected struct UserInfo with 2 elements");
    EXPECT_EQ(error_of(user_info_from_value({{"username", "ada"}, {"email", 3}})),
              "invalid type: integer `3`, expected a string");
    EXPECT_EQ(error_of(user_info_from_value(Json::object())), "missing field `username`");
}

// The writers that return text put mode first, then the server, then the lock. A plain JSON object
// sorts its keys, as the dump of user_info_to_value shows with "email" before "username", so
// building the text from one would change the order.
TEST(ConnectionRecords, WritersKeepTheDeclaredOrder) {
    // A default record means saas, no server and no lock. An absent server is written as null, not
    // left out.
    EXPECT_EQ(connection_config_to_json({}), R"({"mode":"saas","server_config":null,"lock_connection_mode":false})");
    EXPECT_EQ(connection_config_to_json({ConnectionMode::SelfHosted, ServerConfig{"https://a"}, true}),
              R"({"mode":"selfhosted","server_config":{"url":"https://a"},"lock_connection_mode":true})");
    EXPECT_EQ(optional_user_info_to_json(std::nullopt), "null");
    EXPECT_EQ(optional_user_info_to_json(UserInfo{"ada", std::nullopt}), R"({"username":"ada","email":null})");
    EXPECT_EQ(user_info_to_value(UserInfo{"ada", "a@x"}).dump(), R"({"email":"a@x","username":"ada"})");
    EXPECT_EQ(connection_mode_debug_fmt(ConnectionMode::SelfHosted), "SelfHosted");
}

} // namespace
} // namespace app
