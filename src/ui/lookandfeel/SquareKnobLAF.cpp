/*
 * Draws the editor's rotary knobs in two modes and sets the editor-wide colour scheme in the
 * constructor. drawRotarySlider derives the knob's frame from the bounds, then draws a picture
 * knob when knobImage is valid and a gradient-only knob otherwise. The picture mode also reads
 * each slider's diamScale property to size the cap. knobScale scales both modes and, like
 * knobImage, is read on every paint.
 */
#include "ui/lookandfeel/SquareKnobLAF.h"

#include "ui/FieldColours.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"
#include "ui/lookandfeel/LafDrawing.h"

using namespace LafDrawing;

namespace
{
// Accent colours and the tick alpha are shared by both knob kinds.
const juce::Colour kAccentA{0xffeab474};
const juce::Colour kAccentB{0xffb47e48};
constexpr juce::uint8 kTickAlpha = 0xe6;

// Ticks i = 0..count-1 spread evenly from the start to the end angle, from `inner` to `outer` around `centre`.
template <typename StyleOfTick>
void drawTickScale(juce::Graphics& g, Point centre, float inner, float outer, float startAngle, float endAngle,
                   int count, StyleOfTick styleOfTick)
{
    for (int i = 0; i < count; ++i)
    {
        // With 15 ticks, tick 7 sits exactly halfway between the start and end angles; count must
        // be at least 2. styleOfTick runs before each line, so it can set that tick's colour and
        // return its thickness.
        const float t = startAngle + static_cast<float>(i) * (endAngle - startAngle) / static_cast<float>(count - 1);
        const float thickness = styleOfTick(g, i);
        g.drawLine({centre.getPointOnCircumference(inner, t), centre.getPointOnCircumference(outer, t)}, thickness);
    }
}
} // namespace

// applyFieldColours runs before the later setColour calls, so any colour IDs it also sets are
// overridden by them.
SquareKnobLAF::SquareKnobLAF()
{
    setColour(juce::Label::textColourId, VtCol::textGold);
    setColour(juce::Slider::textBoxTextColourId, VtCol::textGold);
    setColour(juce::Slider::textBoxBackgroundColourId, VtCol::dispBg);
    setColour(juce::Slider::textBoxOutlineColourId, VtCol::dispBorder);
    // The fields that open on the panel (its value boxes) and, through the editor, anywhere without a look of its
    // own.
    applyFieldColours(*this, FieldColours::blackPanel());
    setColour(juce::ComboBox::backgroundColourId, VtCol::panelSection);
    setColour(juce::ComboBox::textColourId, VtCol::textGold);
    setColour(juce::ComboBox::outlineColourId, VtCol::panelBorder);
    setColour(juce::ComboBox::arrowColourId, VtCol::textAmber);
    setColour(juce::PopupMenu::backgroundColourId, VtCol::panelFace);
    setColour(juce::PopupMenu::textColourId, VtCol::textGold);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, VtCol::btnOn);
    setColour(juce::PopupMenu::highlightedTextColourId, VtCol::textGold);
    setColour(juce::TextButton::buttonColourId, VtCol::btnOff);
    setColour(juce::TextButton::buttonOnColourId, VtCol::btnOn);
    setColour(juce::TextButton::textColourOffId, VtCol::textAmber);
    setColour(juce::TextButton::textColourOnId, VtCol::textGold);
}

SquareKnobLAF::~SquareKnobLAF() = default;

// Every label gets the same font, whatever the label.
juce::Font SquareKnobLAF::getLabelFont(juce::Label&) { return VtFont::mono(10.0f, 0); }

void SquareKnobLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider& slider)
{
    // knob supplies the centre, side and pointer angle used by both drawing paths.
    const KnobFrame knob(x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);

    if (knobImage.isValid())
    {
        // A slider without the property gets 0.8; the value is taken as a double.
        const double diamScale = slider.getProperties().getWithDefault(kDiamScaleProperty, kDefaultDiamScale);
        drawPictureKnob(g, knob.centre, knob.side, rotaryStartAngle, rotaryEndAngle, knob.angle, diamScale);
    }
    else
    {
        drawPlainKnob(g, knob.centre, knob.side, rotaryStartAngle, rotaryEndAngle, knob.angle);
    }
}

