#include "desktop/opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace desktop {
namespace {

namespace fs = std::filesystem;

// A desktop of our own: a data and a config home holding one application,
// the default for text and for folders, that records the paths it was given.
class RecordingDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / fmt::format("opener-test-{}", getpid());
        fs::remove_all(root);
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        record = root / "opened.txt";
        auto script = root / "recorder.sh";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string()
                              << ".part\" && mv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(root / "data" / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
            << " %f\nMimeType=text/plain;inode/directory;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\ntext/plain=recorder.desktop\ninode/directory=recorder.desktop\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string wait_for_record() {
        // A bound on a fault only: a busy machine may take long to start the application.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             !fs::exists(record) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::stringstream text;
        text << std::ifstream(record).rdbuf();
        return text.str();
    }

    fs::path root;
    fs::path record;
};

TEST_F(RecordingDesktop, OpensAFileWithTheDefaultTextApplicationByArgument) {
    // A name a shell would act on reaches the application untouched.
    auto file = root / "task $(touch pwned); a.log";
    std::ofstream(file) << "x";
    ASSERT_TRUE(make_desktop_opener()->open_path_as(file, "text/plain").has_value());
    EXPECT_EQ(wait_for_record(), file.string() + "\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(RecordingDesktop, OpensAFolderWithTheDesktopsFolderApplication) {
    auto folder = root / "logs";
    fs::create_directories(folder);
    ASSERT_TRUE(make_desktop_opener()->open_path(folder).has_value());
    EXPECT_EQ(wait_for_record(), folder.string() + "\n");
}

TEST_F(RecordingDesktop, FailsWhenNoApplicationOpensTheType) {
    auto opened = make_desktop_opener()->open_path_as(root / "x.log", "application/x-nothing-opens-this");
    EXPECT_FALSE(opened.has_value());
}

} // namespace
} // namespace desktop
