/*
 * Fills in the program's fixed configuration and does so on a short-lived thread with a large
 * stack. build_context_on_thread starts the thread, generate_context fills a slot that both
 * threads can see, and the join makes the result ready to move out. The caller blocks until then,
 * so the two never use the slot at the same time.
 */
#include "lib/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <stdexcept>

#include "lib/capabilities.hpp"
#include "lib/embedded.hpp"

namespace app {

AppContext generate_context() {
    AppContext context;
    auto& config = context.config;
    config.product_name = "TevkPDF";
    config.version = "2.5.3";
    config.identifier = "tevk.pdf.dev";
    context.main_binary_name = "tevk-pdf";
    context.desktop_file_id = "tevkpdf.desktop";

    desktop::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "TevkPDF";
    main.width = 1280;
    main.height = 800;
    main.min_width = 1080;
    main.min_height = 700;
    main.maximized = true;
    config.windows.push_back(main);

    config.assets = embedded_assets();
    // Throws when the built-in capability definition is faulty; the thread function in
    // build_context_on_thread catches that and marks the slot as failed.
    config.capability_grant = std::make_shared<const desktop::ResolvedGrant>(main_window_grant());
    config.default_window_icon = embedded_window_icon();

    context.deep_link_schemes = {"tevkpdf"};
    config.deep_link_schemes = context.deep_link_schemes;
    config.desktop_file_id = context.desktop_file_id;
    context.facility_settings = {
        {"fs", {{"requireLiteralLeadingDot", false}}},
        {"shell", {{"open", true}}},
        {"deep-link", {{"desktop", {{"schemes", {"tevkpdf"}}}}}},
    };
    // Config and context each hold a copy of the settings, the schemes and the desktop file id, so
    // later changes to one do not reach the other.
    config.facility_settings = context.facility_settings;
    // Open documents and their versions live in the page's database: let it
    // grow to a share of the disk rather than the engine's fixed cap.
    config.origin_storage_ratio = 0.6;
    context.package = {"TevkPDF", "2.5.3", "TevkPDF Desktop Application", "quorvane-pdf", "The quorvane-pdf developers"};
    return context;
}

AppContext build_context_on_thread() {
    // Lives on the caller's stack; the thread may write to it only because the join comes before
    // this function returns.
    struct Slot {
        std::optional<AppContext> context;
        bool failed = false;
    } slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int created = pthread_create(
        &thread, &attributes,
        [](void* slot_ptr) -> void* {
            auto* target = static_cast<Slot*>(slot_ptr);
            pthread_setname_np(pthread_self(), "create-context");
            // An exception that left the thread function would terminate the process at once, so
            // it is reduced to a flag that the caller reads after the join.
            try {
                target->context = generate_context();
            } catch (...) {
                target->failed = true;
            }
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attributes);
    // Without a thread there is nothing to join, so this throws before the join is reached;
    // process_main reports it.
    if (created != 0)
        throw std::runtime_error("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (slot.failed || !slot.context) {
        std::fputs("the generated application context failed during creation\n", stderr);
        std::exit(101);
    }
    return std::move(*slot.context);
}

} // namespace app
