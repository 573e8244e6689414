// The benchmarks' own program: the desktop application with the window the
// product opens, showing a page of bench/page/ (compiled in), and one command,
// "echo", that answers a call's raw bytes back unchanged.
//
//     bench_shell <page path, query included>      e.g. bench_shell "paint.html?port=8080"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/application.hpp"
#include "embedded_assets.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);

    desktop::AppConfig config;
    config.product_name = "TevkPDF Bench";
    config.version = "0";
    config.identifier = "tevk.pdf.bench";
    // The product's main window, so that both start the same way.
    desktop::WindowConfig main;
    main.url = args.size() > 1 ? args[1] : "paint.html";
    main.title = "TevkPDF";
    main.width = 1280;
    main.height = 800;
    main.min_width = 1080;
    main.min_height = 700;
    main.maximized = true;
    config.windows.push_back(main);
    config.assets = &embedded_assets();

    desktop::Builder builder;
    builder.invoke_handler([](const desktop::AppHandle&, const desktop::InvokeRequest& request,
                              const std::shared_ptr<desktop::Responder>& responder) {
        if (request.command != "echo")
            return false;
        responder->respond_bytes(request.raw_body.value_or(std::string()));
        return true;
    });
    auto application = builder.build(std::move(config), args);
    if (!application) {
        std::fprintf(stderr, "bench_shell: %s\n", application.error().c_str());
        return 1;
    }
    (*application)->run([](desktop::Application&, const desktop::RunEvent&) {});
}
