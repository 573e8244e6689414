#pragma once

#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace desktop::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Where leveled records go. A sink never reports a failure to its caller.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// Installs the program's sink and its threshold; until then records are dropped.
void install(std::shared_ptr<Sink> sink, Level threshold = Level::Info);

// Whether a record of this level would reach the sink.
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);

// Formats and writes a record; below the threshold the message is never built.
template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level))
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace desktop::log
