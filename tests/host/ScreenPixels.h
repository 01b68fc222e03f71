#pragma once

// The X screen as a user sees it: the colour of a pixel of the root window, read as a screenshot would read it,
// whichever process drew it (a hosted plug-in draws its editor through a display connection of its own).

#include <cstdint>
#include <optional>

namespace hosttest
{
class ScreenPixels
{
public:
    ScreenPixels();  // opens a connection to the display named by DISPLAY
    ~ScreenPixels(); // and closes it
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    bool isOpen() const { return display != nullptr; }
    // 0xRRGGBB of the screen pixel at (x, y), or nothing when it cannot be read.
    std::optional<std::uint32_t> pixelAt(int x, int y) const;

private:
    void* display = nullptr; // Xlib's Display, kept out of this header: its macros clash with JUCE's names
};
} // namespace hosttest
