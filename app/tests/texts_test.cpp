// The exact texts of log lines, log records and failures, which people and
// support scripts read. Each table holds the literal texts that the real code
// path writes; texts that other tests already hold where they test their
// behaviour are not repeated here.
#include "commands/backend/backend.hpp"
#include "commands/files.hpp"
#include "desktop/log.hpp"
#include "desktop/store.hpp"
#include "desktop/testing/fake_credentials.hpp"
#include "lib/entry.hpp"
#include "state/connection_state.hpp"
#include "support.hpp"
#include "utils/logging.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace app {
namespace {

namespace fs = std::filesystem;
using desktop::Json;
using desktop::log::Level;

struct Record {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out) {
    *out << static_cast<int>(record.level) << " " << record.target << " " << record.message;
}

class RecordingSink final : public desktop::log::Sink {
  public:
    void write(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back({level, std::string(target), std::string(message)});
    }
    std::vector<Record> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_records, {});
    }

  private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
};

class Windows final : public desktop::WindowManager {
  public:
    desktop::Result<void> emit(std::string_view, const Json&) override { return {}; }
    bool focus_and_restore(std::string_view) override { return true; }
    desktop::Result<void> set_min_size(std::string_view, int, int) override { return {}; }
    std::vector<std::string> labels() const override { return {"main"}; }
};

// The application as the setup step sees it, on a desktop where the URL
// scheme cannot be registered.
class SetupApplication final : public desktop::Application {
  public:
    SetupApplication(desktop::AppHandle handle, std::vector<std::string> args)
        : m_handle(std::move(handle)), m_args(std::move(args)) {}
    const desktop::AppHandle& handle() const override { return m_handle; }
    const desktop::AppConfig& config() const override { return m_config; }
    const std::vector<std::string>& args() const override { return m_args; }
    void listen(std::string, std::function<void(const Json&)>) override {}
    desktop::Result<void> register_deep_links() override { return desktop::fail("no applications folder"); }
    std::vector<std::string> current_deep_links() override { return {}; }
    void raise_deep_links(const std::vector<std::string>&) override {}
    [[noreturn]] void run(desktop::RunEventHandler) override { std::abort(); }

  private:
    desktop::AppHandle m_handle;
    desktop::AppConfig m_config;
    std::vector<std::string> m_args;
};

class FakeDefaultApps final : public desktop::DefaultApps {
  public:
    std::optional<std::string> default_app_id(std::string_view) override { return id; }
    desktop::Result<bool> open_default_apps_settings() override { return page; }
    desktop::Result<void> set_default_app(std::string_view, std::string_view) override { return set; }

    std::optional<std::string> id;
    desktop::Result<bool> page = true;
    desktop::Result<void> set = {};
};

class Texts : public ::testing::Test {
  protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        desktop::log::install(sink, Level::Trace);
        app.manage(state);
        app.manage(std::make_shared<desktop::StoreCollection>(runtime));
        log_to_file("--- test start ---");
    }
    void TearDown() override {
        cleanup_backend();
        EXPECT_TRUE(testing::wait_for_servers_to_be_forgotten());
        desktop::log::install(nullptr);
        testing::release_stdout();
    }

    // The shell-log messages since the last call, without their time stamps.
    std::vector<std::string> messages() {
        auto history = get_log_history();
        auto start = std::find_if(history.rbegin(), history.rend(), [](const std::string& line) {
            return line.ends_with(": --- test start ---");
        });
        std::vector<std::string> found;
        for (auto it = start.base(); it != history.end(); ++it)
            found.push_back(it->substr(it->find(": ") + 2));
        log_to_file("--- test start ---");
        return found;
    }
    // An answer as the web UI gets it: the JSON text, or the failure.
    std::string answer(const std::string& command, Json args = Json::object()) {
        auto result = testing::call(app, command, std::move(args));
        return result ? result->dump() : "failure: " + result.error();
    }

    testing::TempRoot root;
    fs::path data = root.path() / "appdata" / "Quorvane-PDF";
    fs::path resources = root.path() / "res";
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<desktop::Runtime> runtime = std::make_shared<desktop::Runtime>(2);
    std::shared_ptr<desktop::testing::FakeCredentials> keyring =
        std::make_shared<desktop::testing::FakeCredentials>();
    std::shared_ptr<AppConnectionState> state = std::make_shared<AppConnectionState>();
    desktop::AppHandle app{{desktop::PathResolver("tevk.pdf.dev", root.path() / "data", resources),
                            std::make_shared<testing::RecordingOpener>(), runtime, nullptr, keyring,
                            desktop::make_user_data_protection(), std::make_shared<Windows>()}};
};

