// The tests' build compiles no web UI and no icon into its binaries.
#include "lib/embedded.hpp"

namespace app {

const desktop::AssetTable* embedded_assets() { return nullptr; }
std::optional<desktop::Icon> embedded_window_icon() { return std::nullopt; }

} // namespace app
