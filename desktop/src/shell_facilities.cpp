#include "desktop/facilities.hpp"

#include "facilities/facility_support.hpp"
#include "facilities/http.hpp"

namespace desktop {

// Each facility lives in a file of its own and adds its commands here.
void add_shell_facilities(FacilityTable& table, const Json& settings) {
    add_fs_facility(table, settings);
    add_path_facility(table);
    add_opener_facility(table);
    add_shell_open_facility(table, settings);
    add_http_facility(table);
}

} // namespace desktop
