/*
 * Asks GIO which program opens a content type, makes an installed program the default for one, and
 * starts the desktop's own settings for default applications. The settings program comes from a
 * fixed table matched against XDG_CURRENT_DESKTOP and is started only if it is found on the PATH;
 * otherwise the answer is false, not a failure. Texts are copied out of GLib's objects before
 * those are released, and no state is kept between calls apart from the constant table.
 */
#include "desktop/default_apps.hpp"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/text.hpp"

namespace desktop {

namespace {

struct SettingsProgram {
    const char* desktop_name; // as XDG_CURRENT_DESKTOP names the desktop
    std::vector<std::string> argv;
};

// The desktops whose settings have a page for default applications.
const std::vector<SettingsProgram>& settings_programs() {
    static const std::vector<SettingsProgram> programs = {
        {"GNOME", {"gnome-control-center", "default-apps"}},
        {"KDE", {"systemsettings", "kcm_componentchooser"}},
        {"XFCE", {"xfce4-mime-settings"}},
    };
    return programs;
}

// The settings program of the running desktop, when it is installed.
std::optional<std::vector<std::string>> current_settings_program() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (!current)
        return std::nullopt;
    std::string desktops = current; // a colon-separated list
    for (const auto& program : settings_programs()) {
        std::size_t start = 0;
        // For "ubuntu:GNOME" the first turn compares "ubuntu" (0 to 6), the second "GNOME" (7 to
        // 12), and start = 13 then ends the loop. Names must match whole and in the same case.
        while (start <= desktops.size()) {
            std::size_t end = desktops.find(':', start);
            if (end == std::string::npos)
                end = desktops.size();
            if (desktops.compare(start, end - start, program.desktop_name) == 0) {
                gchar* found = g_find_program_in_path(program.argv.front().c_str());
                bool installed = found != nullptr;
                g_free(found);
                // A desktop that matches without its program installed does not end the search; a
                // later table entry may still match.
                if (installed)
                    return program.argv;
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

// Takes ownership of the error: its message is copied before it is freed.
Failure gerror_failure(GError* error) {
    std::string message = error ? to_utf8_lossy(error->message) : "unknown error";
    if (error)
        g_error_free(error);
    return fail(std::move(message));
}

class GioDefaultApps final : public DefaultApps {
public:
    std::optional<std::string> default_app_id(std::string_view content_type) override {
        std::string type(content_type);
        GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
        if (!app)
            return std::nullopt;
        const char* id = g_app_info_get_id(app);
        // The id belongs to `app`, so it is copied before the unref; an application without an id
        // counts as no default.
        std::optional<std::string> answer = id ? std::optional<std::string>(to_utf8_lossy(id)) : std::nullopt;
        g_object_unref(app);
        return answer;
    }

    Result<bool> open_default_apps_settings() override {
        auto program = current_settings_program();
        if (!program)
            return false;
        // The pointers lead into the strings of `program`, which must stay unchanged until the
        // spawn returns. GLib expects the closing null.
        std::vector<char*> argv;
        for (auto& arg : *program)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
            return gerror_failure(error);
        // True means that the program was started, not that its page has appeared.
        return true;
    }

    Result<void> set_default_app(std::string_view desktop_id, std::string_view content_type) override {
        std::string id(desktop_id), type(content_type);
        GDesktopAppInfo* app = g_desktop_app_info_new(id.c_str());
        if (!app)
            return fail("the application {} is not installed", id);
        GError* error = nullptr;
        gboolean done = g_app_info_set_as_default_for_type(G_APP_INFO(app), type.c_str(), &error);
        g_object_unref(app);
        if (!done)
            return gerror_failure(error);
        return {};
    }
};

} // namespace

std::shared_ptr<DefaultApps> make_desktop_default_apps() { return std::make_shared<GioDefaultApps>(); }

} // namespace desktop
