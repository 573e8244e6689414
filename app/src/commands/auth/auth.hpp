#pragma once

#include "desktop/commands.hpp"

namespace app {

// Each sign-in module adds its own commands.
void register_user_info_commands(desktop::CommandTable& table); // save/get/clear_user_info
void register_token_commands(desktop::CommandTable& table);     // access and refresh tokens
void register_login_commands(desktop::CommandTable& table);     // login
void register_oauth_commands(desktop::CommandTable& table);     // start_oauth_login
void register_device_commands(desktop::CommandTable& table);    // get_device_id

} // namespace app
