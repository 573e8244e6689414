/*
 * Runs apply_provisioning_file against files laid out in a temporary tree and checks what it
 * leaves behind: the stored connection settings, the in-memory state, the log and the provisioning
 * file itself. The fixture points PROGRAMDATA into that tree and TempRoot does the same for
 * APPDATA, so both lookup locations belong to the test. A test places its input, then calls the
 * function, and calls it again where a later start matters. The environment and the log history
 * are shared by the whole process, so the fixture unsets PROGRAMDATA afterwards and marks where
 * its own log lines begin.
 */
#include "commands/connection.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

#include "support.hpp"
#include "utils/logging.hpp"

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the test's
// environment to the tool.
extern char** environ;

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;

class Provisioning : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        setenv("PROGRAMDATA", (root.path() / "machine").c_str(), 1);
        app.manage(std::make_shared<desktop::StoreCollection>(runtime));
        app.manage(state);
        // The history may still hold lines of earlier tests in this process; messages() counts
        // only what follows the last such marker.
        log_to_file("--- test start ---");
    }
    void TearDown() override {
        unsetenv("PROGRAMDATA");
        testing::release_stdout();
    }

    fs::path user_file() const { return root.path() / "appdata" / "Quorvane-PDF" / "quorvane-provisioning.json"; }
    fs::path machine_file() const { return root.path() / "machine" / "Quorvane-PDF" / "quorvane-provisioning.json"; }
    fs::path store_file() const { return root.path() / "data" / "tevk.pdf.dev" / "connection.json"; }

    // Writes a provisioning file with the real provisioning tool.
    static void provision(const fs::path& output, const std::string& url, const std::string& lock) {
        // The argument strings must stay unchanged once argv is built, because argv holds pointers
        // into their buffers.
        std::vector<std::string> args = {PROVISIONER_BINARY, "--output", output.string(), "--url", url};
        if (!lock.empty()) {
            args.push_back("--lock");
            args.push_back(lock);
        }
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so 0 means success. A failed ASSERT leaves
        // only this helper, not the test that called it.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::vector<std::string> messages() const {
        auto history = get_log_history();
        std::vector<std::string> found;
        bool started = false;
        for (const auto& line : history) {
            // Drops the prefix up to the first ": ", so expectations need not know what the log
            // puts before a message.
            auto message = line.substr(line.find(": ") + 2);
            if (message == "--- test start ---") { // the last one is this test's
                found.clear();
                started = true;
            } else if (started) {
                found.push_back(message);
            }
        }
        return found;
    }
    ConnectionConfig mirror() {
        // The returned copy is made while the lock is held, so callers compare a consistent
        // snapshot.
        std::lock_guard lock(state->mutex);
        return state->config;
    }

    // Members are built in this order and destroyed in reverse: app needs root and runtime in its
    // initializer, and the folder is removed after everything else is gone.
    testing::TempRoot root;
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    desktop::AppHandle app{{desktop::PathResolver("tevk.pdf.dev", root.path() / "data"),
                            std::make_shared<testing::RecordingOpener>(), runtime}};
    std::shared_ptr<AppConnectionState> state = std::make_shared<AppConnectionState>();
};

TEST_F(Provisioning, NoFileIsNoWork) {
    EXPECT_TRUE(apply_provisioning_file(app).has_value());
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(store_file()));
}

