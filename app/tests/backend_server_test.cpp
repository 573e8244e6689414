// The supervisor against a real Java runtime running the document-server double.
#include "commands/backend/backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "resource_dir.hpp"
#include "support.hpp"
#include "utils/logging.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::Json;

// Polls every 20 ms until the condition holds or the limit has passed. The condition is tested
// before the deadline, so one that already holds returns at once, and one that comes true during
// the last sleep still counts. The steady clock keeps the limit right when the system time is
// changed.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether the shell log holds a server's end after the last line `mark`.
bool end_logged_after(const std::string& mark) {
    auto history = get_log_history();
    // Searching from the newest line finds the latest use of the mark, as the same text is logged
    // by each test's TearDown. A logged line is a time stamp, ": " and the message, hence
    // ends_with.
    auto from = std::find_if(history.rbegin(), history.rend(),
                             [&](const auto& line) { return line.ends_with(": " + mark); });
    // In reverse order the range from rbegin to the mark holds just the lines logged after it, so
    // the end of an earlier test's server doesn't count. The exit code varies, so the text is
    // searched for without it.
    return std::any_of(history.rbegin(), from, [](const auto& line) {
        return line.find(": 💀 Backend terminated with code: ") != std::string::npos;
    });
}

// Signal 0 delivers nothing and only checks the target. A failure other than ESRCH, such as a lack
// of permission, still means that the process is there. An ended process that nobody has waited
// for also counts as existing.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Copies the process id out under the lock, because the server's monitor may empty the slot from
// its own thread at any moment.
std::optional<pid_t> server_pid() {
    std::lock_guard lock(BACKEND_PROCESS.mutex);
    if (!BACKEND_PROCESS.child)
        return std::nullopt;
    return BACKEND_PROCESS.child->pid();
}

// Gives each test a temporary root, a resource folder with the server double, and an app handle
// with fresh connection state. The server slot and the log history belong to the whole process, so
// TearDown has to leave no server behind for the next test.
class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // The two Java variables would add options to the launched runtime. The two exit variables
        // can be left over from a test that stopped at a failed ASSERT before unsetting them, and
        // would make this test's server end early.
        for (const char* name : {"JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "QPDF_DOUBLE_EXIT_CODE", "QPDF_DOUBLE_EXIT_AFTER_MS"})
            unsetenv(name);
        setenv("QPDF_DOUBLE_RECORD", record.c_str(), 1);
        app.manage(state);
    }
    void TearDown() override {
        // A server's monitor logs its end from a thread of its own: the test
        // waits for that line, or the monitor could log into the shell log
        // while the process ends and takes the log down.
        const std::string mark = "--- the test stops its server ---";
        // Must be logged before the cleanup: a server's end counts only when it comes after this
        // line.
        log_to_file(mark);
        // Asked before the cleanup, which empties the slot. Without a server no end will be
        // logged, and waiting for one would take the full 30 seconds and then fail.
        bool running = server_pid().has_value();
        cleanup_backend();
        if (running) {
            EXPECT_TRUE(wait_until([&] { return end_logged_after(mark); })) << "the server's end was never logged";
        }
        unsetenv("QPDF_DOUBLE_RECORD");
        testing::release_stdout();
    }

    // Handles made here differ only in their resource folder, so a test can break the layout while
    // the data folder and the runtime stay the same.
    desktop::AppHandle app_with_resources(const fs::path& resource_dir) {
        return desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", root.path() / "data", resource_dir),
                                   std::make_shared<testing::RecordingOpener>(), runtime});
    }

    // Members are initialized in the order of their declaration, and the later ones use the
    // earlier: record and resources need root, and app needs root, resources and runtime. Keep
    // this order.
    testing::TempRoot root;
    fs::path record = root.path() / "launch.json";
    // The double's package is given a name that passes the search for the server's package by
    // name.
    doubles::ResourceDir resources = doubles::make_resource_dir(root.path() / "res", QPDF_DOCUMENT_SERVER_DOUBLE_JAR,
                                                                "quorvane-pdf-server.jar");
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    desktop::AppHandle app = app_with_resources(resources.root);
    std::shared_ptr<AppConnectionState> state = std::make_shared<AppConnectionState>();
};

