// The menu facility. Every argument object is a JSON object of named members;
// menus, items and images are named by resource id (an integer). Kinds:
// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
//
//   "plugin:menu|new" {kind, options?} → {rid, id}. Options by kind:
//        Menu       {id?, items?: [rid]}
//        Submenu    {id?, text, enabled?, items?: [rid]}
//        MenuItem   {id?, text, enabled?, accelerator?}
//        Check      {id?, text, enabled?, checked?, accelerator?}
//        Icon       {id?, text, enabled?, accelerator?, icon?: image rid}
//        Predefined {id?, item: "Separator" | "Copy" | "Cut" | "Paste" | "SelectAll" | "Undo" | "Redo"
//                    | "Minimize" | "Maximize" | "Fullscreen" | "CloseWindow" | "Quit" | "About", text?}
//        An id defaults to the resource id as text. Accelerators read
//        "CmdOrCtrl+Shift+S": modifiers CmdOrCtrl, Ctrl, Alt, Shift, Super, then one key.
//   "plugin:menu|create_default" → {rid, id} of a new menu with File, Edit, Window and Help.
//   "plugin:menu|append" {rid, items: [rid]}, "prepend" {rid, items: [rid]},
//   "insert" {rid, items: [rid], position} → null. rid: a Menu or Submenu.
//   "plugin:menu|remove" {rid, item: rid} → null; "remove_at" {rid, position}
//        → the removed item {rid, id, kind}, or null past the end.
//   "plugin:menu|items" {rid} → [{rid, id, kind}]; "get" {rid, id} → the item
//        of that id anywhere below the menu, {rid, id, kind}, or null.
//   "plugin:menu|popup" {rid, window?: label, at?: {x, y}} → null. Shows the
//        menu over the window (default: the calling page's), at the logical
//        position given, else at the pointer.
//   "plugin:menu|set_as_window_menu" {rid, window?: label} → null.
//   "plugin:menu|set_as_app_menu" {rid} → null: this desktop has no menu bar
//        of the application's own, so the menu becomes every window's menu bar.
//   "plugin:menu|set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"
//        {rid} → null: they only mark a submenu for a desktop that gives such
//        menus a role of their own; here they do nothing.
//   "plugin:menu|text" / "set_text" {rid, text}, "is_enabled" / "set_enabled"
//        {rid, enabled}, "is_checked" / "set_checked" {rid, checked} (Check),
//        "set_accelerator" {rid, accelerator: text | null}, "set_icon"
//        {rid, icon: image rid | null} (Icon).
//
// Picking an item sends the page the event "menu://item-activated" with
// {id, rid}; a check item flips its state first. Predefined items do their
// own work on their window and send nothing.

#include "menu_gtk.hpp"

#include "../facilities/menu_tray.hpp"
#include "desktop/windows.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <webkit2/webkit2.h>

namespace desktop {

GdkPixbuf* pixbuf_of(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// ---- Shown menus ----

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
    std::weak_ptr<MenuShells> shells;
    std::weak_ptr<MenuNode> node;
    AppHandle app;
    std::string window;
};

const char* kind_name(MenuKind kind) {
    switch (kind) {
    case MenuKind::Menu:
        return "Menu";
    case MenuKind::Submenu:
        return "Submenu";
    case MenuKind::Item:
        return "MenuItem";
    case MenuKind::Check:
        return "Check";
    case MenuKind::Icon:
        return "Icon";
    case MenuKind::Predefined:
        return "Predefined";
    }
    return "MenuItem";
}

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

struct Predefined {
    const char* name;
    const char* text;
    std::function<void(const AppHandle&, const std::string& window)> run;
};

std::function<void(const AppHandle&, const std::string&)> editing(const char* command) {
    return [command](const AppHandle& app, const std::string& window) {
        if (auto* view = view_named(app, window))
            webkit_web_view_execute_editing_command(view, command);
    };
}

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
                 if (gtk_window_is_maximized(w))
                     gtk_window_unmaximize(w);
                 else
                     gtk_window_maximize(w);
             }
         }},
        {"Fullscreen", "Toggle Full Screen",
         [](const AppHandle& app, const std::string& window) {
             if (auto* w = window_named(app, window)) {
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
             for (const auto& label : windows.window_labels())
                 if (auto* w = static_cast<GtkWindow*>(windows.native_window(label)))
                     gtk_window_close(w);
         }},
        {"About", "About",
         [](const AppHandle& app, const std::string& window) {
             WindowAccess& windows = app.state<WindowAccess>();
             gtk_show_about_dialog(window_named(app, window), "program-name", windows.product_name().c_str(),
                                   "version", windows.product_version().c_str(), nullptr);
         }},
    };
    return items;
}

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

