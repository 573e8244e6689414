// The benchmarks' own program: the desktop application with the window the
// product opens, showing a page of bench/page/ (compiled in), one command,
// "echo", that answers a call's raw bytes back unchanged, and the facilities
// the pages measure, granted the way the product grants them.
//
//     bench_shell <page path, query included> [<folder the page may read and write>]
//         e.g. bench_shell "paint.html?port=8080"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/application.hpp"
#include "desktop/capabilities.hpp"
#include "embedded_assets.hpp"

namespace {

// What the pages may call of the facilities: HTTP requests to loopback, and
// reading and writing the files below one folder when one is named. Checked on every
// call by the same check as the product's.
constexpr const char* k_capability = R"({
  "identifier": "bench",
  "local": true,
  "windows": ["main"],
  "permissions": [
    {"identifier": "http:allow-fetch", "allow": [{"url": "http://127.0.0.1:*"}]},
    "http:allow-fetch-send",
    "http:allow-fetch-read-body",
    "http:allow-fetch-cancel",
    "http:allow-fetch-cancel-body"
  ]
})";

desktop::Result<desktop::ResolvedGrant> bench_grant(const std::optional<std::string>& readable) {
    auto definition = desktop::Json::parse(k_capability);
    if (readable) {
        definition["permissions"].push_back(
            {{"identifier", "fs:allow-read-file"}, {"allow", {{{"path", *readable + "/**"}}}}});
        definition["permissions"].push_back(
            {{"identifier", "fs:allow-write-file"}, {"allow", {{{"path", *readable + "/**"}}}}});
    }
    auto capability = TRY(desktop::parse_capability(definition));
    return desktop::resolve_capability(capability, desktop::facility_manifests());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The automation flag is the shell's own and may stand anywhere; the page
    // and the folder are the other arguments.
    std::vector<std::string> named;
    std::ranges::copy_if(args, std::back_inserter(named), [](const std::string& arg) { return arg != "--automation"; });

    desktop::AppConfig config;
    config.product_name = "TevkPDF Bench";
    config.version = "0";
    config.identifier = "tevk.pdf.bench";
    // The product's main window, so that both start the same way.
    desktop::WindowConfig main;
    main.url = named.size() > 1 ? named[1] : "paint.html";
    main.title = "TevkPDF";
    main.width = 1280;
    main.height = 800;
    main.min_width = 1080;
    main.min_height = 700;
    main.maximized = true;
    config.windows.push_back(main);
    config.assets = &embedded_assets();
    auto grant = bench_grant(named.size() > 2 ? std::optional(named[2]) : std::nullopt);
    if (!grant) {
        std::fprintf(stderr, "bench_shell: %s\n", grant.error().c_str());
        return 1;
    }
    config.capability_grant = std::make_shared<const desktop::ResolvedGrant>(std::move(*grant));
    config.facility_settings = {{"fs", {{"requireLiteralLeadingDot", false}}}};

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
