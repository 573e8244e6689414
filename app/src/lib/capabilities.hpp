#pragma once

#include "desktop/capabilities.hpp"

#include <string_view>

namespace app {

// The capability definition of the window "main" (app/capabilities/main.json),
// compiled into the program.
std::string_view main_capability_definition();

// That definition resolved against the shell's facility manifests: what the
// web UI may call of the facilities, and within which scopes. A fault in the
// built-in definition is a build fault and throws std::logic_error.
desktop::ResolvedGrant main_window_grant();

} // namespace app
