#include "commands/auth/auth.hpp"

namespace app {

void register_device_commands(desktop::CommandTable&) {}

} // namespace app