TEST_F(Texts, TheSetupStepAndTheServerStartLogEachStep) {
    // A "Java runtime" that runs until it is killed, and a server package.
    auto java = resources / "runtime" / "jre" / "bin" / "java";
    auto jar = resources / "libs" / "quorvane-pdf-2.jar";
    fs::create_directories(java.parent_path());
    fs::create_directories(jar.parent_path());
    std::ofstream(java) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(java, fs::perms::owner_all);
    std::ofstream(jar) << "jar";
    // A legacy workspace that is a file, and a provisioning file that is no record.
    fs::create_directories(data);
    std::ofstream(data / "workspace") << "not a folder";
    std::ofstream(data / "quorvane-provisioning.json") << "[]";
    auto pdf = root.path() / "a.pdf";
    std::ofstream(pdf) << "%PDF";

    // The setup step; the server start it leaves behind runs on a worker.
    SetupApplication application(app, {"/usr/bin/quorvane-pdf", pdf.string(), "missing.pdf"});
    ASSERT_TRUE(setup_app(application).has_value());
    ASSERT_TRUE(testing::wait_until([&] {
        return testing::shell_log_lines_holding(
                   "✅ Backend startup sequence completed, starting flag cleared") == 1;
    }));
    const std::vector<std::string> setup = {
        "🚀 Application setup started",
        "📂 Initial file from command line: " + pdf.string(),
        "📂 File stored for later retrieval: " + pdf.string(),
        "⚠️ Failed to register deep link handler: no applications folder",
        "🧩 Provisioning file detected: " + (data / "quorvane-provisioning.json").string(),
        "⚠️ Failed to apply provisioning file: Failed to parse provisioning file: invalid length 0, "
        "expected struct "
        "ProvisioningConfig with 2 elements at line 1 column 2",
        "🔍 DEBUG: Setup completed",
    };
    const std::vector<std::string> start = {
        "🚀 Starting bundled backend in background",
        "🚀 start_backend() called - Attempting to start backend with bundled JRE...",
        "☁️ Running in SaaS mode - starting local backend",
        fmt::format("🔍 Resource directory: \"{}\"", resources.string()),
        fmt::format("✅ Found bundled JRE: \"{}\"", java.string()),
        "📋 Selected JAR: \"quorvane-pdf-2.jar\"",
        fmt::format("📦 Found JAR file: \"{}\"", jar.string()),
        fmt::format("📦 Normalized JAR path: \"{}\"", jar.string()),
        fmt::format("📦 Normalized Java path: \"{}\"", java.string()),
        fmt::format("📦 Migrating legacy workspace from {}", (data / "workspace").string()),
        "⚠️ Failed to migrate legacy workspace: Not a directory (os error 20)",
        fmt::format("📁 App data directory: {}", data.string()),
        fmt::format("📁 Log directory: {}", (data / "logs").string()),
        fmt::format("📁 Working directory: {}", data.string()),
        fmt::format("📁 Config directory: {}", (data / "configs").string()),
        fmt::format("🔧 Equivalent command: SHELL_PARENT_PID={} \"{}\" -Xmx2g -XX:+ExitOnOutOfMemoryError "
                    "-DBROWSER_OPEN=false -DQUORVANE_PDF_SHELL_MODE=true -Dlogging.file.path={} "
                    "-Dlogging.file.name=quorvane-pdf.log -Dserver.port=0 -Dsecurity.enableLogin=false "
                    "-Dsecurity.csrfDisabled=true -Dserver.address=127.0.0.1 -jar {}",
                    ::getpid(), java.string(), (data / "logs").string(), jar.string()),
        fmt::format("📁 Backend logs will be in: {}", (data / "logs").string()),
        "⚙️ Starting backend with bundled JRE...",
        "✅ Backend started with bundled JRE, monitoring output...",
        "✅ Backend startup sequence completed, starting flag cleared",
    };
    // The two run side by side: each keeps its own order.
    auto logged = messages();
    std::vector<std::string> of_setup, of_start;
    for (const auto& message : logged)
        (std::find(setup.begin(), setup.end(), message) != setup.end() ? of_setup : of_start)
            .push_back(message);
    EXPECT_EQ(of_setup, setup);
    EXPECT_EQ(of_start, start);

    // A start while the server runs, in the self-hosted mode.
    {
        std::lock_guard lock(state->mutex);
        state->config.mode = ConnectionMode::SelfHosted;
    }
    EXPECT_EQ(start_backend_impl(app, *state), "Backend already running");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "🚀 start_backend() called - Attempting to start backend with bundled JRE...",
                  "🌐 Running in Self-Hosted mode - starting local backend (for hybrid execution support)",
                  "⚠️ Backend process already running, skipping start",
              }));

    // The exit: the server is killed, and its monitor sees it end.
    pid_t pid = 0;
    {
        std::lock_guard lock(BACKEND_PROCESS.mutex);
        pid = BACKEND_PROCESS.child->pid();
    }
    cleanup_backend();
    ASSERT_TRUE(testing::wait_for_servers_to_be_forgotten());
    auto ended = messages();
    auto monitor_line = std::find(ended.begin(), ended.end(), "💀 Backend terminated with code: None");
    ASSERT_NE(monitor_line, ended.end());
    ended.erase(monitor_line);
    EXPECT_EQ(ended, (std::vector<std::string>{
                         fmt::format("🧹 App shutting down, cleaning up backend process (PID: {})", pid),
                         fmt::format("✅ Backend process (PID: {}) terminated during cleanup", pid),
                     }));

    // A runtime that cannot be started.
    fs::permissions(java, fs::perms::owner_read | fs::perms::owner_write);
    start_backend_in_background(app);
    auto failed = messages();
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed[failed.size() - 2], "❌ Failed to spawn sidecar: Permission denied (os error 13)");
    EXPECT_EQ(failed.back(),
              "⚠️ Backend start failed: ❌ Failed to spawn sidecar: Permission denied (os error 13)");
}

