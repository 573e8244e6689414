/*
 * Keeps the connection settings in two places, the "connection.json" store and the shared
 * AppConnectionState, and offers them as commands. A read takes the store as the truth and
 * refreshes the shared state from it; a change updates both and saves the store. A lock flag in
 * the store makes the mode, the server and the setup flag refuse changes made through these
 * commands. The state's mutex guards only the in-memory copy, so it is held just for the
 * assignments and not for store access.
 */
#include "commands/connection.hpp"

#include "desktop/log.hpp"

namespace app {

using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::Json, desktop::Result, desktop::fail;
using desktop::log::Level;

namespace {

constexpr std::string_view k_target = "app_lib::commands::connection";

// A missing value, or one that is not a boolean, counts as unlocked. The type test must come
// before get<bool>(), which throws on another JSON type.
bool stored_lock(desktop::Store& store) {
    auto value = store.get("lock_connection_mode");
    return value && value->is_boolean() && value->get<bool>();
}

Result<void> save(desktop::Store& store) {
    if (auto saved = store.save(); !saved)
        return fail("Failed to save store: {}", saved.error());
    return {};
}

// The stored settings, each falling back to its default when missing or unreadable.
ConnectionConfig stored_config(desktop::Store& store) {
    ConnectionConfig config;
    // Each key is read on its own, so an unreadable mode keeps the default mode while a readable
    // server is still taken.
    if (auto mode = store.get("connection_mode")) {
        if (auto read = connection_mode_from_value(*mode))
            config.mode = *read;
    }
    if (auto server = store.get("server_config")) {
        if (auto read = server_config_from_value(*server))
            config.server_config = *read;
    }
    config.lock_connection_mode = stored_lock(store);
    return config;
}

} // namespace

Result<std::shared_ptr<desktop::Store>> open_connection_store(const AppHandle& app) {
    auto store = app.state<desktop::StoreCollection>().open(app.paths().app_data_dir(), "connection.json");
    if (!store)
        return fail("Failed to access store: {}", store.error());
    return *store;
}

// Reading also writes: the shared state is replaced by what the store holds. The store is read
// before the lock is taken, so a failure to open it leaves the state untouched.
Result<ConnectionConfig> get_connection_config(const AppHandle& app, AppConnectionState& state) {
    auto store = TRY(open_connection_store(app));
    auto config = stored_config(*store);
    std::lock_guard lock(state.mutex);
    state.config = config;
    return config;
}

Result<void> set_connection_mode(const AppHandle& app, AppConnectionState& state, ConnectionMode mode,
                                 std::optional<ServerConfig> server_config, std::optional<bool> lock_connection_mode) {
    desktop::log::record(Level::Info, k_target, "Setting connection mode: {}", connection_mode_debug_fmt(mode));
    auto store = TRY(open_connection_store(app));

    // A provisioned connection stays as provisioned: no other mode, no other
    // server, and no unlocking from the web UI.
    if (stored_lock(*store)) {
        auto current = stored_config(*store);
        if (mode != current.mode || server_config != current.server_config || lock_connection_mode == false)
            return fail(k_locked_message);
    }

    {
        std::lock_guard lock(state.mutex);
        state.config.mode = mode;
        state.config.server_config = server_config;
        if (lock_connection_mode)
            state.config.lock_connection_mode = *lock_connection_mode;
    }

    store->set("connection_mode", connection_mode_to_value(mode));
    // No server means that the key is removed; otherwise stored_config would bring the previous
    // server back at the next read.
    if (server_config)
        store->set("server_config", server_config_to_value(*server_config));
    else
        store->remove("server_config");
    // A left-out flag keeps the stored one, just as the shared state keeps its own above.
    if (lock_connection_mode)
        store->set("lock_connection_mode", *lock_connection_mode);
    store->set("setup_completed", true);
    TRY(save(*store));
    desktop::log::record(Level::Info, k_target, "Connection mode saved successfully");
    return {};
}

Result<bool> is_first_launch(const AppHandle& app) {
    auto store = TRY(open_connection_store(app));
    auto done = store->get("setup_completed");
    // Only a stored boolean true counts as done; a missing key, another type or false all mean a
    // first launch.
    return !(done && done->is_boolean() && done->get<bool>());
}

Result<void> reset_setup_completion(const AppHandle& app) {
    desktop::log::record(Level::Info, k_target, "Resetting setup completion flag");
    auto store = TRY(open_connection_store(app));
    if (stored_lock(*store))
        return fail(k_locked_message);
    // Only the flag changes; the stored mode and server stay, so the next read still returns them.
    store->set("setup_completed", false);
    TRY(save(*store));
    desktop::log::record(Level::Info, k_target, "Setup completion flag reset successfully");
    return {};
}

void register_connection_commands(desktop::CommandTable& table) {
    using desktop::ArgKind, desktop::CommandRun;
    // Turns a reader that yields a value into a check that yields only success or the reader's
    // error. The value is dropped, which is why the command body below reads the argument again.
    auto check = [](auto reader) {
        return [reader](const Json& value) -> Result<void> {
            auto read = reader(value);
            if (!read)
                return desktop::Failure(read.error());
            return {};
        };
    };
    table.add({"get_connection_config", {}, CommandRun::Task,
               [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   auto config = TRY(get_connection_config(app, app.state<AppConnectionState>()));
                   return connection_config_to_answer(config);
               }});
    table.add({"set_connection_mode",
               {{"mode", ArgKind::Any, false, check(connection_mode_from_command_arg)},
                {"serverConfig", ArgKind::Any, true, check(server_config_from_value)},
                {"lockConnectionMode", ArgKind::Boolean, true}},
               CommandRun::Task,
               [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
                   auto mode = TRY(connection_mode_from_command_arg(args.value("mode")));
                   std::optional<ServerConfig> server;
                   // A null argument stands for no server, and set_connection_mode then removes
                   // the stored one.
                   if (!args.value("serverConfig").is_null())
                       server = TRY(server_config_from_value(args.value("serverConfig")));
                   TRY(set_connection_mode(app, app.state<AppConnectionState>(), mode, std::move(server),
                                           args.optional_boolean("lockConnectionMode")));
                   return Answer(nullptr);
               }});
    table.add({"is_first_launch", {}, CommandRun::Task, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return Answer(TRY(is_first_launch(app)));
               }});
    table.add({"reset_setup_completion", {}, CommandRun::Task,
               [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   TRY(reset_setup_completion(app));
                   return Answer(nullptr);
               }});
}

} // namespace app
