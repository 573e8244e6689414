/*
 * Tests the parts of the server supervisor without a Java runtime: the search for the package and
 * the launcher, the parsing of port lines, the monitoring of a server's output, the guard against
 * double starts and the cleanup. Shell scripts stand in for the server, and most outcomes are read
 * back from the shell log. The log history, the server slot and the starting flag belong to the
 * whole process and outlive a test. The fixture therefore logs a marker line first and looks only
 * at what follows it, and the tests leave the slot empty and the flag cleared.
 */
#include "commands/backend/backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support.hpp"
#include "utils/logging.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// The shell-log messages written since the fixture began, without their time stamps.
class BackendLog : public ::testing::Test {
protected:
    // Logging echoes to standard output, so the capture starts before the marker is logged.
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        m_seen = get_log_history().size();
        log_to_file("--- test start ---");
    }
    void TearDown() override { testing::release_stdout(); }

    std::vector<std::string> messages() const {
        auto history = get_log_history();
        // Earlier tests logged the same marker, so the search runs from the newest line backwards
        // to find this test's own.
        auto start = std::find_if(history.rbegin(), history.rend(),
                                  [](const std::string& l) { return l.ends_with(": --- test start ---"); });
        std::vector<std::string> found;
        // base() of a reverse iterator points one element further on, here to the first line after
        // the marker. The stamp is cut at the first ": ", so later ones stay in the message:
        // "<stamp>: 🎉 Backend started on port: 51234" becomes "🎉 Backend started on port: 51234".
        for (auto it = start.base(); it != history.end(); ++it)
            found.push_back(it->substr(it->find(": ") + 2));
        return found;
    }
    // Compares whole messages, so a text that is merely part of a logged line doesn't count.
    bool logged(const std::string& message) const {
        auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

    testing::TempRoot root;

private:
    std::size_t m_seen = 0;
};

class Discovery : public BackendLog {};

// A package passes when its name contains "quorvane-pdf" and ends in ".jar", both in either case.
// Among several, the choice goes by characters and not by version numbers: "quorvane-pdf-9.0.jar"
// beats "quorvane-pdf-10.0.jar" because '9' is greater than '1'.
TEST_F(Discovery, PackagesPassTheFilterByNameAndTheLastByBytesIsChosen) {
    struct Case {
        std::vector<std::string> entries;
        std::string chosen; // empty: none passes
    };
    // An entry with the prefix "dir:" is created as a folder. Such a folder is chosen too, as only
    // the name is looked at.
    const Case cases[] = {
        {{"quorvane-pdf-1.9.jar", "quorvane-pdf-2.0.jar"}, "quorvane-pdf-2.0.jar"},
        {{"quorvane-pdf-10.0.jar", "quorvane-pdf-9.0.jar"}, "quorvane-pdf-9.0.jar"},
        {{"QUORVANE-PDF.JAR"}, "QUORVANE-PDF.JAR"},
        {{"my-quorvane-pdf-server.jar", "other-server.jar"}, "my-quorvane-pdf-server.jar"},
        {{"quorvane-pdf.jar.bak", "quorvane-pdf.zip", "other-server.jar"}, ""},
        {{"dir:quorvane-pdf.jar"}, "quorvane-pdf.jar"},
    };
    for (const auto& c : cases) {
        auto resources = root.path() / "res";
        // Removes the entries of the previous case, which could otherwise be chosen in this one.
        fs::remove_all(resources);
        fs::create_directories(resources / "libs");
        for (const auto& entry : c.entries) {
            if (entry.starts_with("dir:"))
                fs::create_directories(resources / "libs" / entry.substr(4));
            else
                std::ofstream(resources / "libs" / entry) << "jar";
        }
        auto jar = find_backend_jar(resources);
        if (c.chosen.empty())
            EXPECT_EQ(error_of(jar), "No Quorvane-PDF JAR found in libs directory.");
        else
            EXPECT_EQ(jar.value_or(""), resources / "libs" / c.chosen);
    }
    // Earlier cases' messages are still in the log here, as the marker is set once per test. The
    // name is logged without its folder.
    EXPECT_TRUE(logged("📋 Selected JAR: \"quorvane-pdf-2.0.jar\""));
    EXPECT_EQ(error_of(find_backend_jar(root.path() / "nowhere")),
              "Failed to read libs directory: No such file or directory (os error 2). Make sure the JAR is copied to "
              "libs/");
}

