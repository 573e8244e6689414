#pragma once

// What the file-system, path, opener and shell facilities share, and the
// functions that add them to the shell's facility table.

#include "arguments.hpp"
#include "desktop/app_handle.hpp"
#include "desktop/facilities.hpp"
#include "desktop/json.hpp"
#include "desktop/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

void add_path_facility(FacilityTable& table);
void add_opener_facility(FacilityTable& table);
void add_shell_open_facility(FacilityTable& table, const Json& facility_settings);

// The base directories the pages name by number, in the numbering of the
// page-side bindings.
enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

// The folder a base directory stands for (not created); "unknown path" when
// the desktop has none, or for a number that names no base directory.
Result<std::filesystem::path> resolve_base_directory(const AppHandle& app, std::int64_t directory);

// The user's own folders of the desktop (music, documents, downloads, …), as
// the desktop's user-dirs configuration names them; nothing when unset.
enum class UserFolder { Desktop, Documents, Download, Music, Pictures, PublicShare, Templates, Videos };
std::optional<std::filesystem::path> user_folder(UserFolder folder);

// Shows the items in the desktop's file manager, selected in their folders;
// when no file manager takes the request, opens each item's folder instead.
Result<void> reveal_in_file_manager(const std::vector<std::filesystem::path>& items, Opener& fallback);

// The failure of a call whose path lies outside its scope.
inline Failure forbidden_path(std::string_view path) {
    return fail("forbidden path: {}", path);
}

} // namespace desktop
