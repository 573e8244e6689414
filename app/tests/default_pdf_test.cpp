/*
 * Tests the default PDF application against a desktop made of files in a temporary folder. SetUp
 * writes two application entries and points the XDG variables at them, so each test has to create
 * its desktop object afterwards. Results are read from the object and from mimeapps.list.
 */
#include "commands/backend/backend.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// A desktop of our own with two PDF applications and no settings program.
class PdfDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        auto apps = root.path() / "data" / "applications";
        fs::create_directories(apps);
        fs::create_directories(root.path() / "config");
        // Both entries run /bin/true, so launching one would have no effect.
        for (const char* id : {"tevkpdf", "other-viewer"})
            std::ofstream(apps / fmt::format("{}.desktop", id))
                << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=/bin/true %f\nMimeType=application/pdf;\n";
        setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        // The two search lists point to a folder that does not exist. If they were unset, the
        // standard system folders would apply, and applications of the machine running the test
        // could change the result.
        setenv("XDG_DATA_DIRS", (root.path() / "none").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root.path() / "none").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override { testing::release_stdout(); }

    // Rewrites the whole file, so the given id, which includes ".desktop", is the only default in
    // it.
    void choose_default(const std::string& id) {
        std::ofstream(root.path() / "config" / "mimeapps.list") << "[Default Applications]\napplication/pdf=" << id << "\n";
    }

    testing::TempRoot root;
};

// The answer is "opened_dialog" even though no dialog appears, so the real effect has to be read
// from the file.
TEST_F(PdfDesktop, TheProgramIsTheDefaultOnlyWhenTheDesktopSaysSo) {
    choose_default("other-viewer.desktop");
    auto apps = desktop::make_desktop_default_apps();
    EXPECT_EQ(is_default_pdf_handler(*apps), false);

    // With no settings page to open, the program makes itself the default.
    EXPECT_EQ(set_as_default_pdf_handler(*apps), "opened_dialog");
    EXPECT_NE(testing::read_file(root.path() / "config" / "mimeapps.list").find("application/pdf=tevkpdf.desktop"),
              std::string::npos);
    // A new object has to find the choice on disk, which rules out an answer remembered by the
    // first one.
    EXPECT_EQ(desktop::make_desktop_default_apps()->default_app_id("application/pdf"), "tevkpdf.desktop");
}

// The entry is removed before the desktop object is created, so the object cannot know of it.
TEST_F(PdfDesktop, AnUninstalledProgramCannotBecomeTheDefault) {
    fs::remove(root.path() / "data" / "applications" / "tevkpdf.desktop");
    auto apps = desktop::make_desktop_default_apps();
    EXPECT_EQ(error_of(set_as_default_pdf_handler(*apps)),
              "Failed to open default apps settings: the application tevkpdf.desktop is not installed");
}

} // namespace
} // namespace app
