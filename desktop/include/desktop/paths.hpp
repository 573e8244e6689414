#pragma once

#include <filesystem>
#include <string>

#include "desktop/result.hpp"

namespace desktop {

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share (HOME, else the account's home directory). Read anew on
// every call. Fails only when no home directory can be found at all.
Result<std::filesystem::path> user_data_home();

// The program's own folders, derived from its identifier. Linux has one data
// home, so the roaming and the local folders are the same folder.
class PathResolver {
public:
    // Resolves the data home from the environment, and the resource folder
    // from the running executable, once, now.
    static PathResolver from_environment(std::string identifier);
    PathResolver(std::string identifier, Result<std::filesystem::path> data_home,
                 Result<std::filesystem::path> resource_dir = fail("unknown path"));

    const std::string& identifier() const { return m_identifier; }

    Result<std::filesystem::path> app_data_dir() const;       // <data home>/<identifier>
    Result<std::filesystem::path> app_local_data_dir() const; // the same folder
    Result<std::filesystem::path> app_log_dir() const;        // <data home>/<identifier>/logs
    // The folder of the program's executable, where what ships beside it lies.
    Result<std::filesystem::path> resource_dir() const { return m_resource_dir; }

private:
    std::string m_identifier;
    Result<std::filesystem::path> m_data_home;
    Result<std::filesystem::path> m_resource_dir;
};

// The folder that holds the running executable; "unknown path" when the
// system cannot tell.
Result<std::filesystem::path> executable_dir();

} // namespace desktop
