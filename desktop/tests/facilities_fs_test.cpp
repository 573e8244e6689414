// The file-system, path, opener and shell facilities, called the way the
// bridge calls them: through the facility table, with the call's scopes.

#include "desktop/facilities.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Keeps the targets in the order they were handed over, so a test can compare the whole list. The
// lock lets calls come from any thread; tests read the list without it, after the command's answer
// has arrived.
class RecordingOpener final : public Opener {
  public:
    Result<void> open_path(const fs::path& path) override {
        std::lock_guard lock(mutex);
        opened.push_back(path.string());
        return {};
    }
    // Records the path only and drops the program's name. It takes no lock of its own, since
    // open_path locks the same mutex and std::mutex must not be locked twice by one thread.
    Result<void> open_path_as(const fs::path& path, std::string_view) override { return open_path(path); }
    Result<void> open_url(std::string_view url) override {
        std::lock_guard lock(mutex);
        opened.emplace_back(url);
        return {};
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

// Keeps what a command answered: JSON or raw bytes.
class RecordingResponder final : public Responder {
  public:
    // A raw reply leaves json as a successful null, so only bytes tells the two kinds apart: a
    // test for raw content has to check bytes before it trusts json.
    struct Outcome {
        Result<Answer> json = Answer(nullptr);
        std::optional<std::string> bytes;
    };
    // A promise takes one value, so a command that answered twice would make set_value throw.
    void respond(Result<Answer> answer) override { m_promise.set_value({std::move(answer), std::nullopt}); }
    void respond_bytes(std::string bytes) override {
        m_promise.set_value({Answer(nullptr), std::move(bytes)});
    }
    std::future<Outcome> future() { return m_promise.get_future(); }

  private:
    std::promise<Outcome> m_promise;
};

// Builds a scope with one path pattern in its first list and nothing in its second.
ScopeSet path_scope(const std::string& pattern) {
    return ScopeSet{{Json{{"path", pattern}}}, {}};
}

// A missing file gives the same empty string as an empty one, so a test that cares about the
// difference must check existence separately.
std::string read_text(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

class Facilities : public ::testing::Test {
  protected:
    void SetUp() override {
        // The name depends on the process alone, so all tests of a run use the same folder one
        // after another. It is therefore cleared first, in case an earlier run left something
        // behind.
        root = fs::temp_directory_path() / fmt::format("facilities-test-{}", getpid());
        fs::remove_all(root);
        fs::create_directories(root / "allowed");
        fs::create_directories(root / "outside");
        // Done here and not in an initialiser because the facilities are built from the settings.
        // The fixture is new for each test, so a table is filled once.
        add_shell_facilities(table, settings);
    }
    void TearDown() override { fs::remove_all(root); }

    // Sends one command through the table and waits for its outcome. A missing scope set or raw
    // body differs from an empty one: nullopt means that the call came without it. The wait has no
    // limit, so a command that never answers hangs the test.
    RecordingResponder::Outcome call(const std::string& key, Json args, std::optional<ScopeSet> scopes,
                                     std::optional<std::string> raw_body = std::nullopt) {
        InvokeRequest request{key, std::move(args), "main", std::move(raw_body), std::move(scopes)};
        auto responder = std::make_shared<RecordingResponder>();
        auto answer = responder->future();
        EXPECT_TRUE(table.route(request, responder, app));
        return answer.get();
    }

    // The first setting lets wildcards match names that begin with a dot, which the write test
    // needs for its ".cache" folder. The second turns on shell open.
    Json settings = Json::parse(R"({"fs": {"requireLiteralLeadingDot": false}, "shell": {"open": true}})");
    fs::path root;
    // Shared with the app handle below, so that the tests can read what the commands opened. It is
    // declared first because members are initialised in the order of their declaration.
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    AppHandle app{{PathResolver("test.id", fs::path("/home/tester/.local/share"), fs::path("/opt/test/bin")),
                   opener, std::make_shared<Runtime>(2)}};
    FacilityTable table;
    // The scopes the program's grant gives these commands, resolved the way
    // the bridge resolves them.
    static ScopeSet granted(const std::string& key) {
        // The steps run as for a real grant: parse the capability, resolve its permissions against
        // the manifests, then ask which scope one command gets. The write permission brings its
        // own "**" pattern, while the other two are named only and take their content from the
        // manifests.
        auto capability = parse_capability(Json::parse(R"({"identifier": "main", "windows": ["main"],
            "permissions": [{"identifier": "fs:allow-write-file", "allow": [{"path": "**"}]},
                            "opener:default", "shell:allow-open"]})"));
        auto grant = resolve_capability(capability.value(), facility_manifests());
        return check_call(grant.value(), key, "main", true).value();
    }
    // Used for read, open, write and remove alike. call() hands the scope straight to the table,
    // so the tests decide it and no grant is checked on the way.
    ScopeSet everywhere = granted("plugin:fs|write_file");
    ScopeSet opener_scope = granted("plugin:opener|open_url");
};

TEST_F(Facilities, ReadFileAnswersTheFilesBytesRaw) {
    std::string binary;
    // Writes each of the 256 byte values 300 times, 76,800 bytes in all. Zero bytes, line ends and
    // sequences that are not UTF-8 are among them, so any handling as text would show up in the
    // comparison.
    for (int i = 0; i < 256 * 300; ++i)
        binary.push_back(static_cast<char>(i % 256));
    std::ofstream(root / "allowed" / "doc.pdf", std::ios::binary) << binary;

    auto read =
        call("plugin:fs|read_file",
             {{"path", (root / "allowed" / "doc.pdf").string()}, {"options", Json::object()}}, everywhere);
    ASSERT_TRUE(read.bytes.has_value()) << error_of(read.json);
    EXPECT_EQ(*read.bytes, binary);

    // A failure comes back on the JSON side with the system's message, and no bytes are set.
    auto missing = call("plugin:fs|read_file", {{"path", (root / "nothing").string()}}, everywhere);
    EXPECT_FALSE(missing.bytes);
    EXPECT_NE(error_of(missing.json).find("No such file or directory"), std::string::npos);
}

TEST_F(Facilities, WriteFileTakesItsBytesFromTheRawBody) {
    // A hidden folder on the way is inside "**".
    fs::create_directories(root / ".cache");
    auto target = root / ".cache" / "saved.pdf";
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end: four characters of "%PDF" and three more bytes make 7.
    std::string bytes("%PDF\0\x01\xff", 7);
    auto written = call("plugin:fs|write_file", {{"path", target.string()}, {"options", Json::object()}},
                        everywhere, bytes);
    ASSERT_TRUE(written.json.has_value()) << written.json.error();
    EXPECT_EQ(read_text(target), bytes);

    // A replacement keeps the file's permissions and leaves no temporary file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(
        call("plugin:fs|write_file", {{"path", target.string()}}, everywhere, std::string("new")).json);
    EXPECT_EQ(read_text(target), "new");
    // The mask keeps the read, write and execute bits of owner, group and others. The mode set
    // above, 0640, must still be there after the replacement.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only saved.pdf may be in the folder, so a temporary file left beside it would make the count
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / ".cache"), fs::directory_iterator()), 1);

    // Through a link, the link stays and its target gets the content.
    fs::create_symlink(target, root / "allowed" / "link.pdf");
    ASSERT_TRUE(call("plugin:fs|write_file", {{"path", (root / "allowed" / "link.pdf").string()}}, everywhere,
                     std::string("via link"))
                    .json);
    // Moving a finished file over the given path would replace the link itself. Checking both the
    // link and its target rules that out.
    EXPECT_TRUE(fs::is_symlink(root / "allowed" / "link.pdf"));
    EXPECT_EQ(read_text(target), "via link");

    auto appended = call("plugin:fs|write_file", {{"path", target.string()}, {"options", {{"append", true}}}},
                         everywhere, std::string("+more"));
    ASSERT_TRUE(appended.json);
    EXPECT_EQ(read_text(target), "via link+more");

    // createNew requires that the file does not exist yet, and target does.
    EXPECT_FALSE(call("plugin:fs|write_file", {{"path", target.string()}, {"options", {{"createNew", true}}}},
                      everywhere, std::string("x"))
                     .json);
    // With create set to false, a missing file is an error and must not appear as a side effect.
    EXPECT_FALSE(call("plugin:fs|write_file",
                      {{"path", (root / "absent").string()}, {"options", {{"create", false}}}}, everywhere,
                      std::string("x"))
                     .json);
    EXPECT_FALSE(fs::exists(root / "absent"));
    EXPECT_FALSE(call("plugin:fs|write_file", {{"path", target.string()}}, everywhere).json) << "no raw body";
    // The same content as before the refused calls, which shows that none of them emptied or
    // changed the file.
    EXPECT_EQ(read_text(target), "via link+more");
}