TEST_F(Texts, TheDefaultPdfApplicationCommandsLogAndFailInTheirWords) {
    struct Case {
        std::function<void(FakeDefaultApps&)> prepare;
        std::function<desktop::Result<std::string>(FakeDefaultApps&)> run;
        std::string outcome; // the answer, or "failure: " and the failure
        std::vector<std::string> logged;
    };
    auto check = [](FakeDefaultApps& apps) -> desktop::Result<std::string> {
        return TRY(is_default_pdf_handler(apps)) ? "true" : "false";
    };
    const Case cases[] = {
        {[](FakeDefaultApps& apps) { apps.id = "TevkPDF.desktop"; },
         check,
         "true",
         {"🔍 Checking if app is default PDF handler", "Windows PDF handler ProgID: TevkPDF.desktop"}},
        {[](FakeDefaultApps& apps) { apps.id.reset(); },
         check,
         "false",
         {"🔍 Checking if app is default PDF handler", "Windows PDF handler ProgID: "}},
        {[](FakeDefaultApps&) {},
         set_as_default_pdf_handler,
         "opened_dialog",
         {"⚙️ Attempting to set as default PDF handler",
          "Opened Windows default apps settings for TevkPDF"}},
        {[](FakeDefaultApps& apps) { apps.page = desktop::fail("no settings program"); },
         set_as_default_pdf_handler,
         "failure: Failed to open Windows Settings: no settings program",
         {"⚙️ Attempting to set as default PDF handler"}},
        {[](FakeDefaultApps& apps) {
             apps.page = false;
             apps.set = desktop::fail("not installed");
         },
         set_as_default_pdf_handler,
         "failure: Failed to open default apps settings: not installed",
         {"⚙️ Attempting to set as default PDF handler", "Failed to open settings: not installed"}},
    };
    for (const auto& c : cases) {
        FakeDefaultApps apps;
        c.prepare(apps);
        auto result = c.run(apps);
        EXPECT_EQ(result ? *result : "failure: " + result.error(), c.outcome);
        EXPECT_EQ(messages(), c.logged) << c.outcome;
    }
}

