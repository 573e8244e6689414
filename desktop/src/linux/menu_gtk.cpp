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

#include "../facilities/arguments.hpp"
#include "../facilities/menu_tray.hpp"
#include "desktop/windows.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <functional>

namespace desktop {

namespace {

// These are the same names that create accepts, so a kind read from an answer can be passed back
// to "new". The return after the switch serves a value outside the enumeration.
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

// The state all menu commands work on. Each registered command holds a shared pointer to it, so it
// lives as long as the last of them.
struct MenuFacility {
    std::shared_ptr<ResourceTable> resources;
    std::shared_ptr<MenuShells> shells;
};

using MenuHandler =
    std::function<Result<Answer>(MenuFacility& facility, const AppHandle& app, const InvokeRequest& call)>;

// Wraps a handler as an inline command that answers before it returns: whatever Result the handler
// gives, value or error, goes straight to the responder.
void add_menu_command(FacilityTable& table, const std::shared_ptr<MenuFacility>& facility, const char* name,
                      MenuHandler handler) {
    table.add({fmt::format("plugin:menu|{}", name), CommandRun::Inline,
               [facility, handler = std::move(handler)](const AppHandle& app, const InvokeRequest& call,
                                                        const std::shared_ptr<Responder>& responder) {
                   responder->respond(handler(*facility, app, call));
               }});
}

// Turns a resource id into a node, or into an error when the table finds no MenuNode under it. The
// shared pointer keeps the node alive while a handler works on it.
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
    // Only these two kinds are ever given children, so the handlers that read or change items go
    // through this check first.
    if (node->kind != MenuKind::Menu && node->kind != MenuKind::Submenu)
        return fail("resource id {} is a {}, which holds no items", node->rid, kind_name(node->kind));
    return node;
}

// Stricter than container_arg: a Submenu is refused as well, because a window's menu bar takes a
// whole Menu.
Result<std::shared_ptr<MenuNode>> menu_arg(const MenuFacility& facility, const InvokeRequest& call) {
    auto node = TRY(node_arg(facility, call));
    if (node->kind != MenuKind::Menu)
        return fail("resource id {} is a {}, not a Menu", node->rid, kind_name(node->kind));
    return node;
}

// Searches depth first for a node anywhere below the menu, by identity and not by id. The menu
// itself is not compared, so callers test that case separately. The recursion ends only because
// items_of never lets a submenu contain itself.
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
        return invalid_arg(call, "items", "a list of menu item resource ids");
    std::vector<std::shared_ptr<MenuNode>> items;
    for (const Json& entry : list) {
        // An entry may be a bare id or an object with a "rid" member, so 7 and {"rid": 7, "id":
        // "open"} name the same item. The answer of "new" can thus be passed on as it is.
        const Json* rid = entry.is_object() ? member(entry, "rid") : &entry;
        // The sign is checked before the id is read as unsigned, where -1 would turn into a huge
        // id.
        if (!rid || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
            return invalid_arg(call, "items", "a list of menu item resource ids");
        auto item = TRY(node_of(facility, rid->get<std::uint64_t>()));
        if (item->kind == MenuKind::Menu)
            return fail("a Menu cannot stand in another menu; use a Submenu");
        // A submenu inside itself would never end.
        if (item.get() == &menu || holds(*item, &menu))
            return fail("the submenu {} cannot stand inside itself", item->rid);
        // Items are only collected here. The caller changes its menu after the whole list has
        // passed, so one bad entry leaves the menu as it was.
        items.push_back(std::move(item));
    }
    return items;
}

// The {rid, id, kind} form in which every command that returns an item or a menu describes it.
Answer describe(const MenuNode& node) {
    Answer answer;
    answer["rid"] = node.rid;
    answer["id"] = node.id;
    answer["kind"] = kind_name(node.kind);
    return answer;
}

// Adds a node to the table and gives it its id.
std::shared_ptr<MenuNode> enter(MenuFacility& facility, std::shared_ptr<MenuNode> node, const Json* id) {
    // The table hands out the resource id, so the node must be added before the default id can be
    // made from it: a node added as 12 without an id of its own gets "12".
    node->rid = facility.resources->add(node);
    node->id = id && id->is_string() ? id->get<std::string>() : std::to_string(node->rid);
    return node;
}

// Builds a node from the options of its kind and enters it in the table as the last step. A
// failure on the way returns early and leaves no half-made node behind an id.
Result<std::shared_ptr<MenuNode>> create(MenuFacility& facility, const InvokeRequest& call,
                                         const std::string& kind, const Json& options) {
    auto node = std::make_shared<MenuNode>();
    const Json* id = member(options, "id");
    if (id && !id->is_string())
        return invalid_arg(call, "id", "a text");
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
        // Checked before the lookup so that an item known from other platforms gets an error that
        // says so, and not the one for an unknown name.
        if (is_foreign_predefined(item))
            return fail("the predefined menu item {} is not supported on this platform", item);
        const Predefined* predefined = find_predefined(item);
        if (!predefined)
            return fail("unknown predefined menu item: {}", item);
        node->predefined = item;
        // The predefined item brings its own label. A text in the options replaces it, and a value
        // that is not a text is ignored here, while the kinds below need a valid one.
        node->text = predefined->text;
        if (const Json* text = member(options, "text"); text && text->is_string())
            node->text = text->get<std::string>();
    } else {
        return fail("unknown menu kind: {}", kind);
    }
    if (node->kind != MenuKind::Menu && node->kind != MenuKind::Predefined)
        node->text = TRY(text_member(call, options, "text"));
    // A Menu has no enabled state. For the other kinds, Predefined included, the node's default
    // stands when the option is missing.
    if (node->kind != MenuKind::Menu)
        if (member(options, "enabled"))
            node->enabled = TRY(flag_member(call, options, "enabled"));
    if (node->kind == MenuKind::Check && member(options, "checked"))
        node->checked = TRY(flag_member(call, options, "checked"));
    // member gives a null pointer for a missing option, which set_accelerator takes as no
    // accelerator.
    if (node->kind == MenuKind::Item || node->kind == MenuKind::Check || node->kind == MenuKind::Icon)
        TRY(set_accelerator(*node, member(options, "accelerator")));
    if (node->kind == MenuKind::Icon)
        node->icon = TRY(image_member(*facility.resources, member(options, "icon")));
    // The node is not in the table yet, so no listed id can lead back to it. The kind check in
    // items_of still matters here, as it keeps a Menu out of this one.
    if (node->kind == MenuKind::Menu || node->kind == MenuKind::Submenu)
        if (const Json* items = member(options, "items"))
            node->items = TRY(items_of(facility, call, *items, *node));
    return enter(facility, std::move(node), id);
}

