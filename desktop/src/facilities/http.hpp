#pragma once

#include "desktop/facilities.hpp"
#include "resources.hpp"

#include <memory>

namespace desktop {

// The web UI's HTTP client: "plugin:http|fetch" opens a request and answers
// its id, fetch_send sends it and answers the status and headers with the id
// of the body, fetch_read_body answers the body chunk by chunk (raw bytes and
// a flag byte, 1 at the end), fetch_cancel and fetch_cancel_body drop a
// request before or during its body. Every URL it connects to, each redirect
// included, must lie within the call's scopes. The ids of requests and bodies
// come from the application's resource table (one of their own by default).
void add_http_facility(FacilityTable& table,
                       std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>());

} // namespace desktop