TEST_F(Texts, TaskAndDailyLogFailuresNameWhatFailed) {
    auto logs = root.path() / "data" / "tevk.pdf.dev" / "logs";
    auto task = [&](const std::string& id) {
        return logs / "task_logs" / (id + ".log");
    };
    auto daily = [&](const std::string& date) {
        return logs / "daily_logs" / (date + ".log");
    };
    fs::create_directories(task("folder"));
    fs::create_directories(daily("1999-01-01"));
    fs::create_symlink("/dev/full", task("full"));
    fs::create_symlink("/dev/full", daily("1999-01-02"));
    fs::create_symlink(root.path() / "nowhere" / "x.log", task("dangling"));
    fs::create_symlink(root.path() / "nowhere" / "x.log", daily("1999-01-03"));

    struct Case {
        std::string command;
        Json args;
        std::string outcome;
        std::vector<std::string> logged = {};
    };
    const std::string is_a_directory = "Is a directory (os error 21)";
    const std::string no_space = "No space left on device (os error 28)";
    const std::string not_found = "No such file or directory (os error 2)";
    const Case cases[] = {
        {"task_log_append",
         {{"id", "folder"}, {"line", "x"}},
         fmt::format("failure: Failed to open log file {}: {}", task("folder").string(), is_a_directory)},
        {"task_log_append",
         {{"id", "full"}, {"line", "x"}},
         "failure: Failed to write log line: " + no_space},
        {"daily_log_append",
         {{"date", "1999-01-01"}, {"line", "x"}},
         fmt::format("failure: Failed to open daily log file {}: {}", daily("1999-01-01").string(),
                     is_a_directory)},
        {"daily_log_append",
         {{"date", "1999-01-02"}, {"line", "x"}},
         "failure: Failed to write daily log line: " + no_space},
        {"task_log_open", {{"id", "dangling"}}, "failure: Failed to create empty log file: " + not_found},
        {"daily_log_open",
         {{"date", "1999-01-03"}},
         "failure: Failed to create empty daily log: " + not_found,
         {fmt::format("⚠️ Failed to create empty daily log {}: {}", daily("1999-01-03").string(),
                      not_found)}},
        {"task_log_delete",
         {{"id", "folder"}},
         "failure: Failed to delete log: " + is_a_directory,
         {fmt::format("⚠️ Failed to delete task log {}: {}", task("folder").string(), is_a_directory)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.command, c.args), c.outcome) << c.command;
        EXPECT_EQ(messages(), c.logged) << c.command;
    }
}

TEST_F(Texts, TheShellLogWriterReportsItsOwnFailuresOnStandardError) {
    auto file = data / "logs" / "shell-backend.log";
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] {
             fs::remove(file);
             fs::create_directories(file);
         },
         fmt::format("Failed to open log file {}: Is a directory (os error 21)\n", file.string())},
        {[&] {
             fs::remove(file);
             fs::create_symlink("/dev/full", file);
         },
         "Failed to write to log file: No space left on device (os error 28)\n"},
    };
    for (const auto& [prepare, expected] : cases) {
        prepare();
        ::testing::internal::CaptureStderr();
        log_to_file("a line");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    }
    fs::remove(file);
}

