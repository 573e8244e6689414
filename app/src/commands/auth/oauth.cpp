#include "commands/auth/auth.hpp"

namespace app {

void register_oauth_commands(desktop::CommandTable&) {}

} // namespace app
