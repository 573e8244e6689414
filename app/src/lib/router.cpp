/*
 * Gathers the command modules' entries into one table and routes incoming calls through it. The
 * table is built on first use and shared afterwards, and route_command passes on its answer as to
 * whether the call was taken. A new module's commands become reachable once its register function
 * is called in build_command_table.
 */
#include "lib/router.hpp"

#include "commands/auth/auth.hpp"
#include "commands/backend/backend.hpp"
#include "commands/connection.hpp"
#include "commands/files.hpp"
#include "commands/task_log.hpp"
#include "utils/logging.hpp"

namespace app {

namespace {

desktop::CommandTable build_command_table() {
    desktop::CommandTable table;
    register_backend_commands(table);
    register_user_info_commands(table);
    register_token_commands(table);
    register_login_commands(table);
    register_oauth_commands(table);
    register_device_commands(table);
    register_connection_commands(table);
    register_files_commands(table);
    register_logging_commands(table);
    register_task_log_commands(table);
    return table;
}

} // namespace

const desktop::CommandTable& command_table() {
    // A function-local static is initialised exactly once, even when the first calls come from
    // several threads together.
    static const desktop::CommandTable table = build_command_table();
    return table;
}

bool route_command(const desktop::InvokeRequest& request, const std::shared_ptr<desktop::Responder>& responder,
                   const desktop::AppHandle& app) {
    return command_table().route(request, responder, app);
}

} // namespace app
