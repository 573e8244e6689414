#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "desktop/commands.hpp"

namespace app {

// Paths the system handed to the program (command lines, drops), kept in the
// order they came until the web UI takes them. Never saved.
struct OpenedFiles {
    std::mutex mutex;
    std::vector<std::string> paths;
};
extern OpenedFiles OPENED_FILES;

// Lock order: the queue's lock, then the shell log's history lock.
void add_opened_file(const std::string& path);
std::vector<std::string> get_opened_files();
std::vector<std::string> pop_opened_files(); // atomic: each path is handed over once
void clear_opened_files();

// The commands get_opened_files, pop_opened_files and clear_opened_files.
void register_files_commands(desktop::CommandTable& table);

} // namespace app