void on_pick(GtkMenuItem* item, gpointer data) {
    auto* pick = static_cast<Pick*>(data);
    auto node = pick->node.lock();
    if (!node)
        return;
    if (node->kind == MenuKind::Predefined) {
        if (const Predefined* predefined = find_predefined(node->predefined); predefined && predefined->run)
            predefined->run(pick->app, pick->window);
        return;
    }
    if (node->kind == MenuKind::Check) {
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
            GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled ? scaled : pixbuf), FALSE,
                               FALSE, 0);
            if (scaled)
                g_object_unref(scaled);
            g_object_unref(pixbuf);
        }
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
        if (node->kind == MenuKind::Check)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
        break;
    }
    if (!label)
        label = gtk_bin_get_child(GTK_BIN(item));
    if (node->accel_key != 0) {
        if (label && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), node->accel_key, node->accel_mods);
        if (shown.accel)
            gtk_widget_add_accelerator(item, "activate", shown.accel, node->accel_key, node->accel_mods,
                                       GTK_ACCEL_VISIBLE);
    }
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->kind != MenuKind::Submenu)
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_pick), new Pick{shells, node, shown.app, shown.window},
            [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(item);
    return item;
}

} // namespace

MenuShells::~MenuShells() {
    for (auto& shown : m_shown) {
        g_signal_handler_disconnect(shown->shell, shown->destroy_handler);
        if (shown->bar) {
            if (GtkWidget* toplevel = gtk_widget_get_toplevel(shown->shell);
                GTK_IS_WINDOW(toplevel) && shown->accel)
                gtk_window_remove_accel_group(GTK_WINDOW(toplevel), shown->accel);
        }
        gtk_widget_destroy(shown->shell);
        g_object_unref(shown->shell);
        if (shown->accel)
            g_object_unref(shown->accel);
    }
}

void MenuShells::build(Shown& shown) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shown.shell));
    for (GList* child = children; child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    fill(GTK_MENU_SHELL(shown.shell), *shown.menu, shown, weak_from_this());
}

void MenuShells::refresh() {
    m_refresh_pending = false;
    for (auto& shown : m_shown)
        build(*shown);
}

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
    MenuShells::Shown* shown;
};

} // namespace

Result<void> MenuShells::set_window_menu(const std::shared_ptr<MenuNode>& menu, const AppHandle& app,
                                         const std::string& window) {
    auto* gtk_window = static_cast<GtkWindow*>(app.state<WindowAccess>().native_window(window));
    if (!gtk_window)
        return fail("window not found");
    // The window's content goes below the menu bar, in a box of the menu's own.
    auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(gtk_window), "qpdf-menu-box"));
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
    g_object_ref_sink(shown->shell);
    gtk_window_add_accel_group(gtk_window, shown->accel);
    build(*shown);
    gtk_box_pack_start(GTK_BOX(box), shown->shell, FALSE, FALSE, 0);
    gtk_widget_show(shown->shell);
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

// ---- The commands ----

