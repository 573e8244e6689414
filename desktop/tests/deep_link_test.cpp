/*
 * Follows a link of the program's own scheme from the command line to the listeners, and checks
 * how the program is registered as the scheme's handler. The first half works in memory: arguments
 * are parsed, and DeepLinks takes those of the first launch and then those of later ones. The
 * second half writes real desktop files and runs xdg-mime, with the XDG directories pointed at a
 * temporary root so that the user's own settings stay untouched. Those variables belong to the
 * whole process, so the fixture's tests must not run side by side in threads.
 */
#include "desktop/deep_link.hpp"
#include "desktop/process.hpp"
#include "desktop/url.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <variant>

namespace desktop {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> k_schemes = {"tevkpdf"};

// The first element is the program's own name. A link counts only when it is the single argument
// after it, so a link together with a file gives nothing, in either order.
TEST(CurrentLinkFromArgs, TakesOneLinkOfTheSchemesAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        {"one link", {"/usr/bin/tevk-pdf", "tevkpdf://auth/callback"}, "tevkpdf://auth/callback"},
        {"query and fragment kept",
         {"tevk-pdf", "tevkpdf://auth?type=sso&access_token=a%2Bb#nonce=x"},
         "tevkpdf://auth?type=sso&access_token=a%2Bb#nonce=x"},
        {"upper-case scheme, written lower", {"tevk-pdf", "TEVKPDF://Auth/X"}, "tevkpdf://Auth/X"},
        {"opaque link", {"tevk-pdf", "tevkpdf:open"}, "tevkpdf:open"},
        {"bytes outside ASCII percent-encoded", {"tevk-pdf", "tevkpdf://x/caf\xe9"}, "tevkpdf://x/caf%E9"},
        {"link and file", {"tevk-pdf", "tevkpdf://auth", "a.pdf"}, std::nullopt},
        {"file and link", {"tevk-pdf", "a.pdf", "tevkpdf://auth"}, std::nullopt},
        {"no argument", {"tevk-pdf"}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
        {"other scheme", {"tevk-pdf", "https://example.com/"}, std::nullopt},
        {"scheme as prefix only", {"tevk-pdf", "tevkpdfx://auth"}, std::nullopt},
        {"file path", {"tevk-pdf", "/home/me/a.pdf"}, std::nullopt},
        {"relative file", {"tevk-pdf", "tevkpdf.pdf"}, std::nullopt},
        {"not a URL", {"tevk-pdf", "tevkpdf://[::1/x"}, std::nullopt},
        {"empty argument", {"tevk-pdf", ""}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(current_link_from_args(c.args, k_schemes), c.link) << c.name;
    // The configured scheme is the upper-case one here, so case is ignored on both sides of the
    // comparison.
    EXPECT_EQ(current_link_from_args({"p", "b://x"}, {"a", "B"}), "b://x") << "any of several schemes";
}

TEST(ParseUrl, KeepsTheTextAsReceivedWherePossible) {
    // `%zz` is no valid escape and stays as it is, `%2f` gets upper-case digits, and the bare
    // space in the fragment becomes `%20`.
    EXPECT_EQ(parse_url("tevkpdf://h/a%zz%2f?q=%20#f g"), "tevkpdf://h/a%zz%2F?q=%20#f%20g");
    EXPECT_EQ(parse_url("  tevkpdf://h/x\n"), "tevkpdf://h/x");
    EXPECT_EQ(parse_url(std::string("tevkpdf://h/\0x", 14)), std::nullopt);
    EXPECT_EQ(parse_url("no scheme here"), std::nullopt);
}

TEST(DeepLinks, TheCurrentLinkComesFromTheStartAndFollowsLaterLaunches) {
    DeepLinks links(k_schemes, {"tevk-pdf", "tevkpdf://start"});
    EXPECT_EQ(links.current(), "tevkpdf://start");
    EXPECT_EQ(DeepLinks(k_schemes, {"tevk-pdf", "a.pdf"}).current(), std::nullopt);

    std::vector<std::string> calls;
    // The expected text below ends with the new link, so the current link must be stored before
    // the listeners run, and they must be able to call current from inside the notification.
    links.on_new_urls([&](const std::string& payload) {
        // A listener may look at the facility again.
        calls.push_back("first " + payload + " " + links.current().value_or("none"));
    });
    links.on_new_urls([&](const std::string& payload) { calls.push_back("second " + payload); });

    // Launches without a link of the scheme neither notify anyone nor clear the link held so far.
    links.raise_new_urls({"tevk-pdf", "a.pdf"});
    links.raise_new_urls({"tevk-pdf", "https://elsewhere/"});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(links.current(), "tevkpdf://start");

    // Listeners get a JSON array holding the link, so its quotes arrive as `\"1\"`; current gives
    // the bare link with plain quotes. The scheme is lowered in both.
    links.raise_new_urls({"tevk-pdf", "TevkPDF://auth?code=\"1\"#token"});
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(first ["tevkpdf://auth?code=\"1\"#token"] tevkpdf://auth?code="1"#token)",
                         R"(second ["tevkpdf://auth?code=\"1\"#token"])",
                     }));
    EXPECT_EQ(links.current(), R"(tevkpdf://auth?code="1"#token)");
}

// Sets an environment variable for one test, and puts the old value back.
class ScopedEnv {
  public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegisterUrlSchemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "url-scheme-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Set here and not in a constructor, because the values depend on the directory just made.
        data_home.emplace("XDG_DATA_HOME", (root / "data").string());
        config_home.emplace("XDG_CONFIG_HOME", (root / "config").string());
        desktop_file = root / "data" / "applications" / "tevkpdf.desktop";
    }
    void TearDown() override {
        // Reset by hand so that the old environment is back before the directories it pointed to
        // are deleted.
        data_home.reset();
        config_home.reset();
        fs::remove_all(root);
    }