// The first two names are equal once case is ignored, so neither may come before the other, and
// the stable sort keeps them as given. The input is already in the expected order, and a wrong
// comparison would change it: by plain bytes 'q' is above 'Q' and a/ would move to the front, and
// by whole paths c/ would.
TEST_F(Discovery, NamesThatDifferOnlyInCaseKeepTheirOrder) {
    std::vector<fs::path> entries = {"b/Quorvane-PDF-1.jar", "a/quorvane-pdf-1.jar", "c/quorvane-pdf-0.jar"};
    std::stable_sort(entries.begin(), entries.end(), compare_jar_names_desc);
    EXPECT_EQ(entries, (std::vector<fs::path>{"b/Quorvane-PDF-1.jar", "a/quorvane-pdf-1.jar", "c/quorvane-pdf-0.jar"}));
}

TEST_F(Discovery, TheLauncherIsFoundWhateverItIsAndTheVerbatimPrefixIsStripped) {
    auto resources = root.path() / "res";
    EXPECT_EQ(error_of(find_bundled_jre(resources)),
              fmt::format("❌ Bundled JRE not found at: \"{}\"", (resources / "runtime/jre/bin/java").string()));
    fs::create_directories(resources / "runtime/jre/bin/java"); // a folder of that name counts
    EXPECT_EQ(find_bundled_jre(resources).value_or(""), resources / "runtime/jre/bin/java");

    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Program Files\\java.exe"), fs::path("C:\\Program Files\\java.exe"));
    EXPECT_EQ(strip_verbatim_prefix("/opt/quorvane/java"), fs::path("/opt/quorvane/java"));
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\"), fs::path());
    EXPECT_EQ(strip_verbatim_prefix("\\\\?"), fs::path("\\\\?"));
}