namespace desktop {

namespace {

struct MenuFacility {
    std::shared_ptr<ResourceTable> resources;
    std::shared_ptr<MenuShells> shells;
};

using MenuHandler =
    std::function<Result<Answer>(MenuFacility& facility, const AppHandle& app, const InvokeRequest& call)>;

void add_menu_command(FacilityTable& table, const std::shared_ptr<MenuFacility>& facility, const char* name,
                      MenuHandler handler) {
    table.add({fmt::format("plugin:menu|{}", name), CommandRun::Inline,
               [facility, handler = std::move(handler)](const AppHandle& app, const InvokeRequest& call,
                                                        const std::shared_ptr<Responder>& responder) {
                   responder->respond(handler(*facility, app, call));
               }});
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

Failure invalid(const InvokeRequest& call, const char* key, std::string_view expected) {
    return fail("invalid args `{}` for command `{}`: expected {}", key, call.command, expected);
}

Result<std::string> text_member(const InvokeRequest& call, const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return invalid(call, key, "a text");
    return value->get<std::string>();
}

Result<bool> flag_member(const InvokeRequest& call, const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean())
        return invalid(call, key, "a boolean");
    return value->get<bool>();
}

Result<std::shared_ptr<MenuNode>> node_of(const MenuFacility& facility, std::uint64_t rid) {
    if (auto node = facility.resources->find<MenuNode>(rid))
        return node;
    return fail("resource id {} is not a menu or a menu item", rid);
}

Result<std::shared_ptr<MenuNode>> node_arg(const MenuFacility& facility, const InvokeRequest& call) {
    return node_of(facility, TRY(read_rid(call)));
}

// The menu or submenu a call names, which holds items.
Result<std::shared_ptr<MenuNode>> container_arg(const MenuFacility& facility, const InvokeRequest& call) {
    auto node = TRY(node_arg(facility, call));
    if (node->kind != MenuKind::Menu && node->kind != MenuKind::Submenu)
        return fail("resource id {} is a {}, which holds no items", node->rid, kind_name(node->kind));
    return node;
}

Result<std::shared_ptr<MenuNode>> menu_arg(const MenuFacility& facility, const InvokeRequest& call) {
    auto node = TRY(node_arg(facility, call));
    if (node->kind != MenuKind::Menu)
        return fail("resource id {} is a {}, not a Menu", node->rid, kind_name(node->kind));
    return node;
}

bool holds(const MenuNode& menu, const MenuNode* wanted) {
    for (const auto& item : menu.items)
        if (item.get() == wanted || holds(*item, wanted))
            return true;
    return false;
}

// The items a call names, each one that may stand in the menu.
Result<std::vector<std::shared_ptr<MenuNode>>>
items_of(const MenuFacility& facility, const InvokeRequest& call, const Json& list, const MenuNode& menu) {
    if (!list.is_array())
        return invalid(call, "items", "a list of menu item resource ids");
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const Json& entry : list) {
        const Json* rid = entry.is_object() ? member(entry, "rid") : &entry;
        if (!rid || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
            return invalid(call, "items", "a list of menu item resource ids");
        auto item = TRY(node_of(facility, rid->get<std::uint64_t>()));
        if (item->kind == MenuKind::Menu)
            return fail("a Menu cannot stand in another menu; use a Submenu");
        // A submenu inside itself would never end.
        if (item.get() == &menu || holds(*item, &menu))
            return fail("the submenu {} cannot stand inside itself", item->rid);
        items.push_back(std::move(item));
    }
    return items;
}

Answer describe(const MenuNode& node) {
    Answer answer;
    answer["rid"] = node.rid;
    answer["id"] = node.id;
    answer["kind"] = kind_name(node.kind);
    return answer;
}

// "CmdOrCtrl+Shift+S" as the toolkit's key and modifiers.
Result<std::pair<guint, GdkModifierType>> parse_accelerator(std::string_view text) {
    std::string spec;
    std::string key;
    std::size_t start = 0;
    std::vector<std::string> parts;
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        // "Ctrl++" names the plus key.
        if (plus == start && plus + 1 == text.size()) {
            parts.emplace_back("+");
            break;
        }
        std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        parts.emplace_back(text.substr(start, end - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    auto bad = [&] {
        return fail("invalid accelerator: {}", text);
    };
    if (parts.empty() || parts.back().empty())
        return bad();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string modifier = parts[i];
        std::ranges::transform(modifier, modifier.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
            modifier == "control" || modifier == "cmd" || modifier == "command")
            spec += "<Control>";
        else if (modifier == "alt" || modifier == "option")
            spec += "<Alt>";
        else if (modifier == "shift")
            spec += "<Shift>";
        else if (modifier == "super" || modifier == "meta")
            spec += "<Super>";
        else
            return bad();
    }
    static const std::vector<std::pair<const char*, const char*>> names = {
        {"enter", "Return"},  {"return", "Return"},  {"esc", "Escape"},
        {"escape", "Escape"}, {"space", "space"},    {"plus", "plus"},
        {"+", "plus"},        {"tab", "Tab"},        {"backspace", "BackSpace"},
        {"delete", "Delete"}, {"insert", "Insert"},  {"home", "Home"},
        {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
        {"up", "Up"},         {"down", "Down"},      {"left", "Left"},
        {"right", "Right"},   {"minus", "minus"},    {"-", "minus"},
        {"=", "equal"},       {",", "comma"},        {".", "period"},
        {"/", "slash"}};
    key = parts.back();
    std::string lower = key;
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool named = false;
    for (const auto& [name, symbol] : names)
        if (lower == name) {
            spec += symbol;
            named = true;
            break;
        }
    if (!named)
        spec += key.size() == 1 ? lower : key;
    guint keyval = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(spec.c_str(), &keyval, &mods);
    if (keyval == 0)
        return bad();
    return std::pair{keyval, mods};
}

Result<void> set_accelerator(MenuNode& node, const Json* value) {
    if (!value) {
        node.accelerator.reset();
        node.accel_key = 0;
        node.accel_mods = GdkModifierType(0);
        return {};
    }
    if (!value->is_string())
        return fail("invalid accelerator: expected a text");
    auto [key, mods] = TRY(parse_accelerator(value->get<std::string>()));
    node.accelerator = value->get<std::string>();
    node.accel_key = key;
    node.accel_mods = mods;
    return {};
}

Result<std::shared_ptr<const Image>> icon_of(const MenuFacility& facility, const Json* value) {
    if (!value)
        return std::shared_ptr<const Image>();
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0)
        return fail("invalid icon: expected an image resource id");
    if (auto image = facility.resources->find<Image>(value->get<std::uint64_t>()))
        return std::shared_ptr<const Image>(std::move(image));
    return fail("resource id {} is not an image", value->get<std::uint64_t>());
}

// Adds a node to the table and gives it its id.
std::shared_ptr<MenuNode> enter(MenuFacility& facility, std::shared_ptr<MenuNode> node, const Json* id) {
    node->rid = facility.resources->add(node);
    node->id = id && id->is_string() ? id->get<std::string>() : std::to_string(node->rid);
    return node;
}

Result<std::shared_ptr<MenuNode>> create(MenuFacility& facility, const InvokeRequest& call,
                                         const std::string& kind, const Json& options) {
    auto node = std::make_shared<MenuNode>();
    const Json* id = member(options, "id");
    if (id && !id->is_string())
        return invalid(call, "id", "a text");
    if (kind == "Menu") {
        node->kind = MenuKind::Menu;
    } else if (kind == "Submenu") {
        node->kind = MenuKind::Submenu;
    } else if (kind == "MenuItem") {
        node->kind = MenuKind::Item;
    } else if (kind == "Check") {
        node->kind = MenuKind::Check;
    } else if (kind == "Icon") {
        node->kind = MenuKind::Icon;
    } else if (kind == "Predefined") {
        node->kind = MenuKind::Predefined;
        std::string item = TRY(text_member(call, options, "item"));
        if (is_foreign_predefined(item))
            return fail("the predefined menu item {} is not supported on this platform", item);
        const Predefined* predefined = find_predefined(item);
        if (!predefined)
            return fail("unknown predefined menu item: {}", item);
        node->predefined = item;
        node->text = predefined->text;
        if (const Json* text = member(options, "text"); text && text->is_string())
            node->text = text->get<std::string>();
    } else {
        return fail("unknown menu kind: {}", kind);
    }
    if (node->kind != MenuKind::Menu && node->kind != MenuKind::Predefined)
        node->text = TRY(text_member(call, options, "text"));
    if (node->kind != MenuKind::Menu)
        if (member(options, "enabled"))
            node->enabled = TRY(flag_member(call, options, "enabled"));
    if (node->kind == MenuKind::Check && member(options, "checked"))
        node->checked = TRY(flag_member(call, options, "checked"));
    if (node->kind == MenuKind::Item || node->kind == MenuKind::Check || node->kind == MenuKind::Icon)
        TRY(set_accelerator(*node, member(options, "accelerator")));
    if (node->kind == MenuKind::Icon)
        node->icon = TRY(icon_of(facility, member(options, "icon")));
    if (node->kind == MenuKind::Menu || node->kind == MenuKind::Submenu)
        if (const Json* items = member(options, "items"))
            node->items = TRY(items_of(facility, call, *items, *node));
    return enter(facility, std::move(node), id);
}

std::shared_ptr<MenuNode> predefined_node(MenuFacility& facility, const char* name) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::Predefined;
    node->predefined = name;
    node->text = find_predefined(name)->text;
    return enter(facility, std::move(node), nullptr);
}

std::shared_ptr<MenuNode> submenu_node(MenuFacility& facility, const char* text,
                                       std::initializer_list<const char*> items) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::Submenu;
    node->text = text;
    for (const char* item : items)
        node->items.push_back(predefined_node(facility, item));
    return enter(facility, std::move(node), nullptr);
}

Result<std::size_t> position_arg(const InvokeRequest& call) {
    const Json* position = member(call.args, "position");
    if (!position || !position->is_number_integer() || position->get<std::int64_t>() < 0)
        return invalid(call, "position", "a position of 0 or more");
    return static_cast<std::size_t>(position->get<std::uint64_t>());
}

std::string window_arg(const InvokeRequest& call) {
    if (const Json* window = member(call.args, "window"); window && window->is_string())
        return window->get<std::string>();
    return call.webview_label;
}

// Every change to the model shows at once in every shown menu.
Result<Answer> changed(MenuFacility& facility) {
    facility.shells->refresh();
    return Answer(nullptr);
}

} // namespace

