#include "ui/lookandfeel/GateKnobLAF.h"

#include "ui/lookandfeel/LafDrawing.h"

#include "ui/EmbeddedPictures.h"

GateKnobLAF::GateKnobLAF() : GateKnobLAF(loadEmbeddedBackdrop()) {}

GateKnobLAF::GateKnobLAF(juce::Image backdrop) : backdropImage(std::move(backdrop)) {}

GateKnobLAF::~GateKnobLAF() = default;

juce::Image GateKnobLAF::loadEmbeddedBackdrop() { return EmbeddedPictures::cached("gate_delay_nano_backdrop_jpg"); }

void GateKnobLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const LafDrawing::KnobFrame knob(x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    const float side = kFaceFraction * knob.side;
    const float cx = knob.centre.x;
    const float cy = knob.centre.y;
    const juce::Rectangle<float> face(cx - 0.5f * side, cy - 0.5f * side, side, side);

    if (!backdropImage.isValid())
    {
        drawSubstituteFace(g, face, knob.angle, slider.isEnabled());
        return;
    }

    const juce::Graphics::ScopedSaveState saved(g);

    juce::Path clip;
    clip.addEllipse(face);
    g.reduceClipRegion(clip);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    // Only the travel from the minimum turns the face: at the minimum it shows the photograph as it is.
    g.addTransform(
        juce::AffineTransform::rotation(sliderPosProportional * (rotaryEndAngle - rotaryStartAngle), cx, cy));

    g.setOpacity(slider.isEnabled() ? 1.0f : kDisabledOpacity);
    g.drawImage(backdropImage, juce::roundToInt(face.getX()), juce::roundToInt(face.getY()),
                juce::roundToInt(face.getWidth()), juce::roundToInt(face.getHeight()), kFaceX, kFaceY, kFaceSide,
                kFaceSide, false);
    g.setOpacity(1.0f);

    g.setColour(juce::Colour(0x85000000));
    g.drawEllipse(face, 0.75f);
}

void GateKnobLAF::drawSubstituteFace(juce::Graphics& g, juce::Rectangle<float> face, float angle, bool enabled)
{
    // Without the photograph the knob is drawn: a dark cap in a brass ring with a pointer along the value angle,
    // so that the drawer's fallback face still shows where each knob stands.
    const juce::Graphics::ScopedSaveState saved(g);
    // A disabled knob fades as a whole, like the photographed face.
    if (!enabled)
        g.beginTransparencyLayer(kDisabledOpacity);

    const auto centre = face.getCentre();
    const float radius = 0.5f * face.getWidth();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a2e1e), centre.x, centre.y - 0.4f * radius,
                                           juce::Colour(0xff0d0a07), centre.x, centre.y + radius, true));
    g.fillEllipse(face);
    g.setColour(juce::Colour(0xffc99b52));
    g.drawEllipse(face.reduced(0.75f), juce::jmax(1.0f, 0.05f * radius));

    g.setColour(juce::Colour(0xffeab474));
    LafDrawing::strokeLine(g, centre.getPointOnCircumference(0.15f * radius, angle),
                           centre.getPointOnCircumference(0.78f * radius, angle),
                           LafDrawing::curvedStroke(juce::jmax(1.6f, 0.09f * radius)));

    if (!enabled)
        g.endTransparencyLayer();
}
