#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/commands.hpp"
#include "desktop/json.hpp"
#include "desktop/result.hpp"

namespace app {

enum class ConnectionMode : std::uint8_t {
    SaaS = 0,       // the hosted service; also the mode whenever nothing usable is stored
    SelfHosted = 1, // a self-hosted document server at the configured address
};

struct ServerConfig {
    std::string url;
    bool operator==(const ServerConfig&) const = default;
};

struct ConnectionConfig {
    ConnectionMode mode = ConnectionMode::SaaS;
    std::optional<ServerConfig> server_config;
    bool lock_connection_mode = false;
    bool operator==(const ConnectionConfig&) const = default;
};

struct UserInfo {
    std::string username;
    std::optional<std::string> email;
    bool operator==(const UserInfo&) const = default;
};

// The in-memory mirror of the stored connection settings, one per process,
// registered as managed state before the first command runs. Every user holds
// the mutex only to copy values in or out.
struct AppConnectionState {
    std::mutex mutex;
    ConnectionConfig config;
};

// Writers. Text is compact and keeps the record's member order.
desktop::Json connection_mode_to_value(ConnectionMode mode);
std::string connection_mode_debug_fmt(ConnectionMode mode); // "SaaS" or "SelfHosted"
desktop::Json server_config_to_value(const ServerConfig& config);
desktop::Answer connection_config_to_answer(const ConnectionConfig& config);
std::string connection_config_to_json(const ConnectionConfig& config);
desktop::Json user_info_to_value(const UserInfo& info);
desktop::Answer optional_user_info_to_answer(const std::optional<UserInfo>& info);
std::string optional_user_info_to_json(const std::optional<UserInfo>& info);

// Readers of parsed values; their failures carry no position.
desktop::Result<ConnectionMode> connection_mode_from_value(const desktop::Json& value);
desktop::Result<ConnectionMode> connection_mode_from_command_arg(const desktop::Json& value);
desktop::Result<ServerConfig> server_config_from_value(const desktop::Json& value);
desktop::Result<UserInfo> user_info_from_value(const desktop::Json& value);

} // namespace app
