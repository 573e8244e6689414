#pragma once

#include <memory>
#include <optional>

#include "desktop/commands.hpp"
#include "desktop/store.hpp"
#include "state/connection_state.hpp"

namespace app {

// The store "connection.json" in the program's data folder; the failure reads
// "Failed to access store: {}".
desktop::Result<std::shared_ptr<desktop::Store>> open_connection_store(const desktop::AppHandle& app);

// The refusal of a change while a provisioning file holds the connection fixed.
inline constexpr const char* k_locked_message = "Connection mode is locked by provisioning";

desktop::Result<ConnectionConfig> get_connection_config(const desktop::AppHandle& app, AppConnectionState& state);
desktop::Result<void> set_connection_mode(const desktop::AppHandle& app, AppConnectionState& state,
                                          ConnectionMode mode, std::optional<ServerConfig> server_config,
                                          std::optional<bool> lock_connection_mode);
desktop::Result<bool> is_first_launch(const desktop::AppHandle& app);
desktop::Result<void> reset_setup_completion(const desktop::AppHandle& app);

// Applies a provisioning file found in the per-user or the machine-wide data
// directory; a per-user file is removed once applied.
desktop::Result<void> apply_provisioning_file(const desktop::AppHandle& app);

// get_connection_config, set_connection_mode, is_first_launch, reset_setup_completion.
void register_connection_commands(desktop::CommandTable& table);

} // namespace app
