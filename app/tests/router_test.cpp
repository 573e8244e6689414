/*
 * Checks the command router from the outside: which names it knows, how it refuses unknown ones,
 * and how it reports bad arguments. Calls go through testing::call, which takes the same route as
 * the web UI, so the expected texts are what that caller would receive. Tests that make calls
 * build a fresh app over a temporary folder.
 */
#include "lib/router.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace app {
namespace {

using Json = desktop::Answer;

TEST(Router, HoldsEveryCommandOfTheProgram) {
    for (const char* name : {"get_opened_files", "pop_opened_files", "clear_opened_files", "get_shell_logs",
                             "task_log_path", "task_log_dir_path", "task_log_append", "task_log_read", "task_log_open",
                             "task_log_delete", "daily_log_path_cmd", "daily_log_append", "daily_log_open",
                             "open_app_log_dir", "start_backend", "get_backend_port", "is_default_pdf_handler",
                             "set_as_default_pdf_handler", "get_connection_config", "set_connection_mode",
                             "is_first_launch", "reset_setup_completion", "login", "start_oauth_login",
                             "save_auth_token", "get_auth_token", "clear_auth_token", "save_refresh_token",
                             "get_refresh_token", "clear_refresh_token", "save_user_info", "get_user_info",
                             "clear_user_info", "get_device_id"})
        EXPECT_TRUE(command_table().contains(name)) << name;
    // The list above has 34 distinct names, so containing them all and having this size means the
    // table holds nothing else.
    EXPECT_EQ(command_table().size(), 34u);
}

TEST(Router, RefusesEveryNameThatIsNotExactlyACommand) {
    testing::TempRoot root;
    auto app = testing::make_app(root.path() / "data");
    // Covers changed case, stray spaces, a missing last letter and an empty name. The last entry
    // is the 14 letters of get_shell_logs plus a NUL byte; the explicit length 15 keeps that byte,
    // which a C string comparison would overlook.
    for (const std::string& name : std::vector<std::string>{"Get_shell_logs", "GET_SHELL_LOGS", "get_shell_logs ", " get_shell_logs", "get_shell_log",
                             "logs", "task_log_append_extra_bytes" /* 27 */, "", std::string("get_shell_logs\0", 15)}) {
        auto answer = testing::call(app, name);
        EXPECT_EQ(error_of(answer), fmt::format("Command {} not found", name)) << name;
    }
}

TEST(Router, RefusesMissingAndMistypedArgumentsBeforeTheCommandRuns) {
    testing::TempRoot root;
    auto app = testing::make_app(root.path() / "data");
    struct Case {
        const char* command;
        Json args;
        std::string expected;
    };
    // Keys are case-sensitive, so "ID" leaves id missing, while an explicit null is present but of
    // the wrong type. In the daily_log_append case date is a valid string, so the refusal names
    // line.
    const Case cases[] = {
        {"task_log_read", Json::object(),
         "invalid args `id` for command `task_log_read`: command task_log_read missing required key id"},
        {"task_log_read", {{"ID", "x"}},
         "invalid args `id` for command `task_log_read`: command task_log_read missing required key id"},
        {"task_log_read", {{"id", 42}},
         "invalid args `id` for command `task_log_read`: invalid type: integer `42`, expected a string"},
        {"daily_log_append", {{"date", "d"}, {"line", Json::array()}},
         "invalid args `line` for command `daily_log_append`: invalid type: sequence, expected a string"},
        {"task_log_append", {{"id", nullptr}, {"line", "x"}},
         "invalid args `id` for command `task_log_append`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(testing::call(app, c.command, c.args)), c.expected) << c.command << " " << c.args.dump();
    // The data folder was never created, which shows that none of the refused commands got as far
    // as preparing its log folder.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "data"));
}

} // namespace
} // namespace app
