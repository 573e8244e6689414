#include "commands/auth/auth.hpp"

namespace app {

void register_login_commands(desktop::CommandTable&) {}

} // namespace app
