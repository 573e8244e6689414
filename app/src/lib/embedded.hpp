#pragma once

#include <optional>

#include "desktop/application.hpp"

namespace desktop {
class AssetTable;
}

namespace app {

// What the build compiled into the executable: the web UI and the window icon.
// A build without them (the tests) answers nothing.
const desktop::AssetTable* embedded_assets();
std::optional<desktop::Icon> embedded_window_icon();

} // namespace app
