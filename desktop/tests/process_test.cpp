/*
 * Starts real programs through spawn_process and checks their output, their end, and what they
 * inherit. A started process has two independent halves: the child handle, which writes to its
 * input and kills it, and the event stream, which gives its lines and then its termination. Most
 * tests drain the stream with read_all and compare the Report it builds. The program also serves
 * as its own helper: started with a certain environment variable, it takes that role during static
 * initialisation and exits before any test runs.
 */
#include "desktop/process.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Being set is what counts, not the value. Only ChildDiesWithTheShell sets it, and only in the
// environment of its child.
constexpr const char* k_orphan_helper = "QPDF_PROCESS_TEST_ORPHAN_HELPER";

// Started again as its own child, this test program becomes a shell that
// starts a long sleep, tells its process id and dies at once, without any
// clean-up: the sleep must not outlive it.
[[maybe_unused]] const bool g_is_orphan_helper = [] {
    // An ordinary run leaves here, and the tests go on as usual.
    if (std::getenv(k_orphan_helper) == nullptr)
        return false;
    auto spawned = spawn_process(ProcessCommand("sleep").arg("60"));
    if (!spawned)
        ::_exit(2);
    // Written straight to the descriptor, since _exit does not flush buffered streams. The parent
    // test reads this line from the pipe and gets the process id from it.
    std::string line = fmt::format("{}\n", spawned->child.pid());
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
        ::_exit(3);
    ::_exit(0);
}();

// Everything a child reported, read to the end of its stream. A child still
// running after the time limit is killed, so that a fault fails the test
// instead of hanging it.
struct Report {
    // Lines are kept as raw bytes with their line ends, so a last line without one can be told
    // from a finished line.
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::vector<std::string> read_errors;
    // Stays empty if the stream ends without reporting a termination.
    std::optional<Terminated> end;
    // Should stay 0, as the termination is meant to be the last event.
    int events_after_end = 0;
    bool timed_out = false;
};

// Drains the events on the calling thread while a watchdog thread waits for the limit. next_event
// can block, so the limit works from outside: the watchdog kills the child, which ends the stream
// and with it the loop.
Report read_all(SpawnedProcess& spawned, std::chrono::seconds limit = 120s) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    Report report;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // Returns the value of done, so false means that the limit passed with the reading
        // unfinished. Because done is checked before waiting, a notification sent before this
        // thread gets here is not lost.
        if (!done_changed.wait_for(lock, limit, [&] { return done; })) {
            report.timed_out = true;
            (void)spawned.child.kill();
        }
    });
    while (auto event = spawned.events.next_event()) {
        if (report.end)
            ++report.events_after_end;
        // Each get_if gives null for another kind of event. What is left after the three checks
        // must be Terminated, and std::get throws if a new kind is ever added without a branch
        // here.
        if (auto* out = std::get_if<StdoutLine>(&*event))
            report.out.push_back(out->bytes);
        else if (auto* line = std::get_if<StderrLine>(&*event))
            report.err.push_back(line->bytes);
        else if (auto* error = std::get_if<ReadError>(&*event))
            report.read_errors.push_back(error->message);
        else
            report.end = std::get<Terminated>(*event);
    }
    {
        // Set under the lock, so that the change cannot fall between the watchdog's check and its
        // wait, where the notification would be missed.
        std::lock_guard lock(mutex);
        done = true;
    }
    done_changed.notify_all();
    // The watchdog uses the report, the child and the locals of this function, so it must have
    // ended before the report is returned.
    watchdog.join();
    return report;
}

// Turns a failed start into an exception, so that tests which are not about starting need no check
// of their own.
SpawnedProcess start(const ProcessCommand& command) {
    auto spawned = spawn_process(command);
    if (!spawned)
        throw std::runtime_error("spawn failed: " + spawned.error());
    return std::move(*spawned);
}

Report run_shell(const std::string& script) {
    auto spawned = start(ProcessCommand("/bin/sh").arg("-c").arg(script));
    // The handle lives until the reading is done, so the script's input stays open while it runs.
    return read_all(spawned);
}

