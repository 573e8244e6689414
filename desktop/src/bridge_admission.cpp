/*
 * Sorts a bridge caller into refused, preflight or call, testing view and origin first, then
 * method, then key.
 */
#include "desktop/bridge_admission.hpp"

#include <cstddef>

namespace desktop {

Admission admit(const BridgeCaller& caller, std::string_view launch_key) {
    if (!caller.own_view || caller.origin != k_page_origin)
        return Admission::Refuse;
    if (caller.method == "OPTIONS")
        return Admission::Preflight;
    // An empty launch key must be refused here, because same_key finds two empty strings equal.
    if (caller.method != "POST" || !caller.key || launch_key.empty() || !same_key(*caller.key, launch_key))
        return Admission::Refuse;
    return Admission::Call;
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Gathers differences without an early exit, so timing does not show where the keys first
    // differ.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace desktop
