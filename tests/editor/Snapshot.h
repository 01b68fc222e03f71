#pragma once

// Editor snapshots without a display: paint a component into an image, keep the PNG as a test artefact and
// probe pixels at computed positions.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace snapshot
{
// Where the test run keeps its pictures: $SORDEL_TEST_ARTEFACTS, else "test-artefacts" in the working folder
// (ctest runs in the build folder).
inline juce::File artefactDir()
{
    const char* env = std::getenv("SORDEL_TEST_ARTEFACTS");
    auto dir = env != nullptr && *env != 0 ? juce::File(env)
                                           : juce::File::getCurrentWorkingDirectory().getChildFile("test-artefacts");
    dir.createDirectory();
    return dir;
}

// Paints the component (and its children) at the given scale into an ARGB image the size of its bounds. A
// background other than transparent is filled first, for components that draw over what lies beneath them.
inline juce::Image render(juce::Component& component, float scale = 1.0f,
                          juce::Colour background = juce::Colours::transparentBlack)
{
    const int w = juce::roundToInt(static_cast<float>(component.getWidth()) * scale);
    const int h = juce::roundToInt(static_cast<float>(component.getHeight()) * scale);
    juce::Image image(juce::Image::ARGB, juce::jmax(1, w), juce::jmax(1, h), true);
    juce::Graphics g(image);
    if (!background.isTransparent())
        g.fillAll(background);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

// Writes the image as <name>.png into the artefact folder and returns the file.
inline juce::File save(const juce::Image& image, const juce::String& name)
{
    auto file = artefactDir().getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
    return file;
}

inline juce::Image renderAndSave(juce::Component& component, const juce::String& name, float scale = 1.0f,
                                 juce::Colour background = juce::Colours::transparentBlack)
{
    auto image = render(component, scale, background);
    save(image, name);
    return image;
}

// Largest difference of the red, green and blue channels.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()));
}

// The pixel at (x, y) is within `tolerance` of `expected` in each colour channel.
inline ::testing::AssertionResult pixelNear(const juce::Image& image, int x, int y, juce::Colour expected,
                                            int tolerance = 8)
{
    if (!image.getBounds().contains(x, y))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";
    const auto actual = image.getPixelAt(x, y);
    if (colourDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString(true)
                                         << ", expected " << expected.toDisplayString(true) << " within " << tolerance;
}

// Perceived brightness 0..255 of a pixel, for probes that only need "lit" against "dark".
inline float brightness(const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt(x, y);
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}
} // namespace snapshot
