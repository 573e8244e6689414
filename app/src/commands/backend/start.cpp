/*
 * Runs the sequence that launches the local backend and adds the backend commands to the command
 * table. A start passes a gate first, then finds the bundled Java runtime and the JAR from the
 * resource folder and hands both to spawn_backend. The first step that fails ends the sequence
 * with its failure, and the starting flag is cleared on that way out too.
 */
#include <fmt/format.h>

#include "commands/backend/backend.hpp"
#include "desktop/text.hpp"
#include "utils/logging.hpp"

namespace app {

using desktop::Result, desktop::fail, desktop::debug_quoted, desktop::path_to_text;

namespace {

// Clears the starting flag on every way out of the sequence after the guard.
struct StartingFlagGuard {
    ~StartingFlagGuard() { clear_starting_flag(); }
};

} // namespace

Result<std::string> start_backend_impl(const desktop::AppHandle& app, AppConnectionState& state) {
    log_to_file("🚀 start_backend() called - Attempting to start backend with bundled JRE...");
    ConnectionMode mode;
    {
        // The mode is copied in a scope of its own, so the lock is not held during the logging and
        // the launch. The copy only picks the log text; both modes run the same steps.
        std::lock_guard lock(state.mutex);
        mode = state.config.mode;
    }
    log_to_file(mode == ConnectionMode::SaaS
                    ? "☁️ Running in SaaS mode - starting local backend"
                    : "🌐 Running in Self-Hosted mode - starting local backend (for hybrid execution support)");

    // An answer here ends the call and becomes its result. The guard must come after this line: a
    // call turned away here then leaves the flag as it is, while each later return clears it.
    if (auto answer = check_and_mark_starting())
        return *answer;
    StartingFlagGuard flag;

    auto resource_dir = app.paths().resource_dir();
    if (!resource_dir) {
        auto message = fmt::format("❌ Failed to get resource directory: {}", resource_dir.error());
        log_to_file(message);
        return fail(std::move(message));
    }
    log_to_file(fmt::format("🔍 Resource directory: {}", debug_quoted(path_to_text(*resource_dir))));

    auto java = TRY(find_bundled_jre(*resource_dir));
    auto jar = TRY(find_backend_jar(*resource_dir));
    // The stripped forms are the ones launched; the JAR path as found is kept for the log.
    auto jar_launch = strip_verbatim_prefix(jar);
    auto java_launch = strip_verbatim_prefix(java);
    log_to_file(fmt::format("📦 Found JAR file: {}", debug_quoted(path_to_text(jar))));
    log_to_file(fmt::format("📦 Normalized JAR path: {}", debug_quoted(path_to_text(jar_launch))));
    log_to_file(fmt::format("📦 Normalized Java path: {}", debug_quoted(path_to_text(java_launch))));

    TRY(spawn_backend(java_launch, jar_launch));

    clear_starting_flag();
    log_to_file("✅ Backend startup sequence completed, starting flag cleared");
    return std::string("Backend startup initiated successfully with bundled JRE");
}

void register_backend_commands(desktop::CommandTable& table) {
    using desktop::AppHandle, desktop::Answer, desktop::CommandArgs, desktop::CommandRun;
    table.add({"start_backend", {}, CommandRun::Task, [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return Answer(TRY(start_backend_impl(app, app.state<AppConnectionState>())));
               }});
    table.add({"get_backend_port", {}, CommandRun::Inline, [](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                   auto port = get_backend_port();
                   // Without a port the command answers null rather than failing.
                   return port ? Answer(*port) : Answer(nullptr);
               }});
    table.add({"is_default_pdf_handler", {}, CommandRun::Inline,
               [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return Answer(TRY(is_default_pdf_handler(app.default_apps())));
               }});
    table.add({"set_as_default_pdf_handler", {}, CommandRun::Inline,
               [](const AppHandle& app, const CommandArgs&) -> Result<Answer> {
                   return Answer(TRY(set_as_default_pdf_handler(app.default_apps())));
               }});
}

} // namespace app
