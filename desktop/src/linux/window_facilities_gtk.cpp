/*
 * Answers the pages' commands about windows, web views, events and the application through GTK and
 * WebKitGTK, and decides whether closing a window must wait for its page. The facility functions
 * at the end register handlers under "plugin:" keys; a handler that concerns one window turns a
 * label into a native object, fails if there is none, and otherwise answers with JSON. The shared
 * state is PageListeners: the listen and unlisten commands edit it, a new document in a view
 * clears that page's entries, and hold_close_for_page reads it on a close request. The close
 * command leaves a one-time release there before it asks GTK to close, so that request passes
 * without asking the page again.
 */
#include "../facilities/arguments.hpp"
#include "../facilities/window_app_event.hpp"
#include "desktop/windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace desktop {

// ---- The pages' listeners ----

std::uint64_t PageListeners::listen(std::string event, std::string page, std::optional<std::string> target) {
    std::lock_guard lock(m_mutex);
    // Ids come from a counter that moves on under the lock, so two listeners never share one, even
    // for the same event and page. The page needs the id to unlisten.
    std::uint64_t id = m_next++;
    m_entries.emplace(id, Entry{std::move(event), std::move(page), std::move(target)});
    return id;
}

// Removes an entry only when both id and event match. An unknown id, or an id that belongs to
// another event, changes nothing and reports nothing.
void PageListeners::unlisten(std::string_view event, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_entries.find(id); found != m_entries.end() && found->second.event == event)
        m_entries.erase(found);
}

// Drops what the page itself registered, whatever target each entry names. Entries that other
// pages aimed at this window stay, because only the entry's page is compared.
void PageListeners::forget_page(std::string_view page) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& entry) { return entry.second.page == page; });
}

// True when the window's own page listens for the event and its target is absent or that same
// window. For window "main", an entry of page "main" with no target counts; one of page "main"
// aimed at "other" does not, nor does one of page "other" aimed at "main".
bool PageListeners::listened(std::string_view event, std::string_view window) const {
    std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_entries, [&](const auto& item) {
        const Entry& entry = item.second;
        return entry.event == event && entry.page == window && (!entry.target || *entry.target == window);
    });
}

// Marks the window's next close request as already agreed to. The mark stays until take_release
// consumes it.
void PageListeners::release_close(std::string window) {
    std::lock_guard lock(m_mutex);
    m_released.insert(std::move(window));
}

// Tests and removes the mark under one lock, so a release lets exactly one close request through;
// the next request finds nothing and is put to the page again.
bool PageListeners::take_release(std::string_view window) {
    std::lock_guard lock(m_mutex);
    auto found = m_released.find(window);
    if (found == m_released.end())
        return false;
    m_released.erase(found);
    return true;
}

// Returns true when the close must wait: the window's delete-event handler then stops GTK's
// default, which would destroy the window, and the page has to close it itself.
bool hold_close_for_page(WindowAccess& windows, const std::string& label) {
    PageListeners& listeners = windows.page_listeners();
    // The release is taken first, even if nobody listens. With the two tests swapped, a release
    // given to a window without listeners would stay behind and let a later close pass unasked.
    if (listeners.take_release(label) || !listeners.listened(k_close_requested_event, label))
        return false;
    // Only the closing window is addressed, with a null payload. The page answers by sending the
    // close or destroy command, not by a return value.
    windows.emit_event(std::string(k_close_requested_event), Json(), label);
    return true;
}