    // What `xdg-mime query default` answers for the type, or its failure.
    static std::string query_default(const std::string& type) {
        auto spawned = spawn_process(ProcessCommand("xdg-mime").arg("query").arg("default").arg(type));
        if (!spawned)
            return "cannot run: " + spawned.error();
        std::string out;
        // Reads until no event is left. Anything but a line of standard output is skipped, so a
        // failed query shows only through what it printed.
        while (auto event = spawned->events.next_event())
            if (auto* line = std::get_if<StdoutLine>(&*event))
                out += line->bytes;
        return out;
    }

    // Searching with the leading newline finds the key only at the start of a line. The 6 skipped
    // characters are that newline and `Exec=`.
    std::string exec_line() {
        std::string text = read_file(desktop_file);
        auto start = text.find("\nExec=");
        if (start == std::string::npos)
            return "no Exec line";
        start += 6;
        // Without a closing newline find gives npos; the count is then huge and substr stops at
        // the end of the text.
        return text.substr(start, text.find('\n', start) - start);
    }

    fs::path root;
    fs::path desktop_file;
    std::optional<ScopedEnv> data_home;
    std::optional<ScopedEnv> config_home;
};

TEST_F(RegisterUrlSchemeTest, WritesTheDesktopFileAndMakesItTheSchemesHandler) {
    auto registered =
        register_url_scheme("tevkpdf", "tevkpdf.desktop", "/opt/Tevk Apps/say \"hi\"/tevk-pdf", "TevkPDF");
    ASSERT_TRUE(registered) << registered.error();
    // The quotes in the path are escaped twice: `"` becomes `\"` inside a quoted argument, and the
    // backslash is doubled again as part of a string value. The file therefore holds `\\"`.
    EXPECT_EQ(read_file(desktop_file), "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=TevkPDF\n"
                                       "Exec=\"/opt/Tevk Apps/say \\\\\"hi\\\\\"/tevk-pdf\" %u\n"
                                       "Terminal=false\n"
                                       "MimeType=x-scheme-handler/tevkpdf;application/pdf;\n");
    EXPECT_EQ(query_default("x-scheme-handler/tevkpdf"), "tevkpdf.desktop\n");
    // Offered for PDF files, not made their default.
    EXPECT_EQ(read_file(root / "config" / "mimeapps.list").find("application/pdf"), std::string::npos);
}

