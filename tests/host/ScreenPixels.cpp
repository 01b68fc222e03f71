// Kept apart from the JUCE code: Xlib's headers define macros (None, Bool, Status...) that clash with JUCE's names.

#include "host/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hosttest
{
namespace
{
// One 8-bit channel of a pixel from its mask in the visual.
std::uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255u / max);
}
} // namespace

ScreenPixels::ScreenPixels() : display(XOpenDisplay(nullptr)) {}

ScreenPixels::~ScreenPixels()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}

std::optional<std::uint32_t> ScreenPixels::pixelAt(int x, int y) const
{
    auto* d = static_cast<Display*>(display);
    if (d == nullptr)
        return std::nullopt;
    const auto root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, root, &attributes) == 0 || x < 0 || y < 0 || x >= attributes.width ||
        y >= attributes.height)
        return std::nullopt;
    XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const auto pixel = XGetPixel(image, 0, 0);
    const auto rgb = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                     channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return rgb;
}
} // namespace hosttest
