#pragma once

#include "commands/backend/backend.hpp"
#include "desktop/commands.hpp"
#include "desktop/testing/future_responder.hpp"
#include "lib/router.hpp"
#include "utils/logging.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace app {
using desktop::error_of;
}

namespace app::testing {

// A folder of the test's own, removed at the end; the per-user data
// directory (APPDATA) points into it while the test runs.
class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/quorvane-app-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
        setenv("APPDATA", (m_path / "appdata").c_str(), 1);
    }
    ~TempRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Stands in for the desktop's applications and records what it was asked to open.
class RecordingOpener final : public desktop::Opener {
public:
    desktop::Result<void> open_path(const std::filesystem::path& path) override {
        opened.push_back("folder:" + path.string());
        if (folder_failure.empty())
            return {};
        return desktop::fail(folder_failure);
    }
    desktop::Result<void> open_path_as(const std::filesystem::path& path, std::string_view type) override {
        opened.push_back(std::string(type) + ":" + path.string());
        if (text_failure.empty())
            return {};
        return desktop::fail(text_failure);
    }
    desktop::Result<void> open_url(std::string_view url) override {
        opened.push_back("url:" + std::string(url));
        if (url_failure.empty())
            return {};
        return desktop::fail(url_failure);
    }
    std::vector<std::string> opened;
    std::string text_failure;
    std::string folder_failure;
    std::string url_failure;
};

inline desktop::AppHandle make_app(const std::filesystem::path& data_home,
                                   std::shared_ptr<desktop::Opener> opener = std::make_shared<RecordingOpener>()) {
    return desktop::AppHandle({desktop::PathResolver("tevk.pdf.dev", data_home), std::move(opener),
                               std::make_shared<desktop::Runtime>(4)});
}

// Calls a command the way the web UI does, through the router and the bridge's refusal.
inline desktop::Result<desktop::Answer> call(const desktop::AppHandle& app, const std::string& name,
                                           desktop::Json args = desktop::Json::object()) {
    auto responder = std::make_shared<desktop::testing::FutureResponder>();
    auto answer = responder->future();
    desktop::invoke_command([&](const auto& request, const auto& r) { return route_command(request, r, app); },
                            {name, std::move(args), "main"}, responder);
    return answer.get();
}

// Ends a capture of standard output (the shell log echoes every line there),
// showing what was captured when the test failed: the failure messages are in it.
inline void release_stdout() {
    auto captured = ::testing::internal::GetCapturedStdout();
    if (::testing::Test::HasFailure())
        std::fputs(captured.c_str(), stdout);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Polls until the condition holds; false when the limit passed first. The
// limit only bounds a fault: on a busy machine the state may take long to come.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// How many lines of this test's shell log file hold the text.
inline std::size_t shell_log_lines_holding(std::string_view text) {
    std::ifstream file(app_data_dir() / "logs" / "shell-backend.log");
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

// Waits until every server this test launched has ended and its output
// monitor has dealt with that end. The monitor runs on a thread of its own
// that nobody joins; one still running when the test process ends would log
// into a history that is being destroyed. A monitor writes its termination
// line to the file after the history, and after that touches no shared state
// but the two slots: its server's handle and port.
inline bool wait_for_servers_to_be_forgotten() {
    return wait_until([] {
        if (shell_log_lines_holding("💀 Backend terminated with code: ") !=
            shell_log_lines_holding("✅ Backend started with bundled JRE, monitoring output..."))
            return false;
        std::lock_guard process(BACKEND_PROCESS.mutex);
        std::lock_guard port(BACKEND_PORT.mutex);
        return !BACKEND_PROCESS.child && !BACKEND_PORT.port;
    });
}

} // namespace app::testing
