#include "desktop/facilities.hpp"

#include "facilities/dialogs.hpp"
#include "facilities/facility_support.hpp"
#include "facilities/http.hpp"
#include "facilities/image.hpp"
#include "facilities/menu_tray.hpp"
#include "facilities/resources.hpp"
#include "facilities/window_app_event.hpp"

namespace desktop {

// Each facility lives in a file of its own and adds its commands here. The
// resources the pages hold by id (open files, requests, images, menus, tray
// icons) share one table, so "plugin:resources|close" closes any of them.
void add_shell_facilities(FacilityTable& table, const Json& settings) {
    auto resources = std::make_shared<ResourceTable>();
    add_resources_facility(table, resources);
    add_fs_facility(table, settings, resources);
    add_path_facility(table);
    add_opener_facility(table);
    add_shell_open_facility(table, settings);
    add_http_facility(table, resources);
    add_image_facility(table, resources);
    add_menu_and_tray_facilities(table, resources);
    add_window_facility(table);
    add_webview_facility(table);
    add_event_facility(table);
    add_app_facility(table);
    add_dialog_facility(table);
}

} // namespace desktop
