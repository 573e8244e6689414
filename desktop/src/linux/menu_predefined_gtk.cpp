// The predefined menu items: their names and texts, and what each does to its window.

#include "desktop/windows.hpp"
#include "menu_gtk.hpp"

#include <webkit2/webkit2.h>

namespace desktop {

namespace {

// Looks the label up first, then falls back to the first listed window that has a native one. The
// fallback covers both an empty label and one that finds nothing, so an item tied to a window that
// is gone acts on another. Null comes back only when no listed window has a native window, so
// callers must test for it.
GtkWindow* window_named(const AppHandle& app, const std::string& label) {
    WindowAccess& windows = app.state<WindowAccess>();
    if (!label.empty())
        if (auto* window = static_cast<GtkWindow*>(windows.native_window(label)))
            return window;
    for (const auto& other : windows.window_labels())
        if (auto* window = static_cast<GtkWindow*>(windows.native_window(other)))
            return window;
    return nullptr;
}

// Follows the same lookup and fallback as window_named, but for the web view. It tests the view
// itself, so a window without one is passed over.
WebKitWebView* view_named(const AppHandle& app, const std::string& label) {
    WindowAccess& windows = app.state<WindowAccess>();
    if (!label.empty())
        if (auto* view = static_cast<WebKitWebView*>(windows.native_view(label)))
            return view;
    for (const auto& other : windows.window_labels())
        if (auto* view = static_cast<WebKitWebView*>(windows.native_view(other)))
            return view;
    return nullptr;
}

// The returned function keeps only the pointer, not a copy of the text, so `command` must outlive
// the table. The WebKit macros passed in are string literals, which do. With no view to act on,
// the item does nothing.
std::function<void(const AppHandle&, const std::string&)> editing(const char* command) {
    return [command](const AppHandle& app, const std::string& window) {
        if (auto* view = view_named(app, window))
            webkit_web_view_execute_editing_command(view, command);
    };
}

// Built on the first call and then kept unchanged for the rest of the run, which is why
// find_predefined may hand out pointers into it. Separator has an empty `run`, so a caller must
// test `run` before calling it, as on_pick does.
const std::vector<Predefined>& predefined_items() {
    static const std::vector<Predefined> items = {
        {"Separator", "", nullptr},
        {"Copy", "Copy", editing(WEBKIT_EDITING_COMMAND_COPY)},
        {"Cut", "Cut", editing(WEBKIT_EDITING_COMMAND_CUT)},
        {"Paste", "Paste", editing(WEBKIT_EDITING_COMMAND_PASTE)},
        {"SelectAll", "Select All", editing(WEBKIT_EDITING_COMMAND_SELECT_ALL)},
        {"Undo", "Undo", editing(WEBKIT_EDITING_COMMAND_UNDO)},
        {"Redo", "Redo", editing(WEBKIT_EDITING_COMMAND_REDO)},
        {"Minimize", "Minimize",
         [](const AppHandle& app, const std::string& window) {
             if (auto* w = window_named(app, window))
                 gtk_window_iconify(w);
         }},
        {"Maximize", "Maximize",
         [](const AppHandle& app, const std::string& window) {
             if (auto* w = window_named(app, window)) {
                 // One item serves both ways: picking it on a maximized window restores the
                 // window.
                 if (gtk_window_is_maximized(w))
                     gtk_window_unmaximize(w);
                 else
                     gtk_window_maximize(w);
             }
         }},
        {"Fullscreen", "Toggle Full Screen",
         [](const AppHandle& app, const std::string& window) {
             if (auto* w = window_named(app, window)) {
                 // The GdkWindow is null until the widget is realized. Such a window counts as not
                 // fullscreen, so the item then asks for fullscreen.
                 GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
                 if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
                     gtk_window_unfullscreen(w);
                 else
                     gtk_window_fullscreen(w);
             }
         }},
        // Closing goes the way of the window's close button, so a page that
        // guards its window is asked first.
        {"CloseWindow", "Close Window",
         [](const AppHandle& app, const std::string& window) {
             if (auto* w = window_named(app, window))
                 gtk_window_close(w);
         }},
        {"Quit", "Quit",
         [](const AppHandle& app, const std::string&) {
             WindowAccess& windows = app.state<WindowAccess>();
             // Quitting asks each window to close in turn, as CloseWindow does for one, and
             // doesn't stop the main loop here. A window that refuses the request therefore stays
             // open.
             for (const auto& label : windows.window_labels())
                 if (auto* w = static_cast<GtkWindow*>(windows.native_window(label)))
                     gtk_window_close(w);
         }},
        {"About", "About",
         [](const AppHandle& app, const std::string& window) {
             WindowAccess& windows = app.state<WindowAccess>();
             // The arguments after the parent are name and value pairs, and the closing nullptr
             // ends the list. The parent may be null, in which case the dialog stands alone.
             gtk_show_about_dialog(window_named(app, window), "program-name", windows.product_name().c_str(),
                                   "version", windows.product_version().c_str(), nullptr);
         }},
    };
    return items;
}

} // namespace

// The match is exact and case-sensitive: "Copy" is found, "copy" gives null. The result belongs to
// the static table and must not be freed.
const Predefined* find_predefined(std::string_view name) {
    for (const auto& item : predefined_items())
        if (name == item.name)
            return &item;
    return nullptr;
}

// Items that give a desktop's own application menu its entries; this one has none.
bool is_foreign_predefined(std::string_view name) {
    return name == "Hide" || name == "HideOthers" || name == "ShowAll" || name == "Services" ||
           name == "BringAllToFront" || name == "CloseAllWindows";
}

} // namespace desktop
