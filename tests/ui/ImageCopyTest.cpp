#include "ui/ImageCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A picture every pixel of which differs from its neighbours, so that a part drawn out of place shows.
juce::Image numberedPicture(int width, int height)
{
    juce::Image picture(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt(x, y,
                               juce::Colour(static_cast<juce::uint8>(x), static_cast<juce::uint8>(y),
                                            static_cast<juce::uint8>(x * 7 + y * 13)));
    return picture;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}
} // namespace

// Whatever the clip (one place, places far apart, band edges, the picture's edges, nothing) and wherever the
// picture's corner lies, the visible part drawn alone leaves the window as drawing the whole picture does.
TEST(DrawVisiblePart, LeavesTheWindowAsTheWholePictureDoes)
{
    struct Case
    {
        const char* name;
        juce::Point<int> corner;
        std::vector<juce::Rectangle<int>> clip;
    };
    const Case cases[] = {
        {"the whole window", {0, 0}, {{0, 0, 300, 400}}},
        {"one small place", {0, 0}, {{17, 33, 5, 9}}},
        {"two places far apart", {0, 0}, {{0, 0, 300, 20}, {250, 380, 40, 20}}},
        {"across band edges", {0, 0}, {{10, 60, 200, 10}, {10, 127, 30, 3}, {5, 191, 1, 2}}},
        {"many streaks", {0, 0}, {{3, 5, 4, 70}, {40, 90, 6, 55}, {120, 200, 5, 80}, {290, 10, 10, 390}}},
        {"a corner off the origin", {13, 29}, {{0, 0, 300, 400}}},
        {"past the picture's edges", {-20, 50}, {{0, 40, 30, 30}, {260, 380, 40, 20}}},
        {"nothing of the picture", {0, 0}, {{0, 390, 300, 10}}},
    };
    const auto picture = numberedPicture(280, 340);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::RectangleList<int> clip;
        for (const auto& r : c.clip)
            clip.add(r);
        const auto paint = [&](bool visiblePart)
        {
            juce::Image window(juce::Image::ARGB, 300, 400, true);
            juce::Graphics g(window);
            g.reduceClipRegion(clip);
            if (visiblePart)
                drawVisiblePart(g, picture, c.corner.x, c.corner.y);
            else
                g.drawImageAt(picture, c.corner.x, c.corner.y);
            return window;
        };
        EXPECT_EQ(differingPixels(paint(true), paint(false)), 0);
    }
}
