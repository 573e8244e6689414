#pragma once

// The menu and tray facilities: menus built by the pages (window menu bars,
// popup menus, the tray icon's menu) and icons in the desktop's tray. Their
// items and icons are resources of the application's resource table.

#include "desktop/facilities.hpp"
#include "resources.hpp"

#include <memory>

namespace desktop {

// The event a page hears when the user picks one of its menu items:
// payload {"id": the item's id, "rid": its resource id}.
inline constexpr const char* k_menu_item_event = "menu://item-activated";
// The event a page hears when the user clicks one of its tray icons:
// payload {"id": the icon's id, "rid": its resource id, "button": "Left" | "Right"}.
inline constexpr const char* k_tray_click_event = "tray://clicked";

void add_menu_and_tray_facilities(FacilityTable& table, std::shared_ptr<ResourceTable> resources);

} // namespace desktop
