#pragma once

#include "desktop/facilities.hpp"
#include "resources.hpp"

#include <cstdint>
#include <memory>

namespace desktop {

// The web UI's HTTP client: "plugin:http|fetch" opens a request and answers
// its id, fetch_send sends it and answers the status and headers with the id
// of the body, fetch_read_body answers the body chunk by chunk (raw bytes and
// a flag byte, 1 at the end), fetch_cancel and fetch_cancel_body drop a
// request before or during its body. Every URL it connects to, each redirect
// included, must lie within the call's scopes. The ids of requests and bodies
// come from the application's resource table (one of their own by default).
// A request body that comes in a stream (over the bulk endpoint) goes out to
// the server while it still arrives, all but its last this many bytes, which
// wait for fetch_send: until then the server has no complete request, and a
// request cancelled or cut short never becomes one.
inline constexpr std::uint64_t k_http_held_back_bytes = 64u << 10;
// Where the page's read can take a stream (over the bulk endpoint) and the
// body's length is known, one read answers the rest of the body, up to this
// many bytes, as it arrives: one call whose bytes flow at the transfer's pace
// and that the page copies into one buffer, instead of a call per buffered
// chunk and a join of the chunks. The bound keeps what a length announced
// falsely can make the page set aside.
inline constexpr std::uint64_t k_http_streamed_read_bytes = std::uint64_t{1} << 30;

void add_http_facility(FacilityTable& table,
                       std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>(),
                       std::uint64_t streamed_read_bytes = k_http_streamed_read_bytes);

} // namespace desktop
