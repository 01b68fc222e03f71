#pragma once

// Shared rigs and probes for the look-and-feel snapshots: a slider drawn by a given look, synthetic pictures,
// and measurements of rendered pixels at computed positions.

#include "editor/Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace laftest
{
using Point = juce::Point<float>;

constexpr float kPi = juce::MathConstants<float>::pi;
// JUCE's default rotary sweep, from about seven to about five o'clock.
constexpr float kStartAngle = 1.2f * kPi;
constexpr float kEndAngle = 2.8f * kPi;

inline float angleAt(double proportion, float start = kStartAngle, float end = kEndAngle)
{
    return start + static_cast<float>(proportion) * (end - start);
}

// A rotary slider over 0..1 (so its value is its proportion) drawn by `laf`, bounds (0, 0, width, height).
inline void setUpRotary(juce::Slider& slider, juce::LookAndFeel& laf, int width, int height)
{
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(0.0, 1.0);
    slider.setLookAndFeel(&laf);
    slider.setBounds(0, 0, width, height);
}

inline juce::Colour pixel(const juce::Image& image, Point p)
{
    return image.getPixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

inline int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getBounds().contains(x, y) ? image.getPixelAt(x, y).getAlpha() : 0;
}

// Smallest colour distance to `expected` among the 3 x 3 pixels around p (a probe on a thin stroke need not hit
// its centre exactly).
inline int nearestDistance(const juce::Image& image, Point p, juce::Colour expected)
{
    int best = 256;
    const int px = static_cast<int>(std::floor(p.x));
    const int py = static_cast<int>(std::floor(p.y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getBounds().contains(px + dx, py + dy))
            {
                const auto c = image.getPixelAt(px + dx, py + dy);
                if (c.getAlpha() > 0)
                    best = juce::jmin(best, snapshot::colourDistance(c, expected));
            }
    return best;
}

// Number of separate runs of pixels meeting `lit` around the circle of `radius` about `centre`.
inline int countRunsAround(const juce::Image& image, Point centre, float radius,
                           const std::function<bool(juce::Colour)>& lit)
{
    constexpr int kSamples = 3600;
    std::vector<bool> on(kSamples);
    for (int i = 0; i < kSamples; ++i)
    {
        const float t = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kSamples);
        on[static_cast<size_t>(i)] = lit(pixel(image, centre.getPointOnCircumference(radius, t)));
    }
    int runs = 0;
    for (size_t i = 0; i < on.size(); ++i)
        if (on[i] && !on[(i + on.size() - 1) % on.size()])
            ++runs;
    return runs;
}

// Pixels within `tolerance` of `colour` along row y, counted from x0 to x1 (exclusive).
inline int countInRow(const juce::Image& image, int y, int x0, int x1, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int x = x0; x < x1; ++x)
        if (snapshot::colourDistance(image.getPixelAt(x, y), colour) <= tolerance &&
            image.getPixelAt(x, y).getAlpha() > 200)
            ++n;
    return n;
}

// Sum of the alpha of every pixel in the rectangle, as a count of fully covered pixels ("ink").
inline float inkIn(const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += static_cast<float>(image.getPixelAt(x, y).getAlpha()) / 255.0f;
    return sum;
}

// Bounding box of the pixels in `area` whose alpha exceeds `threshold`; empty when there are none.
inline juce::Rectangle<int> inkBounds(const juce::Image& image, juce::Rectangle<int> area, int threshold = 60,
                                      const std::function<bool(juce::Colour)>& counts = {})
{
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getAlpha() > threshold && (!counts || counts(c)))
            {
                left = juce::jmin(left, x);
                top = juce::jmin(top, y);
                right = juce::jmax(right, x);
                bottom = juce::jmax(bottom, y);
            }
        }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// A cap picture: its top-left quarter in one colour, the rest in another, so that its placement and the fact
// that it never turns can both be read off a render. Opaque to its edges, or a disc on a transparent surround
// like the real cap.
inline juce::Image quarteredCap(int side, juce::Colour quarter, juce::Colour rest, bool disc)
{
    juce::Image image(juce::Image::ARGB, side, side, true);
    juce::Graphics g(image);
    if (disc)
    {
        juce::Path round;
        round.addEllipse(image.getBounds().toFloat());
        g.reduceClipRegion(round);
    }
    g.fillAll(rest);
    g.setColour(quarter);
    g.fillRect(0, 0, side / 2, side / 2);
    return image;
}
} // namespace laftest
