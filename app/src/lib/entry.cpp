/*
 * Takes the program from its argument vector to its exit code. process_main is the outer guard
 * that turns an exception into code 101, while run wires state, handlers and the setup step into a
 * builder, gets the context from its own thread and enters the main loop. setup_app then queues
 * files named on the command line, dispatches links, applies the provisioning file and, last,
 * hands the backend start to a background task. The normal end comes from within the main loop, so
 * run does not return.
 */
#include "lib/entry.hpp"

#include "commands/backend/backend.hpp"
#include "commands/connection.hpp"
#include "commands/files.hpp"
#include "desktop/text.hpp"
#include "lib/context.hpp"
#include "lib/events.hpp"
#include "lib/router.hpp"
#include "state/connection_state.hpp"
#include "utils/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <sys/stat.h>

namespace app {

int process_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    try {
        shell_main(args);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fatal error: %s\n", error.what());
        return 101;
    } catch (...) {
        std::fputs("fatal error\n", stderr);
        return 101;
    }
}

void shell_main(const std::vector<std::string>& args) { run(args); }

void run(const std::vector<std::string>& args) {
    desktop::Builder builder;
    builder.log(desktop::log::Level::Info);
    // Must be managed before the loop starts, since start_backend_in_background fetches this state
    // through the handle.
    builder.manage(std::make_shared<AppConnectionState>());
    builder.single_instance([](desktop::Application& application, const std::vector<std::string>& second_args,
                               const std::string& cwd) {
        // The application is passed in by reference, so the lambda that raises links is only good
        // during this call.
        on_second_instance(
            application.handle(), [&application](const auto& raised) { application.raise_deep_links(raised); },
            second_args, cwd);
    });
    builder.setup(setup_app);
    builder.invoke_handler([](const desktop::AppHandle& app, const desktop::InvokeRequest& request,
                              const std::shared_ptr<desktop::Responder>& responder) {
        return route_command(request, responder, app);
    });

    // A throw here or from a failed build passes up through shell_main to process_main, which
    // prints the message.
    AppContext context = build_context_on_thread();
    auto application = builder.build(context.config, args);
    if (!application)
        throw std::runtime_error(fmt::format("error while building the application: {}", application.error()));
    (*application)->run([](desktop::Application& running, const desktop::RunEvent& event) {
        on_run_event(running.handle(), event);
    });
    std::abort(); // run() ends the process
}

desktop::Result<void> setup_app(desktop::Application& application) {
    const auto& app = application.handle();
    log_to_file("🚀 Application setup started");
    for (const auto& label : app.windows().labels())
        (void)app.windows().set_min_size(label, 1030, 700);

    // Starts at 1 because the first argument is the program's own name. Arguments that stat cannot
    // find, such as options or links, are passed over silently: with "a.pdf --x" and only a.pdf on
    // disk, only a.pdf is queued.
    const auto& args = application.args();
    for (std::size_t i = 1; i < args.size(); ++i) {
        struct stat info {};
        if (::stat(args[i].c_str(), &info) != 0)
            continue;
        auto path = desktop::exact_path_text(args[i]);
        if (!path) {
            log_to_file(fmt::format("⚠️ Skipped file from command line: {}", path.error()));
            continue;
        }
        log_to_file(fmt::format("📂 Initial file from command line: {}", *path));
        add_opened_file(*path);
    }

    // Failing to register costs only link handling from the desktop, so it is logged and setup
    // goes on.
    if (auto registered = application.register_deep_links(); !registered)
        log_to_file(fmt::format("⚠️ Failed to register deep link handler: {}", registered.error()));
    for (const auto& link : application.current_deep_links())
        dispatch_deep_link(app, link);
    // Links present at launch were dispatched above; this listener takes those that arrive later.
    // It captures the handle by value because it outlives this function's local reference.
    application.listen("deep-link://new-url",
                       [app](const desktop::Json& payload) { forward_new_urls(app, payload); });

    if (auto applied = apply_provisioning_file(app); !applied)
        log_to_file(fmt::format("⚠️ Failed to apply provisioning file: {}", applied.error()));

    // Comes after the provisioning step, so the backend starts once that step has run, and as a
    // task so that setup need not wait for it.
    app.runtime().spawn([app] { start_backend_in_background(app); });
    log_to_file("🔍 DEBUG: Setup completed");
    return {};
}

void start_backend_in_background(desktop::AppHandle app) {
    log_to_file("🚀 Starting bundled backend in background");
    auto& state = app.state<AppConnectionState>();
    if (auto started = start_backend_impl(app, state); !started)
        log_to_file(fmt::format("⚠️ Backend start failed: {}", started.error()));
}

} // namespace app
