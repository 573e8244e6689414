#pragma once

#include "desktop/commands.hpp"

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The last lines of the shell log, oldest first, kept in memory for the web UI.
struct LogHistory {
    static constexpr std::size_t capacity = 100;
    std::mutex mutex;
    std::deque<std::string> lines;
};
// Never destroyed: the server's output monitor logs from a thread of its own,
// which may still be running while the process exits.
extern LogHistory& LOG_HISTORY;

// Stamps the message with the time, keeps it in the history, appends it to
// "shell-backend.log" in the logs folder of the per-user data directory and
// echoes it to standard output. Never fails towards its caller; its own
// failures go to standard error.
void log_to_file(std::string_view message);

// The history's lines, oldest first.
std::vector<std::string> get_log_history();

// The per-user data directory: APPDATA when it is set and valid UTF-8, else
// the user's data home, joined with "Quorvane-PDF". Creates nothing.
std::filesystem::path app_data_dir();

// The machine-wide data directory: PROGRAMDATA joined with "Quorvane-PDF"
// when it is set and valid UTF-8; nothing when it is set but not valid UTF-8;
// the root-owned "/etc/Quorvane-PDF" when it is unset. Creates nothing.
std::optional<std::filesystem::path> program_data_dir();

// The command get_shell_logs.
void register_logging_commands(desktop::CommandTable& table);

} // namespace app