void add_menu_and_tray_facilities(FacilityTable& table, std::shared_ptr<ResourceTable> resources) {
    auto facility = std::make_shared<MenuFacility>(MenuFacility{resources, std::make_shared<MenuShells>()});
    auto command = [&](const char* name, MenuHandler handler) {
        add_menu_command(table, facility, name, std::move(handler));
    };

    command("new", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        std::string kind = TRY(text_member(call, call.args, "kind"));
        const Json* options = member(call.args, "options");
        if (options && !options->is_object())
            return invalid(call, "options", "an object");
        auto node = TRY(create(f, call, kind, options ? *options : Json::object()));
        return describe(*node);
    });
    command("create_default", [](MenuFacility& f, const AppHandle&, const InvokeRequest&) -> Result<Answer> {
        auto menu = std::make_shared<MenuNode>();
        menu->kind = MenuKind::Menu;
        menu->items = {
            submenu_node(f, "File", {"Quit"}),
            submenu_node(f, "Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}),
            submenu_node(f, "Window", {"Minimize", "Maximize", "Fullscreen", "Separator", "CloseWindow"}),
            submenu_node(f, "Help", {"About"})};
        return describe(*enter(f, std::move(menu), nullptr));
    });

    auto add_items = [](MenuFacility& f, const InvokeRequest& call,
                        std::optional<std::size_t> at) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        const Json* list = member(call.args, "items");
        auto items = TRY(items_of(f, call, list ? *list : Json(), *menu));
        std::size_t position = at ? std::min(*at, menu->items.size()) : menu->items.size();
        menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                           items.end());
        return changed(f);
    };
    command("append", [add_items](MenuFacility& f, const AppHandle&, const InvokeRequest& call) {
        return add_items(f, call, std::nullopt);
    });
    command("prepend", [add_items](MenuFacility& f, const AppHandle&, const InvokeRequest& call) {
        return add_items(f, call, 0);
    });
    command("insert",
            [add_items](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                return add_items(f, call, TRY(position_arg(call)));
            });
    command("remove", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::uint64_t item_rid = TRY(read_rid(call, "item"));
        auto item = TRY(node_of(f, item_rid));
        auto found = std::ranges::find(menu->items, item);
        if (found == menu->items.end())
            return fail("the item {} is not in the menu {}", item->rid, menu->rid);
        menu->items.erase(found);
        return changed(f);
    });
    command("remove_at", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::size_t position = TRY(position_arg(call));
        if (position >= menu->items.size())
            return Answer(nullptr);
        auto item = menu->items[position];
        menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(position));
        changed(f);
        return describe(*item);
    });
    command("items", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        Answer items = Answer::array();
        for (const auto& item : menu->items)
            items.push_back(describe(*item));
        return items;
    });
    command("get", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::string id = TRY(text_member(call, call.args, "id"));
        std::function<const MenuNode*(const MenuNode&)> search =
            [&](const MenuNode& node) -> const MenuNode* {
            for (const auto& item : node.items) {
                if (item->id == id)
                    return item.get();
                if (const MenuNode* found = search(*item))
                    return found;
            }
            return nullptr;
        };
        const MenuNode* found = search(*menu);
        return found ? describe(*found) : Answer(nullptr);
    });
    command("popup", [](MenuFacility& f, const AppHandle& app, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::string window = window_arg(call);
        auto* gtk_window = static_cast<GtkWidget*>(app.state<WindowAccess>().native_window(window));
        GdkWindow* gdk = gtk_window ? gtk_widget_get_window(gtk_window) : nullptr;
        if (!gdk)
            return fail("window not found");
        GdkRectangle at{0, 0, 1, 1};
        if (const Json* position = member(call.args, "at")) {
            const Json* x = member(*position, "x");
            const Json* y = member(*position, "y");
            if (!x || !y || !x->is_number() || !y->is_number())
                return invalid(call, "at", "a position {x, y}");
            at.x = static_cast<int>(x->get<double>());
            at.y = static_cast<int>(y->get<double>());
        } else if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk))) {
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
        }
        GtkMenu* popup = f.shells->popup_menu(menu, app, window);
        gtk_menu_popup_at_rect(popup, gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        return Answer(nullptr);
    });
    command("set_as_window_menu",
            [](MenuFacility& f, const AppHandle& app, const InvokeRequest& call) -> Result<Answer> {
                auto menu = TRY(menu_arg(f, call));
                TRY(f.shells->set_window_menu(menu, app, window_arg(call)));
                return Answer(nullptr);
            });
    command("set_as_app_menu",
            [](MenuFacility& f, const AppHandle& app, const InvokeRequest& call) -> Result<Answer> {
                auto menu = TRY(menu_arg(f, call));
                for (const auto& label : app.state<WindowAccess>().window_labels())
                    TRY(f.shells->set_window_menu(menu, app, label));
                return Answer(nullptr);
            });
    for (const char* name : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"})
        command(name, [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
            TRY(container_arg(f, call));
            return Answer(nullptr);
        });

    auto labelled = [](MenuFacility& f, const InvokeRequest& call) -> Result<std::shared_ptr<MenuNode>> {
        auto node = TRY(node_arg(f, call));
        if (node->kind == MenuKind::Menu ||
            (node->kind == MenuKind::Predefined && node->predefined == "Separator"))
            return fail("resource id {} has no text", node->rid);
        return node;
    };
    auto checkable = [](MenuFacility& f, const InvokeRequest& call) -> Result<std::shared_ptr<MenuNode>> {
        auto node = TRY(node_arg(f, call));
        if (node->kind != MenuKind::Check)
            return fail("resource id {} is a {}, not a Check", node->rid, kind_name(node->kind));
        return node;
    };
    command("text",
            [labelled](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                return Answer(TRY(labelled(f, call))->text);
            });
    command("set_text",
            [labelled](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                auto node = TRY(labelled(f, call));
                node->text = TRY(text_member(call, call.args, "text"));
                return changed(f);
            });
    command("is_enabled",
            [labelled](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                return Answer(TRY(labelled(f, call))->enabled);
            });
    command("set_enabled",
            [labelled](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                auto node = TRY(labelled(f, call));
                node->enabled = TRY(flag_member(call, call.args, "enabled"));
                return changed(f);
            });
    command("is_checked",
            [checkable](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                return Answer(TRY(checkable(f, call))->checked);
            });
    command("set_checked",
            [checkable](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                auto node = TRY(checkable(f, call));
                node->checked = TRY(flag_member(call, call.args, "checked"));
                return changed(f);
            });
    command("set_accelerator",
            [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                auto node = TRY(node_arg(f, call));
                if (node->kind != MenuKind::Item && node->kind != MenuKind::Check &&
                    node->kind != MenuKind::Icon)
                    return fail("resource id {} is a {}, which takes no accelerator", node->rid,
                                kind_name(node->kind));
                TRY(set_accelerator(*node, member(call.args, "accelerator")));
                return changed(f);
            });
    command("set_icon", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto node = TRY(node_arg(f, call));
        if (node->kind != MenuKind::Icon)
            return fail("resource id {} is a {}, not an Icon", node->rid, kind_name(node->kind));
        node->icon = TRY(icon_of(f, member(call.args, "icon")));
        return changed(f);
    });

    add_tray_facility(table, std::move(resources), facility->shells);
}

} // namespace desktop