// open answers a number that stands for the open file, and later writes name it instead of the
// path. The file keeps its position between calls, so the second write continues after the first.
TEST_F(Facilities, OpenThenWriteByResourceId) {
    auto target = root / "allowed" / "out.bin";
    auto rid =
        call("plugin:fs|open", {{"path", target.string()}, {"options", {{"write", true}, {"create", true}}}},
             everywhere);
    ASSERT_TRUE(rid.json.has_value()) << rid.json.error();
    ASSERT_TRUE(rid.json->is_number_unsigned());

    // Bytes may come as a list of numbers: 65, 0 and 255 become "A", a zero byte and FF. The
    // answer is the count written, here 3, and 4 for the raw body "tail" below.
    auto from_json = call("plugin:fs|write", {{"rid", *rid.json}, {"data", {65, 0, 255}}}, everywhere);
    ASSERT_TRUE(from_json.json);
    EXPECT_EQ(*from_json.json, Answer(3));
    auto from_body = call("plugin:fs|write", {{"rid", *rid.json}}, everywhere, std::string("tail"));
    EXPECT_EQ(*from_body.json, Answer(4));
    // The file is read while the resource is still open, so what was written must already have
    // reached it.
    EXPECT_EQ(read_text(target), std::string("A\0\xff", 3) + "tail");

    EXPECT_FALSE(call("plugin:fs|write", {{"rid", 9999}, {"data", {1}}}, everywhere).json);
    // A list element has to fit into one byte; 256 is one more than the largest value, 255.
    EXPECT_FALSE(call("plugin:fs|write", {{"rid", *rid.json}, {"data", {256}}}, everywhere).json);
}

