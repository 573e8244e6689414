#pragma once

// The local document server: its three process-wide slots, finding the Java
// runtime and the server package beside the program, launching the server,
// reading its output, and the commands of the web UI.

#include "desktop/commands.hpp"
#include "desktop/process.hpp"
#include "state/connection_state.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace app {

// The port the running server reported, and the process that reported it.
struct BackendPortSlot {
    std::mutex mutex;
    std::optional<std::uint16_t> port;
    pid_t owner = 0;
};
// The handle of the running server: present means "running" to the start guard.
struct BackendProcessSlot {
    std::mutex mutex;
    std::optional<desktop::ChildProcess> child;
};
// A start sequence is between its guard and its end.
struct BackendStartingSlot {
    std::mutex mutex;
    bool starting = false;
};

// Lock order: BACKEND_PROCESS, then BACKEND_STARTING, then the shell log's own lock.
// The port and process slots are never destroyed: the output monitor runs on
// a detached thread and may still reach them while the process exits.
extern BackendPortSlot& BACKEND_PORT;
extern BackendProcessSlot& BACKEND_PROCESS;
extern BackendStartingSlot BACKEND_STARTING;

// The start guard: nothing when this start may go on (and the flag is now
// set), else the text the caller answers as its success.
std::optional<std::string> check_and_mark_starting();
void clear_starting_flag();
std::optional<std::uint16_t> get_backend_port();
// At exit: kills the server, if one runs.
void cleanup_backend();

// Discovery in the resource directory.
desktop::Result<std::filesystem::path> find_bundled_jre(const std::filesystem::path& resource_dir);
desktop::Result<std::filesystem::path> find_backend_jar(const std::filesystem::path& resource_dir);
bool is_backend_jar_candidate(const std::filesystem::path& entry);
// Orders two package entries by their lower-cased names, descending.
bool compare_jar_names_desc(const std::filesystem::path& a, const std::filesystem::path& b);
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// Launch: directories, legacy migration, the child and its monitor.
desktop::Result<void> spawn_backend(const std::filesystem::path& java, const std::filesystem::path& jar);
std::error_code copy_dir_recursive(const std::filesystem::path& source,
                                   const std::filesystem::path& destination);

// Reads everything the child reports until its event stream ends.
void monitor_backend_output(desktop::ProcessEvents events, pid_t child);
std::optional<std::uint16_t> parse_port_from_line(std::string_view line);
std::string take_leading_digits(std::string_view text);

// The guarded start sequence: a success text or a failure message.
desktop::Result<std::string> start_backend_impl(const desktop::AppHandle& app, AppConnectionState& state);

// Default PDF application.
// The program's desktop file; its id holds "tevkpdf" so that it is recognised.
inline constexpr const char* k_desktop_file_id = "tevkpdf.desktop";
desktop::Result<bool> is_default_pdf_handler(desktop::DefaultApps& apps);
desktop::Result<std::string> set_as_default_pdf_handler(desktop::DefaultApps& apps);

// start_backend, get_backend_port, is_default_pdf_handler, set_as_default_pdf_handler.
void register_backend_commands(desktop::CommandTable& table);

} // namespace app
