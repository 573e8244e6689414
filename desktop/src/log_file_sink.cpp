/*
 * Formats each message as one line with a local time stamp, writes it to standard output and, when
 * a folder was given, appends it to a log file. The file is opened and closed again for each line,
 * and is renamed aside first when the line would take it over the size limit.
 */
#include "desktop/log_file_sink.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "desktop/files.hpp"

namespace desktop::log {

namespace {

const char* level_name(Level level) {
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    }
    return "INFO";
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, so the loop goes on with the rest.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a sink never reports its own failures
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

StdoutFileSink::StdoutFileSink(Result<std::filesystem::path> folder, std::string file_stem, std::uintmax_t max_bytes)
    : m_max_bytes(max_bytes) {
    if (folder)
        m_file = *folder / (file_stem + ".log");
}

std::string StdoutFileSink::format_line(Level level, std::string_view target, std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &local);
    return fmt::format("{}[{}][{}] {}\n", stamp, target, level_name(level), message);
}

void StdoutFileSink::write(Level level, std::string_view target, std::string_view message) {
    std::string line = format_line(level, target, message);
    // Held through the size check, rename and append, so threads sharing this sink cannot mix
    // lines or rename twice.
    std::lock_guard lock(m_mutex);
    write_all(1, line);
    if (!m_file)
        return;
    if (create_dir_all(m_file->parent_path()))
        return;
    struct stat info {};
    if (::stat(m_file->c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) + line.size() > m_max_bytes) {
        auto aside = *m_file;
        // For example, app.log becomes app.1.log. An earlier app.1.log is replaced by the rename,
        // so one older file is kept.
        aside.replace_extension(".1.log");
        ::rename(m_file->c_str(), aside.c_str());
    }
    int fd = ::open(m_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, line);
    ::close(fd);
}

} // namespace desktop::log
