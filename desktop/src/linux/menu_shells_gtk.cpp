// Menus on show: a window's menu bar or a popup menu, built as toolkit
// widgets from the menu model and rebuilt whenever the model changes.

#include "../facilities/menu_tray.hpp"
#include "desktop/windows.hpp"
#include "menu_gtk.hpp"

#include <algorithm>

namespace desktop {

// The pixels are 8-bit RGBA, four bytes each with no padding between rows, so a 32 by 32 image has
// rows of 128 bytes and needs 4096 in `rgba`. g_bytes_new copies them and the pixbuf holds its own
// ref on the copy, so the result doesn't depend on the image staying alive.
GdkPixbuf* pixbuf_of(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// One menu on show. It shares ownership of the model's root, so the menu can still be rebuilt
// after others let go of it. `accel` is set for menu bars only; popups leave it null.
struct MenuShells::Shown {
    std::shared_ptr<MenuNode> menu;
    GtkWidget* shell = nullptr; // a GtkMenuBar in a window, or a popup GtkMenu; one ref held here
    bool bar = false;
    std::string window;
    AppHandle app;
    GtkAccelGroup* accel = nullptr;
    gulong destroy_handler = 0;
};

namespace {

// What an item's widget needs when the user picks it.
struct Pick {
    // Weak, because the shells own the widgets and the widgets' handlers own this struct; a strong
    // pointer would form a cycle.
    std::weak_ptr<MenuShells> shells;
    std::weak_ptr<MenuNode> node;
    AppHandle app;
    std::string window;
};

void on_pick(GtkMenuItem* item, gpointer data) {
    auto* pick = static_cast<Pick*>(data);
    auto node = pick->node.lock();
    // The item may have left the model while its widget still waits for a rebuild; such a pick is
    // dropped.
    if (!node)
        return;
    // Predefined items act here in the host and send no event to the pages; the other kinds fall
    // through to the event below.
    if (node->kind == MenuKind::Predefined) {
        if (const Predefined* predefined = find_predefined(node->predefined); predefined && predefined->run)
            predefined->run(pick->app, pick->window);
        return;
    }
    if (node->kind == MenuKind::Check) {
        // GTK flips the check before this handler runs, so the widget already has the new state
        // and the model copies it. The event below goes out after the model is up to date.
        node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
        // The item stands in other shown menus too; the one in use is left alone until it closes.
        if (auto shells = pick->shells.lock())
            shells->refresh_later();
    }
    Json payload = {{"id", node->id}, {"rid", node->rid}};
    pick->app.state<WindowAccess>().emit_event(k_menu_item_event, payload, std::nullopt);
}

GtkWidget* new_labelled_item(MenuKind kind, const std::string& text) {
    if (kind == MenuKind::Check)
        return gtk_check_menu_item_new_with_label(text.c_str());
    return gtk_menu_item_new_with_label(text.c_str());
}

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, MenuShells::Shown& shown,
                      const std::weak_ptr<MenuShells>& shells);

// Calls build_item for each child, which calls back here for submenus, so a whole tree is built
// depth first. Children that yield no widget are skipped.
void fill(GtkMenuShell* shell, const MenuNode& menu, MenuShells::Shown& shown,
          const std::weak_ptr<MenuShells>& shells) {
    for (const auto& child : menu.items)
        if (GtkWidget* item = build_item(child, shown, shells))
            gtk_menu_shell_append(shell, item);
}

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, MenuShells::Shown& shown,
                      const std::weak_ptr<MenuShells>& shells) {
    GtkWidget* item = nullptr;
    GtkWidget* label = nullptr;
    switch (node->kind) {
    case MenuKind::Menu:
        // A top-level menu can't stand inside another, so it gives no widget. Nested menus use the
        // Submenu kind.
        return nullptr;
    case MenuKind::Predefined:
        if (node->predefined == "Separator") {
            item = gtk_separator_menu_item_new();
            gtk_widget_show(item);
            return item;
        }
        item = new_labelled_item(node->kind, node->text);
        break;
    case MenuKind::Icon: {
        item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (node->icon) {
            GdkPixbuf* pixbuf = pixbuf_of(*node->icon);
            // Scaling may return null when memory runs out; the full-size pixbuf is shown then.
            // The image widget takes its own ref, so both local refs are dropped afterwards.
            GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled ? scaled : pixbuf), FALSE,
                               FALSE, 0);
            if (scaled)
                g_object_unref(scaled);
            g_object_unref(pixbuf);
        }
        // An item made without a text has no label child, so this one is built by hand. It is tied
        // to the item so that it can show the item's accelerator at the right, as the toolkit's
        // own labels do.
        label = gtk_accel_label_new(node->text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
        break;
    }
    case MenuKind::Submenu: {
        item = new_labelled_item(node->kind, node->text);
        GtkWidget* submenu = gtk_menu_new();
        fill(GTK_MENU_SHELL(submenu), *node, shown, shells);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        break;
    }
    case MenuKind::Item:
    case MenuKind::Check:
        item = new_labelled_item(node->kind, node->text);
        // Set before on_pick is connected further down, because changing a check item's state
        // emits "activate". Connected earlier, building a checked item would count as a pick, send
        // an event and queue another rebuild.
        if (node->kind == MenuKind::Check)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
        break;
    }
    if (!label)
        label = gtk_bin_get_child(GTK_BIN(item));
    // A key of 0 means no accelerator. The label shows the shortcut in both kinds of menu, but
    // only a menu bar has an accel group, so the same item in a popup shows its keys without
    // binding them.
    if (node->accel_key != 0) {
        if (label && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), node->accel_key, node->accel_mods);
        if (shown.accel)
            gtk_widget_add_accelerator(item, "activate", shown.accel, node->accel_key, node->accel_mods,
                                       GTK_ACCEL_VISIBLE);
    }
    gtk_widget_set_sensitive(item, node->enabled);
    // A submenu's "activate" only means that it opens, so it gets no handler. For the rest, the
    // signal connection owns the Pick and deletes it when the item is destroyed, which happens on
    // each rebuild.
    if (node->kind != MenuKind::Submenu)
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_pick), new Pick{shells, node, shown.app, shown.window},
            [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(item);
    return item;
}

} // namespace