TEST_F(Provisioning, APerUserFileIsAppliedOnceAndAMachineWideOneAtEveryStart) {
    // The padded address and "Yes" must come out as the bare address and true once the file has
    // been applied.
    provision(user_file(), "  https://pdf.example.org  ", "Yes");
    provision(machine_file(), "https://machine.example.org", "");

    // With both files present the per-user one is used; the machine-wide file is not touched until
    // the next call.
    ASSERT_TRUE(apply_provisioning_file(app).has_value());
    EXPECT_EQ(Json::parse(testing::read_file(store_file())),
              Json::parse(R"({"connection_mode":"selfhosted","server_config":{"url":"https://pdf.example.org"},
                              "lock_connection_mode":true,"setup_completed":true})"));
    EXPECT_EQ(mirror(), (ConnectionConfig{ConnectionMode::SelfHosted, ServerConfig{"https://pdf.example.org"}, true}));
    EXPECT_FALSE(fs::exists(user_file()));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              fmt::format("🧩 Provisioning file detected: {}", user_file().string()),
                              "✅ Provisioning file applied and removed",
                          }));

    // The next start: the machine-wide file wins over the lock the user file set, and stays.
    ASSERT_TRUE(apply_provisioning_file(app).has_value());
    // No lock was passed for the machine-wide file, and that turns the earlier lock from true to
    // false instead of keeping it.
    EXPECT_EQ(mirror(), (ConnectionConfig{ConnectionMode::SelfHosted, ServerConfig{"https://machine.example.org"}, false}));
    EXPECT_EQ(Json::parse(testing::read_file(store_file()))["lock_connection_mode"], false);
    EXPECT_TRUE(fs::exists(machine_file()));
    EXPECT_EQ(messages().back(), "ℹ️ Provisioning applied from system location; leaving file in place");
}

TEST_F(Provisioning, ABlankAddressChangesNothingAndKeepsTheFile) {
    // An address of only a space and a tab counts as missing, so the lock requested beside it is
    // not applied either.
    write(user_file(), R"({"serverUrl":" \t ","lockConnectionMode":true})");
    ASSERT_TRUE(apply_provisioning_file(app).has_value());
    EXPECT_EQ(messages().back(), "⚠️ Provisioning file missing serverUrl; skipping apply");
    EXPECT_TRUE(fs::exists(user_file()));
    EXPECT_FALSE(fs::exists(store_file()));
    EXPECT_EQ(mirror(), ConnectionConfig{});
}

TEST_F(Provisioning, FilesTheReaderRefusesAreReportedWithTheirPlace) {
    struct Case {
        std::string text;
        std::string failure; // empty: applied
    };
    // Columns count from 1. In {"serverUrl":5} the brace is 1, the quoted key 2 to 12, the colon
    // 13 and the 5 is 14. For strings the reported column is the closing quote, as with "true" at
    // 47 to 52. The accepted array form gives the fields by position and needs both, though the
    // second may be null.
    const Case cases[] = {
        {R"(["https://a", null])", ""},
        {R"({"lockConnectionMode":null,"serverUrl":"https://a","extra":{"deep":[1,2]}})", ""},
        {"\xEF\xBB\xBF{\"serverUrl\":\"https://a\"}",
         "Failed to parse provisioning file: expected value at line 1 column 1"},
        {"{\"serverUrl\":\"https://a\",\n \"serverUrl\":\"https://b\"}",
         "Failed to parse provisioning file: duplicate field `serverUrl` at line 2 column 12"},
        {R"({"serverUrl":"https://a","lockConnectionMode":"true"})",
         "Failed to parse provisioning file: invalid type: string \"true\", expected a boolean at line 1 column 52"},
        {R"({"serverUrl":5})", "Failed to parse provisioning file: invalid type: integer `5`, expected a string at line 1 column 14"},
        {R"({"serverUrl":"https://a")", "Failed to parse provisioning file: EOF while parsing an object at line 1 column 24"},
        {R"(["https://a"])",
         "Failed to parse provisioning file: invalid length 1, expected struct ProvisioningConfig with 2 elements at line "
         "1 column 13"},
        {"\"https://a\"",
         "Failed to parse provisioning file: invalid type: string \"https://a\", expected struct ProvisioningConfig at "
         "line 1 column 11"},
        {"{\"serverUrl\":\"caf\xFF\"}", "Failed to read provisioning file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // Each round overwrites the same file, so one left by a refused case does not leak into
        // the next.
        write(user_file(), c.text);
        auto applied = apply_provisioning_file(app);
        EXPECT_EQ(error_of(applied), c.failure) << c.text;
        // Only an applied file is removed; a refused one stays where it was.
        EXPECT_EQ(fs::exists(user_file()), !c.failure.empty()) << c.text;
    }
}

} // namespace
} // namespace app