TEST_F(Facilities, RemoveTakesFilesAndFoldersButNeverFollowsALink) {
    auto folder = root / "allowed" / "folder";
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "a.txt") << "a";
    std::ofstream(root / "outside" / "kept.txt") << "kept";
    // Placed inside the folder that is about to be removed, so a recursive removal that followed
    // links would delete kept.txt.
    fs::create_directory_symlink(root / "outside", folder / "to-outside");

    // Without the recursive option a folder that has content is refused, and it must stay whole
    // for the next call.
    auto not_recursive = call("plugin:fs|remove", {{"path", folder.string()}}, everywhere);
    EXPECT_NE(error_of(not_recursive.json).find("Directory not empty"), std::string::npos);
    ASSERT_TRUE(
        call("plugin:fs|remove", {{"path", folder.string()}, {"options", {{"recursive", true}}}}, everywhere)
            .json);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(read_text(root / "outside" / "kept.txt"), "kept");

    std::ofstream(root / "allowed" / "file") << "x";
    EXPECT_TRUE(call("plugin:fs|remove", {{"path", (root / "allowed" / "file").string()}}, everywhere).json);
    EXPECT_FALSE(fs::exists(root / "allowed" / "file"));
    // Removing the same file a second time fails: a missing path is reported, not passed over.
    EXPECT_FALSE(call("plugin:fs|remove", {{"path", (root / "allowed" / "file").string()}}, everywhere).json);
}

