#include "commands/connection.hpp"

namespace app {

desktop::Result<void> apply_provisioning_file(const desktop::AppHandle&) { return {}; }

} // namespace app
