#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/backend/backend.hpp"
#include "desktop/files.hpp"
#include "desktop/text.hpp"
#include "utils/logging.hpp"

namespace app {

namespace fs = std::filesystem;
using desktop::Result, desktop::fail, desktop::path_to_text, desktop::os_error_text;

namespace {

// A file copied over whatever file of that name is there.
std::error_code copy_file_over(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    return error;
}

// Copies the legacy workspace's entries into the data directory, then removes
// it. Its failures are logged; the launch goes on whatever happens here.
void migrate_legacy_workspace(const fs::path& legacy, const fs::path& data_dir) {
    struct stat info {};
    if (::stat(legacy.c_str(), &info) != 0)
        return;
    log_to_file(fmt::format("📦 Migrating legacy workspace from {}", path_to_text(legacy)));

    // The legacy folder's tree is copied over the data directory as a whole.
    if (auto error = copy_dir_recursive(legacy, data_dir)) {
        log_to_file(fmt::format("⚠️ Failed to migrate legacy workspace: {}", os_error_text(error)));
        return;
    }
    std::error_code error;
    fs::remove_all(legacy, error);
    if (error)
        log_to_file(fmt::format("⚠️ Failed to remove legacy workspace: {}", os_error_text(error)));
    else
        log_to_file("✅ Removed legacy workspace directory after migration");
}

} // namespace

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    if (auto error = desktop::create_dir_all(destination))
        return error;
    std::error_code error;
    fs::directory_iterator listing(source, error);
    if (error)
        return error;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error)
            return error;
        auto target = destination / listing->path().filename();
        auto status = listing->symlink_status(error);
        if (error)
            return error;
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status)) {
            if (auto failed = copy_dir_recursive(listing->path(), target))
                return failed;
        } else if (auto failed = copy_file_over(listing->path(), target)) {
            return failed;
        }
    }
    return error;
}

Result<void> spawn_backend(const fs::path& java, const fs::path& jar) {
    // A new launch forgets the old server's port: it may belong to anyone now.
    {
        std::lock_guard lock(BACKEND_PORT.mutex);
        BACKEND_PORT.port.reset();
        BACKEND_PORT.owner = 0;
    }

    const fs::path data_dir = app_data_dir();
    const fs::path log_dir = data_dir / "logs";
    const fs::path& work_dir = data_dir;
    const fs::path config_dir = data_dir / "configs";
    for (const auto& dir : {data_dir, log_dir, work_dir, config_dir})
        desktop::create_dir_all(dir); // a failure shows when the child cannot start there

    migrate_legacy_workspace(data_dir / "workspace", data_dir);

    log_to_file(fmt::format("📁 App data directory: {}", path_to_text(data_dir)));
    log_to_file(fmt::format("📁 Log directory: {}", path_to_text(log_dir)));
    log_to_file(fmt::format("📁 Working directory: {}", path_to_text(work_dir)));
    log_to_file(fmt::format("📁 Config directory: {}", path_to_text(config_dir)));

    // The server's own login and CSRF checks are off, so it must listen on
    // this machine only.
    const std::vector<std::string> args = {
        "-Xmx2g",
        "-XX:+ExitOnOutOfMemoryError",
        "-DBROWSER_OPEN=false",
        "-DQUORVANE_PDF_SHELL_MODE=true",
        "-Dlogging.file.path=" + path_to_text(log_dir),
        "-Dlogging.file.name=quorvane-pdf.log",
        "-Dserver.port=0",
        "-Dsecurity.enableLogin=false",
        "-Dsecurity.csrfDisabled=true",
        "-Dserver.address=127.0.0.1",
        "-jar",
        path_to_text(jar),
    };
    const auto shell_pid = std::to_string(::getpid());
    log_to_file(fmt::format("🔧 Equivalent command: SHELL_PARENT_PID={} \"{}\" {}", shell_pid, path_to_text(java),
                            fmt::join(args, " ")));
    log_to_file(fmt::format("📁 Backend logs will be in: {}", path_to_text(log_dir)));

    desktop::ProcessCommand command(java.native());
    for (const auto& arg : args)
        command.arg(arg);
    command.current_dir(work_dir)
        .env("SHELL_PARENT_PID", shell_pid)
        .env("QUORVANE_PDF_CONFIG_DIR", path_to_text(config_dir))
        .env("QUORVANE_PDF_LOG_DIR", path_to_text(log_dir))
        .env("QUORVANE_PDF_WORK_DIR", path_to_text(work_dir));

    log_to_file("⚙️ Starting backend with bundled JRE...");
    auto spawned = desktop::spawn_process(command);
    if (!spawned) {
        auto message = fmt::format("❌ Failed to spawn sidecar: {}", spawned.error());
        log_to_file(message);
        return fail(std::move(message));
    }
    pid_t pid = spawned->child.pid();
    std::optional<desktop::ChildProcess> replaced;
    {
        std::lock_guard lock(BACKEND_PROCESS.mutex);
        replaced = std::exchange(BACKEND_PROCESS.child, std::move(spawned->child));
    }
    // A server we no longer hold a handle on would run on unseen; end it.
    if (replaced)
        (void)replaced->kill();
    log_to_file("✅ Backend started with bundled JRE, monitoring output...");

    // The monitor waits on the child's events for the server's whole life,
    // so it gets a thread of its own rather than a worker of the pool.
    std::thread(monitor_backend_output, std::move(spawned->events), pid).detach();
    return {};
}

} // namespace app
