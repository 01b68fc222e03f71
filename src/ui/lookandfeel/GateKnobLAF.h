#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the gate drawer's knobs: every knob is the photographed threshold knob of the drawer's backdrop,
// cut out as a circle, turned with the knob's value and ringed with a thin dark rim. Nothing else is drawn. When
// the photograph is missing a plain drawn knob (cap, ring, pointer) stands in, so that the knobs stay visible.
class GateKnobLAF : public juce::LookAndFeel_V4
{
public:
    // Decodes the embedded backdrop photograph (through the image cache).
    GateKnobLAF();
    // Draws its faces from the given backdrop instead.
    explicit GateKnobLAF(juce::Image backdrop);
    ~GateKnobLAF() override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The pixel square of the backdrop that shows the knob, unturned at the knob's minimum.
    static constexpr int kFaceX = 64;
    static constexpr int kFaceY = 133;
    static constexpr int kFaceSide = 56;
    // Side of the face as a fraction of the shorter side of the knob's rectangle.
    static constexpr float kFaceFraction = 0.82f;
    static constexpr float kDisabledOpacity = 0.36f;

    static juce::Image loadEmbeddedBackdrop();

private:
    static void drawSubstituteFace(juce::Graphics& g, juce::Rectangle<float> face, float angle, bool enabled);

    juce::Image backdropImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GateKnobLAF)
};