// Two starts race, one of them wins, and the server it launched is then checked from its port and
// launch arguments to its end.
TEST_F(LocalServer, TwoStartsLaunchOneServerThatCleanupEnds) {
    std::promise<void> go;
    // A shared future lets both threads wait for the same signal, so they enter the start at
    // nearly the same time.
    auto gate = go.get_future().share();
    auto start = [&] {
        gate.wait();
        return start_backend_impl(app, *state);
    };
    // The async policy is needed for a real race: a deferred task would run only inside get(), one
    // after the other.
    auto first = std::async(std::launch::async, start);
    auto second = std::async(std::launch::async, start);
    go.set_value();
    std::vector<std::string> answers = {first.get().value_or("failed"), second.get().value_or("failed")};
    // Either thread can win, so the answers are sorted by bytes. Both refusals, "Backend already…"
    // and "Backend startup already…", come before "Backend startup initiated…", which puts the
    // winner last. A "failed" would also sort last, as 'f' comes after 'B', and so break the next
    // check.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers[1], "Backend startup initiated successfully with bundled JRE");
    // Which refusal the loser gets depends on whether the winner was still starting or had already
    // filled the slot.
    EXPECT_TRUE(answers[0] == "Backend already running" || answers[0] == "Backend startup already in progress")
        << answers[0];

    ASSERT_TRUE(wait_until([] { return get_backend_port().has_value(); })) << "the server never reported its port";
    auto port = *get_backend_port();
    // The server is launched with port 0, which asks the system for a free one, so the number
    // learned from its output has to be another.
    EXPECT_NE(port, 0);
    EXPECT_EQ(testing::call(app, "get_backend_port"), desktop::Answer(port));
    EXPECT_EQ(start_backend_impl(app, *state), "Backend already running");

    // What the server was started with.
    ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
    auto launch = Json::parse(testing::read_file(record));
    auto data = root.path() / "appdata" / "Quorvane-PDF";
    // The order is part of the check: options for the Java runtime have to stand before -jar,
    // since anything after the package is passed to the program instead.
    EXPECT_EQ(launch["argv"], Json::array({"-Xmx2g", "-XX:+ExitOnOutOfMemoryError", "-DBROWSER_OPEN=false",
                                           "-DQUORVANE_PDF_SHELL_MODE=true",
                                           "-Dlogging.file.path=" + (data / "logs").string(),
                                           "-Dlogging.file.name=quorvane-pdf.log", "-Dserver.port=0",
                                           "-Dsecurity.enableLogin=false", "-Dsecurity.csrfDisabled=true",
                                           "-Dserver.address=127.0.0.1", "-jar", resources.jar.string()}));
    EXPECT_EQ(launch["env"]["SHELL_PARENT_PID"], std::to_string(::getpid()));
    EXPECT_EQ(launch["env"]["QUORVANE_PDF_WORK_DIR"], data.string());
    EXPECT_EQ(launch["env"]["QUORVANE_PDF_LOG_DIR"], (data / "logs").string());
    EXPECT_EQ(launch["env"]["QUORVANE_PDF_CONFIG_DIR"], (data / "configs").string());
    EXPECT_EQ(launch["cwd"], data.string());

    pid_t pid = server_pid().value_or(0);
    // Process id 0 would make kill address the test's own process group, which exists, and the
    // wait below could never succeed.
    ASSERT_NE(pid, 0);
    cleanup_backend();
    EXPECT_FALSE(server_pid().has_value());
    EXPECT_TRUE(wait_until([&] { return !process_exists(pid); })) << "the server outlived the cleanup";
    auto history = get_log_history();
    auto ended = fmt::format(": ✅ Backend process (PID: {}) terminated during cleanup", pid);
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const auto& line) { return line.ends_with(ended); }));
}

