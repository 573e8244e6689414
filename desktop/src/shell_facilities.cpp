#include "desktop/facilities.hpp"

#include "facilities/dialogs.hpp"
#include "facilities/facility_support.hpp"
#include "facilities/http.hpp"
#include "facilities/window_app_event.hpp"

namespace desktop {

// Each facility lives in a file of its own and adds its commands here.
void add_shell_facilities(FacilityTable& table, const Json& settings) {
    add_fs_facility(table, settings);
    add_path_facility(table);
    add_opener_facility(table);
    add_shell_open_facility(table, settings);
    add_http_facility(table);
    add_window_facility(table);
    add_webview_facility(table);
    add_event_facility(table);
    add_app_facility(table);
    add_dialog_facility(table);
}

} // namespace desktop