TEST_F(RegisterUrlSchemeTest, TheFileIsReplacedOnlyWhenItsContentChanges) {
    ASSERT_TRUE(register_url_scheme("tevkpdf", "tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF"));
    struct stat before {};
    ASSERT_EQ(::stat(desktop_file.c_str(), &before), 0);

    ASSERT_TRUE(register_url_scheme("tevkpdf", "tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF"));
    struct stat again {};
    ASSERT_EQ(::stat(desktop_file.c_str(), &again), 0);
    // The inode number tells a file left alone from one put in its place, even where name and
    // content are the same.
    EXPECT_EQ(again.st_ino, before.st_ino) << "an unchanged file is not written again";

    ASSERT_TRUE(register_url_scheme("tevkpdf", "tevkpdf.desktop", "/opt/tevk-pdf", "TevkPDF"));
    struct stat changed {};
    ASSERT_EQ(::stat(desktop_file.c_str(), &changed), 0);
    EXPECT_NE(changed.st_ino, before.st_ino) << "a changed file is replaced by rename";
    EXPECT_EQ(exec_line(), "/opt/tevk-pdf %u");
    // The mask leaves out the file type bits. Others must be able to read the file, and only the
    // owner may write it.
    EXPECT_EQ(changed.st_mode & 0777, 0644u);

    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(desktop_file.parent_path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"tevkpdf.desktop"});
}

TEST_F(RegisterUrlSchemeTest, ExecQuotesThePathAsDesktopEntriesRequire) {
    // A percent sign is doubled because a single one starts a field code such as `%u`. A path with
    // `$`, a backtick or a backslash is quoted and escaped at both levels, so one backslash
    // becomes two and then four. Spaces, apostrophes and parentheses need the quotes alone, and
    // UTF-8 letters need nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/tevk-pdf", "/usr/bin/tevk-pdf %u"},
        {"/opt/100%/tevk-pdf", "/opt/100%%/tevk-pdf %u"},
        {"/opt/a$b/tevk-pdf", R"("/opt/a\\$b/tevk-pdf" %u)"},
        {"/opt/back\\slash/tevk-pdf", R"("/opt/back\\\\slash/tevk-pdf" %u)"},
        {"/opt/tick`x/tevk-pdf", R"("/opt/tick\\`x/tevk-pdf" %u)"},
        {"/opt/it's (new)/tevk-pdf", R"("/opt/it's (new)/tevk-pdf" %u)"},
        {"/opt/caf\xc3\xa9/tevk-pdf", "/opt/caf\xc3\xa9/tevk-pdf %u"},
    };
    // Every path differs from the one before, so each round has to replace the file left by the
    // last.
    for (const auto& [path, exec] : cases) {
        auto registered = register_url_scheme("tevkpdf", "tevkpdf.desktop", path, "TevkPDF");
        ASSERT_TRUE(registered) << path << ": " << registered.error();
        EXPECT_EQ(exec_line(), exec) << path;
    }
}

TEST_F(RegisterUrlSchemeTest, FailuresAreReportedAsMessages) {
    // Arguments that cannot make a sound desktop file: nothing is written.
    EXPECT_FALSE(register_url_scheme("tevk pdf", "tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF"));
    EXPECT_FALSE(register_url_scheme("tevkpdf", "../tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF"));
    EXPECT_FALSE(register_url_scheme("tevkpdf", "tevkpdf", "/usr/bin/tevk-pdf", "TevkPDF"));
    // A lone e9 is not UTF-8; the same letter written as c3 a9 is accepted in the quoting test.
    auto not_text = register_url_scheme("tevkpdf", "tevkpdf.desktop", "/opt/caf\xe9/tevk-pdf", "TevkPDF");
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error(), "the program's path is not valid UTF-8");
    EXPECT_FALSE(fs::exists(desktop_file));

    fs::path bin = root / "bin";
    fs::create_directories(bin);
    {
        // PATH now names only an empty directory, so xdg-mime cannot be found even where it is
        // installed.
        ScopedEnv path("PATH", bin.string());
        auto missing = register_url_scheme("tevkpdf", "tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "cannot run xdg-mime: No such file or directory (os error 2)");

        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. It names its shell by full path and uses only built-in commands, and
        // so works with the reduced PATH.
        std::ofstream(bin / "xdg-mime") << "#!/bin/sh\necho 'no such desktop' >&2\nexit 3\n";
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
        auto failing = register_url_scheme("tevkpdf", "tevkpdf.desktop", "/usr/bin/tevk-pdf", "TevkPDF");
        ASSERT_FALSE(failing);
        // The message joins the exit code with what the script wrote to standard error, without
        // its final newline.
        EXPECT_EQ(failing.error(), "xdg-mime failed (exit code 3): no such desktop");
    }
    // The desktop file itself was written all the same.
    EXPECT_EQ(exec_line(), "/usr/bin/tevk-pdf %u");
}

} // namespace
} // namespace desktop