namespace {

constexpr const char* k_shell_version = "1.0.0";

using Handler = std::function<Result<Answer>(WindowAccess& windows, const InvokeRequest& call)>;

// A command run on the main thread against the application's windows.
void add_inline(FacilityTable& table, std::string key, Handler handler) {
    // Wraps a handler that returns its result into the table's form, which answers through a
    // responder. The handler is moved into the stored closure and so lives as long as the table's
    // entry.
    table.add({std::move(key), CommandRun::Inline,
               [handler = std::move(handler)](const AppHandle& app, const InvokeRequest& call,
                                              const std::shared_ptr<Responder>& responder) {
                   // The windows are looked up in the application's state at each call, so
                   // registration needs no window to exist yet. Success and failure both go
                   // through this one respond call, so a handler must not answer by itself.
                   responder->respond(handler(app.state<WindowAccess>(), call));
               }});
}

// The label a call names, else the calling page's own window.
std::string label_of(const InvokeRequest& call) {
    // A label that is present but not a string is ignored rather than refused, and the command
    // then acts on the caller's own window.
    if (const Json* label = member(call.args, "label"); label && label->is_string())
        return label->get<std::string>();
    return call.webview_label;
}

// Reads a required string argument. A missing key and a value of another type give the same
// failure; an empty string is accepted.
Result<std::string> text_arg(const InvokeRequest& call, const char* key) {
    if (const Json* text = member(call.args, key); text && text->is_string())
        return text->get<std::string>();
    return invalid_arg(call, key, "a string");
}

// The window is held as an untyped pointer, hence the cast. The result is borrowed: use it within
// the call, and do not unref or keep it, since the window may be destroyed later.
Result<GtkWindow*> window_of(WindowAccess& windows, const std::string& label) {
    if (auto* window = static_cast<GtkWindow*>(windows.native_window(label)))
        return window;
    return fail("window not found");
}

Result<WebKitWebView*> view_of(WindowAccess& windows, const std::string& label) {
    if (auto* view = static_cast<WebKitWebView*>(windows.native_view(label)))
        return view;
    return fail("webview not found");
}

// Takes logical units and multiplies here, so callers must not scale beforehand: 800 by 600 at
// scale 2 answers 1600 by 1200.
Answer size_answer(int width, int height, int scale) {
    Answer size;
    size["width"] = width * scale;
    size["height"] = height * scale;
    return size;
}

Answer position_answer(int x, int y, int scale) {
    Answer position;
    position["x"] = x * scale;
    position["y"] = y * scale;
    return position;
}

// Sizes and positions answer in physical pixels: logical ones times the scale.
int scale_of(GtkWindow* window) {
    // GTK scale factors are whole numbers. The floor of 1 also protects monitor_from_point, which
    // divides by this value.
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// A GtkWindow has no GdkWindow until it is realized. Until then the state is empty, so the queries
// for fullscreen, minimized and always on top answer false.
GdkWindowState state_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// The extents include the window manager's frame, in root coordinates, which is what sets the
// outer size and position apart from the inner ones. An unrealized window gives all zeros.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

// Accepts null and answers null for it, so callers can pass on whatever GDK returned without a
// check of their own.
Answer monitor_answer(GdkMonitor* monitor) {
    if (!monitor)
        return Answer();
    // A monitor is scaled by its own factor, not by that of the window that asked, so two monitors
    // in one list may use different scales.
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The work area is the part of the monitor left over by panels and docks, so it can be smaller
    // than the geometry and start at another point.
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    Answer answer;
    // GDK may not know the model; the name is then null, not an empty string.
    answer["name"] = model ? Answer(model) : Answer();
    answer["size"] = size_answer(geometry.width, geometry.height, scale);
    answer["position"] = position_answer(geometry.x, geometry.y, scale);
    Answer work_area;
    work_area["position"] = position_answer(work.x, work.y, scale);
    work_area["size"] = size_answer(work.width, work.height, scale);
    answer["workArea"] = std::move(work_area);
    answer["scaleFactor"] = scale;
    return answer;
}

GdkDisplay* display_of(GtkWindow* window) {
    return gtk_widget_get_display(GTK_WIDGET(window));
}

using Query = std::function<Answer(GtkWindow*)>;

// Registers a query that needs nothing but the window: "title" becomes the key
// "plugin:window|title". The query itself cannot fail; the only failure is a label without a
// window.
void add_window_query(FacilityTable& table, const char* command, Query query) {
    add_inline(
        table, fmt::format("plugin:window|{}", command),
        [query = std::move(query)](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
            // TRY leaves the handler with the failure when the window is missing, so a query
            // always receives a window that was found.
            return query(TRY(window_of(windows, label_of(call))));
        });
}

// Dark when the application prefers the dark variant or the theme's name ends in "-dark":
// "Adwaita-dark" counts even with the preference off, while "Adwaita" then answers light. The
// suffix test is case-sensitive.
bool is_dark(GtkWindow* window) {
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
    bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
    // g_object_get hands over a copy of the string, which must be freed here, after the suffix
    // test; g_free accepts null.
    g_free(theme);
    return dark;
}

} // namespace

void add_window_facility(FacilityTable& table) {
    add_window_query(table, "title", [](GtkWindow* w) {
        // GTK returns null for a window whose title was never set, and a null pointer must not
        // reach the string conversion.
        const char* title = gtk_window_get_title(w);
        return Answer(title ? title : "");
    });
    add_window_query(table, "scale_factor", [](GtkWindow* w) { return Answer(scale_of(w)); });
    add_window_query(table, "inner_size", [](GtkWindow* w) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(w, &width, &height);
        return size_answer(width, height, scale_of(w));
    });
    add_window_query(table, "outer_size", [](GtkWindow* w) {
        GdkRectangle frame = frame_of(w);
        return size_answer(frame.width, frame.height, scale_of(w));
    });
    add_window_query(table, "inner_position", [](GtkWindow* w) {
        int x = 0;
        int y = 0;
        // The origin is that of the window's own GDK surface in root coordinates. Without a
        // surface both stay zero.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
            gdk_window_get_origin(gdk, &x, &y);
        return position_answer(x, y, scale_of(w));
    });
    add_window_query(table, "outer_position", [](GtkWindow* w) {
        GdkRectangle frame = frame_of(w);
        return position_answer(frame.x, frame.y, scale_of(w));
    });
    add_window_query(table, "is_fullscreen",
                     [](GtkWindow* w) { return Answer((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
    add_window_query(table, "is_minimized",
                     [](GtkWindow* w) { return Answer((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
    add_window_query(table, "is_always_on_top",
                     [](GtkWindow* w) { return Answer((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); });
    add_window_query(table, "is_maximized",
                     [](GtkWindow* w) { return Answer(gtk_window_is_maximized(w) != 0); });
    add_window_query(table, "is_focused", [](GtkWindow* w) { return Answer(gtk_window_is_active(w) != 0); });
    add_window_query(table, "is_decorated",
                     [](GtkWindow* w) { return Answer(gtk_window_get_decorated(w) != 0); });
    add_window_query(table, "is_resizable",
                     [](GtkWindow* w) { return Answer(gtk_window_get_resizable(w) != 0); });
    // Maximising is offered with resizing; every window can be minimised.
    add_window_query(table, "is_maximizable",
                     [](GtkWindow* w) { return Answer(gtk_window_get_resizable(w) != 0); });
    add_window_query(table, "is_minimizable", [](GtkWindow*) { return Answer(true); });
    add_window_query(table, "is_closable",
                     [](GtkWindow* w) { return Answer(gtk_window_get_deletable(w) != 0); });
    add_window_query(table, "is_visible",
                     [](GtkWindow* w) { return Answer(gtk_widget_is_visible(GTK_WIDGET(w)) != 0); });
    add_window_query(table, "is_enabled",
                     [](GtkWindow* w) { return Answer(gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0); });
    add_window_query(table, "theme", [](GtkWindow* w) { return Answer(is_dark(w) ? "dark" : "light"); });
    add_window_query(table, "current_monitor", [](GtkWindow* w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // Which monitor a window is on can be told only from its GDK surface, so an unrealized
        // window answers null.
        return monitor_answer(gdk ? gdk_display_get_monitor_at_window(display_of(w), gdk) : nullptr);
    });
    add_window_query(table, "primary_monitor", [](GtkWindow* w) {
        GdkDisplay* display = display_of(w);
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        // A display that names no primary monitor: its first one.
        return monitor_answer(primary ? primary : gdk_display_get_monitor(display, 0));
    });
    add_window_query(table, "available_monitors", [](GtkWindow* w) {
        GdkDisplay* display = display_of(w);
        Answer monitors = Answer::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            monitors.push_back(monitor_answer(gdk_display_get_monitor(display, i)));
        return monitors;
    });
    add_window_query(table, "cursor_position", [](GtkWindow* w) {
        int x = 0;
        int y = 0;
        // A display may lack a seat, and a seat a pointer; the position then stays at 0, 0 instead
        // of failing. The device reports root coordinates in logical units.
        if (GdkSeat* seat = gdk_display_get_default_seat(display_of(w)))
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_device_get_position(pointer, nullptr, &x, &y);
        return position_answer(x, y, scale_of(w));
    });
    add_inline(table, "plugin:window|monitor_from_point",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   GtkWindow* w = TRY(window_of(windows, label_of(call)));
                   const Json* x = member(call.args, "x");
                   const Json* y = member(call.args, "y");
                   // Both coordinates are checked together because either one alone names no
                   // point. Whole and fractional numbers both pass.
                   if (!x || !y || !x->is_number() || !y->is_number())
                       return fail(
                           "invalid args `x` for command `monitor_from_point`: expected numbers x and y");
                   // The point is in physical pixels; the display's layout in logical ones.
                   int scale = scale_of(w);
                   GdkDisplay* display = display_of(w);
                   // With a scale of 2, x = 3000 becomes 1500, which lies on a monitor that starts
                   // at 1280 and is 1920 wide. The scale is that of the window named by the call.
                   int px = static_cast<int>(x->get<double>()) / scale;
                   int py = static_cast<int>(y->get<double>()) / scale;
                   for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                       GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                       GdkRectangle geometry{};
                       gdk_monitor_get_geometry(monitor, &geometry);
                       // The right and bottom edges are excluded, so two monitors side by side
                       // never both claim a point: with widths of 1920, x = 1920 belongs to the
                       // second.
                       if (px >= geometry.x && px < geometry.x + geometry.width && py >= geometry.y &&
                           py < geometry.y + geometry.height)
                           return monitor_answer(monitor);
                   }
                   // A point outside all monitors is not an error; it answers null.
                   return Answer();
               });
    add_inline(table, "plugin:window|get_all_windows", [](WindowAccess& windows, const InvokeRequest&) {
        return Result<Answer>(Answer(windows.window_labels()));
    });
    add_inline(table, "plugin:window|internal_toggle_maximize",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   GtkWindow* w = TRY(window_of(windows, label_of(call)));
                   // A window that cannot be resized is left as it is, and the command still
                   // succeeds, in line with what is_maximizable answers.
                   if (gtk_window_get_resizable(w)) {
                       if (gtk_window_is_maximized(w))
                           gtk_window_unmaximize(w);
                       else
                           gtk_window_maximize(w);
                   }
                   return Answer();
               });
    // Closing asks the way the window's own close button does, but the page
    // that asked is not asked again.
    add_inline(table, "plugin:window|close",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   std::string label = label_of(call);
                   GtkWindow* w = TRY(window_of(windows, label));
                   // The release must be in place before the close is requested, because the
                   // delete-event handler looks for it. Without it a listening page would be asked
                   // again by its own close, and the window would stay open. The window is looked
                   // up first so that an unknown label leaves no release behind.
                   windows.page_listeners().release_close(label);
                   gtk_window_close(w);
                   return Answer();
               });
    add_inline(table, "plugin:window|destroy",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   GtkWindow* w = TRY(window_of(windows, label_of(call)));
                   // Destroying sends no delete-event, so no close request is raised and no page
                   // can hold it. The window's "destroy" handler still runs and removes the window
                   // from the application's list.
                   gtk_widget_destroy(GTK_WIDGET(w));
                   return Answer();
               });
}

void add_webview_facility(FacilityTable& table) {
    add_inline(table, "plugin:webview|get_all_webviews", [](WindowAccess& windows, const InvokeRequest&) {
        // Each window holds one view, and the two share a label, so the list of windows serves as
        // the list of views.
        Answer views = Answer::array();
        for (const auto& label : windows.window_labels()) {
            Answer view;
            view["windowLabel"] = label;
            view["label"] = label;
            views.push_back(std::move(view));
        }
        return Result<Answer>(std::move(views));
    });
    add_inline(table, "plugin:webview|webview_size",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   GtkWidget* view = GTK_WIDGET(TRY(view_of(windows, label_of(call))));
                   int scale = std::max(1, gtk_widget_get_scale_factor(view));
                   return size_answer(gtk_widget_get_allocated_width(view),
                                      gtk_widget_get_allocated_height(view), scale);
               });
    // The view's place inside its window.
    add_inline(table, "plugin:webview|webview_position",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   GtkWidget* view = GTK_WIDGET(TRY(view_of(windows, label_of(call))));
                   GtkAllocation allocation{};
                   gtk_widget_get_allocation(view, &allocation);
                   int scale = std::max(1, gtk_widget_get_scale_factor(view));
                   return position_answer(allocation.x, allocation.y, scale);
               });
    // The web inspector opens only where the view's developer extras are on.
    add_inline(table, "plugin:webview|internal_toggle_devtools",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   WebKitWebView* view = TRY(view_of(windows, label_of(call)));
                   if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
                       return Answer();
                   WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
                   // The inspector has a web view of its own only once it has been opened, which
                   // is how this tells whether to close it or show it.
                   if (webkit_web_inspector_get_web_view(inspector))
                       webkit_web_inspector_close(inspector);
                   else
                       webkit_web_inspector_show(inspector);
                   return Answer();
               });
}

void add_event_facility(FacilityTable& table) {
    // A page's listener: the page's own runtime holds its handler; the shell
    // learns which events the page wants, so that a close request waits for it.
    add_inline(
        table, "plugin:event|listen", [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
            std::string event = TRY(text_arg(call, "event"));
            std::optional<std::string> target;
            // A string other than "any", or an object with a string label, names a target.
            // Everything else, "any" included, leaves it empty, which listened takes as a match
            // for the page's own window.
            if (auto found = call.args.find("target"); found != call.args.end()) {
                if (found->is_string() && *found != "any")
                    target = found->get<std::string>();
                else if (found->is_object() && found->contains("label") && (*found)["label"].is_string())
                    target = (*found)["label"].get<std::string>();
            }
            // The listener belongs to the page that called, whatever label the arguments hold,
            // since forget_page must later find it by that page.
            std::string page = call.webview_label;
            std::uint64_t id = windows.page_listeners().listen(std::move(event), page, std::move(target));
            // A new document in the view starts with no listeners.
            if (auto* view = static_cast<WebKitWebView*>(windows.native_view(page));
                view && !g_object_get_data(G_OBJECT(view), "qpdf-page-listeners")) {
                // Carries what the load handler needs. It holds a bare pointer to the listeners,
                // which therefore must outlive the view.
                struct Watch {
                    PageListeners* listeners;
                    std::string page;
                };
                auto* watch = new Watch{&windows.page_listeners(), page};
                // The data attached to the view does two jobs: it marks the load handler as
                // connected, so further listen calls add no second one, and it owns the Watch,
                // which is deleted when the data is cleared with the view.
                g_object_set_data_full(G_OBJECT(view), "qpdf-page-listeners", watch,
                                       [](gpointer data) { delete static_cast<Watch*>(data); });
                g_signal_connect(
                    view, "load-changed",
                    reinterpret_cast<GCallback>(+[](WebKitWebView*, WebKitLoadEvent load, gpointer data) {
                        // Committed is the moment the new document replaces the old one. Clearing
                        // when the load starts would drop the listeners of a page that stays if
                        // the load fails; clearing when it finishes could drop those the new page
                        // has already registered.
                        if (load == WEBKIT_LOAD_COMMITTED) {
                            auto* w = static_cast<Watch*>(data);
                            w->listeners->forget_page(w->page);
                        }
                    }),
                    watch);
            }
            return Answer(id);
        });
    add_inline(table, "plugin:event|unlisten",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   std::string event = TRY(text_arg(call, "event"));
                   auto id = call.args.find("eventId");
                   // Only non-negative whole numbers pass, which is the form listen answered with;
                   // a negative number, a fraction or a string is refused.
                   if (id == call.args.end() || !id->is_number_unsigned())
                       return fail("invalid args `eventId` for command `unlisten`: expected an event id");
                   windows.page_listeners().unlisten(event, id->get<std::uint64_t>());
                   return Answer();
               });
    add_inline(table, "plugin:event|emit",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   std::string event = TRY(text_arg(call, "event"));
                   // A missing payload is sent as null, and the event goes out without a target.
                   windows.emit_event(event, call.args.value("payload", Json()), std::nullopt);
                   return Answer();
               });
    add_inline(table, "plugin:event|emit_to",
               [](WindowAccess& windows, const InvokeRequest& call) -> Result<Answer> {
                   std::string event = TRY(text_arg(call, "event"));
                   std::optional<std::string> target;
                   if (auto found = call.args.find("target"); found != call.args.end()) {
                       // Unlike in listen, "any" is kept as a string here, because an empty target
                       // means the argument was missing or malformed and is refused below.
                       if (found->is_string())
                           target = found->get<std::string>();
                       else if (found->is_object() && found->contains("label") &&
                                (*found)["label"].is_string())
                           target = (*found)["label"].get<std::string>();
                   }
                   if (!target)
                       return fail("invalid args `target` for command `emit_to`: expected a window label");
                   // Only now does "any" turn into no target, the same call that emit makes. Any
                   // other text is passed on as a label without checking that such a window
                   // exists.
                   windows.emit_event(event, call.args.value("payload", Json()),
                                      *target == "any" ? std::nullopt : target);
                   return Answer();
               });
}

