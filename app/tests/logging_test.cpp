/*
 * Checks that one call of log_to_file() puts a stamped line into the history and the log file and
 * echoes the message to stdout, also when the folder cannot be made or several threads write at
 * once. It also checks how the data folders follow the environment. The history is shared by the
 * whole process, while each TempRoot gives the log file a place of its own.
 */
#include "utils/logging.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support.hpp"

namespace app {
namespace {

using testing::TempRoot, testing::read_file;

// Writing 101 lines pushes out whatever earlier tests left, so the test does not depend on the
// order in which they run.
TEST(ShellLog, KeepsTheLast100LinesDroppingExactlyTheOldest) {
    TempRoot root;
    ::testing::internal::CaptureStdout();
    for (int i = 1; i <= 101; ++i)
        log_to_file(fmt::format("history line {}", i));
    ::testing::internal::GetCapturedStdout();
    auto history = get_log_history();
    ASSERT_EQ(history.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(history[i].ends_with(fmt::format(": history line {}", i + 2))) << history[i];
}

TEST(ShellLog, StampsStoresAndEchoesAMessage) {
    TempRoot root;
    ::testing::internal::CaptureStdout();
    // Taken in whole seconds before the call, so the stamp may be equal or later but not earlier.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    log_to_file("two blank lines\n\n");
    // The echo ends in a single line break although the message has two. The history keeps both,
    // and the file adds its own after them.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "two blank lines\n");

    auto line = get_log_history().back();
    auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos);
    EXPECT_GE(std::stoll(line.substr(0, colon)), before);
    EXPECT_EQ(line.substr(colon), ": two blank lines\n\n");
    EXPECT_EQ(read_file(root.path() / "appdata" / "Quorvane-PDF" / "logs" / "shell-backend.log"), line + "\n");
}

TEST(ShellLog, AFolderThatCannotBeMadeIsReportedAndTheHistoryStillFills) {
    TempRoot root;
    std::filesystem::create_directories(root.path() / "appdata" / "Quorvane-PDF");
    // A plain file takes the name of the log folder, so creating the folder fails. The failure is
    // reported for each message, not just the first, and the echo goes on.
    std::ofstream(root.path() / "appdata" / "Quorvane-PDF" / "logs") << "in the way";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    log_to_file("first");
    log_to_file("second");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\nsecond\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to create log directory: File exists (os error 17)\n"
              "Failed to create log directory: File exists (os error 17)\n");
    EXPECT_TRUE(get_log_history().back().ends_with(": second"));
}

// 8 writers with 50 lines each make 400. Lines of over 200 characters make a torn write visible,
// either as a line with the wrong end or as a wrong count.
TEST(ShellLog, ConcurrentLinesReachTheFileWhole) {
    TempRoot root;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                log_to_file(fmt::format("writer {} line {} {}", t, i, std::string(200, 'x')));
        });
    for (auto& w : writers)
        w.join();
    ::testing::internal::GetCapturedStdout();
    std::ifstream file(root.path() / "appdata" / "Quorvane-PDF" / "logs" / "shell-backend.log");
    int lines = 0;
    for (std::string line; std::getline(file, line); ++lines)
        EXPECT_TRUE(line.ends_with(std::string(200, 'x'))) << line;
    EXPECT_EQ(lines, 400);
}

TEST(DataDirectories, FollowTheEnvironment) {
    struct Case {
        const char* appdata;     // nullptr: unset
        const char* programdata; // nullptr: unset
        std::string app_dir;
        std::optional<std::string> program_dir;
    };
    setenv("HOME", "/home/user", 1);
    setenv("XDG_DATA_HOME", "/home/user/data", 1);
    // An unset variable falls back to XDG_DATA_HOME or /etc. A value that is not UTF-8 counts as
    // unset for the user's folder but gives no program folder at all. An empty value counts as
    // set, which leaves a relative path.
    const Case cases[] = {
        {"/roaming", "/machine", "/roaming/Quorvane-PDF", "/machine/Quorvane-PDF"},
        {nullptr, nullptr, "/home/user/data/Quorvane-PDF", "/etc/Quorvane-PDF"},
        {"/bad\xFF", "/bad\xFF", "/home/user/data/Quorvane-PDF", std::nullopt},
        {"", "", "Quorvane-PDF", "Quorvane-PDF"},
    };
    for (const auto& c : cases) {
        c.appdata ? setenv("APPDATA", c.appdata, 1) : unsetenv("APPDATA");
        c.programdata ? setenv("PROGRAMDATA", c.programdata, 1) : unsetenv("PROGRAMDATA");
        EXPECT_EQ(app_data_dir(), c.app_dir);
        auto program = program_data_dir();
        EXPECT_EQ(program ? std::optional(program->string()) : std::nullopt, c.program_dir);
    }
    // The last case left it set to an empty text, which later tests in this process would
    // otherwise see.
    unsetenv("PROGRAMDATA");
}

TEST(ShellLog, GetShellLogsAnswersTheHistory) {
    TempRoot root;
    ::testing::internal::CaptureStdout();
    log_to_file("for the web UI");
    ::testing::internal::GetCapturedStdout();
    auto app = testing::make_app(root.path() / "data");
    auto answer = testing::call(app, "get_shell_logs");
    ASSERT_TRUE(answer.has_value());
    // The history is read after the answer, so the two would differ if the command logged a line
    // after copying it.
    EXPECT_EQ(*answer, desktop::Answer(get_log_history()));
}

} // namespace
} // namespace app
