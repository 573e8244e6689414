// Decoding image files into RGBA pixels through the system's image loaders
// (gdk-pixbuf): PNG, JPEG, ICO and whatever else is installed.

#include "../facilities/image.hpp"

#include <algorithm>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace desktop {

namespace {

// Lets unique_ptr own GObject references. unique_ptr skips its deleter for null, so g_object_unref
// never sees a null pointer from here.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Filled in by the size-prepared handler and read once the loader is closed, to tell a refused
// size from other decoding failures.
struct Prepared {
    bool too_large = false;
    int width = 0;
    int height = 0;
};

} // namespace

Result<std::shared_ptr<Image>> decode_image(std::string_view bytes) {
    if (bytes.empty())
        return fail("failed to decode the image: no bytes");
    if (bytes.size() > k_image_max_bytes)
        return fail("failed to decode the image: more than {} bytes", k_image_max_bytes);
    std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
    // An image whose header names absurd dimensions is refused as soon as the
    // header is read: a size of 0 stops the loader before it allocates pixels.
    Prepared prepared;
    // The handler gets a pointer to the local prepared, so it may only run inside this function.
    // The write and close below, which emit the signal, both finish before prepared goes away.
    g_signal_connect(
        loader.get(), "size-prepared",
        reinterpret_cast<GCallback>(+[](GdkPixbufLoader* self, int width, int height, gpointer data) {
            auto* p = static_cast<Prepared*>(data);
            p->width = width;
            p->height = height;
            // Negative sizes are raised to 0 before the cast, since -1 as an unsigned 64-bit
            // number would be enormous.
            if (!rgba_length(static_cast<std::uint64_t>(std::max(width, 0)),
                             static_cast<std::uint64_t>(std::max(height, 0)))) {
                p->too_large = true;
                gdk_pixbuf_loader_set_size(self, 0, 0);
            }
        }),
        &prepared);
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                           bytes.size(), &error);
    // The loader is closed even after a failed write, because it must be closed before its last
    // reference goes. In that case error is already set, and GLib forbids passing a set error in
    // again, hence the null.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed) {
        std::string cause = error ? error->message : "unknown image format";
        g_clear_error(&error);
        // A refused size makes the loader fail with a message of its own, so the real cause is
        // worked out again from the recorded dimensions.
        if (prepared.too_large)
            return fail("failed to decode the image: {}",
                        error_of(rgba_length(prepared.width, prepared.height)));
        return fail("failed to decode the image: {}", cause);
    }
    if (prepared.too_large)
        return fail("failed to decode the image: {}", error_of(rgba_length(prepared.width, prepared.height)));
    // The loader owns this pixbuf, so it is not released here. The copy with alpha made below is a
    // new object and has its own owner.
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!loaded)
        return fail("failed to decode the image: unknown image format");
    // Every decoded image becomes 8-bit RGBA.
    std::unique_ptr<GdkPixbuf, Unref> pixbuf(gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
        gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
        return fail("failed to decode the image: unsupported pixel format");
    int width = gdk_pixbuf_get_width(pixbuf.get());
    int height = gdk_pixbuf_get_height(pixbuf.get());
    std::size_t length =
        TRY(rgba_length(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    auto image = std::make_shared<Image>();
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    image->rgba.resize(length);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    std::size_t row = static_cast<std::size_t>(width) * 4;
    // Rows in the pixbuf may end in padding, while Image holds them tightly packed. At width 3 a
    // row is 12 bytes; with a stride of 16, row 2 is read at byte 32 and written at byte 24.
    for (std::size_t y = 0; y < image->height; ++y)
        std::memcpy(image->rgba.data() + y * row, pixels + y * stride, row);
    return image;
}

} // namespace desktop
