#pragma once

#include <string>
#include <vector>

#include "desktop/application.hpp"
#include "desktop/json.hpp"

namespace app {

// The program's build-time configuration, compiled into it: identity, the one
// window, the embedded web UI, the default window icon and the settings of
// the facilities. Built once per process, at start-up.
struct AppContext {
    desktop::AppConfig config;
    std::string main_binary_name;
    std::string desktop_file_id;
    std::vector<std::string> deep_link_schemes;
    desktop::Json facility_settings;
    struct Package {
        std::string name, version, description, package_name, authors;
    } package;
};

AppContext generate_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it; a failure there ends the process with exit code 101.
AppContext build_context_on_thread();

} // namespace app