TEST_F(Facilities, PathsOutsideTheScopeAreRefusedBeforeAnyFileIsTouched) {
    // Allows everything below "allowed" and nothing beside it.
    ScopeSet narrow = path_scope((root / "allowed" / "**").string());
    std::ofstream(root / "outside" / "secret") << "secret";
    fs::create_symlink(root / "outside" / "secret", root / "allowed" / "link-out");
    fs::create_directory_symlink(root / "outside", root / "allowed" / "dir-out");

    // The zero byte sits inside the path, and the length of 22 keeps the part after it. A system
    // call would stop at the zero and see ".../allowed/a", while the full text climbs out to
    // "outside/secret", so the two readings name different files.
    std::string nul_path = (root / "allowed" / "a").string() + std::string("\0/../../outside/secret", 22);
    // Each entry fails in its own way: climbing out with "..", a link to a file, a link to a
    // folder on the way, a plain path outside, a relative path with no base directory, and the
    // zero byte. The two links lie inside the allowed folder by name, so comparing the text alone
    // would let them through.
    const std::vector<std::string> hostile = {
        (root / "allowed" / ".." / "outside" / "secret").string(),
        (root / "allowed" / "link-out").string(),
        (root / "allowed" / "dir-out" / "secret").string(),
        (root / "outside" / "secret").string(),
        "allowed/relative",
        nul_path,
    };
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path);
        for (const char* key :
             {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|open"}) {
            // A raw body goes with each command, so a write that got through would leave
            // "overwritten" in the secret file.
            auto answer = call(key, {{"path", path}}, narrow, std::string("overwritten"));
            EXPECT_FALSE(answer.bytes);
            // The refusal quotes the path as the caller gave it, not the one it resolves to.
            EXPECT_EQ(error_of(answer.json), "forbidden path: " + path) << key;
        }
    }
    EXPECT_EQ(read_text(root / "outside" / "secret"), "secret");
    // remove was also tried on the link, so its presence shows that the refusal came before the
    // removal.
    EXPECT_TRUE(fs::is_symlink(root / "allowed" / "link-out"));

    // Without scopes nothing is allowed; inside the narrow scope all works.
    EXPECT_EQ(
        error_of(call("plugin:fs|read_file", {{"path", (root / "outside" / "secret").string()}}, std::nullopt)
                     .json),
        "forbidden path: " + (root / "outside" / "secret").string());
    // The file does not exist yet, so the scope check must also work for a path that is about to
    // be created.
    EXPECT_TRUE(call("plugin:fs|write_file", {{"path", (root / "allowed" / "ok").string()}}, narrow,
                     std::string("ok"))
                    .json);
    EXPECT_EQ(read_text(root / "allowed" / "ok"), "ok");
}

TEST_F(Facilities, ARelativePathIsTakenAgainstTheNamedBaseDirectory) {
    // call() uses the fixture's handle, whose data folder is under /home/tester. This test needs
    // one under its own root, so it builds the handle and the request itself.
    AppHandle local{{PathResolver("test.id", root), opener, std::make_shared<Runtime>(1)}};
    fs::create_directories(root / "test.id");
    // Base directory 14 is the data folder joined with the identifier, here root/test.id, so
    // "settings.json" lands there. The scope applies to the resulting full path.
    InvokeRequest request{"plugin:fs|write_file",
                          {{"path", "settings.json"}, {"options", {{"baseDir", 14}}}},
                          "main",
                          std::string("{}"),
                          everywhere};
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->future();
    ASSERT_TRUE(table.route(request, responder, local));
    ASSERT_TRUE(answer.get().json);
    EXPECT_EQ(read_text(root / "test.id" / "settings.json"), "{}");
}