void add_app_facility(FacilityTable& table) {
    add_inline(table, "plugin:app|name", [](WindowAccess& windows, const InvokeRequest&) {
        return Result<Answer>(Answer(windows.product_name()));
    });
    add_inline(table, "plugin:app|version", [](WindowAccess& windows, const InvokeRequest&) {
        return Result<Answer>(Answer(windows.product_version()));
    });
    add_inline(table, "plugin:app|shell_version",
               [](WindowAccess&, const InvokeRequest&) { return Result<Answer>(Answer(k_shell_version)); });
    // Registered directly, not through add_inline, because the identifier comes from the
    // application handle, which add_inline does not pass to its handlers.
    table.add({"plugin:app|identifier", CommandRun::Inline,
               [](const AppHandle& app, const InvokeRequest&, const std::shared_ptr<Responder>& responder) {
                   responder->respond(Answer(app.identifier()));
               }});
    // How the program was installed, where the package says so; null otherwise.
    add_inline(table, "plugin:app|bundle_type", [](WindowAccess&, const InvokeRequest&) {
        // The AppImage runtime sets this variable for the program it starts. Unset and empty are
        // treated alike and answer null.
        const char* image = std::getenv("APPIMAGE");
        return Result<Answer>(image && *image ? Answer("appimage") : Answer());
    });
    // Listeners of the app's platform events (a mobile back button): a
    // desktop has none to deliver, so registering and removing do nothing.
    add_inline(table, "plugin:app|register_listener",
               [](WindowAccess&, const InvokeRequest&) { return Result<Answer>(Answer()); });
    add_inline(table, "plugin:app|remove_listener",
               [](WindowAccess&, const InvokeRequest&) { return Result<Answer>(Answer()); });
}

} // namespace desktop
