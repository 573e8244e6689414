#include "commands/auth/auth.hpp"

namespace app {

void register_user_info_commands(desktop::CommandTable&) {}

} // namespace app
