/*
 * Works out the folders for an application's data and logs, and the folder of the running
 * executable, from the environment, the account database and /proc. PathResolver stores a failed
 * lookup as it is, so it can still be constructed and the error comes out when a folder is asked
 * for.
 */
#include "desktop/paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace desktop {

namespace {

std::filesystem::path account_home() {
    // An empty HOME counts as unset and falls through to the account entry.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no limit, so a fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null. pw_dir points into buffer, so it is
    // copied into the returned path before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace

Result<std::filesystem::path> user_data_home() {
    // Relative values are to be ignored, as the base-directory convention says.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/')
        return std::filesystem::path(data_home);
    auto home = account_home();
    if (home.empty())
        return fail("no home directory: XDG_DATA_HOME and HOME are unset and the account has none");
    return home / ".local" / "share";
}

Result<std::filesystem::path> executable_dir() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path())
        return fail("unknown path");
    return executable.parent_path();
}

PathResolver PathResolver::from_environment(std::string identifier) {
    return PathResolver(std::move(identifier), user_data_home(), executable_dir());
}

PathResolver::PathResolver(std::string identifier, Result<std::filesystem::path> data_home,
                           Result<std::filesystem::path> resource_dir)
    : m_identifier(std::move(identifier)), m_data_home(std::move(data_home)),
      m_resource_dir(std::move(resource_dir)) {}

Result<std::filesystem::path> PathResolver::app_data_dir() const {
    if (!m_data_home)
        return Failure(m_data_home.error());
    return *m_data_home / m_identifier;
}

Result<std::filesystem::path> PathResolver::app_local_data_dir() const { return app_data_dir(); }

Result<std::filesystem::path> PathResolver::app_log_dir() const {
    auto dir = TRY(app_data_dir());
    return dir / "logs";
}

} // namespace desktop
