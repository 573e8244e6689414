#pragma once

// The window, webview, event and app facilities. They reach the running
// application through the WindowAccess it manages as state.

#include "desktop/facilities.hpp"

namespace desktop {

void add_window_facility(FacilityTable& table);
void add_webview_facility(FacilityTable& table);
void add_event_facility(FacilityTable& table);
void add_app_facility(FacilityTable& table);

} // namespace desktop
