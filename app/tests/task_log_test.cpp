/*
 * Exercises the task and daily log commands through the router and compares their answers with the
 * files they leave on disk. The fixture gives each test its own data folder and a recording
 * opener, which stands in for the desktop and can be told to fail. Tests set up files or failures
 * first, call commands, then look at the answer, the folder and the opener's record. Together they
 * pin down name checks, line endings, size limits, fallbacks and error texts.
 */
#include "commands/task_log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "support.hpp"
#include "utils/logging.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using Json = desktop::Answer;
using testing::read_file;

class TaskLogs : public ::testing::Test {
protected:
    // Commands may write to the shell log, which echoes to standard output; TearDown shows the
    // captured text only when the test failed.
    void SetUp() override { ::testing::internal::CaptureStdout(); }
    void TearDown() override { testing::release_stdout(); }

    fs::path log_dir() const { return root.path() / "data" / "tevk.pdf.dev" / "logs"; }

    // A file of the given size whose blocks are never written (cheap at 50 MiB).
    static void make_sparse(const fs::path& path, off_t size) {
        // open creates the file but not its parent folders, so these must exist first.
        fs::create_directories(path.parent_path());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing an empty file this way makes it read as zeros while its reported size is the
        // full length.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }

    testing::TempRoot root;
    // Shared with app, so a test can read what was opened and change the failure texts between
    // calls.
    std::shared_ptr<testing::RecordingOpener> opener = std::make_shared<testing::RecordingOpener>();
    desktop::AppHandle app = testing::make_app(root.path() / "data", opener);
};

TEST_F(TaskLogs, IdsAndDatesAreCheckedBeforeAnythingIsCreated) {
    struct Case {
        std::string name;
        bool valid_id;
        bool valid_date;
    };
    // Both kinds accept ASCII letters, digits, "-" and "_", and differ in length: 128 characters
    // pass as an id and 129 do not, while a date ends at 32. Dots and slashes are refused, which
    // keeps a name from leading out of its folder. A date is not checked for being a calendar
    // date: "task_1-Ab" passes.
    const Case cases[] = {
        {"", false, false},
        {std::string(128, 'a'), true, false},
        {std::string(129, 'a'), false, false},
        {std::string(32, '7'), true, true},
        {std::string(33, '7'), true, false},
        {"task_1-Ab", true, true},
        {"2026-12-16", true, true},
        {"2026/12/16", false, false},
        {"a.b", false, false},
        {"..", false, false},
        {"a\\b", false, false},
        {"caf\xC3\xA9", false, false},
        {"a b", false, false},
    };
    for (const auto& c : cases) {
        auto id_path = testing::call(app, "task_log_path", {{"id", c.name}});
        if (c.valid_id)
            EXPECT_EQ(id_path, Json((log_dir() / "task_logs" / (c.name + ".log")).string()));
        else {
            EXPECT_EQ(error_of(id_path), "Invalid log id: " + c.name);
        }
        auto date_path = testing::call(app, "daily_log_path_cmd", {{"date", c.name}});
        if (c.valid_date)
            EXPECT_EQ(date_path, Json((log_dir() / "daily_logs" / (c.name + ".log")).string()));
        else
            EXPECT_EQ(error_of(date_path), "Invalid daily log date: " + c.name);
    }
    // Clears what the calls above may have created, so the final check speaks only for the two
    // refused appends.
    fs::remove_all(log_dir());
    testing::call(app, "task_log_append", {{"id", "../escape"}, {"line", "x"}});
    testing::call(app, "daily_log_append", {{"date", "../escape"}, {"line", "x"}});
    EXPECT_FALSE(fs::exists(log_dir()));
}

TEST_F(TaskLogs, AppendEndsEachLineWithExactlyOneLineFeedAndReadAnswersTheFile) {
    // Reading a log that was never written is no error: it answers an empty string, and the folder
    // exists afterwards.
    EXPECT_EQ(testing::call(app, "task_log_read", {{"id", "never"}}), Json(""));
    EXPECT_TRUE(fs::is_directory(log_dir() / "task_logs"));

    EXPECT_EQ(testing::call(app, "task_log_append", {{"id", "t1"}, {"line", "first"}}), Json(nullptr));
    // A line that already ends in a line feed gets no second one, while the empty line below still
    // adds one, hence the blank line at the end.
    testing::call(app, "task_log_append", {{"id", "t1"}, {"line", "second\n"}});
    testing::call(app, "task_log_append", {{"id", "t1"}, {"line", ""}});
    EXPECT_EQ(testing::call(app, "task_log_read", {{"id", "t1"}}), Json("first\nsecond\n\n"));

    EXPECT_EQ(error_of(testing::call(app, "task_log_append", {{"id", "t1"}})),
              "invalid args `line` for command `task_log_append`: command task_log_append missing required key line");
    // The refused append left the file as it was.
    EXPECT_EQ(read_file(log_dir() / "task_logs" / "t1.log"), "first\nsecond\n\n");

    testing::call(app, "daily_log_append", {{"date", "2026-12-16"}, {"line", "day"}});
    EXPECT_EQ(read_file(log_dir() / "daily_logs" / "2026-12-16.log"), "day\n");
}

TEST_F(TaskLogs, ReadRefusesAFileThatIsNotUtf8) {
    // Append stores the bytes unchecked, so the refusal comes only on reading; 0xFF never occurs
    // in UTF-8.
    testing::call(app, "task_log_append", {{"id", "bin"}, {"line", "ok \xFF"}});
    EXPECT_EQ(error_of(testing::call(app, "task_log_read", {{"id", "bin"}})),
              "Failed to read log: stream did not contain valid UTF-8");
}

TEST_F(TaskLogs, SizeLimitsDeleteTaskLogsAndRotateDailyLogs) {
    auto task = log_dir() / "task_logs" / "big.log";
    make_sparse(task, 5'242'880);
    testing::call(app, "task_log_append", {{"id", "big"}, {"line", "kept"}});
    // The size is compared before the write and must exceed the limit: 5,242,880 is still allowed,
    // and "kept" with its line feed adds 5 bytes. The next append finds 5,242,885 and starts the
    // file over.
    EXPECT_EQ(fs::file_size(task), 5'242'885u); // exactly the limit is kept

    testing::call(app, "task_log_append", {{"id", "big"}, {"line", "fresh"}});
    EXPECT_EQ(read_file(task), "fresh\n");

    auto daily = log_dir() / "daily_logs" / "2026-12-16.log";
    auto rotated = log_dir() / "daily_logs" / "2026-12-16.log.1";
    make_sparse(daily, 52'428'800);
    testing::call(app, "daily_log_append", {{"date", "2026-12-16"}, {"line", "kept"}});
    EXPECT_FALSE(fs::exists(rotated));

    // The temporary stream closes at the end of the statement, so the older rotation is on disk
    // before the append that must replace it.
    std::ofstream(rotated) << "older rotation";
    testing::call(app, "daily_log_append", {{"date", "2026-12-16"}, {"line", "new day"}});
    EXPECT_EQ(read_file(daily), "new day\n");
    // The rotated file is the former daily log, 52,428,800 bytes plus the 5 of "kept" and its line
    // feed; unlike a task log, it is kept under the new name.
    EXPECT_EQ(fs::file_size(rotated), 52'428'805u);
}

TEST_F(TaskLogs, DeleteRemovesTheFileAndIsQuietWhenThereIsNone) {
    EXPECT_EQ(testing::call(app, "task_log_delete", {{"id", "none"}}), Json(nullptr));
    testing::call(app, "task_log_append", {{"id", "gone"}, {"line", "x"}});
    EXPECT_EQ(testing::call(app, "task_log_delete", {{"id", "gone"}}), Json(nullptr));
    EXPECT_FALSE(fs::exists(log_dir() / "task_logs" / "gone.log"));
}

TEST_F(TaskLogs, OpenCreatesTheFileAndFallsBackToItsFolder) {
    auto file = log_dir() / "task_logs" / "job.log";
    EXPECT_EQ(testing::call(app, "task_log_open", {{"id", "job"}}), Json(nullptr));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(opener->opened, std::vector<std::string>{"text/plain:" + file.string()});

    opener->opened.clear();
    opener->text_failure = "no text editor";
    EXPECT_EQ(testing::call(app, "task_log_open", {{"id", "job"}}), Json(nullptr));
    // The text editor is tried first and the folder second. The command still answers success, so
    // the log line checked below is the only trace of the failed first attempt.
    EXPECT_EQ(opener->opened,
              (std::vector<std::string>{"text/plain:" + file.string(), "folder:" + file.parent_path().string()}));
    EXPECT_TRUE(get_log_history().back().ends_with(
        fmt::format(": ⚠️ open_text_file: notepad launch failed for {}: no text editor", file.string())));

    opener->folder_failure = "no file manager";
    // text_failure is still set, so both attempts fail here, and the answer carries the folder's
    // error. The log file has been created all the same.
    EXPECT_EQ(error_of(testing::call(app, "daily_log_open", {{"date", "2026-12-16"}})),
              "Failed to open log file or its directory: no file manager");
    EXPECT_TRUE(fs::exists(log_dir() / "daily_logs" / "2026-12-16.log"));

    // A bare file name has no parent folder to fall back to, so the text editor's own error is
    // reported even though folder_failure is set too.
    EXPECT_EQ(error_of(open_text_file(*opener, "bare.log")), "Failed to open log file with notepad: no text editor");
}

TEST_F(TaskLogs, OpenAppLogDirCreatesAndShowsTheFolder) {
    EXPECT_EQ(testing::call(app, "open_app_log_dir"), Json(nullptr));
    EXPECT_TRUE(fs::is_directory(log_dir()));
    EXPECT_EQ(opener->opened, std::vector<std::string>{"folder:" + log_dir().string()});
    opener->folder_failure = "no file manager";
    EXPECT_EQ(error_of(testing::call(app, "open_app_log_dir")), "Failed to open log dir: no file manager");
}

TEST_F(TaskLogs, FolderFailuresNameThePathAndTheSystemError) {
    fs::create_directories(log_dir());
    // Plain files occupy the names of both folders, so creating the folders fails with EEXIST,
    // which is error 17.
    std::ofstream(log_dir() / "task_logs") << "in the way";
    std::ofstream(log_dir() / "daily_logs") << "in the way";
    EXPECT_EQ(error_of(testing::call(app, "task_log_dir_path")),
              fmt::format("Failed to create log dir {}: File exists (os error 17)", (log_dir() / "task_logs").string()));
    EXPECT_EQ(error_of(testing::call(app, "daily_log_append", {{"date", "d"}, {"line", "x"}})),
              fmt::format("Failed to create daily log dir {}: File exists (os error 17)",
                          (log_dir() / "daily_logs").string()));

    // The missing home directory does not stop the app from being built; it surfaces when a
    // command first needs the log folder.
    auto homeless = desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", desktop::fail("no home directory")),
                                        opener, std::make_shared<desktop::Runtime>(1)});
    EXPECT_EQ(error_of(testing::call(homeless, "task_log_read", {{"id", "x"}})),
              "Failed to resolve app_log_dir: no home directory");
}

} // namespace
} // namespace app