MenuShells::MenuShells() = default;

MenuShells::~MenuShells() {
    for (auto& shown : m_shown) {
        g_signal_handler_disconnect(shown->shell, shown->destroy_handler);
        if (shown->bar) {
            // Must come before the bar is destroyed, since it then has no toplevel to find. For a
            // widget outside a window the call returns the topmost ancestor or the widget itself,
            // hence the type check.
            if (GtkWidget* toplevel = gtk_widget_get_toplevel(shown->shell);
                GTK_IS_WINDOW(toplevel) && shown->accel)
                gtk_window_remove_accel_group(GTK_WINDOW(toplevel), shown->accel);
        }
        // Destroying takes the widget out of its parent; the ref held since it was created keeps
        // the pointer valid until the unref below.
        gtk_widget_destroy(shown->shell);
        g_object_unref(shown->shell);
        if (shown->accel)
            g_object_unref(shown->accel);
    }
}

// Replaces the items but keeps the shell, so a bar stays in its place in the window and a pointer
// returned by popup_menu survives a refresh. The child list is a copy, so destroying children
// while walking it is sound; only the list itself is freed.
void MenuShells::build(Shown& shown) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shown.shell));
    for (GList* child = children; child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    fill(GTK_MENU_SHELL(shown.shell), *shown.menu, shown, weak_from_this());
}

void MenuShells::refresh() {
    // Cleared first, so a rebuild still queued by refresh_later finds nothing left to do.
    m_refresh_pending = false;
    for (auto& shown : m_shown)
        build(*shown);
}

// Several calls before the loop goes idle lead to one rebuild. The idle callback holds a weak
// pointer, so it does nothing if the shells are gone by then, and its destroy notify frees that
// pointer.
void MenuShells::refresh_later() {
    if (m_refresh_pending)
        return;
    m_refresh_pending = true;
    auto* self = new std::weak_ptr<MenuShells>(weak_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            if (auto shells = static_cast<std::weak_ptr<MenuShells>*>(data)->lock();
                shells && shells->m_refresh_pending)
                shells->refresh();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::weak_ptr<MenuShells>*>(data); });
}

namespace {

// A shown menu whose widget went away with its window is forgotten.
struct Forget {
    std::weak_ptr<MenuShells> shells;
    // Used only to find the entry by address and not dereferenced. The entries are held by
    // unique_ptr, so their addresses stay the same when the vector grows or shifts.
    MenuShells::Shown* shown;
};

} // namespace

