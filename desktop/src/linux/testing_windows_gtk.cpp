/*
 * Opens one GTK toplevel with a WebKit view per label and turns what happens to it into plain
 * records a test can compare. Each window's signals carry a raw pointer to its slot, through which
 * the callbacks reach the owner's lists. A slot outlives its window: destruction only nulls its
 * pointers, and the lookups then answer null. GTK must be initialised, as open_display does,
 * before a window is built.
 */
#include "testing_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace desktop::testing {

struct TestWindows::Slot {
    TestWindows* owner = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

bool TestWindows::open_display() {
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

TestWindows::TestWindows(const std::vector<std::string>& labels, std::string name, std::string version)
    : m_name(std::move(name)), m_version(std::move(version)) {
    for (const auto& label : labels) {
        // Allocated on its own so that its address, given to the signals below, survives growth of
        // m_slots.
        auto slot = std::make_unique<Slot>();
        slot->owner = this;
        slot->label = label;
        slot->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(slot->window), label.c_str());
        gtk_window_set_default_size(GTK_WINDOW(slot->window), 640, 480);
        slot->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(slot->window), GTK_WIDGET(slot->view));
        // The application's own close handling: the request, held while the page decides.
        g_signal_connect(slot->window, "delete-event",
                         reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             auto* s = static_cast<Slot*>(data);
                             s->owner->window_events.push_back("close-requested " + s->label);
                             // TRUE stops GTK's default handling, which would destroy the window;
                             // FALSE lets it go on to "destroy".
                             return hold_close_for_page(*s->owner, s->label) ? TRUE : FALSE;
                         }),
                         slot.get());
        g_signal_connect(slot->window, "destroy", reinterpret_cast<GCallback>(+[](GtkWidget*, gpointer data) {
                             auto* s = static_cast<Slot*>(data);
                             s->owner->window_events.push_back("destroyed " + s->label);
                             s->window = nullptr;
                             s->view = nullptr;
                         }),
                         slot.get());
        gtk_widget_show_all(slot->window);
        m_slots.push_back(std::move(slot));
    }
    pump();
}

TestWindows::~TestWindows() {
    for (auto& slot : m_slots)
        if (slot->window) {
            // Without this, teardown would be recorded as a "destroyed" event.
            g_signal_handlers_disconnect_by_data(slot->window, slot.get());
            gtk_widget_destroy(slot->window);
        }
    pump();
}

void* TestWindows::native_window(std::string_view label) {
    // With duplicate labels the first slot answers, even once its window is gone.
    for (auto& slot : m_slots)
        if (slot->label == label)
            return slot->window;
    return nullptr;
}

void* TestWindows::native_view(std::string_view label) {
    for (auto& slot : m_slots)
        if (slot->label == label)
            return slot->view;
    return nullptr;
}

std::vector<std::string> TestWindows::window_labels() {
    std::vector<std::string> labels;
    for (auto& slot : m_slots)
        if (slot->window)
            labels.push_back(slot->label);
    return labels;
}

void TestWindows::emit_event(const std::string& event, const Json& payload, std::optional<std::string> target) {
    emitted.push_back({event, payload, std::move(target)});
}

void TestWindows::request_close(const std::string& label) {
    // GTK queues the close, so the pump below delivers it. If the page does not hold "main",
    // window_events gains "close-requested main", then "destroyed main". An unknown or destroyed
    // label only pumps.
    if (auto* window = static_cast<GtkWindow*>(native_window(label)))
        gtk_window_close(window);
    pump();
}

void TestWindows::pump() {
    // Never blocks: work that arrives after the queue runs empty waits for another pump.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

} // namespace desktop::testing
