// What the program's build compiles into the executable.
#include "embedded_assets.hpp"
#include "lib/embedded.hpp"

// The default window icon: 128 by 128 RGBA rows, top row first, taken in
// whole by the assembler.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global qpdf_window_icon_rgba\n"
        "qpdf_window_icon_rgba:\n"
        ".incbin \"" QPDF_WINDOW_ICON "\"\n"
        ".global qpdf_window_icon_rgba_end\n"
        "qpdf_window_icon_rgba_end:\n"
        ".previous\n");
extern "C" const unsigned char qpdf_window_icon_rgba[];
extern "C" const unsigned char qpdf_window_icon_rgba_end[];

namespace app {

const desktop::AssetTable* embedded_assets() {
    return &::embedded_assets();
}

std::optional<desktop::Icon> embedded_window_icon() {
    desktop::Icon icon;
    icon.width = 128;
    icon.height = 128;
    icon.rgba.assign(qpdf_window_icon_rgba, qpdf_window_icon_rgba_end);
    // The build refuses an icon file of another length; should one slip
    // through, the window goes without an icon rather than read past it.
    if (!desktop::check_icon(icon))
        return std::nullopt;
    return icon;
}

} // namespace app