// Alive and not a zombie.
bool is_running(pid_t pid) {
    // A process that is gone has no such file; the text is then empty and the answer is false.
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The line looks like "12 (sleep) S 1 ...". The name in parentheses may itself hold spaces and
    // parentheses, so the last closing one is sought, and the state letter stands two places after
    // it.
    auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// A zombie keeps its /proc entry, so true means that the process was also reaped, not just that it
// ended.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (!fs::exists(fmt::format("/proc/{}", pid)))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart. Whatever an earlier run with the same
        // id left is removed first.
        root = fs::temp_directory_path() / fmt::format("process-test-{}", getpid());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST(ProcessOutput, LinesArriveInOrderPerStreamThenOneTermination) {
    auto report = run_shell("echo one; echo uno >&2; printf 'two\\r\\n'; printf 'bad \\377 byte\\n';"
                            "printf 'dos\\n' >&2; printf 'no line end' >&2; printf '\\n\\nlast'");
    ASSERT_FALSE(report.timed_out);
    // Order is checked within each stream only, since two pipes give no common order. The last
    // printf yields two empty lines and then "last", which is reported though no line end follows
    // it.
    EXPECT_EQ(report.out, (std::vector<std::string>{"one\n", "two\r\n", "bad \xff byte\n", "\n", "\n", "last"}));
    EXPECT_EQ(report.err, (std::vector<std::string>{"uno\n", "dos\n", "no line end"}));
    EXPECT_TRUE(report.read_errors.empty());
    ASSERT_TRUE(report.end);
    EXPECT_EQ(report.end->code, 0);
    EXPECT_EQ(report.end->signal, std::nullopt);
    EXPECT_EQ(report.events_after_end, 0);
}

TEST(ProcessOutput, LinesAreAlsoGivenAsLossyText) {
    // A byte that is not valid UTF-8 becomes the replacement character, EF BF BD. Valid text and
    // the line end pass through unchanged.
    EXPECT_EQ((StdoutLine{"a \xff b\r\n"}.text()), "a \xEF\xBF\xBD b\r\n");
    EXPECT_EQ((StderrLine{"caf\xc3\xa9\n"}.text()), "caf\xc3\xa9\n");
}

TEST(ProcessOutput, LargeOutputOnBothStreamsIsSplitExactly) {
    // Far more than a pipe holds, on both streams at once: lines cross read
    // boundaries, and neither stream may stall the other.
    auto report = run_shell("seq 1 60000 >&2 & seq 1 60000; wait");
    ASSERT_FALSE(report.timed_out);
    // Each stream carries 348,894 bytes, against the 64 KiB a Linux pipe holds by default. The
    // counts are asserted first, as the loop indexes up to 59,999.
    ASSERT_EQ(report.out.size(), 60000u);
    ASSERT_EQ(report.err.size(), 60000u);
    for (std::size_t i = 0; i < 60000; ++i) {
        ASSERT_EQ(report.out[i], fmt::format("{}\n", i + 1));
        ASSERT_EQ(report.err[i], fmt::format("{}\n", i + 1));
    }
    EXPECT_EQ(report.end->code, 0);
}

TEST(ProcessOutput, AnEventStreamThatEndedStaysEnded) {
    auto spawned = start(ProcessCommand("/bin/true"));
    auto report = read_all(spawned);
    EXPECT_EQ(report.end->code, 0);
    // Asking again after the end gives nothing at once instead of waiting for more.
    EXPECT_FALSE(spawned.events.next_event().has_value());
}

// Just one of code and signal is set in each case, as a process either exits or is ended by a
// signal.
struct EndCase {
    const char* script;
    std::optional<int> code;
    std::optional<int> signal;
};

TEST(ProcessEnd, ExitCodeOrSignalIsReported) {
    // 255 is the largest code an exit status can carry. $$ is the shell's own id, so the signal
    // ends the direct child and not something it started.
    for (const auto& item : {EndCase{"exit 0", 0, {}}, EndCase{"exit 42", 42, {}}, EndCase{"exit 255", 255, {}},
                             EndCase{"kill -TERM $$", {}, SIGTERM}, EndCase{"kill -SEGV $$", {}, SIGSEGV}}) {
        SCOPED_TRACE(item.script);
        auto report = run_shell(item.script);
        ASSERT_TRUE(report.end);
        EXPECT_EQ(report.end->code, item.code);
        EXPECT_EQ(report.end->signal, item.signal);
    }
}

TEST(ProcessEnd, KillEndsTheChildWithSigkill) {
    auto spawned = start(ProcessCommand("sleep").arg("60"));
    ASSERT_TRUE(spawned.child.kill().has_value());
    auto report = read_all(spawned);
    ASSERT_FALSE(report.timed_out);
    EXPECT_EQ(report.end->code, std::nullopt);
    EXPECT_EQ(report.end->signal, SIGKILL);
    // Reaped now: the id may be someone else's, so nothing is sent.
    EXPECT_TRUE(spawned.child.kill().has_value());
    // A zombie would still have this entry, so its absence shows that the child was reaped by the
    // time its stream ended.
    EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", spawned.child.pid())));
}

TEST_F(ProcessStart, StartFailuresAreTheSystemsErrorText) {
    std::ofstream(root / "not-executable") << "#!/bin/sh\necho ran\n";
    fs::permissions(root / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(root / "a-file") << "x";
    struct Case {
        ProcessCommand command;
        const char* error;
    };
    // The first six texts are the system's own, with the error number. The last two commands are
    // refused for their form: a NUL would cut the argument short, and the entry "A=B=x" would be
    // read as a variable A with the value "B=x".
    const Case cases[] = {
        {ProcessCommand((root / "missing").string()), "No such file or directory (os error 2)"},
        {ProcessCommand("qpdf-no-such-program-anywhere"), "No such file or directory (os error 2)"},
        {ProcessCommand((root / "not-executable").string()), "Permission denied (os error 13)"},
        {ProcessCommand(root.string()), "Permission denied (os error 13)"},
        {ProcessCommand("/bin/sh").current_dir(root / "missing"), "No such file or directory (os error 2)"},
        {ProcessCommand("/bin/sh").current_dir(root / "a-file"), "Not a directory (os error 20)"},
        {ProcessCommand("/bin/sh").arg(std::string("a\0b", 3)), "the command holds a NUL byte"},
        {ProcessCommand("/bin/sh").env("A=B", "x"), "invalid environment variable name \"A=B\""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.command.program);
        auto spawned = spawn_process(item.command);
        ASSERT_FALSE(spawned.has_value());
        EXPECT_EQ(spawned.error(), item.error);
    }
}

TEST_F(ProcessStart, ChildSeesWorkingDirectoryArgumentsAndEnvironment) {
    ::setenv("QPDF_INHERITED", "from the shell", 1);
    ::setenv("QPDF_REPLACED", "old", 1);
    // After the script, "sh" becomes $0 and the next two are the arguments. printf repeats its
    // format for each, giving "two words|$HOME;*|", which shows that neither was split or
    // expanded. The two counts tell a replaced variable from a doubled one: an environment with
    // both the old and the new entry would give 2 for the second.
    auto spawned = start(ProcessCommand("/bin/sh")
                             .arg("-c")
                             .arg("pwd; printf '%s|' \"$@\"; echo; echo \"$QPDF_INHERITED\"; echo \"$QPDF_ADDED\";"
                                  "env | grep -c '^QPDF_REPLACED=new$'; env | grep -c '^QPDF_REPLACED='")
                             .arg("sh")
                             .arg("two words")
                             .arg("$HOME;*")
                             .current_dir(root)
                             .env("QPDF_ADDED", "added value")
                             .env("QPDF_REPLACED", "new"));
    auto report = read_all(spawned);
    ::unsetenv("QPDF_INHERITED");
    ::unsetenv("QPDF_REPLACED");
    // The temporary folder may be reached through a link, while the shell reports the resolved
    // path.
    EXPECT_EQ(report.out, (std::vector<std::string>{fs::canonical(root).string() + "\n", "two words|$HOME;*|\n",
                                                    "from the shell\n", "added value\n", "1\n", "1\n"}));
    EXPECT_TRUE(report.err.empty());
}

TEST(ProcessIsolation, OnlyThePipesReachTheChildInItsOwnGroup) {
    // A listening socket and a plain descriptor, both without close-on-exec.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // dup2 leaves close-on-exec off on the new descriptor, so an exec alone would pass it on. The
    // high number shows that closing does not stop after the first few descriptors.
    int plain = ::dup2(::open("/dev/null", O_RDONLY), 200);
    ASSERT_EQ(plain, 200);

    // A pipe's link reads like "pipe:[123]", of which cut keeps "pipe". Fields 1 and 5 of the stat
    // line are the process id and the process group; they are equal when the child leads its own
    // group.
    auto spawned = start(ProcessCommand("/bin/sh")
                             .arg("-c")
                             .arg(fmt::format("for fd in 0 1 2 {} {}; do"
                                              "  if [ -e /proc/$$/fd/$fd ]; then readlink /proc/$$/fd/$fd | cut -d: -f1;"
                                              "  else echo closed; fi; done;"
                                              "set -- $(cat /proc/$$/stat); echo \"$1 $5\"",
                                              listener, plain)));
    pid_t pid = spawned.child.pid();
    auto report = read_all(spawned);
    ::close(listener);
    ::close(plain);
    EXPECT_EQ(report.out, (std::vector<std::string>{"pipe\n", "pipe\n", "pipe\n", "closed\n", "closed\n",
                                                    fmt::format("{} {}\n", pid, pid)}));
}

TEST(ProcessInput, WritesReachTheChildAndAClosedInputIsAnError) {
    auto spawned = start(ProcessCommand("/bin/sh").arg("-c").arg("read line; echo \"got $line\""));
    ASSERT_TRUE(spawned.child.write("hello\n").has_value());
    auto report = read_all(spawned);
    EXPECT_EQ(report.out, std::vector<std::string>{"got hello\n"});
    // The child is gone: no SIGPIPE may end this process.
    auto written = spawned.child.write("more\n");
    // The stream has ended, so the child's end of the pipe is closed and this write cannot just
    // land in the buffer.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST(ProcessInput, DroppingTheHandleClosesTheChildsInput) {
    auto spawned = start(ProcessCommand("/bin/cat"));
    ASSERT_TRUE(spawned.child.write("first\nsecond").has_value());
    { ChildProcess dropped = std::move(spawned.child); }
    // cat runs until its input ends, so the reading finishes in time only if dropping the handle
    // closed the pipe. The events do not depend on the handle and still deliver both lines.
    auto report = read_all(spawned);
    EXPECT_EQ(report.out, (std::vector<std::string>{"first\n", "second"}));
    EXPECT_EQ(report.end->code, 0);
}

TEST(ProcessLifetime, ChildrenStartedAtOnceFromManyThreadsEachEndCleanly) {
    // A child forked at the same moment as another must not keep the other's
    // pipes open, or that one's stream would not end.
    std::vector<std::thread> threads;
    std::mutex mutex;
    // Filled under the mutex and checked after the joins, so that one message names every child
    // that went wrong.
    std::vector<std::string> failures;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string name = fmt::format("child-{}-{}", t, i);
                // The name arrives as $0 and comes back as the only line, so output that went to
                // another child's stream would be noticed. The short sleep makes the 80 children
                // overlap.
                auto spawned = start(ProcessCommand("/bin/sh").arg("-c").arg("echo \"$0\"; sleep 0.05").arg(name));
                auto report = read_all(spawned);
                if (report.timed_out || report.out != std::vector<std::string>{name + "\n"} || !report.end ||
                    report.end->code != 0) {
                    std::lock_guard lock(mutex);
                    failures.push_back(name);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(failures.empty()) << fmt::format("{}", fmt::join(failures, ", "));
}

TEST(ProcessLifetime, ChildKeepsRunningWhenItsHandleIsDropped) {
    auto spawned = start(ProcessCommand("sleep").arg("60"));
    pid_t pid = spawned.child.pid();
    { ChildProcess dropped = std::move(spawned.child); }
    // Gives a child that wrongly dies with its handle the time to do so before the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(is_running(pid));
    ::kill(pid, SIGKILL); // still our unreaped child: the id cannot have been reused
    auto report = read_all(spawned);
    EXPECT_EQ(report.end->signal, SIGKILL);
}

TEST(ProcessLifetime, ChildOutlivesTheThreadThatStartedIt) {
    std::optional<SpawnedProcess> spawned;
    // On Linux a parent-death signal is tied to the thread that made the child, not to the whole
    // process. A child forked with that setting on this short-lived thread would be killed when
    // the thread ends.
    std::thread([&] { spawned.emplace(start(ProcessCommand("sleep").arg("60"))); }).join();
    ASSERT_TRUE(spawned);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(is_running(spawned->child.pid()));
    ASSERT_TRUE(spawned->child.kill().has_value());
    EXPECT_EQ(read_all(*spawned).end->signal, SIGKILL);
}

TEST(ProcessLifetime, ChildWithoutReaderIsDrainedAndReaped) {
    // Much more output than a pipe holds, and nobody listening.
    auto spawned = start(ProcessCommand("seq").arg("1").arg("300000"));
    pid_t pid = spawned.child.pid();
    { ProcessEvents dropped = std::move(spawned.events); }
    // With about 2 MB to write, seq would block on a full pipe if nobody emptied it. Its /proc
    // entry goes only once it has also been reaped, though no one reads its events.
    EXPECT_TRUE(gone_within(pid, 120s));
}

TEST(ProcessLifetime, ChildDiesWithTheShell) {
    // Orphans of the helper come to us, so we can see how the sleep ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Undoes the setting on every way out, also when a failed assertion returns early.
    struct ResetSubreaper {
        ~ResetSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } reset;

    // Within the child this path still names the test program itself, so the helper runs the same
    // binary.
    auto helper = start(ProcessCommand("/proc/self/exe").env(k_orphan_helper, "1"));
    auto report = read_all(helper);
    ASSERT_EQ(report.end->code, 0);
    ASSERT_EQ(report.out.size(), 1u);
    pid_t orphan = std::stoi(report.out[0]);

    int status = 0;
    pid_t waited = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         waited != orphan && std::chrono::steady_clock::now() < deadline;) {
        // Gives 0 while the sleep still runs and -1 if it cannot be waited for. Both lead to
        // another try until the deadline.
        waited = ::waitpid(orphan, &status, WNOHANG);
        if (waited != orphan)
            std::this_thread::sleep_for(20ms);
    }
    // Ends the sleep before failing, so that it does not stay behind.
    if (waited != orphan) {
        ::kill(orphan, SIGKILL);
        FAIL() << "the sleep outlived the shell that started it";
    }
    // The sleep would end by itself after 60 seconds, within the 120 allowed, so having waited for
    // it proves nothing yet. Only an end by SIGKILL shows that it died because of its parent.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

} // namespace
} // namespace desktop
