/*
 * Passes log messages to one process-wide sink when their level is at or below a threshold; a
 * filtered message never takes the mutex.
 */
#include "desktop/log.hpp"

#include <atomic>
#include <mutex>

namespace desktop::log {

namespace {

std::mutex g_mutex;
std::shared_ptr<Sink> g_sink;
std::atomic<int> g_threshold = 0; // nothing passes until a sink is installed

std::shared_ptr<Sink> current_sink() {
    std::lock_guard lock(g_mutex);
    return g_sink;
}

} // namespace

void install(std::shared_ptr<Sink> sink, Level threshold) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
    g_threshold = g_sink ? static_cast<int>(threshold) : 0;
}

bool enabled(Level level) { return static_cast<int>(level) <= g_threshold.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level))
        return;
    // The copied pointer keeps the sink alive through the call, even if install() replaces it
    // meanwhile.
    if (auto sink = current_sink())
        sink->write(level, target, message);
}

} // namespace desktop::log
