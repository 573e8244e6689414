#include "desktop/facilities.hpp"

namespace desktop {

// Each facility lives in a file of its own and adds its commands here.
void add_shell_facilities(FacilityTable&, const Json&) {}

} // namespace desktop
