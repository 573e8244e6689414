/*
 * Tests the commands that save, read and clear the user record, which is kept under "user_info" in
 * the JSON store "connection.json". Each test seeds the file if it needs to, calls commands by
 * name through an app handle, then compares both the answer and the file on disk. The store is
 * held in memory after its first open, so a file must be seeded before the first command of its
 * environment, and a test that needs a second starting file builds a second environment.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/connection.hpp"
#include "support.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;
using Answer = desktop::Answer;

// A program over a data folder of its own; each env is a new process's view of
// "connection.json", read once at its first open.
struct UserInfoEnv {
    UserInfoEnv() { app.manage(std::make_shared<desktop::StoreCollection>(runtime)); }

    // Must spell the same folder and identifier as the PathResolver given to `app` below, or
    // seeding and checking would touch a file the commands do not use.
    fs::path store_file() const { return root.path() / "data" / "tevk.pdf.dev" / "connection.json"; }
    void put_store(const std::string& text) {
        fs::create_directories(store_file().parent_path());
        // The stream is a temporary, so the text is flushed and the file closed before the next
        // statement can read it.
        std::ofstream(store_file()) << text;
    }
    Json stored() const { return Json::parse(testing::read_file(store_file())); }
    // A failed command becomes the JSON string "failed", dumped with its quotes, so it cannot pass
    // for the answer null. Comparing dumped text also checks the order of the members.
    std::string get() { return testing::call(app, "get_user_info").value_or("failed").dump(); }

    // The order of these three matters: `app` is built from the folder's path and the runtime, so
    // both must be declared before it.
    testing::TempRoot root;
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    desktop::AppHandle app{{desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
                            std::make_shared<testing::RecordingOpener>(), runtime}};
};

class UserRecord : public ::testing::Test, public UserInfoEnv {};

TEST_F(UserRecord, ANewInstallationHasNoRecordAndGetsNoFile) {
    EXPECT_EQ(get(), "null");
    // Checks the folder rather than the file: a mere read must not create even that.
    EXPECT_FALSE(fs::exists(store_file().parent_path()));
}

TEST_F(UserRecord, SaveReplacesTheRecordWholeAndGetAnswersItInDeclaredOrder) {
    put_store(R"({"setup_completed":true,"connection_mode":"selfhosted"})");
    EXPECT_EQ(testing::call(app, "save_user_info", {{"username", " Ada "}, {"email", "ada@example.org"}}),
              Answer(nullptr));
    EXPECT_EQ(get(), R"({"username":" Ada ","email":"ada@example.org"})");
    EXPECT_EQ(testing::read_file(store_file()), R"({
  "connection_mode": "selfhosted",
  "setup_completed": true,
  "user_info": {
    "email": "ada@example.org",
    "username": " Ada "
  }
})");

    // Null, or no "email" at all, leaves no address behind; the empty name is a name.
    const Json calls[] = {{{"username", ""}, {"email", nullptr}}, {{"username", ""}}};
    for (const auto& args : calls) {
        // Puts an address in first, so that a null email afterwards shows it was replaced and not
        // merely absent all along.
        testing::call(app, "save_user_info", {{"username", "x"}, {"email", "old@example.org"}});
        EXPECT_EQ(testing::call(app, "save_user_info", args), Answer(nullptr)) << args.dump();
        EXPECT_EQ(get(), R"({"username":"","email":null})") << args.dump();
        EXPECT_EQ(stored()["user_info"], Json::parse(R"({"email":null,"username":""})"));
    }
}

TEST_F(UserRecord, StoredValuesAreAnsweredWhenTheyReadAsARecordAndAsNullOtherwise) {
    struct Case {
        const char* stored;
        const char* answer;
    };
    // An array is read by position and needs exactly two elements, so ["ada"] gives null, while an
    // object may leave out "email" but not "username". A member of the wrong type voids the whole
    // record, not just that member.
    const Case cases[] = {
        {R"(["ada",null])", R"({"username":"ada","email":null})"},
        {R"(["ada","a@x"])", R"({"username":"ada","email":"a@x"})"},
        {R"({"username":"ada","role":"admin","email":"a@x"})", R"({"username":"ada","email":"a@x"})"},
        {R"({"username":"ada"})", R"({"username":"ada","email":null})"},
        {R"({"email":"a@x"})", "null"},
        {R"({"username":5})", "null"},
        {R"({"username":"ada","email":5})", "null"},
        {R"(["ada"])", "null"},
        {R"(["ada",null,"extra"])", "null"},
        {R"("ada")", "null"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        UserInfoEnv fresh;
        // Doubled braces are literal ones and the single pair takes the raw JSON: the last case
        // gives {"user_info":null,"setup_completed":true}. A save writes sorted, indented members,
        // so any rewrite of this one-line text would show below.
        std::string file = fmt::format(R"({{"user_info":{},"setup_completed":true}})", c.stored);
        fresh.put_store(file);
        EXPECT_EQ(fresh.get(), c.answer) << c.stored;
        // Reading leaves the file as it was, unreadable or extra members included.
        EXPECT_EQ(testing::read_file(fresh.store_file()), file);
    }
}

TEST_F(UserRecord, ArgumentsThatCannotBeReadAreRefusedAndTheRecordStays) {
    testing::call(app, "save_user_info", {{"username", "ada"}, {"email", "ada@example.org"}});
    struct Case {
        Json args;
        const char* message;
    };
    // A missing username and a null one are refused with different messages. A null email is no
    // case here, since it is a valid way to give no address.
    const Case cases[] = {
        {{{"email", "a@x"}},
         "invalid args `username` for command `save_user_info`: command save_user_info missing required key username"},
        {{{"username", nullptr}},
         "invalid args `username` for command `save_user_info`: invalid type: null, expected a string"},
        {{{"username", "bob"}, {"email", 5}},
         "invalid args `email` for command `save_user_info`: invalid type: integer `5`, expected a string"},
        {{{"username", "bob"}, {"email", Json::array()}},
         "invalid args `email` for command `save_user_info`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(testing::call(app, "save_user_info", c.args)), c.message) << c.args.dump();
    EXPECT_EQ(get(), R"({"username":"ada","email":"ada@example.org"})");
}

TEST_F(UserRecord, ClearRemovesOnlyTheRecordAndSavesEvenWhenThereIsNone) {
    EXPECT_EQ(testing::call(app, "clear_user_info"), Answer(nullptr));
    // Unlike a read, clearing writes the file even though there was nothing to remove.
    EXPECT_EQ(testing::read_file(store_file()), "{}");

    UserInfoEnv other;
    // The record is in its array form here, so removal is checked for that form too, next to
    // members that must survive.
    other.put_store(R"({"user_info":["ada",null],"setup_completed":true,"lock_connection_mode":true,)"
                    R"("server_config":{"url":"https://pdf"}})");
    EXPECT_EQ(testing::call(other.app, "clear_user_info"), Answer(nullptr));
    EXPECT_EQ(other.get(), "null");
    EXPECT_EQ(other.stored(), Json::parse(R"({"setup_completed":true,"lock_connection_mode":true,)"
                                          R"("server_config":{"url":"https://pdf"}})"));
}

TEST_F(UserRecord, StoreFailuresAreReportedAndAFailedSaveKeepsTheChangeInMemory) {
    fs::create_directories(root.path() / "data");
    // A plain file stands where the store's folder belongs, so nothing can be created beneath it
    // and each save fails with ENOTDIR, error 20.
    std::ofstream(root.path() / "data" / "tevk.pdf.dev") << "in the way";
    EXPECT_EQ(error_of(testing::call(app, "save_user_info", {{"username", "ada"}})),
              "Failed to save store: Not a directory (os error 20)");
    // The answer comes from memory: the record never reached the disk, yet it is visible, and the
    // failed clear below likewise takes effect.
    EXPECT_EQ(get(), R"({"username":"ada","email":null})");
    EXPECT_EQ(error_of(testing::call(app, "clear_user_info")), "Failed to save store: Not a directory (os error 20)");
    EXPECT_EQ(get(), "null");

    // The data folder itself cannot be resolved here, so the store fails to open, where above it
    // opened and only failed to save.
    auto homeless = desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", desktop::fail("no home")),
                                        std::make_shared<testing::RecordingOpener>(), runtime});
    homeless.manage(std::make_shared<desktop::StoreCollection>(runtime));
    // The valid username goes to all three commands, so that the save cannot be refused for its
    // arguments instead of for the store.
    for (const char* command : {"save_user_info", "get_user_info", "clear_user_info"})
        EXPECT_EQ(error_of(testing::call(homeless, command, {{"username", "ada"}})),
                  "Failed to access store: unknown path")
            << command;
}

} // namespace
} // namespace app
