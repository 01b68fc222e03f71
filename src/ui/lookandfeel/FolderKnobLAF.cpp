/*
 * Draws the drawers' knobs and styles their text. The constructor sets the value box colours and,
 * through setValueColour, the colours of the field a box opens. drawRotarySlider reduces JUCE's
 * rectangle to a centre, a radius and a value angle, then picks the glow or the full style from
 * glowStyle on each paint. The shape fields are read at paint time, so the owning drawer writes
 * them before the first paint.
 */
#include "ui/lookandfeel/FolderKnobLAF.h"

#include "ui/FieldColours.h"
#include "ui/VtFont.h"
#include "ui/lookandfeel/LafDrawing.h"

using namespace LafDrawing;

FolderKnobLAF::FolderKnobLAF(juce::Colour accent) : accentColour(accent)
{
    // Runs after accentColour is initialised, because setValueColour reads it for the field's
    // outline.
    setValueColour(accent.brighter(0.35f));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xff0d0a0f));
    setColour(juce::Slider::textBoxOutlineColourId, withAlphaByte(accent, 0x73));
    setColour(juce::Label::textColourId, accent.brighter(0.4f));
}

void FolderKnobLAF::setValueColour(juce::Colour value)
{
    setColour(juce::Slider::textBoxTextColourId, value);
    applyFieldColours(*this, FieldColours::drawerDisplay(accentColour, value));
}

FolderKnobLAF::~FolderKnobLAF() = default;

juce::Font FolderKnobLAF::getComboBoxFont(juce::ComboBox& box)
{
    // 85% of the box height, at most 16: a 24 px box gets 16 and a 14 px box gets 11.9.
    const float height = juce::jmin(0.85f * static_cast<float>(box.getHeight()), 16.0f);
    return VtFont::make(juce::Font::getDefaultSansSerifFontName(), height, 0);
}

juce::Font FolderKnobLAF::getLabelFont(juce::Label&) { return VtFont::mono(13.5f, 1); }

void FolderKnobLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider& slider)
{
    const KnobFrame knob(x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    // Every shape fraction in the header scales with this radius, half the shorter side.
    const float radius = 0.5f * knob.side;

    if (glowStyle)
    {
        // Read on each paint; a slider without the property gets no ring.
        const bool ring = slider.getProperties().getWithDefault(kGlowRingProperty, false);
        drawGlowKnob(g, knob.centre, radius, rotaryStartAngle, rotaryEndAngle, knob.angle, ring);
    }
    else
    {
        drawFullKnob(g, knob.centre, radius, rotaryStartAngle, rotaryEndAngle, knob.angle);
    }
}

void FolderKnobLAF::drawGlowKnob(juce::Graphics& g, Point centre, float radius, float startAngle, float endAngle,
                                 float angle, bool ring) const
{
    // The offset is a fraction of the radius: (0, 0.1) at radius 40 moves the pivot 4 px down.
    const Point pivot = centre + Point{centreOffset.x * radius, centreOffset.y * radius};

    if (ring)
    {
        const float rho = ringRadius * radius;
        const float u = ringWidth * radius;
        const struct
        {
            bool wholeSweep;
            juce::Colour colour;
            // Drawn in array order, each over the last. The two whole-sweep layers form a track: a
            // dim accent and then a darker inner line. The other four stop at the value angle: a
            // wide faint halo, the accent body, a bright core and a white sheen.
            float width;
        } layers[] = {
            {true, accentColour.withMultipliedSaturation(0.8f).withMultipliedBrightness(0.16f), u},
            {true, juce::Colour(0x66000000), 0.5f * u},
            {false, withAlphaByte(accentColour, 0x29), 1.9f * u},
            {false, withAlphaByte(accentColour, 0xd9), u},
            {false, withAlphaByte(accentColour.brighter(0.5f), 0xe6), 0.42f * u},
            {false, withAlphaByte(juce::Colours::white, 0x29), 0.16f * u},
        };
        for (const auto& layer : layers)
        {
            g.setColour(layer.colour);
            // At the minimum the value angle equals the start angle, so only the track shows.
            strokeArc(g, pivot, rho, startAngle, layer.wholeSweep ? endAngle : angle, curvedStroke(layer.width));
        }
    }

    const Point tip = pivot.getPointOnCircumference(pointerLength * radius, angle);
    // At least 3 px: at radius 30, 0.07R is 2.1, so 3 is used.
    const float w = juce::jmax(0.07f * radius, 3.0f);
    const Point drop{0.0f, 0.9f};

    // A faint wide halo, then a shadow 0.9 px lower, then the pointer and a thin white sheen on
    // top.
    g.setColour(withAlphaByte(accentColour, 0x26));
    strokeLine(g, pivot, tip, curvedStroke(1.85f * w));
    g.setColour(juce::Colour(0x80000000));
    strokeLine(g, pivot + drop, tip + drop, curvedStroke(w));
    g.setColour(accentColour.brighter(0.12f));
    strokeLine(g, pivot, tip, curvedStroke(w));
    g.setColour(withAlphaByte(juce::Colours::white, 0x29));
    strokeLine(g, pivot, tip, curvedStroke(0.32f * w));
}

void FolderKnobLAF::drawFullKnob(juce::Graphics& g, Point centre, float radius, float startAngle, float endAngle,
                                 float angle) const
{
    // The body has radius 0.73R and the cap 0.55R; the ticks drawn later, at 0.8R to 0.9R, lie
    // outside the body.
    const float r = 0.73f * radius;
    const float c = 0.55f * radius;
    const float cx = centre.x;
    const float cy = centre.y;

    juce::ColourGradient body(juce::Colour(0xff16121d), cx, cy + 0.34f * r, juce::Colour(0xff040308), cx, cy - r, true);
    body.addColour(0.6, juce::Colour(0xff0a0811));
    g.setGradientFill(body);
    g.fillEllipse(circleBounds(centre, r));

    g.setColour(juce::Colour(0xbe000000));
    // The dark rim runs from -2.15 to 2.15 rad across the top; the faint accent arc covers only
    // the bottom, from 2.4 to 3.9 rad.
    strokeArc(g, centre, r - 1.3f, -2.15f, 2.15f, miteredStroke(2.6f));
    g.setColour(withAlphaByte(accentColour, 0x1f));
    strokeArc(g, centre, r - 1.0f, 2.4f, 3.9f, miteredStroke(1.3f));

    // Eleven ticks split the sweep into ten equal steps; the two ends and the middle are the major
    // ones.
    for (int i = 0; i <= 10; ++i)
    {
        const float t = startAngle + static_cast<float>(i) * (endAngle - startAngle) / 10.0f;
        const bool major = i == 0 || i == 5 || i == 10;
        g.setColour(withAlphaByte(accentColour, major ? 0x85 : 0x3d));
        g.drawLine({centre.getPointOnCircumference(0.8f * radius, t), centre.getPointOnCircumference(0.9f * radius, t)},
                   major ? 1.8f : 1.0f);
    }

    g.setColour(juce::Colour(0x9c000000));
    // The cap's shadow sits 3.4 px below it and is 0.8 px wider.
    g.fillEllipse(circleBounds({cx, cy + 3.4f}, c + 0.8f));

    juce::ColourGradient cap(juce::Colour(0xff34303e), cx - 0.55f * c, cy - 0.55f * c, juce::Colour(0xff08070d),
                             cx + 0.6f * c, cy + 0.62f * c, false);
    cap.addColour(0.5, juce::Colour(0xff1a1725));
    g.setGradientFill(cap);
    g.fillEllipse(circleBounds(centre, c));

    g.setGradientFill(juce::ColourGradient(juce::Colour(0x30ffffff), cx - 0.42f * c, cy - 0.52f * c,
                                           juce::Colour(0x00ffffff), cx + 0.05f * c, cy + 0.12f * c, true));
    // A soft white sheen in the cap's upper left.
    g.fillEllipse(cx - 0.9f * c, cy - 0.92f * c, 1.2f * c, c);

    g.setColour(juce::Colour(0x70000000));
    g.drawEllipse(circleBounds(centre, c + 0.6f), 1.0f);
    g.setColour(withAlphaByte(accentColour, 0x47));
    g.drawEllipse(circleBounds(centre, c), 1.1f);

    const Point p0 = centre.getPointOnCircumference(0.06f * c, angle);
    const Point p1 = centre.getPointOnCircumference(0.84f * c, angle);
    // The same 3 px minimum as the glow pointer's width.
    const float w = juce::jmax(0.072f * radius, 3.0f);
    const Point drop{0.0f, 0.9f};
    g.setColour(juce::Colour(0x82000000));
    strokeLine(g, p0 + drop, p1 + drop, curvedStroke(w));
    g.setColour(accentColour.withMultipliedSaturation(0.85f).brighter(0.1f));
    strokeLine(g, p0, p1, curvedStroke(w));
    g.setColour(withAlphaByte(juce::Colours::white, 0x29));
    strokeLine(g, p0, p1, curvedStroke(0.38f * w));
}

namespace FolderUI
{
void styleCloseButton(juce::TextButton& button)
{
    button.setButtonText("CLOSE");
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xc81a1510));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff3a2e17));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffe7c07a));
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
}
} // namespace FolderUI