TEST_F(Facilities, ShellOpenHandsOnlyMatchingTargetsToTheDesktop) {
    struct Case {
        std::string target;
        bool opened;
    };
    // The whole target has to match from its first character: a leading space, capitals in the
    // scheme and a line break after "mailto:" are each refused. So are plain paths and the file:
    // and javascript: schemes.
    const std::vector<Case> cases = {
        {"mailto:someone@example.com", true},
        {"tel:12345", true},
        {"https://x.example/sso?state=1", true},
        {"http://localhost:8080/", true},
        {"https://ab", true},
        {"https://a", false}, // a word character and at least one more
        {"https:///etc/passwd", false},
        {"/home/user/file.pdf", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"HTTPS://x.example", false},
        {"mailto:\nx", false},
        {" https://x.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A null "with" counts as no program chosen.
        auto answer =
            call("plugin:shell|open", {{"path", c.target}, {"with", nullptr}}, granted("plugin:shell|open"));
        EXPECT_EQ(answer.json.has_value(), c.opened);
    }
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.opened)
            expected.push_back(c.target);
    // Compares the whole list in order, so a refused target that still reached the opener would
    // show here, and so would one opened twice.
    EXPECT_EQ(opener->opened, expected);
    EXPECT_FALSE(
        call("plugin:shell|open", {{"path", "https://x.example"}, {"with", "firefox"}}, ScopeSet{}).json);

    FacilityTable disabled;
    // Without the shell setting the command is still routed, but it answers with a failure.
    add_shell_facilities(disabled, Json::object());
    InvokeRequest request{"plugin:shell|open", {{"path", "https://x.example"}}, "main"};
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->future();
    ASSERT_TRUE(disabled.route(request, responder, app));
    EXPECT_FALSE(answer.get().json);
}

TEST_F(Facilities, OpenUrlFollowsTheOpenersUrlScope) {
    for (std::string url : {"mailto:a@b.example", "https://example.com/update.deb", "tel:123"})
        EXPECT_TRUE(call("plugin:opener|open_url", {{"url", url}}, opener_scope).json) << url;
    // A scheme outside the scope is refused, and the error names the URL as it was given.
    for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "/etc/passwd"})
        EXPECT_EQ(error_of(call("plugin:opener|open_url", {{"url", url}}, opener_scope).json),
                  "Not allowed to open url " + url);
    // Only the three allowed URLs reached the opener; the four refused ones left no trace.
    EXPECT_EQ(opener->opened,
              (std::vector<std::string>{"mailto:a@b.example", "https://example.com/update.deb", "tel:123"}));
    // An https URL that the scope would allow is refused when the call carries no scopes.
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://example.com"}}, std::nullopt).json);
}

