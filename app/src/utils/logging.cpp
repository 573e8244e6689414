/*
 * Records each log message in three places: a bounded history in memory, a log file in the user's
 * data folder and standard output. log_to_file stamps the message, stores it under the history's
 * mutex, then writes the file and the stream without the lock. The history is what the
 * get_shell_logs command returns. The folder functions also serve other code that needs the
 * program's per-user or machine-wide data directory.
 */
#include "utils/logging.hpp"

#include "desktop/files.hpp"
#include "desktop/paths.hpp"
#include "desktop/text.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

namespace app {

// Allocated and never deleted, so code that still logs while static objects are being destroyed
// finds a live history and mutex.
LogHistory& LOG_HISTORY = *new LogHistory;

namespace {

constexpr const char* k_data_folder_name = "Quorvane-PDF";

// Standard output and standard error may lead nowhere; their failures are ignored.
void write_stream(int fd, std::string_view text) {
    (void)desktop::write_all(fd, text);
}

// Faults in here go straight to standard error; reporting them through log_to_file would call this
// function again and could recurse without end. The file is opened anew for each line and closed
// when fd leaves scope.
void append_to_log_file(const std::string& line) {
    auto log_dir = app_data_dir() / "logs";
    if (auto error = desktop::create_dir_all(log_dir)) {
        write_stream(2, fmt::format("Failed to create log directory: {}\n", desktop::os_error_text(error)));
        return;
    }
    auto log_file = log_dir / "shell-backend.log";
    // One write for the whole line whenever the system allows it, so that
    // lines of concurrent callers never interleave.
    desktop::Fd fd(::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        write_stream(2, fmt::format("Failed to open log file {}: {}\n", desktop::path_to_text(log_file),
                                    desktop::os_error_text(errno)));
        return;
    }
    // The newline is joined to the line beforehand so that both go out in the same write.
    if (auto error = desktop::write_all(fd.get(), line + "\n"))
        write_stream(2, fmt::format("Failed to write to log file: {}\n", desktop::os_error_text(error)));
}

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name, bool& set) {
    // The set flag lets a caller tell a variable that is absent from one that is present but not
    // valid UTF-8; both return no value.
    const char* value = std::getenv(name);
    set = value != nullptr;
    if (!value || !desktop::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

} // namespace

void log_to_file(std::string_view message) {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string line = fmt::format("{}: {}", seconds, message);
    {
        // The lock covers only the history, so slow disk writes do not hold up its readers. Two
        // threads may therefore reach the file in another order than the history shows.
        std::lock_guard lock(LOG_HISTORY.mutex);
        LOG_HISTORY.lines.push_back(line);
        // One line is added per call, so removing one from the front is enough to get back to
        // capacity; the oldest goes first.
        if (LOG_HISTORY.lines.size() > LogHistory::capacity)
            LOG_HISTORY.lines.pop_front();
    }
    append_to_log_file(line);

    // Only the echo drops trailing newlines: "done\n\n" prints as one line "done", while the
    // history and the file keep the message as given.
    std::string_view echoed = message;
    while (!echoed.empty() && echoed.back() == '\n')
        echoed.remove_suffix(1);
    write_stream(1, fmt::format("{}\n", echoed));
}

// Returns a copy made under the lock, so the caller can use it while other threads go on logging.
std::vector<std::string> get_log_history() {
    std::lock_guard lock(LOG_HISTORY.mutex);
    return {LOG_HISTORY.lines.begin(), LOG_HISTORY.lines.end()};
}

std::filesystem::path app_data_dir() {
    bool set = false;
    // A value that is not UTF-8 is treated like an absent one and falls through to the user's data
    // home; program_data_dir is stricter.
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
    // The variable is set but unreadable, so there is no answer; /etc applies only when it is not
    // set at all.
    if (set)
        return std::nullopt;
    return std::filesystem::path("/etc") / k_data_folder_name;
}

void register_logging_commands(desktop::CommandTable& table) {
    table.add(
        {"get_shell_logs",
         {},
         desktop::CommandRun::Task,
         [](const desktop::AppHandle&, const desktop::CommandArgs&) -> desktop::Result<desktop::Answer> {
             return desktop::Answer(get_log_history());
         }});
}

} // namespace app
