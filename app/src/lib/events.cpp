/*
 * Passes paths and links that arrive while the program runs on to the web UI, and reacts to run
 * events. Paths are queued with add_opened_file and announced by a "files-changed" event that
 * carries no data, while a link travels inside its own "deep-link" event. What is logged of a link
 * stops before its query or fragment, though the web UI gets the link with both.
 */
#include "lib/events.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "commands/backend/backend.hpp"
#include "commands/files.hpp"
#include "desktop/text.hpp"
#include "desktop/url.hpp"
#include "utils/logging.hpp"

namespace app {

namespace {

constexpr const char* k_main_window = "main";

// "scheme:" at the start, as a URL begins.
bool looks_like_link(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0]))
        return false;
    for (char c : text.substr(0, colon))
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

void focus_main(const desktop::AppHandle& app) { app.windows().focus_and_restore(k_main_window); }

} // namespace

std::string link_for_log(const std::string& text) {
    if (!looks_like_link(text))
        return text;
    return text.substr(0, text.find_first_of("?#"));
}

std::string list_for_log(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out += ", ";
        out += '"';
        // Shortening works on the raw bytes first; the lossy conversion then keeps invalid UTF-8
        // in a path out of the log line.
        for (char c : desktop::to_utf8_lossy(link_for_log(texts[i]))) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

void dispatch_deep_link(const desktop::AppHandle& app, const std::string& link) {
    // Cuts without the scheme test of link_for_log, as the text is already known to be a link
    // here.
    log_to_file(fmt::format("🔗 Dispatching deep link: {}", link.substr(0, link.find_first_of("?#"))));
    (void)app.windows().emit("deep-link", desktop::Json(desktop::to_utf8_lossy(link)));
    focus_main(app);
}

void forward_new_urls(const desktop::AppHandle& app, const desktop::Json& payload) {
    if (!payload.is_array())
        return;
    // All items are checked before the first is dispatched, so one item that is not a string or
    // not a URL drops the whole payload and the UI never sees half of it.
    std::vector<std::string> urls;
    for (const auto& item : payload) {
        if (!item.is_string())
            return;
        auto parsed = desktop::parse_url(item.get<std::string>());
        if (!parsed)
            return;
        urls.push_back(*parsed);
    }
    for (const auto& url : urls)
        dispatch_deep_link(app, url);
}

void on_second_instance(const desktop::AppHandle& app, const NewLinkRaiser& raise_new_link,
                        const std::vector<std::string>& args, const std::string&) {
    // The raiser may be an empty std::function, and calling that would throw. Links go through it;
    // the loop below handles just the arguments that exist on disk and ends with one
    // "files-changed", sent even when no file was queued.
    if (raise_new_link)
        raise_new_link(args);
    log_to_file(fmt::format("📂 Second instance detected with args: {}", list_for_log(args)));
    for (std::size_t i = 1; i < args.size(); ++i) {
        struct stat info {};
        if (::stat(args[i].c_str(), &info) != 0)
            continue;
        auto path = desktop::exact_path_text(args[i]);
        if (!path) {
            log_to_file(fmt::format("⚠️ Skipped file from second instance: {}", path.error()));
            continue;
        }
        log_to_file(fmt::format("📂 Forwarding file to existing instance: {}", *path));
        add_opened_file(*path);
        focus_main(app);
    }
    (void)app.windows().emit("files-changed", nullptr);
}

void on_run_event(const desktop::AppHandle& app, const desktop::RunEvent& event) {
    using desktop::RunEventKind;
    switch (event.kind) {
    case RunEventKind::ExitRequested:
        // The backend is stopped here and not on a window close request, which only logs.
        log_to_file("🔄 App exit requested, cleaning up...");
        cleanup_backend();
        break;
    case RunEventKind::WindowCloseRequested:
        log_to_file("🔄 Window close requested (will cleanup on actual exit)...");
        break;
    case RunEventKind::FilesDropped: {
        log_to_file(fmt::format("📂 Files dropped: {}", list_for_log(event.paths)));
        // Set once a path is really queued, so a drop with no usable path does not make the UI
        // look for new files.
        bool queued = false;
        for (const auto& dropped : event.paths) {
            auto path = desktop::exact_path_text(dropped);
            if (!path)
                continue; // dropped paths that are not text are skipped quietly
            log_to_file(fmt::format("📂 Processing dropped file: {}", *path));
            add_opened_file(*path);
            queued = true;
        }
        if (queued)
            (void)app.windows().emit("files-changed", nullptr);
        break;
    }
    default:
        break;
    }
}

} // namespace app