TEST_F(Facilities, RevealNeedsExistingAbsolutePaths) {
    // Covers an empty list, a relative path, a missing file and a value that is no list. Braces
    // around a single value make a one-element JSON array, so the middle two are lists, while
    // Json("not a list") is a plain string.
    for (Json paths :
         {Json::array(), Json{"relative/file"}, Json{(root / "missing").string()}, Json("not a list")})
        EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"paths", paths}}, opener_scope).json)
            << paths;
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(Facilities, PathCommandsAnswerTextByTable) {
    struct Case {
        std::string key;
        Json args;
        // Holds a value or a failure, so refusals are compared by their exact message in the same
        // table.
        Result<Answer> expected;
    };
    // join treats a later absolute part as relative, so "a" and "/b" give "a/b", while resolve
    // starts again at it: "/x", "y", "/z", "w/.." gives "/z". In normalize, ".." stops at the
    // root, as "/a/./b/../../../c//" becomes "/c", but a relative path keeps what it cannot
    // cancel: "../a/../../b" becomes "../../b". extname takes the part after the last dot, and a
    // name that only begins with a dot has none.
    const std::vector<Case> cases = {
        {"join", {{"paths", {"/home/u/Downloads", "report.pdf"}}}, Answer("/home/u/Downloads/report.pdf")},
        {"join", {{"paths", {"/a/", "b/../c", "./d.pdf"}}}, Answer("/a/c/d.pdf")},
        {"join", {{"paths", {"a", "/b"}}}, Answer("a/b")},
        {"join", {{"paths", Json::array()}}, Answer(".")},
        {"normalize", {{"path", "/a/./b/../../../c//"}}, Answer("/c")},
        {"normalize", {{"path", "../a/../../b"}}, Answer("../../b")},
        {"normalize", {{"path", ""}}, Answer(".")},
        {"dirname", {{"path", "/a/b/c.pdf"}}, Answer("/a/b")},
        {"dirname", {{"path", "/a"}}, Answer("/")},
        {"dirname", {{"path", "/"}}, fail("Couldn't get the parent directory")},
        {"extname", {{"path", "/a/b.tar.gz"}}, Answer("gz")},
        {"extname", {{"path", "/a/.bashrc"}}, fail("Couldn't get the extension of the file")},
        {"basename", {{"path", "/a/b.pdf/"}}, Answer("b.pdf")},
        {"basename", {{"path", "/a/b.pdf"}, {"ext", ".pdf"}}, Answer("b")},
        {"basename", {{"path", "/"}}, fail("Couldn't get the basename")},
        {"is_absolute", {{"path", "/a"}}, Answer(true)},
        {"is_absolute", {{"path", "a/b"}}, Answer(false)},
        {"resolve", {{"paths", {"/x", "y", "/z", "w/.."}}}, Answer("/z")},
        {"resolve_directory", {{"directory", 14}}, Answer("/home/tester/.local/share/test.id")},
        {"resolve_directory", {{"directory", 15}}, Answer("/home/tester/.local/share/test.id")},
        {"resolve_directory", {{"directory", 17}}, Answer("/home/tester/.local/share/test.id/logs")},
        {"resolve_directory",
         {{"directory", 17}, {"path", "task-1.log"}},
         Answer("/home/tester/.local/share/test.id/logs/task-1.log")},
        {"resolve_directory", {{"directory", 11}}, Answer("/opt/test/bin")},
        {"resolve_directory", {{"directory", 99}}, fail("unknown path")},
        {"resolve_directory",
         {{"directory", "Download"}},
         fail("invalid args `directory`: expected a base directory number")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.args.dump());
        // No scopes are passed: these commands answer without any.
        auto answer = call("plugin:path|" + c.key, c.args, std::nullopt);
        EXPECT_EQ(answer.json, c.expected);
    }

    const char* old_home = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. From here on
    // old_home only tells whether the variable was set.
    std::string saved_home = old_home ? old_home : "";
    setenv("HOME", root.c_str(), 1);
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 21}}, std::nullopt).json,
              Answer(root.string()));
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 12}}, std::nullopt).json,
              Answer((root / "tmp").string()));
    // A folder whose name is not UTF-8 has no text that names it.
    setenv("HOME", (root / "h\xE9").c_str(), 1);
    // The folder is never created; its name alone causes the failure, and the bad byte is shown as
    // the replacement character.
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 21}}, std::nullopt).json,
              fail("the path \"{}/h\xEF\xBF\xBD\" is not valid UTF-8 text", root.string()));
    setenv("HOME", root.c_str(), 1);
    // Download and Document are the desktop's own folders: absolute when the desktop names them.
    for (int directory : {6, 7}) {
        // The result depends on the machine: a desktop that names no such folder leads to "unknown
        // path", which is accepted too.
        auto answer = call("plugin:path|resolve_directory", {{"directory", directory}}, std::nullopt).json;
        EXPECT_TRUE(answer ? answer->get<std::string>().starts_with('/') : answer.error() == "unknown path");
    }
    unsetenv("TMPDIR");
    // The environment belongs to the whole process, so later tests would see a changed HOME. A
    // variable that was not set before is removed, not left empty. The checks above use EXPECT, so
    // a failed one does not skip this step.
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
} // namespace desktop
