/*
 * Draws a rotary slider as a circular crop of an embedded photograph that turns with the slider's
 * value. The default constructor loads the photograph from the binary resources when the build has
 * them and otherwise passes an empty image. With an empty image drawRotarySlider draws nothing at
 * all, so the knob is invisible.
 */
#include "lookandfeel/GateKnobLAF.h"

#include "lookandfeel/LafDrawing.h"

#if __has_include(<BinaryData.h>)
#include <BinaryData.h>
// The flag comes from __has_include, so builds without generated resources still compile and
// simply get an empty backdrop.
#define SORDEL_HAS_EMBEDDED_IMAGES 1
#else
#define SORDEL_HAS_EMBEDDED_IMAGES 0
#endif

GateKnobLAF::GateKnobLAF() : GateKnobLAF(loadEmbeddedBackdrop()) {}

GateKnobLAF::GateKnobLAF(juce::Image backdrop) : backdropImage(std::move(backdrop)) {}

GateKnobLAF::~GateKnobLAF() = default;

juce::Image GateKnobLAF::loadEmbeddedBackdrop()
{
#if SORDEL_HAS_EMBEDDED_IMAGES
    int size = 0;
    // A null pointer from the lookup skips the cache and falls through to the empty image.
    if (const char* data = SordelImages::getNamedResource("gate_delay_nano_backdrop_jpg", size))
        return juce::ImageCache::getFromMemory(data, size);
#endif
    return {};
}

void GateKnobLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (!backdropImage.isValid())
        return;

    const LafDrawing::KnobFrame knob(x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    // The face is a square of kFaceFraction times the knob frame's side, centred on the frame's
    // centre.
    const float side = kFaceFraction * knob.side;
    const float cx = knob.centre.x;
    const float cy = knob.centre.y;
    const juce::Rectangle<float> face(cx - 0.5f * side, cy - 0.5f * side, side, side);

    // Restores the clip, transform and opacity when the method returns, so the rotation and the
    // elliptical clip never leak into later drawing.
    const juce::Graphics::ScopedSaveState saved(g);

    juce::Path clip;
    clip.addEllipse(face);
    g.reduceClipRegion(clip);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    // Only the travel from the minimum turns the face: at the minimum it shows the photograph as it is.
    g.addTransform(
        juce::AffineTransform::rotation(sliderPosProportional * (rotaryEndAngle - rotaryStartAngle), cx, cy));

    g.setOpacity(slider.isEnabled() ? 1.0f : kDisabledOpacity);
    // The source square given by kFaceX, kFaceY and kFaceSide is scaled into the face rectangle,
    // and the elliptical clip trims it to a disc.
    g.drawImage(backdropImage, juce::roundToInt(face.getX()), juce::roundToInt(face.getY()),
                juce::roundToInt(face.getWidth()), juce::roundToInt(face.getHeight()), kFaceX, kFaceY, kFaceSide,
                kFaceSide, false);
    // Opacity goes back to full before the outline, so the ring is drawn at full strength even
    // when the slider is disabled.
    g.setOpacity(1.0f);

    g.setColour(juce::Colour(0x85000000));
    g.drawEllipse(face, 0.75f);
}