Result<void> MenuShells::set_window_menu(const std::shared_ptr<MenuNode>& menu, const AppHandle& app,
                                         const std::string& window) {
    // Checked before anything changes, so an unknown label leaves all menus as they were.
    auto* gtk_window = static_cast<GtkWindow*>(app.state<WindowAccess>().native_window(window));
    if (!gtk_window)
        return fail("window not found");
    // The window's content goes below the menu bar, in a box of the menu's own.
    auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(gtk_window), "qpdf-menu-box"));
    // The box is made once per window and found again through the window's data, so a later menu
    // reuses it. The content is held by an extra ref while it moves, as removing it could
    // otherwise destroy it. It is packed at the end, which leaves the top for the bar.
    if (!box) {
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(gtk_window));
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (content) {
            g_object_ref(content);
            gtk_container_remove(GTK_CONTAINER(gtk_window), content);
            gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
            g_object_unref(content);
        }
        gtk_container_add(GTK_CONTAINER(gtk_window), box);
        gtk_widget_show(box);
        g_object_set_data(G_OBJECT(gtk_window), "qpdf-menu-box", box);
    }
    // The window's former menu bar goes.
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        Shown& old = **it;
        if (old.bar && old.window == window) {
            // Disconnected before the destroy below; otherwise the handler would erase this same
            // entry from m_shown while the loop still uses it.
            g_signal_handler_disconnect(old.shell, old.destroy_handler);
            if (old.accel) {
                gtk_window_remove_accel_group(gtk_window, old.accel);
                g_object_unref(old.accel);
            }
            gtk_widget_destroy(old.shell);
            g_object_unref(old.shell);
            m_shown.erase(it);
            break;
        }
    }
    auto shown =
        std::make_unique<Shown>(Shown{menu, gtk_menu_bar_new(), true, window, app, gtk_accel_group_new(), 0});
    // A new widget starts with a floating ref. Sinking it makes the ref ours, and the box then
    // takes its own when the bar is packed.
    g_object_ref_sink(shown->shell);
    gtk_window_add_accel_group(gtk_window, shown->accel);
    build(*shown);
    gtk_box_pack_start(GTK_BOX(box), shown->shell, FALSE, FALSE, 0);
    gtk_widget_show(shown->shell);
    // Runs when the bar goes down with its window. It takes the entry out of m_shown, so neither a
    // refresh nor the destructor touches the dead widget.
    shown->destroy_handler = g_signal_connect_data(
        shown->shell, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* forget = static_cast<Forget*>(data);
            auto shells = forget->shells.lock();
            if (!shells)
                return;
            auto& list = shells->m_shown;
            auto found =
                std::find_if(list.begin(), list.end(), [&](auto& s) { return s.get() == forget->shown; });
            if (found == list.end())
                return;
            std::unique_ptr<Shown> gone = std::move(*found);
            list.erase(found);
            if (gone->accel)
                g_object_unref(gone->accel);
            // The handler's own data goes with the handler, after this returns.
            g_idle_add(
                [](gpointer widget) -> gboolean {
                    g_object_unref(widget);
                    return G_SOURCE_REMOVE;
                },
                gone->shell);
        }),
        new Forget{weak_from_this(), shown.get()},
        [](gpointer data, GClosure*) { delete static_cast<Forget*>(data); }, GConnectFlags(0));
    m_shown.push_back(std::move(shown));
    return {};
}

GtkMenu* MenuShells::popup_menu(const std::shared_ptr<MenuNode>& menu, const AppHandle& app,
                                const std::string& window) {
    // Reuses a popup only for the same model object and the same window label, since its items
    // carry the window they act on. The returned menu is borrowed: the shells keep the ref.
    for (auto& shown : m_shown)
        if (!shown->bar && shown->menu == menu && shown->window == window)
            return GTK_MENU(shown->shell);
    auto shown = std::make_unique<Shown>(Shown{menu, gtk_menu_new(), false, window, app, nullptr, 0});
    g_object_ref_sink(shown->shell);
    build(*shown);
    GtkMenu* popup = GTK_MENU(shown->shell);
    m_shown.push_back(std::move(shown));
    return popup;
}

} // namespace desktop
