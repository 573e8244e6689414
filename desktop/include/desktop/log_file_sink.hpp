#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/log.hpp"
#include "desktop/result.hpp"

namespace desktop::log {

// Writes each record as one line to standard output and to a log file, which
// is moved aside (to "<name>.1.log") before it would grow past its limit.
class StdoutFileSink final : public Sink {
public:
    static constexpr std::uintmax_t k_default_max_bytes = 40'000;

    // A folder that cannot be resolved leaves standard output alone.
    StdoutFileSink(Result<std::filesystem::path> folder, std::string file_stem,
                   std::uintmax_t max_bytes = k_default_max_bytes);

    void write(Level level, std::string_view target, std::string_view message) override;

    // "[2026-12-16][23:59:59][target][INFO] message"
    static std::string format_line(Level level, std::string_view target, std::string_view message);

private:
    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_file;
    std::uintmax_t m_max_bytes;
};

} // namespace desktop::log
