#include "desktop/files.hpp"

#include "desktop/text.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(std::error_code(errno, std::system_category()));
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(std::error_code(errno, std::system_category()));
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text)
        return fail(os_error_text(text.error()));
    if (!is_valid_utf8(*text))
        return fail("stream did not contain valid UTF-8");
    return std::move(*text);
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return {errno, std::system_category()};
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A flush of the new file's data (fdatasync) running beside the writes, so
// that the flush at commit has only the last few megabytes to wait for: one
// flush of a whole large file took about 0.3 s here, most of it after the
// last byte was written.
struct AtomicFile::BackgroundFlush {
    std::thread thread;
    std::atomic<bool> done = false;
    std::atomic<int> error = 0; // the first failure: the disk reports it once

    void start(int fd) {
        if (thread.joinable())
            thread.join();
        done = false;
        thread = std::thread([this, fd] {
            if (::fdatasync(fd) != 0) {
                int expected = 0;
                error.compare_exchange_strong(expected, errno);
            }
            done = true;
        });
    }
    void wait() {
        if (thread.joinable())
            thread.join();
    }
    ~BackgroundFlush() { wait(); }
};

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, Fd fd)
    : m_target(std::move(target)), m_temporary(std::move(temporary)), m_fd(std::move(fd)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temporary(std::exchange(other.m_temporary, {})),
      m_fd(std::move(other.m_fd)), m_written(other.m_written), m_flushed(other.m_flushed),
      m_gathered(std::move(other.m_gathered)), m_flush_started_at(other.m_flush_started_at),
      m_flushing(std::move(other.m_flushing)) {}

AtomicFile::~AtomicFile() {
    m_flushing.reset(); // before the descriptor it flushes is closed
    m_fd.reset();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

std::expected<AtomicFile, std::error_code> AtomicFile::create(std::filesystem::path target,
                                                              mode_t new_file_mode) {
    static std::atomic<unsigned> counter = 0;
    auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    struct stat existing {};
    bool replaces = ::stat(target.c_str(), &existing) == 0;
    // The new file is private until it has the old one's permissions.
    mode_t mode = replaces ? 0600 : new_file_mode;
    for (int attempt = 0;; ++attempt) {
        auto temporary =
            folder / fmt::format(".{}.{}-{}.tmp", target.filename().native(), ::getpid(), counter++);
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd) {
            int error = errno;
            if (error == EEXIST && attempt < 100)
                continue;
            return std::unexpected(std::error_code(error, std::system_category()));
        }
        AtomicFile file(std::move(target), std::move(temporary), std::move(fd));
        if (replaces && ::fchmod(file.m_fd.get(), existing.st_mode & 07777) != 0)
            return std::unexpected(std::error_code(errno, std::system_category()));
        return file;
    }
}

namespace {
// Pieces smaller than this are gathered up to it before they are written:
// one system call per piece of a few KiB costs more than copying them.
constexpr std::size_t k_gather_bytes = 1u << 20;
} // namespace

std::error_code AtomicFile::write(std::string_view bytes) {
    if (!m_fd)
        return std::make_error_code(std::errc::bad_file_descriptor);
    if (m_gathered.size() + bytes.size() < k_gather_bytes) {
        if (m_gathered.capacity() < k_gather_bytes)
            m_gathered.reserve(k_gather_bytes);
        m_gathered.append(bytes);
        return {};
    }
    if (auto error = write_gathered())
        return error;
    if (bytes.size() < k_gather_bytes) {
        m_gathered.append(bytes);
        return {};
    }
    return write_through(bytes);
}

std::error_code AtomicFile::write_gathered() {
    if (m_gathered.empty())
        return {};
    auto error = write_through(m_gathered);
    m_gathered.clear();
    return error;
}

std::error_code AtomicFile::write_through(std::string_view bytes) {
    if (auto error = write_all(m_fd.get(), bytes))
        return error;
    m_written += bytes.size();
#ifdef __linux__
    // A large file goes to the disk while it is still being written, so
    // that the flush at commit has little left to wait for.
    constexpr std::uint64_t k_writeback_step = 8u << 20;
    if (m_written - m_flushed >= k_writeback_step) {
        ::sync_file_range(m_fd.get(), static_cast<off_t>(m_flushed), static_cast<off_t>(m_written - m_flushed),
                          SYNC_FILE_RANGE_WRITE);
        m_flushed = m_written;
    }
    constexpr std::uint64_t k_background_flush_step = 32u << 20;
    if (m_written - m_flush_started_at >= k_background_flush_step) {
        if (!m_flushing)
            m_flushing = std::make_unique<BackgroundFlush>();
        if (!m_flushing->thread.joinable() || m_flushing->done) {
            m_flushing->start(m_fd.get());
            m_flush_started_at = m_written;
        }
    }
#endif
    return {};
}

std::error_code AtomicFile::wait_for_background_flush() {
    if (!m_flushing)
        return {};
    m_flushing->wait();
    if (int error = m_flushing->error)
        return {error, std::system_category()};
    return {};
}

namespace {
// A large file that is replaced has its space given back when its last
// descriptor closes, which for 500 MB took about 0.13 s here: that is left to
// a thread of its own, so that the caller learns of the write sooner.
constexpr std::int64_t k_release_aside_bytes = 64 << 20;

Fd hold_if_large(const std::filesystem::path& file) {
    Fd held(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (held && (::fstat(held.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
                 info.st_size < k_release_aside_bytes))
        held.reset();
    return held;
}
} // namespace

std::error_code AtomicFile::commit() {
    if (!m_fd)
        return std::make_error_code(std::errc::bad_file_descriptor);
    if (auto error = write_gathered())
        return error;
    // A failure the background flush saw is not reported again by fsync.
    if (auto error = wait_for_background_flush())
        return error;
    if (::fsync(m_fd.get()) != 0)
        return {errno, std::system_category()};
    if (int error = m_fd.close())
        return {error, std::system_category()};
    Fd replaced = hold_if_large(m_target);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return {errno, std::system_category()};
    m_temporary.clear();
    if (replaced)
        std::thread([held = std::move(replaced)] {}).detach();
    // Make the rename itself durable; the new content is already on the disk.
    auto folder = m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
    if (Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder_fd)
        (void)::fsync(folder_fd.get());
    return {};
}

std::error_code write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                      mode_t new_file_mode) {
    auto atomic = AtomicFile::create(file, new_file_mode);
    if (!atomic)
        return atomic.error();
    if (auto error = atomic->write(bytes))
        return error;
    return atomic->commit();
}

} // namespace desktop