void SquareKnobLAF::drawPictureKnob(juce::Graphics& g, Point centre, float side, float rotaryStartAngle,
                                    float rotaryEndAngle, float angle, double diamScale)
{
    // With side 100, knobScale 1 and diamScale 0.8: radius 50, capSide 80 and bodyRadius 46.
    const float capScale = static_cast<float>(diamScale) * knobScale;
    const float radius = 0.5f * side * knobScale;
    const float capSide = capScale * side;
    const float bodyRadius = 0.92f * radius;

    g.setColour(juce::Colour(0xff0e0c0a));
    g.fillEllipse(circleBounds(centre, bodyRadius));

    g.setColour(juce::Colour(0x9e000000));
    g.drawEllipse(circleBounds(centre, bodyRadius).reduced(1.5f), juce::jmax(0.045f * radius, 1.0f));

    g.setColour(juce::Colour(0x58463a2c));
    // This arc uses fixed angles, not the slider's rotary range.
    strokeArc(g, centre, bodyRadius - 0.5f, 2.2f, 4.08f, miteredStroke(juce::jmax(0.028f * radius, 1.0f)));

    drawTickScale(g, centre, 0.85f * radius, 0.965f * radius, rotaryStartAngle, rotaryEndAngle, 15,
                  [](juce::Graphics& gr, int i)
                  {
                      // Ticks 0, 7 and 14, the two ends and the middle of 15, are thicker and use
                      // the brighter accent.
                      const bool major = i == 0 || i == 7 || i == 14;
                      gr.setColour(withAlphaByte(major ? kAccentA : kAccentB, kTickAlpha));
                      return major ? 1.8f : 1.1f;
                  });

    // The cap picture never turns; only the pointer shows the value. Images take the opacity of the current
    // colour, so the translucent tick colour is replaced first.
    g.setOpacity(1.0f);
    // The cap is centred on the knob; its corner is truncated to whole units.
    g.drawImage(knobImage, static_cast<int>(centre.x - 0.5f * capSide), static_cast<int>(centre.y - 0.5f * capSide),
                static_cast<int>(capSide), static_cast<int>(capSide), 0, 0, knobImage.getWidth(),
                knobImage.getHeight());

    // The pointer is at least 2.2 units thick and reaches 0.41 of the cap side: 32.8 units for an
    // 80-unit cap. It is drawn twice, a shadow 0.9 units lower and then the accent line.
    const auto pointerStroke = curvedStroke(juce::jmax(0.066f * radius, 2.2f));
    const float pointerLength = 0.41f * capSide;
    const Point tip = centre.getPointOnCircumference(pointerLength, angle);
    const Point drop{0.0f, 0.9f};
    g.setColour(juce::Colour(0x66000000));
    strokeLine(g, centre + drop, tip + drop, pointerStroke);
    g.setColour(kAccentA);
    strokeLine(g, centre, tip, pointerStroke);
}

void SquareKnobLAF::drawPlainKnob(juce::Graphics& g, Point centre, float side, float rotaryStartAngle,
                                  float rotaryEndAngle, float angle)
{
    // The plain knob is smaller than the picture body (0.38 of the side against 0.46), which
    // leaves room for the ticks outside its rim.
    const float r = 0.38f * side * knobScale;
    const float cx = centre.x;
    const float cy = centre.y;

    // The shadow is the body's circle shifted 3 units down.
    g.setColour(juce::Colour(0x66000000));
    g.fillEllipse(cx - r, cy - r + 3.0f, 2.0f * r, 2.0f * r);

    // 13 equal ticks just outside the rim, from 1.03 r to 1.12 r.
    drawTickScale(g, centre, 1.03f * r, 1.12f * r, rotaryStartAngle, rotaryEndAngle, 13,
                  [](juce::Graphics& gr, int)
                  {
                      gr.setColour(withAlphaByte(kAccentA, kTickAlpha));
                      return 1.4f;
                  });

    // A radial gradient centred slightly above the middle, reaching its outer colour at one radius
    // below the centre.
    juce::ColourGradient body(juce::Colour(0xff241e18), cx, cy - 0.15f * r, juce::Colour(0xff0a0908), cx, cy + r, true);
    body.addColour(0.7, juce::Colour(0xff15110d));
    g.setGradientFill(body);
    g.fillEllipse(circleBounds(centre, r));

    // A soft highlight over the upper part of the body that fades out towards its centre.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40ccb8a0), cx, cy - 0.55f * r, juce::Colour(0x00ccb8a0), cx,
                                           cy + 0.1f * r, true));
    g.fillEllipse(cx - 0.8f * r, cy - r, 1.6f * r, 1.2f * r);

    g.setColour(kAccentB);
    g.drawEllipse(circleBounds(centre, r), 1.8f);

    g.setColour(withAlphaByte(kAccentA, 0xcc));
    // A bright arc on a fixed stretch of the rim, independent of the value.
    strokeArc(g, centre, r, -2.3f, -0.5f, curvedStroke(1.6f));

    g.setColour(juce::Colour(0xff2a2018));
    g.drawEllipse(circleBounds(centre, r).reduced(4.0f), 1.0f);

    g.setColour(juce::Colour(0x8c6e4a26));
    g.drawEllipse(circleBounds(centre, 0.6f * r), 1.3f);

    g.setColour(kAccentA);
    // The pointer starts 0.2 r behind the centre and reaches 0.84 r, so it crosses the middle.
    strokeLine(g, centre.getPointOnCircumference(-0.2f * r, angle), centre.getPointOnCircumference(0.84f * r, angle),
               curvedStroke(2.6f));
}