// The name must be one that find_predefined knows, because its result is used without a check. It
// is called with the fixed names of the default menu only.
std::shared_ptr<MenuNode> predefined_node(MenuFacility& facility, const char* name) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::Predefined;
    node->predefined = name;
    node->text = find_predefined(name)->text;
    return enter(facility, std::move(node), nullptr);
}

// Enters the children first and the submenu after them, so every item has a resource id of its own
// and can later be changed or removed by it.
std::shared_ptr<MenuNode> submenu_node(MenuFacility& facility, const char* text,
                                       std::initializer_list<const char*> items) {
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::Submenu;
    node->text = text;
    for (const char* item : items)
        node->items.push_back(predefined_node(facility, item));
    return enter(facility, std::move(node), nullptr);
}

// The position must be a whole number of 0 or more. The upper bound is left to the caller, since
// "insert" and "remove_at" treat a position past the end differently.
Result<std::size_t> position_arg(const InvokeRequest& call) {
    const Json* position = member(call.args, "position");
    if (!position || !position->is_number_integer() || position->get<std::int64_t>() < 0)
        return invalid_arg(call, "position", "a position of 0 or more");
    return static_cast<std::size_t>(position->get<std::uint64_t>());
}

// A missing window, or one that is not a text, means the window of the calling page. Whether a
// window of that label exists is not checked here.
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

