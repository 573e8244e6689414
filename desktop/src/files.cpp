#include "desktop/files.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace desktop {

namespace {

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::error_code mkdir_error(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int error = errno;
    // Another caller may have made it meanwhile; only a folder counts.
    if (is_folder(path))
        return {};
    return {error, std::system_category()};
}

} // namespace

std::error_code create_dir_all(const std::filesystem::path& path) {
    if (path.empty())
        return {};
    std::error_code error = mkdir_error(path);
    if (error.value() != ENOENT)
        return error;
    auto parent = path.parent_path();
    if (parent.empty() || parent == path)
        return error;
    if (auto parent_error = create_dir_all(parent))
        return parent_error;
    return mkdir_error(path);
}

} // namespace desktop
