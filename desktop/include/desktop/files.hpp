#pragma once

#include <cstdint>

#include "desktop/fd.hpp"
#include "desktop/result.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace desktop {

// Creates a folder with every missing parent, like `mkdir -p`; an existing
// folder is fine. The error is the one mkdir gave, so a file in the way reads
// "File exists" rather than the library's "Not a directory".
std::error_code create_dir_all(const std::filesystem::path& path);

// The whole file's bytes, or the system's error (a folder reads as EISDIR).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The whole file as UTF-8 text. The failure is the system's error text, or
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes all the bytes to the descriptor, again after a short write or an
// interruption; the system's error otherwise.
std::error_code write_all(int fd, std::string_view bytes);

// A file written whole or not at all: the bytes go to a new file beside the
// target, which is flushed to the disk and then renamed over the target, so a
// reader or a crash sees the old content or the new one, never a mixture or
// an empty file. The target's folder must exist. A file that is not committed
// is removed when the AtomicFile goes.
class AtomicFile {
  public:
    // Opens the new file beside `target`. It takes the permissions of the file
    // it replaces when there is one (a private file stays private), else
    // `new_file_mode` as the umask lets it. The error is the system's.
    static std::expected<AtomicFile, std::error_code> create(std::filesystem::path target,
                                                             mode_t new_file_mode = 0666);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    // Small pieces (a body as it comes off a socket, often a few KiB each)
    // are gathered and written together; large ones go straight through.
    std::error_code write(std::string_view bytes);
    // Flushes and closes the new file and puts it in the target's place.
    std::error_code commit();

  private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, Fd fd);
    std::error_code write_through(std::string_view bytes);
    std::error_code write_gathered();
    std::error_code wait_for_background_flush();

    struct BackgroundFlush;

    std::filesystem::path m_target;
    std::filesystem::path m_temporary; // empty once committed or moved from
    Fd m_fd;
    std::uint64_t m_written = 0; // bytes written so far
    std::uint64_t m_flushed = 0; // of which handed to the disk early
    std::string m_gathered;      // small pieces not written yet
    std::uint64_t m_flush_started_at = 0;       // m_written when the last background flush began
    std::unique_ptr<BackgroundFlush> m_flushing; // the file's data going to the disk meanwhile
};

// Replaces the file's content with the bytes through an AtomicFile.
std::error_code write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                      mode_t new_file_mode = 0666);

} // namespace desktop
