#pragma once

#include <juce_graphics/juce_graphics.h>

// Small drawing helpers shared by the look-and-feel classes. Angles are radians clockwise from twelve o'clock:
// the point at angle t and distance d from P is P + d * (sin t, -cos t), which is juce::Point's
// getPointOnCircumference.
namespace LafDrawing
{
using Point = juce::Point<float>;

// What every rotary look derives from the rectangle and position JUCE hands to drawRotarySlider: the centre of
// the rectangle, its shorter side and the value angle.
struct KnobFrame
{
    KnobFrame(int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
              float rotaryEndAngle)
        : centre(static_cast<float>(x) + 0.5f * static_cast<float>(width),
                 static_cast<float>(y) + 0.5f * static_cast<float>(height)),
          side(static_cast<float>(juce::jmin(width, height))),
          angle(rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle))
    {
    }

    Point centre;
    float side;
    float angle;
};

inline juce::PathStrokeType curvedStroke(float thickness)
{
    return {thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

inline juce::PathStrokeType miteredStroke(float thickness)
{
    return {thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt};
}

inline void strokeLine(juce::Graphics& g, Point from, Point to, const juce::PathStrokeType& stroke)
{
    juce::Path path;
    path.startNewSubPath(from);
    path.lineTo(to);
    g.strokePath(path, stroke);
}

inline void strokeArc(juce::Graphics& g, Point centre, float radius, float fromAngle, float toAngle,
                      const juce::PathStrokeType& stroke)
{
    juce::Path path;
    path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath(path, stroke);
}

inline juce::Rectangle<float> circleBounds(Point centre, float radius)
{
    return {centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius};
}

// The same colour with its alpha byte replaced.
inline juce::Colour withAlphaByte(juce::Colour colour, juce::uint8 alpha) { return colour.withAlpha(alpha); }
} // namespace LafDrawing
