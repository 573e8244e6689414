/*
 * Runs the connection commands by name against an app handle whose data lives in a temporary
 * folder. A test may first write connection.json, then calls a command and looks at three places:
 * the answer, the file, and the copy of the settings in AppConnectionState. The file has to be
 * written before the first command, because the store is read once.
 */
#include "commands/connection.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;
using Answer = desktop::Answer;

// A program's connection side over a data folder of its own.
struct ConnectionEnv {
    // The commands are given nothing but the app handle, so the store collection and the state
    // have to be registered on it before the first call.
    ConnectionEnv() {
        app.manage(std::make_shared<desktop::StoreCollection>(runtime));
        app.manage(state);
    }

    // The middle folder is the identifier passed to PathResolver below; the two have to stay the
    // same.
    fs::path store_file() const { return root.path() / "data" / "tevk.pdf.dev" / "connection.json"; }
    // Writes the text as it is, so that a test can also store content that is not valid JSON. The
    // temporary stream closes at the end of the statement, and the content is on disk before a
    // command reads it.
    void put_store(const std::string& text) {
        fs::create_directories(store_file().parent_path());
        std::ofstream(store_file()) << text;
    }
    Json stored() const { return Json::parse(testing::read_file(store_file())); }
    // Copies the settings while holding the lock, so the caller can compare them without it.
    ConnectionConfig mirror() {
        std::lock_guard lock(state->mutex);
        return state->config;
    }

    // Members are initialised in this order, and app needs both root and runtime, so it has to
    // stay below them. Destruction runs the other way round, and the folder outlives whatever uses
    // it.
    testing::TempRoot root;
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    desktop::AppHandle app{{desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
                            std::make_shared<testing::RecordingOpener>(), runtime}};
    // Shared with the app handle; this second reference is what lets mirror() see what the
    // commands left in the state.
    std::shared_ptr<AppConnectionState> state = std::make_shared<AppConnectionState>();
};

// The environment is a struct of its own, apart from the fixture, so that a test can create
// further ones, as the table of stored values does for each case.
class Connection : public ::testing::Test, public ConnectionEnv {};

// Reading must leave no trace: not even the folder for the store may exist afterwards.
TEST_F(Connection, AFirstStartReadsTheDefaultsAndCreatesNothing) {
    auto answer = testing::call(app, "get_connection_config");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"mode":"saas","server_config":null,"lock_connection_mode":false})");
    EXPECT_EQ(testing::call(app, "is_first_launch"), Answer(true));
    EXPECT_FALSE(fs::exists(store_file().parent_path()));
}