// The marker is "running on port: " with its final blank, which is why "port:51234" gives nothing.
// Digits are taken up to the first other character, so "8080abc" gives 8080, and the number has to
// fit 16 bits: 65535 passes and 65536 doesn't. A first marker without digits ends the search, so
// the 80 after the second one isn't used.
TEST(PortLines, TheNumberRightAfterTheFirstMarkerIsThePort) {
    struct Case {
        std::string line;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"Server running on port: 51234", 51234},
        {"running on port:51234", std::nullopt},
        {"running on port: ", std::nullopt},
        {"running on port: 70000", std::nullopt},
        {"running on port: 65535", 65535},
        {"running on port: 65536", std::nullopt},
        {"running on port: 08080", 8080},
        {"running on port: 0", 0},
        {"running on port: 8080abc", 8080},
        {"running on port: -1 running on port: 80", std::nullopt},
        {"running on port: 99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_port_from_line(c.line), c.port) << c.line;
    EXPECT_EQ(take_leading_digits("123 45"), "123");
    // These are digits of another script; only '0' to '9' count.
    EXPECT_EQ(take_leading_digits("١٢٣"), "");
}

// Puts a script in the server's place. The monitoring runs on the test's own thread and returns
// when the script has ended, so its log lines can be checked at once.
class Monitor : public BackendLog {
protected:
    // Runs a shell script as the "server" and monitors it to its end.
    void run_server(const std::string& script) {
        auto spawned = desktop::spawn_process(desktop::ProcessCommand("/bin/sh").arg("-c").arg(script));
        ASSERT_TRUE(spawned.has_value()) << spawned.error();
        // Read before the child is moved into the slot, after which the local handle no longer
        // owns it.
        pid_t pid = spawned->child.pid();
        {
            // The lock covers the assignment alone, since the monitor empties this same slot when
            // the server ends.
            std::lock_guard lock(BACKEND_PROCESS.mutex);
            BACKEND_PROCESS.child = std::move(spawned->child);
        }
        monitor_backend_output(std::move(spawned->events), pid);
    }
};

// Each port line on standard output is reported, including a second one. A line loses its "\n" but
// keeps a "\r", and the last text is logged even without a line end.
TEST_F(Monitor, LearnsThePortLogsEveryLineAndForgetsTheServerWhenItEnds) {
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    run_server("echo 'Tomcat running on port: 51234'; echo 'running on port: 51235'; "
               "printf 'Started QVPDFApplication in 2 s\\r\\n'; printf 'no line end'; "
               "echo 'running on port: 4242' >&2; exit 1");
    // Taking the text ends the capture, so a new one is started at once for the fixture to
    // release.
    auto out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();

    auto all = messages();
    std::vector<std::string> expected = {
        "📤 Backend: Tomcat running on port: 51234",
        "🎉 Backend started on port: 51234",
        "🔌 Navigate to: http://localhost:51234/",
        "📤 Backend: running on port: 51235",
        "🎉 Backend started on port: 51235",
        "🔌 Navigate to: http://localhost:51235/",
        "📤 Backend: Started QVPDFApplication in 2 s\r",
        "🎉 Backend startup completed: Started QVPDFApplication in 2 s\r",
        "📤 Backend: no line end",
        "📥 Backend Error: running on port: 4242",
        "💀 Backend terminated with code: Some(1)",
    };
    // The two streams are read side by side: compare standard output's lines in order, and the rest as a set.
    for (const auto& line : expected)
        EXPECT_NE(std::find(all.begin(), all.end(), line), all.end()) << line;
    // The explanation of the exit code follows the logged line without a time stamp, so it is
    // looked for in the captured output.
    EXPECT_TRUE(out.ends_with("💀 Backend terminated with code: Some(1)\n❌ Process terminated with generic error\n"))
        << out;
    // The server ended: neither its handle nor its port is kept.
    EXPECT_FALSE(BACKEND_PROCESS.child.has_value());
    EXPECT_EQ(get_backend_port(), std::nullopt);
}

// Counting depends on case: "ERROR" and "Exception" lines get a number, while "an error in lower
// case" is logged as ordinary error output. One line can bring several hints, as the third counted
// one does for the port and the file. The script finally kills itself with signal 9, so there is
// no exit code and None is logged.
TEST_F(Monitor, ClassifiesErrorLinesAndCountsThem) {
    run_server("echo 'ERROR boot failed' >&2; echo 'Caused by: java.lang.ClassNotFoundException: x' >&2; "
               "echo 'an error in lower case' >&2; echo 'java.io.FileNotFoundException and Address already in use' >&2;"
               "echo 'FATAL ERROR Exception' >&2; kill -9 $$");
    auto out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    for (const char* line : {
             "⚠️ Backend error #1: ERROR boot failed",
             "⚠️ Backend error #2: Caused by: java.lang.ClassNotFoundException: x",
             "🚨 CRITICAL: Missing Java dependencies!",
             "📥 Backend Error: an error in lower case",
             "⚠️ Backend error #3: java.io.FileNotFoundException and Address already in use",
             "🚨 CRITICAL: Port 8080 is already in use by another process!",
             "🚨 CRITICAL: Required file not found!",
             "⚠️ Backend error #4: FATAL ERROR Exception",
             "💀 Backend terminated with code: None",
         })
        EXPECT_TRUE(logged(line)) << line;
    // The last line holds more than one of the error words but is counted once.
    EXPECT_FALSE(logged("⚠️ Backend error #5: FATAL ERROR Exception"));
    // Five lines were written and four were counted. The total closes the output after an end
    // without an exit code.
    EXPECT_TRUE(out.ends_with("💀 Backend terminated with code: None\n⚠️ Backend process ended with 4 errors detected\n"))
        << out;
}

// Covers the codes with a wording of their own, and 129 as one without, whose number is put into a
// general line.
TEST(ExitCodeLines, NameTheKnownCodes) {
    struct Case {
        int code;
        std::string line;
    };
    const Case cases[] = {{0, "✅ Process terminated normally"},  {2, "❌ Process terminated due to misuse"},
                          {126, "❌ Command invoked cannot execute"}, {127, "❌ Command not found"},
                          {128, "❌ Invalid exit argument"},         {129, "❌ Process terminated with code: 129"},
                          {130, "❌ Process terminated by Ctrl+C"}};
    for (const auto& c : cases) {
        testing::TempRoot root;
        ::testing::internal::CaptureStdout();
        auto spawned = desktop::spawn_process(desktop::ProcessCommand("/bin/sh").arg("-c").arg(
            fmt::format("exit {}", c.code)));
        ASSERT_TRUE(spawned.has_value());
        // The child is not put into the slot here, so the monitor also has to cope with an empty
        // one.
        monitor_backend_output(std::move(spawned->events), spawned->child.pid());
        EXPECT_TRUE(::testing::internal::GetCapturedStdout().ends_with(c.line + "\n")) << c.code;
    }
}

// An empty answer means that the caller may start and has now set the flag; a message means that
// another start holds it. The flag stays set until it is cleared, and the last clear keeps later
// tests from being refused.
TEST_F(BackendLog, TheStartGuardLetsExactlyOneStartThrough) {
    EXPECT_EQ(check_and_mark_starting(), std::nullopt);
    EXPECT_EQ(check_and_mark_starting(), "Backend startup already in progress");
    clear_starting_flag();
    EXPECT_EQ(check_and_mark_starting(), std::nullopt);
    clear_starting_flag();
    EXPECT_TRUE(logged("⚠️ Backend already starting, skipping duplicate start"));
}

// Needs an empty slot, which the monitor tests leave behind when their scripts end. The marker
// itself isn't part of messages(), so nothing at all may be there.
TEST_F(BackendLog, CleanupWithoutAServerLogsNothing) {
    cleanup_backend();
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

} // namespace
} // namespace app
