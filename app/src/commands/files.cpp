/*
 * Holds the queue of opened file paths and the commands that read, take or empty it. Paths are
 * added at the end by add_opened_file, and every operation locks the queue's mutex for its whole
 * length.
 */
#include "commands/files.hpp"

#include <fmt/format.h>

#include "utils/logging.hpp"

namespace app {

OpenedFiles OPENED_FILES;

// Each operation logs while it still holds the queue's lock, so that the
// number logged is the number handed over.

void add_opened_file(const std::string& path) {
    std::lock_guard lock(OPENED_FILES.mutex);
    OPENED_FILES.paths.push_back(path);
    log_to_file(fmt::format("📂 File stored for later retrieval: {}", path));
}

std::vector<std::string> get_opened_files() {
    std::lock_guard lock(OPENED_FILES.mutex);
    // The queue keeps its paths, so a second call returns them again; pop_opened_files is the one
    // that takes them.
    auto copy = OPENED_FILES.paths;
    log_to_file(fmt::format("📂 Returning {} opened file(s)", copy.size()));
    return copy;
}

std::vector<std::string> pop_opened_files() {
    std::lock_guard lock(OPENED_FILES.mutex);
    // A moved-from vector has no promised content, so the clear is what makes the queue empty.
    // Both happen under one lock: a path added meanwhile waits and lands in the next batch.
    auto taken = std::move(OPENED_FILES.paths);
    OPENED_FILES.paths.clear();
    log_to_file(fmt::format("📂 Returning and clearing {} opened file(s)", taken.size()));
    return taken;
}

void clear_opened_files() {
    std::lock_guard lock(OPENED_FILES.mutex);
    OPENED_FILES.paths.clear();
    log_to_file("📂 Cleared opened files");
}

void register_files_commands(desktop::CommandTable& table) {
    using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::Result, desktop::CommandRun;
    table.add({"get_opened_files", {}, CommandRun::Task,
               [](const AppHandle&, const CommandArgs&) -> Result<Answer> { return desktop::Answer(get_opened_files()); }});
    table.add({"pop_opened_files", {}, CommandRun::Task,
               [](const AppHandle&, const CommandArgs&) -> Result<Answer> { return desktop::Answer(pop_opened_files()); }});
    table.add({"clear_opened_files", {}, CommandRun::Task, [](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                   clear_opened_files();
                   return desktop::Answer(nullptr);
               }});
}

} // namespace app
