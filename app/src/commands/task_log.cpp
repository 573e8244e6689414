/*
 * Writes, reads, opens and deletes text logs below the program's log folder: one file per task id
 * in "task_logs" and one per date in "daily_logs". Each operation gets its path from
 * task_log_file_path or daily_log_path, which check the name and create the folder before the file
 * is touched. Appending also keeps files bounded, by starting a task log afresh or rotating a
 * daily one. The command bodies at the end turn these results into answers, null standing for
 * success without a value.
 */
#include "commands/task_log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "desktop/files.hpp"
#include "desktop/text.hpp"
#include "utils/logging.hpp"

namespace app {

namespace fs = std::filesystem;
using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::Json, desktop::Result, desktop::fail;
using desktop::os_error_text, desktop::path_to_text;

namespace {

// Longest accepted names, in bytes and without the ".log" ending; a name of exactly this length
// still passes.
constexpr std::size_t k_longest_task_id = 128;
constexpr std::size_t k_longest_date = 32;

Result<fs::path> resolve_app_log_dir(const AppHandle& app) {
    auto dir = app.paths().app_log_dir();
    if (!dir)
        return fail("Failed to resolve app_log_dir: {}", dir.error());
    return *dir;
}

// Creates a folder with its missing parents; the failure is the system's text.
Result<void> ensure_dir(const fs::path& dir) {
    if (auto error = desktop::create_dir_all(dir))
        return fail(os_error_text(error));
    return {};
}

// Nothing is returned when stat fails for whatever reason; the append functions then skip their
// size limit and let the open report the trouble.
std::optional<std::uintmax_t> size_if_file_exists(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Appends the line and, unless it already ends with one, a line feed: one
// write, so that concurrent appends to a file never interleave.
Result<void> append_line(const fs::path& path, std::string_view line, std::string_view open_failure,
                         std::string_view write_failure) {
    // O_APPEND makes each write land at the current end of the file, even when another writer has
    // just added to it. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail("{} {}: {}", open_failure, path_to_text(path), os_error_text(errno));
    // Line and line feed are joined first so that they can go out in a single write. "abc" becomes
    // "abc\n", "abc\n" stays as it is, and an empty line writes just "\n".
    std::string bytes(line);
    if (!line.ends_with('\n'))
        bytes += '\n';
    std::string_view rest = bytes;
    // The loop is for the rare cases: a call interrupted before writing is repeated, and a short
    // write goes on with the bytes left over.
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Saved before the close, which may set errno itself.
            int error = errno;
            ::close(fd);
            return fail("{}: {}", write_failure, os_error_text(error));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    return {};
}

// Creates the file empty when it is missing; the failure is the system's text.
Result<void> create_empty_if_missing(const fs::path& path) {
    if (path_exists(path))
        return {};
    // Without O_TRUNC, a file that appears between the test and this open keeps its content.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(os_error_text(errno));
    ::close(fd);
    return {};
}


Result<void> task_log_append(const AppHandle& app, const std::string& id, const std::string& line) {
    auto path = TRY(task_log_file_path(app, id));
    // The size is tested before the append, so a file may pass the limit by its last line and is
    // dropped at the next call. A file of exactly the limit is still appended to. When the removal
    // fails, the line goes to the old file.
    if (auto size = size_if_file_exists(path); size && *size > k_task_log_limit) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return append_line(path, line, "Failed to open log file", "Failed to write log line");
}

Result<void> daily_log_append(const AppHandle& app, const std::string& date, const std::string& line) {
    auto path = TRY(daily_log_path(app, date));
    if (auto size = size_if_file_exists(path); size && *size > k_daily_log_limit) {
        // Only one rotated file is kept; failures leave the file to grow.
        auto rotated = fs::path(path).replace_extension("log.1");
        std::error_code ignored;
        fs::remove(rotated, ignored);
        fs::rename(path, rotated, ignored);
    }
    return append_line(path, line, "Failed to open daily log file", "Failed to write daily log line");
}

Result<std::string> task_log_read(const AppHandle& app, const std::string& id) {
    auto path = TRY(task_log_file_path(app, id));
    // A task that has logged nothing yet reads as empty text, not as a failure.
    if (!path_exists(path))
        return std::string();
    auto content = desktop::read_utf8_file(path);
    if (!content)
        return fail("Failed to read log: {}", content.error());
    return content;
}

Result<void> task_log_open(const AppHandle& app, const std::string& id) {
    auto path = TRY(task_log_file_path(app, id));
    // The file is created first so that the viewer has something to open even before the first
    // line is logged.
    if (auto created = create_empty_if_missing(path); !created)
        return fail("Failed to create empty log file: {}", created.error());
    return open_text_file(app.opener(), path_to_text(path));
}

Result<void> daily_log_open(const AppHandle& app, const std::string& date) {
    auto path = TRY(daily_log_path(app, date));
    if (auto created = create_empty_if_missing(path); !created) {
        log_to_file(fmt::format("⚠️ Failed to create empty daily log {}: {}", path_to_text(path), created.error()));
        return fail("Failed to create empty daily log: {}", created.error());
    }
    return open_text_file(app.opener(), path_to_text(path));
}

Result<void> task_log_delete(const AppHandle& app, const std::string& id) {
    auto path = TRY(task_log_file_path(app, id));
    // Deleting a log that is not there succeeds, so the call can be repeated.
    if (!path_exists(path))
        return {};
    if (::unlink(path.c_str()) != 0) {
        // Turned into text at once, since the logging call below may change errno.
        auto error = os_error_text(errno);
        log_to_file(fmt::format("⚠️ Failed to delete task log {}: {}", path_to_text(path), error));
        return fail("Failed to delete log: {}", error);
    }
    return {};
}

Result<void> open_app_log_dir(const AppHandle& app) {
    auto dir = TRY(resolve_app_log_dir(app));
    if (auto made = ensure_dir(dir); !made)
        return fail("Failed to create log dir {}: {}", path_to_text(dir), made.error());
    // Checked before the opener is asked, so that a folder that can't be reached is reported with
    // the system's own text.
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return fail("Failed to open log dir: {}", os_error_text(errno));
    if (auto opened = app.opener().open_path(dir); !opened)
        return fail("Failed to open log dir: {}", opened.error());
    return {};
}

// Adapts operations without a value to the command table: success answers null, and a failure
// keeps its message.
Result<Answer> null_or_failure(const Result<void>& outcome) {
    if (!outcome)
        return desktop::Failure(outcome.error());
    return desktop::Answer(nullptr);
}

Result<Answer> path_text_or_failure(const Result<fs::path>& path) {
    if (!path)
        return desktop::Failure(path.error());
    // The conversion returns a Result of its own, so a path that was found can still end in a
    // failure here.
    return desktop::Answer(TRY(desktop::exact_path_text(path->native())));
}

} // namespace

// The names become file names, so this rule is what keeps them inside the log folder: "build_7-a"
// passes, while "../x" fails at its first dot and "a/b" at the slash. The ranges are spelled out
// in ASCII, so the locale has no say and bytes of accented letters are refused. Allowing the dot
// would also upset the rotated name in daily_log_append.
bool is_valid_log_name(std::string_view name, std::size_t longest) {
    if (name.empty() || name.size() > longest)
        return false;
    for (char c : name) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// The folder is created on each request, so even asking for a path or reading a log brings it into
// being.
Result<fs::path> task_log_dir(const AppHandle& app) {
    auto dir = TRY(resolve_app_log_dir(app)) / "task_logs";
    if (auto made = ensure_dir(dir); !made)
        return fail("Failed to create log dir {}: {}", path_to_text(dir), made.error());
    return dir;
}

Result<fs::path> task_log_file_path(const AppHandle& app, const std::string& id) {
    // Checked before the folder is resolved, so a refused id creates nothing on disk.
    if (!is_valid_log_name(id, k_longest_task_id))
        return fail("Invalid log id: {}", id);
    auto dir = TRY(task_log_dir(app));
    return dir / (id + ".log");
}

Result<fs::path> daily_log_path(const AppHandle& app, const std::string& date) {
    // Only the characters and the length are checked, not the form of a date: "today" would pass
    // too.
    if (!is_valid_log_name(date, k_longest_date))
        return fail("Invalid daily log date: {}", date);
    auto dir = TRY(resolve_app_log_dir(app)) / "daily_logs";
    if (auto made = ensure_dir(dir); !made)
        return fail("Failed to create daily log dir {}: {}", path_to_text(dir), made.error());
    return dir / (date + ".log");
}

// Opens the file as plain text and, when that fails, shows its folder instead, which also counts
// as success. A path without a parent, such as "a.log", has no folder to fall back on and fails
// with the launch error.
Result<void> open_text_file(desktop::Opener& opener, const std::string& path_text) {
    fs::path path(path_text);
    auto launched = opener.open_path_as(path, "text/plain");
    if (launched)
        return {};
    log_to_file(fmt::format("⚠️ open_text_file: notepad launch failed for {}: {}", path_text, launched.error()));
    fs::path parent = path.parent_path();
    if (parent.empty())
        return fail("Failed to open log file with notepad: {}", launched.error());
    struct stat info {};
    // Tested first so that a missing folder gives the system's reason instead of the opener's.
    if (::stat(parent.c_str(), &info) != 0)
        return fail("Failed to open log file or its directory: {}", os_error_text(errno));
    if (auto shown = opener.open_path(parent); !shown)
        return fail("Failed to open log file or its directory: {}", shown.error());
    return {};
}

void register_task_log_commands(desktop::CommandTable& table) {
    using desktop::ArgKind, desktop::CommandRun;
    const desktop::ArgSpec id{"id", ArgKind::Text};
    const desktop::ArgSpec date{"date", ArgKind::Text};
    const desktop::ArgSpec line{"line", ArgKind::Text};
    // Gives every log command the same run kind, CommandRun::Task, so the entries below state only
    // name, arguments and body. It captures the table by reference and is used only within this
    // function.
    auto add = [&](std::string name, std::vector<desktop::ArgSpec> args, desktop::CommandBody body) {
        table.add({std::move(name), std::move(args), CommandRun::Task, std::move(body)});
    };

    add("task_log_path", {id}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return path_text_or_failure(task_log_file_path(app, args.text("id")));
    });
    add("task_log_dir_path", {}, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
        return path_text_or_failure(task_log_dir(app));
    });
    add("task_log_append", {id, line}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return null_or_failure(task_log_append(app, args.text("id"), args.text("line")));
    });
    add("task_log_read", {id}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        // Not passed through null_or_failure, because here success carries the log's text.
        auto content = task_log_read(app, args.text("id"));
        if (!content)
            return desktop::Failure(content.error());
        return desktop::Answer(*content);
    });
    add("task_log_open", {id}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return null_or_failure(task_log_open(app, args.text("id")));
    });
    add("task_log_delete", {id}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return null_or_failure(task_log_delete(app, args.text("id")));
    });
    add("daily_log_path_cmd", {date}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return path_text_or_failure(daily_log_path(app, args.text("date")));
    });
    add("daily_log_append", {date, line}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return null_or_failure(daily_log_append(app, args.text("date"), args.text("line")));
    });
    add("daily_log_open", {date}, [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
        return null_or_failure(daily_log_open(app, args.text("date")));
    });
    add("open_app_log_dir", {}, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
        return null_or_failure(open_app_log_dir(app));
    });
}

} // namespace app