// Each key falls back on its own, so one bad value does not cost the others. A flag counts only as
// a JSON true, neither as "true" nor as 1.
TEST_F(Connection, StoredValuesThatCannotBeReadGiveTheirDefaults) {
    struct Case {
        std::string store;
        std::string answer;
        bool first_launch;
    };
    // The second case uses the object and array forms, which are read like the plain ones. In the
    // last two the whole store is unreadable, once for the byte order mark and once for being an
    // array, so even the valid "selfhosted" behind the mark is lost.
    const Case cases[] = {
        {R"({"connection_mode":"selfhosted","server_config":{"url":"https://pdf","port":1},"lock_connection_mode":true,"setup_completed":true})",
         R"({"mode":"selfhosted","server_config":{"url":"https://pdf"},"lock_connection_mode":true})", false},
        {R"({"connection_mode":{"selfhosted":null},"server_config":["https://a"]})",
         R"({"mode":"selfhosted","server_config":{"url":"https://a"},"lock_connection_mode":false})", true},
        {R"({"connection_mode":"SaaS","server_config":"https://a","lock_connection_mode":"true","setup_completed":"true"})",
         R"({"mode":"saas","server_config":null,"lock_connection_mode":false})", true},
        {R"({"connection_mode":{"selfhosted":true},"server_config":{},"lock_connection_mode":1,"setup_completed":1})",
         R"({"mode":"saas","server_config":null,"lock_connection_mode":false})", true},
        {R"({"server_config":null,"setup_completed":false})",
         R"({"mode":"saas","server_config":null,"lock_connection_mode":false})", true},
        {"\xEF\xBB\xBF{\"connection_mode\":\"selfhosted\"}",
         R"({"mode":"saas","server_config":null,"lock_connection_mode":false})", true},
        {"[1,2]", R"({"mode":"saas","server_config":null,"lock_connection_mode":false})", true},
    };
    for (const auto& c : cases) {
        ConnectionEnv fresh; // a new process's store, read once
        fresh.put_store(c.store);
        // A refused call turns into null here and fails the comparison with a readable text.
        EXPECT_EQ(testing::call(fresh.app, "get_connection_config").value_or(nullptr).dump(), c.answer) << c.store;
        EXPECT_EQ(testing::call(fresh.app, "is_first_launch"), Answer(c.first_launch)) << c.store;
        // Asking for the settings also copies them into the state.
        EXPECT_EQ(connection_config_to_json(fresh.mirror()), c.answer);
    }
}

// The call replaces only its own keys: user_info and the unknown member survive. Of the server
// just the url is stored, with its spaces untouched, and the lock, which was not passed, gets no
// key in the file.
TEST_F(Connection, SetConnectionModeStoresTheSettingsAndCompletesTheSetup) {
    put_store(R"({"user_info":{"username":"ada","email":null},"unknown":[1]})");
    EXPECT_EQ(testing::call(app, "set_connection_mode",
                            {{"mode", "selfhosted"}, {"serverConfig", {{"url", " https://pdf "}, {"port", 1}}}}),
              Answer(nullptr));
    EXPECT_EQ(testing::read_file(store_file()), R"({
  "connection_mode": "selfhosted",
  "server_config": {
    "url": " https://pdf "
  },
  "setup_completed": true,
  "unknown": [
    1
  ],
  "user_info": {
    "email": null,
    "username": "ada"
  }
})");
    EXPECT_EQ(mirror(), (ConnectionConfig{ConnectionMode::SelfHosted, ServerConfig{" https://pdf "}, false}));
    EXPECT_EQ(testing::call(app, "is_first_launch"), Answer(false));

    // Null drops the server; the lock, when given, is kept.
    testing::call(app, "set_connection_mode", {{"mode", "saas"}, {"serverConfig", nullptr}, {"lockConnectionMode", false}});
    // The key is removed, not set to null, although the answer of get_connection_config shows null
    // for a missing server.
    EXPECT_FALSE(stored().contains("server_config"));
    EXPECT_EQ(stored()["lock_connection_mode"], false);
    EXPECT_EQ(testing::call(app, "get_connection_config").value_or(nullptr).dump(),
              R"({"mode":"saas","server_config":null,"lock_connection_mode":false})");
}

// All arguments have to be readable before anything is stored. The last two cases carry a valid
// mode, and still no file appears.
TEST_F(Connection, ArgumentsThatCannotBeReadRefuseTheCallAndChangeNothing) {
    struct Case {
        Json args;
        std::string message;
    };
    const Case cases[] = {
        {Json::object(),
         "invalid args `mode` for command `set_connection_mode`: command set_connection_mode missing required key mode"},
        {{{"mode", "Selfhosted"}},
         "invalid args `mode` for command `set_connection_mode`: unknown variant `Selfhosted`, expected `saas` or "
         "`selfhosted`"},
        {{{"mode", "saas"}, {"serverConfig", "https://a"}},
         "invalid args `serverConfig` for command `set_connection_mode`: invalid type: string \"https://a\", expected "
         "struct ServerConfig"},
        {{{"mode", "saas"}, {"lockConnectionMode", "true"}},
         "invalid args `lockConnectionMode` for command `set_connection_mode`: invalid type: string \"true\", expected "
         "a boolean"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(testing::call(app, "set_connection_mode", c.args)), c.message) << c.args.dump();
    EXPECT_FALSE(fs::exists(store_file()));
    EXPECT_EQ(mirror(), ConnectionConfig{});
}

// A locked store refuses another mode, another address and lifting the lock, and it also refuses
// to reset the setup. Sending the stored settings again succeeds, with the lock argument left out.
TEST_F(Connection, AProvisionedLockRefusesChangesButNotTheSameSettings) {
    put_store(R"({"connection_mode":"selfhosted","server_config":{"url":"https://pdf"},"lock_connection_mode":true,"setup_completed":true})");
    for (const Json& args : {Json{{"mode", "saas"}},
                             Json{{"mode", "selfhosted"}, {"serverConfig", {{"url", "https://other"}}}},
                             Json{{"mode", "selfhosted"}, {"serverConfig", {{"url", "https://pdf"}}}, {"lockConnectionMode", false}}})
        EXPECT_EQ(error_of(testing::call(app, "set_connection_mode", args)), k_locked_message) << args.dump();
    EXPECT_EQ(error_of(testing::call(app, "reset_setup_completion")), k_locked_message);
    // The state still has its defaults although the file says selfhosted: a refused call does not
    // load the stored settings into it.
    EXPECT_EQ(mirror(), ConnectionConfig{});
    EXPECT_EQ(testing::call(app, "set_connection_mode",
                            {{"mode", "selfhosted"}, {"serverConfig", {{"url", "https://pdf"}}}}),
              Answer(nullptr));
    EXPECT_EQ(testing::call(app, "is_first_launch"), Answer(false));
}

// The flag is set to false and its key stays. Comparing parsed values leaves formatting and key
// order out of the test.
TEST_F(Connection, ResetSetupCompletionWritesFalseAndKeepsEverythingElse) {
    put_store(R"({"connection_mode":"selfhosted","setup_completed":true,"lock_connection_mode":false})");
    EXPECT_EQ(testing::call(app, "reset_setup_completion"), Answer(nullptr));
    EXPECT_EQ(stored(), Json::parse(R"({"connection_mode":"selfhosted","setup_completed":false,"lock_connection_mode":false})"));
    EXPECT_EQ(testing::call(app, "is_first_launch"), Answer(true));
}

TEST_F(Connection, AStoreThatCannotBeSavedIsReportedAndKeepsTheValueInMemory) {
    fs::create_directories(root.path() / "data");
    // A regular file takes the place of the folder that should hold connection.json, so saving
    // fails with ENOTDIR, which is error 20 on Linux.
    std::ofstream(root.path() / "data" / "tevk.pdf.dev") << "in the way";
    EXPECT_EQ(error_of(testing::call(app, "reset_setup_completion")), "Failed to save store: Not a directory (os error 20)");
    EXPECT_EQ(testing::call(app, "is_first_launch"), Answer(true));

    // A resolver without a data folder can still be built; the failure shows when the store is
    // opened, and with a general text instead of "no home". No AppConnectionState is registered,
    // as is_first_launch gets by without it.
    auto homeless = desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", desktop::fail("no home")),
                                        std::make_shared<testing::RecordingOpener>(), runtime});
    homeless.manage(std::make_shared<desktop::StoreCollection>(runtime));
    EXPECT_EQ(error_of(testing::call(homeless, "is_first_launch")), "Failed to access store: unknown path");
}

} // namespace
} // namespace app