TEST_F(Texts, ConnectionAndTokenCommandsKeepTheirRecords) {
    const std::string auth = "app_lib::commands::auth";
    const std::string connection = "app_lib::commands::connection";
    const Record creating{Level::Debug, auth,
                          "Creating keyring entry with service='quorvane-pdf' username='auth-token'"};
    const Record created{Level::Debug, auth, "Keyring entry created successfully"};
    struct Case {
        std::function<void(desktop::testing::FakeCredentials&)> prepare;
        std::string command;
        Json args;
        std::string outcome;
        std::vector<Record> records;
    };
    auto nothing = [](desktop::testing::FakeCredentials&) {
    };
    const Json none = Json::object();
    const Case cases[] = {
        {nothing, "save_auth_token", {{"token", "t-1"}}, "null", {creating, created}},
        {[](auto& store) { store.set_failure = "the keyring is locked"; },
         "save_auth_token",
         {{"token", "t-2"}},
         "failure: Failed to save token to keyring: the keyring is locked",
         {creating,
          created,
          {Level::Error, auth, "Failed to set password in keyring: the keyring is locked"}}},
        {[](auto& store) { store.forget_writes = true; },
         "save_auth_token",
         {{"token", "t-3"}},
         "failure: Token verification failed after save",
         {creating,
          created,
          {Level::Error, auth, "Token verification failed: Retrieved token doesn't match"}}},
        {[](auto& store) { store.get_failure = "the keyring is locked"; },
         "get_auth_token",
         none,
         "failure: Failed to retrieve token: the keyring is locked",
         {creating,
          created,
          {Level::Error, auth, "Failed to retrieve token from keyring: the keyring is locked"}}},
        {[](auto& store) {
             store.remove_failure = "no such collection";
             store.set_failure = "the keyring is locked";
         },
         "clear_auth_token",
         none,
         "failure: Failed to clear token (delete + overwrite failed): the keyring is locked",
         {creating,
          created,
          {Level::Warn, auth,
           "Failed to delete keyring credential: no such collection. Attempting overwrite with empty "
           "token."}}},
        {nothing,
         "save_refresh_token",
         {{"token", "r-1"}},
         "null",
         {{Level::Info, auth, "Saving refresh token - trying keyring first"},
          {Level::Info, auth, "✅ Refresh token saved to keyring (production mode)"}}},
        {nothing,
         "get_refresh_token",
         none,
         "\"r-1\"",
         {{Level::Info, auth, "✅ Refresh token retrieved from keyring"}}},
        {nothing,
         "clear_refresh_token",
         none,
         "null",
         {{Level::Info, auth, "Clearing refresh token from all storage"},
          {Level::Info, auth, "Cleared from keyring"},
          {Level::Info, auth, "✅ Refresh token cleared"}}},
        {nothing,
         "clear_refresh_token",
         none,
         "null",
         {{Level::Info, auth, "Clearing refresh token from all storage"},
          {Level::Debug, auth, "Not in keyring"},
          {Level::Info, auth, "✅ Refresh token cleared"}}},
        {nothing,
         "get_refresh_token",
         none,
         "null",
         {{Level::Debug, auth, "No token in keyring, trying Shell Store"},
          {Level::Info, auth, "No refresh token found"}}},
        {[](auto& store) { store.get_failure = "the keyring is locked"; },
         "get_refresh_token",
         none,
         "null",
         {{Level::Warn, auth, "Keyring error: the keyring is locked - trying Shell Store"},
          {Level::Info, auth, "No refresh token found"}}},
        {[](auto& store) { store.remove_failure = "the keyring is locked"; },
         "clear_refresh_token",
         none,
         "failure: Failed to clear refresh token from keyring: the keyring is locked",
         {{Level::Info, auth, "Clearing refresh token from all storage"},
          {Level::Warn, auth, "Keyring clear error: the keyring is locked"}}},
        {nothing,
         "set_connection_mode",
         {{"mode", "selfhosted"}, {"serverConfig", {{"url", "https://pdf.example"}}}},
         "null",
         {{Level::Info, connection, "Setting connection mode: SelfHosted"},
          {Level::Info, connection, "Connection mode saved successfully"}}},
        {nothing,
         "reset_setup_completion",
         none,
         "null",
         {{Level::Info, connection, "Resetting setup completion flag"},
          {Level::Info, connection, "Setup completion flag reset successfully"}}},
        {nothing, "get_user_info", none, "null", {{Level::Debug, auth, "Retrieving user info"}}},
    };
    for (const auto& c : cases) {
        keyring->set_failure = keyring->get_failure = keyring->remove_failure = "";
        keyring->forget_writes = false;
        c.prepare(*keyring);
        EXPECT_EQ(answer(c.command, c.args), c.outcome) << c.command;
        EXPECT_EQ(sink->take(), c.records) << c.command;
    }
}

} // namespace
} // namespace app
