/*
 * Holds the process-wide slots for the server and the short locked operations on them. A start
 * first passes the guard, which sets the starting flag, and the flag must be cleared when the
 * sequence ends. The port is read as a snapshot, and cleanup takes the process handle out of its
 * slot before killing the server.
 */
#include "commands/backend/backend.hpp"
#include "utils/logging.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace app {

BackendPortSlot& BACKEND_PORT = *new BackendPortSlot;
BackendProcessSlot& BACKEND_PROCESS = *new BackendProcessSlot;
BackendStartingSlot BACKEND_STARTING;

// After an empty result the caller must call clear_starting_flag on success and failure alike, or
// every later start is turned away as already in progress.
std::optional<std::string> check_and_mark_starting() {
    // The process test and the flag's test-and-set are one critical section,
    // so that two starts can never both pass, whatever happens in between.
    std::lock_guard process_lock(BACKEND_PROCESS.mutex);
    if (BACKEND_PROCESS.child) {
        log_to_file("⚠️ Backend process already running, skipping start");
        return "Backend already running";
    }
    std::lock_guard starting_lock(BACKEND_STARTING.mutex);
    if (BACKEND_STARTING.starting) {
        log_to_file("⚠️ Backend already starting, skipping duplicate start");
        return "Backend startup already in progress";
    }
    BACKEND_STARTING.starting = true;
    return std::nullopt;
}

void clear_starting_flag() {
    std::lock_guard lock(BACKEND_STARTING.mutex);
    BACKEND_STARTING.starting = false;
}

// Empty until a port has been reported, and again after a new launch or the end of the server that
// reported it.
std::optional<std::uint16_t> get_backend_port() {
    std::lock_guard lock(BACKEND_PORT.mutex);
    return BACKEND_PORT.port;
}

void cleanup_backend() {
    std::lock_guard lock(BACKEND_PROCESS.mutex);
    if (!BACKEND_PROCESS.child)
        return;
    // The slot is emptied before the kill, so it stays empty even if the kill fails. The lock is
    // held to the end, which keeps a start guard waiting until the attempt is over.
    desktop::ChildProcess child = std::move(*BACKEND_PROCESS.child);
    BACKEND_PROCESS.child.reset();
    pid_t pid = child.pid();
    log_to_file(fmt::format("🧹 App shutting down, cleaning up backend process (PID: {})", pid));
    if (auto killed = child.kill(); killed) {
        log_to_file(fmt::format("✅ Backend process (PID: {}) terminated during cleanup", pid));
    } else {
        auto message =
            fmt::format("❌ Failed to terminate backend process during cleanup: {}", killed.error());
        log_to_file(message);
        message += '\n';
        [[maybe_unused]] auto ignored = ::write(1, message.data(), message.size());
    }
}

} // namespace app
