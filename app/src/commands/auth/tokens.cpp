#include "commands/auth/auth.hpp"

namespace app {

void register_token_commands(desktop::CommandTable&) {}

} // namespace app
