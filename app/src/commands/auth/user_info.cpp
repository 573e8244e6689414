/*
 * Keeps one user record under a single key of the connection store and offers three commands to
 * save, read and clear it. Each command opens the store anew through its helper and holds no state
 * between calls. Saving and clearing change the entry first and then write the store out; reading
 * writes nothing.
 */
#include "commands/auth/auth.hpp"

#include "commands/connection.hpp"
#include "desktop/log.hpp"
#include "state/connection_state.hpp"

namespace app {

using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::Result, desktop::fail;

namespace {

constexpr std::string_view k_target = "app_lib::commands::auth";
constexpr const char* k_key = "user_info";

// Both changes end here, so a failed write reaches the caller in one form: the store error "disk
// full" becomes "Failed to save store: disk full".
Result<void> save(desktop::Store& store) {
    if (auto saved = store.save(); !saved)
        return fail("Failed to save store: {}", saved.error());
    return {};
}

Result<void> save_user_info(const AppHandle& app, UserInfo info) {
    auto store = TRY(open_connection_store(app));
    store->set(k_key, user_info_to_value(info));
    return save(*store);
}

// The stored record; one that cannot be read counts as none.
Result<std::optional<UserInfo>> get_user_info(const AppHandle& app) {
    // The log line names the action only, never the user name or the email.
    desktop::log::record(desktop::log::Level::Debug, k_target, "Retrieving user info");
    // A store that cannot be opened is a failure, unlike a missing or unreadable record, which is
    // a success holding nothing.
    auto store = TRY(open_connection_store(app));
    auto stored = store->get(k_key);
    if (!stored)
        return std::optional<UserInfo>();
    auto info = user_info_from_value(*stored);
    if (!info)
        return std::optional<UserInfo>();
    return std::optional<UserInfo>(std::move(*info));
}

Result<void> clear_user_info(const AppHandle& app) {
    auto store = TRY(open_connection_store(app));
    store->remove(k_key);
    return save(*store); // also when there was nothing to remove
}

} // namespace

void register_user_info_commands(desktop::CommandTable& table) {
    using desktop::ArgKind, desktop::CommandRun;
    table.add({"save_user_info",
               {{"username", ArgKind::Text}, {"email", ArgKind::Text, true}},
               CommandRun::Task,
               [](const AppHandle& app, const CommandArgs& args) -> Result<Answer> {
                   // A missing email is passed on as absent; the null answer below only signals
                   // success.
                   TRY(save_user_info(app, UserInfo{args.text("username"), args.optional_text("email")}));
                   return Answer(nullptr);
               }});
    table.add({"get_user_info", {}, CommandRun::Task, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return optional_user_info_to_answer(TRY(get_user_info(app)));
               }});
    table.add({"clear_user_info", {}, CommandRun::Task, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   TRY(clear_user_info(app));
                   return Answer(nullptr);
               }});
}

} // namespace app
