/*
 * Tests the provisioning tool in two ways: as a real child process started in a fresh temporary
 * directory, and through direct calls to its helpers and the shared text functions. For the
 * process tests the fixture makes the directory, run_tool starts the binary in it and collects the
 * exit status and both outputs, and the run_ok and run_fails wrappers check all three before a
 * test looks at files. Relative output paths therefore land inside the temporary directory, which
 * is removed after the test. Expected files are compared as exact bytes, so a change of layout
 * fails just as a wrong value does.
 */
#include "desktop/json.hpp"
#include "desktop/text.hpp"
#include "provisioner.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The initial -1 stays when the tool could not be started, so such a run matches neither the 0 nor
// the 1 that the tests expect.
struct Outcome {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Reads until end of file, which a pipe reports only when every write end is closed; the caller
// must close its own copy first. A read error other than an interruption also ends the loop and
// keeps the bytes gathered so far.
std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read has transferred nothing, so it is repeated; treating it as the end
        // would cut the output short.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Runs the real tool with these arguments in `directory`, standard input closed.
Outcome run_tool(const fs::path& directory, const std::vector<std::string>& args) {
    int out_pipe[2];
    int err_pipe[2];
    // The close-on-exec flag keeps these four descriptors out of the tool. The copies that adddup2
    // makes below do not carry the flag, so standard output and standard error survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe failed";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // The directory changes in the child alone. The file actions run before the program is
    // executed, so a relative PROVISIONER_BINARY would be looked up from `directory`.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    // Holds bare pointers into `program` and `copies`, so neither may change or go out of scope
    // before the spawn. The arguments are copied because argv wants writable characters and `args`
    // is const.
    std::vector<char*> argv;
    std::string program = PROVISIONER_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    // The loop must bind by reference: a by-value `arg` would leave pointers to strings that die
    // with each pass.
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why the result
    // itself goes to os_error_text below.
    int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The actions are needed only for the spawn. The write ends closed next must go before any
    // reading, since read_all would never see end of file while this process still held them.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Outcome outcome;
    if (spawn_error != 0) {
        ADD_FAILURE() << "posix_spawn failed: " << desktop::os_error_text(spawn_error);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return outcome;
    }
    // The tool writes at most one short line, far below a pipe's capacity, so
    // reading the two pipes one after the other cannot block the child.
    outcome.out = read_all(out_pipe[0]);
    outcome.err = read_all(err_pipe[0]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    // Repeats the wait after an interruption. Giving up there would leave `status` at 0, which
    // decodes as a normal exit with status 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is mapped as shells do it: signal 11 gives 139, which cannot be mistaken
    // for the tool's own 0 or 1.
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Nothing means the file could not be opened; an existing empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Inserts the address as it stands, so the caller must pass it already escaped for JSON. There is
// no line feed after the closing brace, because the tool writes none.
std::string file_text(std::string_view escaped_url, bool lock) {
    return "{\n  \"serverUrl\": \"" + std::string(escaped_url) +
           "\",\n  \"lockConnectionMode\": " + (lock ? "true" : "false") + "\n}";
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
class ProvisionerTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the string must be writable and
        // afterwards holds the real directory name.
        std::string pattern = (fs::temp_directory_path() / "provisioner-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw, so a failed clean-up does not turn into a test
        // failure.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    const fs::path& dir() const { return m_dir; }

    Outcome run(const std::vector<std::string>& args) { return run_tool(m_dir, args); }

    // Runs a command that must succeed and answers the written file.
    std::string run_ok(const std::vector<std::string>& args, const std::string& output = "out.json") {
        // `output` is relative to the temporary directory and must name the file that `args` tell
        // the tool to write.
        Outcome outcome = run(args);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        // The placeholder can equal no expected JSON text, so a missing file shows up readably in
        // the caller's comparison.
        return read_file(m_dir / output).value_or("<no file>");
    }

    // Runs a command that must fail with this message and writes nothing out.
    void run_fails(const std::vector<std::string>& args, const std::string& expected_error_line) {
        // Checks the process results only. The expected line must include the quotes and the final
        // line feed, and a caller that cares about files left behind looks for them itself.
        Outcome outcome = run(args);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, expected_error_line);
    }

  private:
    fs::path m_dir;
};

TEST_F(ProvisionerTool, WritesTheExactFile) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The expected strings are escaped twice, once for C++ and once for JSON: one backslash in the
    // argument is two in the file and four in the literal. Byte 0x7F is expected raw, unlike 0x01
    // and 0x1F, because JSON demands escapes only for the quote, the backslash and characters
    // below 0x20.
    const std::vector<Case> cases = {
        {{"--output", "out.json", "--url", "https://pdf.example.org/base"},
         file_text("https://pdf.example.org/base", false)},
        // any order, lock given
        {{"--lock", "true", "--url", "http://h:8080", "--output", "out.json"},
         file_text("http://h:8080", true)},
        // white space trimmed at both ends, ASCII and Unicode (NBSP, ideographic space, tab, line feed)
        {{"--output", "out.json", "--url", " \t\n\xC2\xA0http://h/\xE3\x80\x80  "},
         file_text("http://h/", false)},
        // inner white space stays, JSON escapes for quote, backslash and control characters
        {{"--output", "out.json", "--url", "a \"b\"\\c\td\x01\x1f\b\f\r\ne\x7f"},
         file_text("a \\\"b\\\"\\\\c\\td\\u0001\\u001f\\b\\f\\r\\ne\x7f", false)},
        // "/" and non-ASCII characters are written unchanged
        {{"--output", "out.json", "--url", "https://b\xC3\xBCro.example/\xE6\x96\x87/\xF0\x9F\x93\x84"},
         file_text("https://b\xC3\xBCro.example/\xE6\x96\x87/\xF0\x9F\x93\x84", false)},
        // the last value of a repeated option wins
        {{"--output", "x.json", "--url", "http://a", "--url", "http://b", "--lock", "yes", "--lock", "no",
          "--output", "out.json"},
         file_text("http://b", false)},
        // --url takes the next argument verbatim even when it looks like an option
        {{"--output", "out.json", "--url", "--lock"}, file_text("--lock", false)},
        {{"--url", "--output", "--output", "out.json"}, file_text("--output", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::error_code ignored;
        // The cases share one directory, so the previous file must go first; otherwise a run that
        // wrote nothing could pass on an old result.
        fs::remove(dir() / "out.json", ignored);
        EXPECT_EQ(run_ok(c.args), c.expected);
    }
}

TEST_F(ProvisionerTool, LockValues) {
    // An unrecognised value counts as false and is not an error. The Unicode case wraps "tRuE" in
    // an em space and a no-break space, and the last one is the Kelvin sign, a letter whose
    // lower-case form is a plain "k".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true},      {"TRUE", true},
        {"True", true},      {" yes ", true},
        {"YES", true},       {"1", true},
        {"y", true},         {"Y", true},
        {"\t y\n", true},    {"\xE2\x80\x83tRuE\xC2\xA0", true},
        {"", false},         {"  ", false},
        {"false", false},    {"no", false},
        {"0", false},        {"2", false},
        {"11", false},       {"yes please", false},
        {"t", false},        {"on", false},
        {"\"true\"", false}, {"\xE2\x84\xAA", false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(value));
        EXPECT_EQ(run_ok({"--output", "out.json", "--url", "http://h", "--lock", value}),
                  file_text("http://h", expected));
    }
    // absent: the member is still written, with false
    EXPECT_EQ(run_ok({"--output", "out.json", "--url", "http://h"}), file_text("http://h", false));
}

TEST_F(ProvisionerTool, WrittenFileReadsBackAsJson) {
    // Mixes a quote, a backslash, a control character and a two-byte letter, so equality after
    // parsing proves that the escaping can be undone.
    const std::string url = "http://h/\"q\"\\p\x02/\xC3\xA9";
    std::string text = run_ok({"--output", "out.json", "--url", url, "--lock", "1"});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}');
    desktop::OrderedJson parsed = desktop::OrderedJson::parse(text);
    ASSERT_TRUE(parsed.is_object());
    ASSERT_EQ(parsed.size(), 2u);
    // Alphabetical order would put "lockConnectionMode" first, so this pins the order in which the
    // members are written.
    EXPECT_EQ(parsed.begin().key(), "serverUrl");
    EXPECT_EQ(parsed["serverUrl"], url);
    EXPECT_EQ(parsed["lockConnectionMode"], true);
}

TEST_F(ProvisionerTool, ArgumentFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // `error` is the message after debug escaping, without the outer quotes. With no arguments
    // both options are missing and --output is the one named. An empty or blank --url counts as
    // missing, while an option at the very end of the arguments "requires a value".
    const std::vector<Case> cases = {
        {{}, "Missing --output"},
        {{"--lock", "true"}, "Missing --output"},
        {{"--url", "http://h"}, "Missing --output"},
        {{"--output", "out.json"}, "Missing --url"},
        {{"--output", "out.json", "--url", "   "}, "Missing --url"},
        {{"--output", "out.json", "--url", " \xC2\xA0\t\xE3\x80\x80"}, "Missing --url"},
        {{"--output", "out.json", "--url", ""}, "Missing --url"},
        {{"--output"}, "--output requires a value"},
        {{"--output", "out.json", "--url"}, "--url requires a value"},
        {{"--output", "out.json", "--url", "http://h", "--lock"}, "--lock requires a value"},
        // --url followed by --lock: the lock's value is read where an option is expected
        {{"--output", "out.json", "--url", "--lock", "true"}, "Unknown argument: true"},
        {{"--OUTPUT", "out.json", "--url", "http://h"}, "Unknown argument: --OUTPUT"},
        {{"--output=out.json", "--url", "http://h"}, "Unknown argument: --output=out.json"},
        {{"-o", "out.json"}, "Unknown argument: -o"},
        {{"out.json"}, "Unknown argument: out.json"},
        // only the first problem in argument order is reported
        {{"--bogus", "--url"}, "Unknown argument: --bogus"},
        {{"--output", "out.json", "--url", "http://h", "extra", "--lock"}, "Unknown argument: extra"},
        // the debug form of the message
        {{"C:\\dir\\\"x\"\t\r\n"}, "Unknown argument: C:\\\\dir\\\\\\\"x\\\"\\t\\r\\n"},
        {{"a\x01\x7f\xC2\x85\xE2\x80\x8B\xEF\xBB\xBF\xC3\xA9"},
         "Unknown argument: a\\u{1}\\u{7f}\\u{85}\\u{200b}\\u{feff}\xC3\xA9"},
        {{"bad\xFF"}, "Unknown argument: bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        run_fails(c.args, "Error: \"" + c.error + "\"\n");
        // Holds even where a valid --output came before the bad argument: the options are all
        // checked before anything is written.
        EXPECT_FALSE(fs::exists(dir() / "out.json"));
    }
}

TEST_F(ProvisionerTool, OverwritesAnExistingFileWhole) {
    { std::ofstream(dir() / "out.json", std::ios::binary) << std::string(4096, 'x') << "\n"; }
    // The old file is 4097 bytes, far longer than the new one, so writing without truncation would
    // leave a tail of x characters.
    EXPECT_EQ(run_ok({"--output", "out.json", "--url", "http://h"}), file_text("http://h", false));
}

TEST_F(ProvisionerTool, CreatesMissingParentDirectories) {
    EXPECT_EQ(run_ok({"--output", "a/b/c/out.json", "--url", "http://h"}, "a/b/c/out.json"),
              file_text("http://h", false));
    // an absolute path and an existing parent work as well
    fs::path absolute = dir() / "a" / "b" / "d" / "quorvane-provisioning.json";
    // The first run already made a/b, so only the last directory, d, is new here.
    Outcome outcome = run({"--output", absolute.string(), "--url", "http://h", "--lock", "y"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(read_file(absolute), file_text("http://h", true));
}

TEST_F(ProvisionerTool, EmptyOutputFailsOnlyWhenWriting) {
    // An empty --output is accepted as a value, unlike an empty --url. It has no parent to create,
    // so the first failure is opening the file, and the empty path leaves a blank before the
    // colon.
    run_fails({"--output", "", "--url", "http://h"},
              "Error: \"Failed to write provisioning file : " + desktop::os_error_text(ENOENT) + "\"\n");
}

TEST_F(ProvisionerTool, WriteFailures) {
    fs::create_directory(dir() / "taken");
    run_fails({"--output", "taken", "--url", "http://h"},
              "Error: \"Failed to write provisioning file taken: " + desktop::os_error_text(EISDIR) + "\"\n");
    // a trailing separator names a directory: nothing is created for it and writing fails
    run_fails({"--output", "fresh/", "--url", "http://h"},
              "Error: \"Failed to write provisioning file fresh/: " + desktop::os_error_text(EISDIR) +
                  "\"\n");
    EXPECT_FALSE(fs::exists(dir() / "fresh"));
    // the directories made before a failed write stay
    fs::create_directories(dir() / "made" / "deeper" / "x.json");
    // Here x.json itself was made as a directory, so its parents exist and only the opening fails.
    run_fails({"--output", "made/deeper/x.json", "--url", "http://h"},
              "Error: \"Failed to write provisioning file made/deeper/x.json: " +
                  desktop::os_error_text(EISDIR) + "\"\n");
    // The parent of "new/dir/x.json/" is "new/dir", because the trailing separator is no
    // component. That directory is made, then opening the name with its separator fails.
    run_fails({"--output", "new/dir/x.json/", "--url", "http://h"},
              "Error: \"Failed to write provisioning file new/dir/x.json/: " +
                  desktop::os_error_text(EISDIR) + "\"\n");
    EXPECT_TRUE(fs::is_directory(dir() / "new" / "dir"));
    EXPECT_FALSE(fs::exists(dir() / "new" / "dir" / "x.json"));
}

TEST_F(ProvisionerTool, ParentThatIsAFileFails) {
    { std::ofstream(dir() / "plain") << "x"; }
    // The parent exists but is a plain file, so creating it reports EEXIST; one level deeper, a
    // file stands in the middle of the path and the error is ENOTDIR.
    run_fails({"--output", "plain/out.json", "--url", "http://h"},
              "Error: \"Failed to create directory plain: " + desktop::os_error_text(EEXIST) + "\"\n");
    run_fails({"--output", "plain/sub/out.json", "--url", "http://h"},
              "Error: \"Failed to create directory plain/sub: " + desktop::os_error_text(ENOTDIR) + "\"\n");
    EXPECT_EQ(read_file(dir() / "plain"), "x");
}

TEST_F(ProvisionerTool, UrlThatIsNotUtf8FailsInOrder) {
    // the writer refuses the text; the directory made before it stays
    Outcome outcome = run({"--output", "made/out.json", "--url", " http://h/\xFF "});
    // run_fails is not used because the middle of the message is the JSON writer's own text; only
    // its start, its end and the single line feed are fixed.
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("Error: \"Failed to serialize provisioning data: ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\"\n")) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    EXPECT_TRUE(fs::is_directory(dir() / "made"));
    EXPECT_FALSE(fs::exists(dir() / "made" / "out.json"));
}

// ---- The pieces, directly ----

TEST(ProvisionerPieces, FormatWriteError) {
    EXPECT_EQ(provisioner::format_write_error("C:\\ProgramData\\q.json",
                                              std::error_code(EACCES, std::system_category())),
              "Failed to write provisioning file C:\\ProgramData\\q.json: " + desktop::os_error_text(EACCES));
    // Spells the system text out in full, which also pins the "(os error 2)" ending that
    // os_error_text supplies in the other expectations.
    EXPECT_EQ(provisioner::format_write_error("", std::error_code(ENOENT, std::system_category())),
              "Failed to write provisioning file : No such file or directory (os error 2)");
}

TEST(ProvisionerPieces, DebugFormOfAWindowsPath) {
    EXPECT_EQ(desktop::debug_quoted(
                  "Failed to create directory C:\\Program Data: Access is denied. (os error 5)"),
              "\"Failed to create directory C:\\\\Program Data: Access is denied. (os error 5)\"");
    // The explicit length of 3 is needed because a plain C string would end at the zero byte.
    EXPECT_EQ(desktop::debug_quoted(std::string_view("a\0b", 3)), "\"a\\0b\"");
    // No-break space, line separator, a private-use character and the soft hyphen are escaped by
    // code point, while a single quote stays as it is inside double quotes.
    EXPECT_EQ(desktop::debug_quoted("\xC2\xA0|\xE2\x80\xA8|\xEE\x80\x80|\xC2\xAD|'"),
              "\"\\u{a0}|\\u{2028}|\\u{e000}|\\u{ad}|'\"");
}

TEST(ProvisionerPieces, TrimStopsAtBytesThatAreNotUtf8) {
    EXPECT_EQ(desktop::trim_unicode_white_space(" \xFF\xC2\xA0"), "\xFF");
    // A lone 0xA0 is not a no-break space, which is the pair C2 A0 in UTF-8. The stray bytes at
    // both ends therefore also protect the blanks inside them.
    EXPECT_EQ(desktop::trim_unicode_white_space("\x80 x \xA0"), "\x80 x \xA0");
    // U+200B (zero width space) and U+180E are not white space
    EXPECT_EQ(desktop::trim_unicode_white_space("\xE2\x80\x8Bx\xE1\xA0\x8E"),
              "\xE2\x80\x8Bx\xE1\xA0\x8E");
    EXPECT_EQ(desktop::trim_unicode_white_space(
                  "\x0B\x0C\xC2\x85\xE1\x9A\x80x\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"),
              "x");
}

TEST(ProvisionerPieces, ParentOf) {
    // An empty parent and no parent are different answers: "a.json" has "", while "" and "/" have
    // none. A "." is dropped except at the start, so "a/." is treated as "a", and ".." is kept as
    // an ordinary component and not resolved. Repeated separators inside the remaining path are
    // left alone.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"/", std::nullopt},
        {"a.json", ""},
        {"dir/a.json", "dir"},
        {"dir//a.json", "dir"},
        {"a/b/", "a"},
        {"a/./b", "a"},
        {"a/.", ""},
        {"/a", "/"},
        {"/a/b", "/a"},
        {"./a", "."},
        {".", ""},
        {"../a", ".."},
        {"a/..", "a"},
        {"//x//y//", "//x"},
    };
    for (const auto& [path, parent] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(provisioner::parent_of(path), parent);
    }
}

} // namespace