// The double is told to exit with code 3 after 300 ms. Nobody calls the cleanup, so it is the
// monitor that has to empty the slot and drop the port.
TEST_F(LocalServer, AServerThatEndsIsForgottenAndTheNextStartLaunchesAnew) {
    setenv("QPDF_DOUBLE_EXIT_CODE", "3", 1);
    setenv("QPDF_DOUBLE_EXIT_AFTER_MS", "300", 1);
    ASSERT_EQ(start_backend_impl(app, *state), "Backend startup initiated successfully with bundled JRE");
    ASSERT_TRUE(wait_until([] { return !server_pid().has_value(); })) << "the ended server stayed in its slot";
    EXPECT_EQ(get_backend_port(), std::nullopt);

    // Unset before the second launch, or that server would end early as well.
    unsetenv("QPDF_DOUBLE_EXIT_CODE");
    unsetenv("QPDF_DOUBLE_EXIT_AFTER_MS");
    ASSERT_EQ(start_backend_impl(app, *state), "Backend startup initiated successfully with bundled JRE");
    EXPECT_TRUE(wait_until([] { return get_backend_port().has_value(); }));
}

// Walks through the checks of a start in their order: the launcher, the libs folder, a package
// inside it. Each step adds just the piece the previous error asked for.
TEST_F(LocalServer, AMissingRuntimeOrPackageFailsAndTheNextStartTriesAgain) {
    auto bare = root.path() / "bare";
    fs::create_directories(bare);
    auto app_bare = app_with_resources(bare);
    app_bare.manage(state);
    EXPECT_EQ(error_of(start_backend_impl(app_bare, *state)),
              fmt::format("❌ Bundled JRE not found at: \"{}\"", (bare / "runtime/jre/bin/java").string()));

    fs::create_directories(bare / "runtime");
    // Linking a real Java home makes runtime/jre/bin/java exist, so the next failure comes from
    // the missing libs folder.
    fs::create_directory_symlink(doubles::system_java_home(), bare / "runtime" / "jre");
    EXPECT_EQ(error_of(start_backend_impl(app_bare, *state)),
              "Failed to read libs directory: No such file or directory (os error 2). Make sure the JAR is copied to libs/");
    fs::create_directories(bare / "libs");
    EXPECT_EQ(error_of(start_backend_impl(app_bare, *state)), "No Quorvane-PDF JAR found in libs directory.");

    // No resource folder is passed to this resolver, so the start fails before it can look for a
    // launcher.
    auto homeless = desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
                                        std::make_shared<testing::RecordingOpener>(), runtime});
    EXPECT_EQ(error_of(start_backend_impl(homeless, *state)), "❌ Failed to get resource directory: unknown path");

    // Every failure cleared the flag: a complete layout starts at once.
    EXPECT_EQ(start_backend_impl(app, *state), "Backend startup initiated successfully with bundled JRE");
}

} // namespace
} // namespace app

namespace app {
namespace {

// The move is finished when the start returns, so the files are checked without waiting. On a name
// clash the workspace's file wins: settings.yml goes from "old" to "new".
TEST_F(LocalServer, ALegacyWorkspaceMovesIntoTheDataDirectoryOnce) {
    auto data = root.path() / "appdata" / "Quorvane-PDF";
    auto legacy = data / "workspace";
    fs::create_directories(legacy / "nested");
    std::ofstream(legacy / "settings.yml") << "new";
    std::ofstream(legacy / "nested" / "inner.txt") << "inner";
    std::ofstream(data / "settings.yml") << "old";
    fs::create_symlink("/etc/hostname", legacy / "link");

    ASSERT_EQ(start_backend_impl(app, *state), "Backend startup initiated successfully with bundled JRE");
    EXPECT_EQ(testing::read_file(data / "settings.yml"), "new");
    EXPECT_EQ(testing::read_file(data / "nested" / "inner.txt"), "inner");
    // symlink_status looks at the link itself, so a link that was carried over would be noticed
    // even if its target didn't exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "link")));
    EXPECT_FALSE(fs::exists(legacy));
    auto history = get_log_history();
    auto logged = [&](const std::string& message) {
        return std::any_of(history.begin(), history.end(),
                           [&](const auto& line) { return line.ends_with(": " + message); });
    };
    EXPECT_TRUE(logged("📦 Migrating legacy workspace from " + legacy.string()));
    EXPECT_TRUE(logged("✅ Removed legacy workspace directory after migration"));
}

} // namespace
} // namespace app
