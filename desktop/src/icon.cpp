/*
 * Accepts an icon only when both sides are positive and its RGBA buffer has exactly the length
 * that its size calls for.
 */
#include "desktop/application.hpp"
#include "facilities/image.hpp"

namespace desktop {

Result<void> check_icon(const Icon& icon) {
    // Comes before the casts below, which would turn a negative side into a huge unsigned one.
    if (icon.width <= 0 || icon.height <= 0)
        return fail("an icon needs a width and a height of at least 1 pixel, not {}x{}", icon.width,
                    icon.height);
    std::size_t length =
        TRY(rgba_length(static_cast<std::uint64_t>(icon.width), static_cast<std::uint64_t>(icon.height)));
    if (icon.rgba.size() != length)
        return fail("an icon of {}x{} pixels takes {} bytes, not {}", icon.width, icon.height, length,
                    icon.rgba.size());
    return {};
}

} // namespace desktop
