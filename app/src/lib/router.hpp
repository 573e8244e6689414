#pragma once

#include <memory>

#include "desktop/commands.hpp"

namespace app {

// Every command of the program, built once from each module's own entries.
const desktop::CommandTable& command_table();

// The program's command handler: takes the calls whose name is one of its
// commands (exactly, byte for byte) and answers them; answers false for any
// other name, which the bridge then rejects as not found.
bool route_command(const desktop::InvokeRequest& request, const std::shared_ptr<desktop::Responder>& responder,
                   const desktop::AppHandle& app);

} // namespace app
