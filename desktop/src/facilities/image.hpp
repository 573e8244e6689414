#pragma once

// Images the pages hold by resource id: decoded pixels, 8-bit RGBA rows from
// top to bottom, without padding.

#include "desktop/facilities.hpp"
#include "desktop/result.hpp"
#include "resources.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

struct Image : Resource {
    std::string rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Sizes an image may have: each side at most this many pixels, and its
// pixels at most this many bytes (also the most encoded bytes decoded).
inline constexpr std::uint32_t k_image_max_side = 16384;
inline constexpr std::uint64_t k_image_max_bytes = 256ull << 20;

// The byte count of width×height RGBA pixels, or why such an image is refused.
Result<std::size_t> rgba_length(std::uint64_t width, std::uint64_t height);

// Decodes an image file's bytes (PNG, JPEG, ICO, and whatever else the
// system's image loaders read).
Result<std::shared_ptr<Image>> decode_image(std::string_view bytes);

// The image a member of a call's arguments names by resource id ("icon":
// the member absent or null gives no image); refuses anything but an image.
Result<std::shared_ptr<const Image>> image_member(const ResourceTable& resources, const Json* value);

void add_image_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources);

} // namespace desktop
