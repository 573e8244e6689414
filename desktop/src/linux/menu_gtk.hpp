#pragma once

// Menus as the pages build them, and as they are shown: a model of menus and
// items (menu_gtk.cpp: the commands that build it), its predefined items
// (menu_predefined_gtk.cpp) and accelerators (menu_accelerator_gtk.cpp), and
// the toolkit's menu bars and popup menus made from it (menu_shells_gtk.cpp).
// Main thread only.

#include "../facilities/image.hpp"
#include "../facilities/resources.hpp"
#include "desktop/app_handle.hpp"

#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };

// One menu or item. Menus and submenus hold their items; one item may stand
// in several menus, and each shown menu gets widgets of its own for it.
struct MenuNode : Resource {
    MenuKind kind = MenuKind::Item;
    std::uint64_t rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator;
    guint accel_key = 0;
    GdkModifierType accel_mods = GdkModifierType(0);
    std::shared_ptr<const Image> icon;
    std::string predefined; // the predefined item's name, "Separator", "Copy", …
    std::vector<std::shared_ptr<MenuNode>> items;
};

// A new ref on a pixbuf holding the image's pixels.
GdkPixbuf* pixbuf_of(const Image& image);

// Sets the item's accelerator from a text such as "CmdOrCtrl+Shift+S"
// (modifiers CmdOrCtrl, Ctrl, Alt, Shift, Super, then one key); nothing
// removes it. The item is left as it was when the text is refused.
Result<void> set_accelerator(MenuNode& node, const Json* value);

// A predefined item: its name, its default text and what it does to the
// window its menu belongs to ("" for the first window). A separator does nothing.
struct Predefined {
    const char* name;
    const char* text;
    std::function<void(const AppHandle&, const std::string& window)> run;
};
const Predefined* find_predefined(std::string_view name);
// Items that give a desktop's own application menu its entries; this one has none.
bool is_foreign_predefined(std::string_view name);

// Every menu on show, rebuilt from its model whenever the model changes.
class MenuShells : public std::enable_shared_from_this<MenuShells> {
  public:
    MenuShells();
    ~MenuShells();
    MenuShells(const MenuShells&) = delete;
    MenuShells& operator=(const MenuShells&) = delete;

    // Shows the menu as the window's menu bar, in place of the one it had.
    Result<void> set_window_menu(const std::shared_ptr<MenuNode>& menu, const AppHandle& app,
                                 const std::string& window);
    // The popup menu made from the model; kept here and refreshed with it.
    // `window`: the window its predefined items act on ("" for the first one).
    GtkMenu* popup_menu(const std::shared_ptr<MenuNode>& menu, const AppHandle& app,
                        const std::string& window);
    // Rebuilds every shown menu from the model.
    void refresh();
    // Rebuilds once the main loop is idle (from inside a menu's own signal).
    void refresh_later();

    struct Shown;

  private:
    void build(Shown& shown);
    std::vector<std::unique_ptr<Shown>> m_shown;
    bool m_refresh_pending = false;
};

// The tray facility, which shows its menus through the menu facility's shells.
void add_tray_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<MenuShells> shells);

} // namespace desktop
