#include "utils/logging.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "desktop/files.hpp"
#include "desktop/paths.hpp"
#include "desktop/text.hpp"

namespace app {

LogHistory LOG_HISTORY;

namespace {

constexpr const char* k_data_folder_name = "Quorvane-PDF";

// Writes all of the bytes, as one write whenever the system allows it, so
// that lines written by concurrent callers never interleave.
bool write_all(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Standard output and standard error may lead nowhere; their failures are ignored.
void write_stream(int fd, std::string_view text) {
    int ignored = 0;
    write_all(fd, text, ignored);
}

void append_to_log_file(const std::string& line) {
    auto log_dir = app_data_dir() / "logs";
    if (auto error = desktop::create_dir_all(log_dir)) {
        write_stream(2, fmt::format("Failed to create log directory: {}\n", desktop::os_error_text(error)));
        return;
    }
    auto log_file = log_dir / "shell-backend.log";
    int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        write_stream(2, fmt::format("Failed to open log file {}: {}\n", desktop::path_to_text(log_file),
                                    desktop::os_error_text(errno)));
        return;
    }
    int write_error = 0;
    if (!write_all(fd, line + "\n", write_error))
        write_stream(2, fmt::format("Failed to write to log file: {}\n", desktop::os_error_text(write_error)));
    ::close(fd);
}

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name, bool& set) {
    const char* value = std::getenv(name);
    set = value != nullptr;
    if (!value || !desktop::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

} // namespace

void log_to_file(std::string_view message) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    std::string line = fmt::format("{}: {}", seconds, message);
    {
        std::lock_guard lock(LOG_HISTORY.mutex);
        LOG_HISTORY.lines.push_back(line);
        if (LOG_HISTORY.lines.size() > LogHistory::capacity)
            LOG_HISTORY.lines.pop_front();
    }
    append_to_log_file(line);

    std::string_view echoed = message;
    while (!echoed.empty() && echoed.back() == '\n')
        echoed.remove_suffix(1);
    write_stream(1, fmt::format("{}\n", echoed));
}

std::vector<std::string> get_log_history() {
    std::lock_guard lock(LOG_HISTORY.mutex);
    return {LOG_HISTORY.lines.begin(), LOG_HISTORY.lines.end()};
}

std::filesystem::path app_data_dir() {
    bool set = false;
    if (auto appdata = unicode_env("APPDATA", set))
        return std::filesystem::path(*appdata) / k_data_folder_name;
    // Never the shared temporary directory: on Linux every user can plant a
    // folder there, and the server would run from it.
    auto data_home = desktop::user_data_home();
    if (!data_home)
        return k_data_folder_name;
    return *data_home / k_data_folder_name;
}

std::optional<std::filesystem::path> program_data_dir() {
    bool set = false;
    if (auto programdata = unicode_env("PROGRAMDATA", set))
        return std::filesystem::path(*programdata) / k_data_folder_name;
    if (set)
        return std::nullopt;
    return std::filesystem::path("/etc") / k_data_folder_name;
}

void register_logging_commands(desktop::CommandTable& table) {
    table.add({"get_shell_logs", {}, desktop::CommandRun::Task,
               [](const desktop::AppHandle&, const desktop::CommandArgs&) -> desktop::Result<desktop::Answer> {
                   return desktop::Answer(get_log_history());
               }});
}

} // namespace app