// Registers every menu command over one shared MenuFacility, then the tray commands. The handlers
// look up nodes by id, check the kind, change the model and end in changed(), so the shown menus
// follow the model and not the other way round.
void add_menu_and_tray_facilities(FacilityTable& table, std::shared_ptr<ResourceTable> resources) {
    auto facility = std::make_shared<MenuFacility>(MenuFacility{resources, std::make_shared<MenuShells>()});
    // Captures by reference, which is fine because it is only called while this function runs. The
    // handlers outlive the function and get their own shared pointer from add_menu_command.
    auto command = [&](const char* name, MenuHandler handler) {
        add_menu_command(table, facility, name, std::move(handler));
    };

    command("new", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        std::string kind = TRY(text_member(call, call.args, "kind"));
        const Json* options = member(call.args, "options");
        if (options && !options->is_object())
            return invalid_arg(call, "options", "an object");
        // Missing options become an empty object, so create has one case to handle: {kind: "Menu"}
        // alone makes an empty menu.
        auto node = TRY(create(f, call, kind, options ? *options : Json::object()));
        return describe(*node);
    });
    command("create_default", [](MenuFacility& f, const AppHandle&, const InvokeRequest&) -> Result<Answer> {
        auto menu = std::make_shared<MenuNode>();
        menu->kind = MenuKind::Menu;
        // A braced list is evaluated from left to right, so File and its items get their resource
        // ids before Edit, and the menu itself gets the last one.
        menu->items = {
            submenu_node(f, "File", {"Quit"}),
            submenu_node(f, "Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}),
            submenu_node(f, "Window", {"Minimize", "Maximize", "Fullscreen", "Separator", "CloseWindow"}),
            submenu_node(f, "Help", {"About"})};
        return describe(*enter(f, std::move(menu), nullptr));
    });

    // Shared by "append", "prepend" and "insert". No position means the end, and one past the end
    // is drawn back to it: with 3 items, 1 inserts after the first and 10 appends.
    auto add_items = [](MenuFacility& f, const InvokeRequest& call,
                        std::optional<std::size_t> at) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        const Json* list = member(call.args, "items");
        // A missing list becomes a JSON null, which items_of refuses as it is no array. That gives
        // the same error as a list of the wrong type.
        auto items = TRY(items_of(f, call, list ? *list : Json(), *menu));
        std::size_t position = at ? std::min(*at, menu->items.size()) : menu->items.size();
        // items is a separate vector, so inserting from it is sound even when the menu's own
        // storage moves. The new items keep the order in which the call listed them.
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
        // Compares the shared pointers, so it finds this very node and only among the direct
        // children. An item deeper in a submenu must be removed through that submenu. If the node
        // stands here twice, the first one goes.
        auto found = std::ranges::find(menu->items, item);
        if (found == menu->items.end())
            return fail("the item {} is not in the menu {}", item->rid, menu->rid);
        // Only the menu lets go of the item. This handler leaves it in the resource table, so its
        // id can still be used to add it again.
        menu->items.erase(found);
        return changed(f);
    });
    command("remove_at", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::size_t position = TRY(position_arg(call));
        // Past the end is an ordinary null answer and not an error, so a page can remove at 0
        // until it gets null.
        if (position >= menu->items.size())
            return Answer(nullptr);
        // Copies the shared pointer before the erase. A reference into the vector would no longer
        // name this item when describe reads it below.
        auto item = menu->items[position];
        menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(position));
        changed(f);
        return describe(*item);
    });
    command("items", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        // Starts as an array so that an empty menu answers [] and not null.
        Answer items = Answer::array();
        for (const auto& item : menu->items)
            items.push_back(describe(*item));
        return items;
    });
    command("get", [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        auto menu = TRY(container_arg(f, call));
        std::string id = TRY(text_member(call, call.args, "id"));
        // A std::function, since the lambda has to call itself by name. Each item is tested before
        // its own children and before its later siblings, so with equal ids the first from the top
        // wins, even when it lies deeper. The menu the call names is not tested itself.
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
        // Covers both a label without a window and a window that has no GdkWindow yet, as before
        // it is realized. The popup needs one to be placed against.
        if (!gdk)
            return fail("window not found");
        // A rectangle of one pixel stands for a point. It stays at the window's top left corner
        // when the call gives no position and no pointer is found.
        GdkRectangle at{0, 0, 1, 1};
        if (const Json* position = member(call.args, "at")) {
            const Json* x = member(*position, "x");
            const Json* y = member(*position, "y");
            if (!x || !y || !x->is_number() || !y->is_number())
                return invalid_arg(call, "at", "a position {x, y}");
            // Fractions are cut off toward zero: 10.9 becomes 10.
            at.x = static_cast<int>(x->get<double>());
            at.y = static_cast<int>(y->get<double>());
        } else if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk))) {
            // The position is asked relative to this window, which is what the rectangle below
            // needs, and not relative to the screen.
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
        }
        GtkMenu* popup = f.shells->popup_menu(menu, app, window);
        // The menu's top left corner is put on the rectangle's top left corner, so it opens to the
        // right and downwards from the point.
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
                // Reaches the windows that exist at the time of the call. The first failure ends
                // the loop, and the windows before it keep the new menu.
                for (const auto& label : app.state<WindowAccess>().window_labels())
                    TRY(f.shells->set_window_menu(menu, app, label));
                return Answer(nullptr);
            });
    for (const char* name : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"})
        command(name, [](MenuFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
            // The id is still checked, so a wrong one fails here as it would in a command that
            // does something.
            TRY(container_arg(f, call));
            return Answer(nullptr);
        });

    // Admits the nodes that have a label. It also stands before "is_enabled" and "set_enabled", so
    // a Menu or a separator is refused there with the same error.
    auto labelled = [](MenuFacility& f, const InvokeRequest& call) -> Result<std::shared_ptr<MenuNode>> {
        auto node = TRY(node_arg(f, call));
        if (node->kind == MenuKind::Menu ||
            (node->kind == MenuKind::Predefined && node->predefined == "Separator"))
            return fail("resource id {} has no text", node->rid);
        return node;
    };
    // Keeps the checked state to Check items, the one kind for which create reads it.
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
                // TRY returns before the assignment when the text is missing or wrong, so the old
                // label stays and nothing is redrawn. The other setters below work the same way.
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
                // The same three kinds for which create reads an accelerator. Predefined items are
                // left out here as they are there.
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
        // The image is looked up in the same table that holds the menus. An id that fails there
        // leaves the former icon in place.
        node->icon = TRY(image_member(*f.resources, member(call.args, "icon")));
        return changed(f);
    });

    // The tray commands get the same table and the same MenuShells, so both sides work on the same
    // nodes and shells. This is the last use of resources, hence the move; facility keeps its own
    // copy.
    add_tray_facility(table, std::move(resources), facility->shells);
}

} // namespace desktop
