#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/commands.hpp"
#include "desktop/opener.hpp"

namespace app {

// Plain-text logs the web UI keeps through the shell: one file per task id in
// "task_logs", one per date text in "daily_logs", both in the app log directory.

constexpr std::uintmax_t k_task_log_limit = 5'242'880;   // larger: deleted before the next append
constexpr std::uintmax_t k_daily_log_limit = 52'428'800; // larger: rotated to ".log.1"

// 1 to `longest` characters, each an ASCII letter or digit, "-" or "_".
bool is_valid_log_name(std::string_view name, std::size_t longest);

desktop::Result<std::filesystem::path> task_log_dir(const desktop::AppHandle& app);
desktop::Result<std::filesystem::path> task_log_file_path(const desktop::AppHandle& app, const std::string& id);
desktop::Result<std::filesystem::path> daily_log_path(const desktop::AppHandle& app, const std::string& date);

// Opens a file for the user in the desktop's text application; when that
// fails, shows its folder in the file manager instead.
desktop::Result<void> open_text_file(desktop::Opener& opener, const std::string& path_text);

// The ten log commands.
void register_task_log_commands(desktop::CommandTable& table);

} // namespace app
