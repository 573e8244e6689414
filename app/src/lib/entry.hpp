#pragma once

#include <string>
#include <vector>

#include "desktop/application.hpp"

namespace app {

// The process entry: 0 when the program ends normally, 101 on a fatal error.
int process_main(int argc, char** argv);
void shell_main(const std::vector<std::string>& args);
// Builds the application and runs its main loop; ends the process.
[[noreturn]] void run(const std::vector<std::string>& args);

// The setup step, once, on the main thread, when the loop is ready.
desktop::Result<void> setup_app(desktop::Application& app);
void start_backend_in_background(desktop::AppHandle app);

} // namespace app
