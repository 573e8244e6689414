/*
 * Tells whether this program is the default for PDF files and helps the user make it so, with all
 * system access going through the DefaultApps object passed in. The check matches part of the
 * registered id, while setting prefers the system's settings page and registers the desktop file
 * directly only where there is no such page.
 */
#include <fmt/format.h>

#include "commands/backend/backend.hpp"
#include "utils/logging.hpp"

namespace app {

using desktop::Result, desktop::fail;

// With no default application the id is empty, so the answer is false and not a failure.
// "TevkPDF.desktop" matches once lower-cased.
Result<bool> is_default_pdf_handler(desktop::DefaultApps& apps) {
    log_to_file("🔍 Checking if app is default PDF handler");
    std::string id = apps.default_app_id("application/pdf").value_or("");
    log_to_file(fmt::format("Windows PDF handler ProgID: {}", id));
    std::string lower = id;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find("tevkpdf") != std::string::npos;
}

Result<std::string> set_as_default_pdf_handler(desktop::DefaultApps& apps) {
    log_to_file("⚙️ Attempting to set as default PDF handler");
    auto opened = apps.open_default_apps_settings();
    if (!opened)
        return fail("Failed to open Windows Settings: {}", opened.error());
    // A false value means the call worked but found no page to open; an error has already returned
    // above.
    if (!*opened) {
        // No settings page on this desktop: the user asked for exactly this.
        if (auto set = apps.set_default_app(k_desktop_file_id, "application/pdf"); !set) {
            log_to_file(fmt::format("Failed to open settings: {}", set.error()));
            return fail("Failed to open default apps settings: {}", set.error());
        }
    }
    log_to_file("Opened Windows default apps settings for TevkPDF");
    return std::string("opened_dialog");
}

} // namespace app
