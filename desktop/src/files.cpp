#include "desktop/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/text.hpp"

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

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error_text(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!is_valid_utf8(text))
        return fail("stream did not contain valid UTF-8");
    return text;
}

} // namespace desktop
