#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the folder drawers' knobs, built with the drawer's accent colour. The glow style draws only an
// optional value ring (the slider's "glowRing" property) and a glowing pointer, for knobs whose body and scale
// are part of the drawer's panel picture; the full style draws a whole knob with a scale. Combo boxes get a
// sans-serif font, labels (the knobs' value boxes) a bold monospaced one.
class FolderKnobLAF : public juce::LookAndFeel_V4
{
public:
    explicit FolderKnobLAF(juce::Colour accent);
    ~FolderKnobLAF() override;

    // The colour of the knobs' values, in their value boxes and in the field a box opens for typing (which takes the
    // drawer's display black and accent too).
    void setValueColour(juce::Colour value);

    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    static constexpr const char* kGlowRingProperty = "glowRing";

    // Written by the owning drawer once, before its first paint. Fractions are of R, half the shorter side of the
    // knob's rectangle; the glow fields are used by the glow style only.
    bool glowStyle = false;
    float pointerLength = 0.55f;
    juce::Point<float> centreOffset{0.0f, 0.0f};
    float ringRadius = 0.72f;
    float ringWidth = 0.22f;
    juce::Colour accentColour;

private:
    void drawGlowKnob(juce::Graphics& g, juce::Point<float> centre, float radius, float startAngle, float endAngle,
                      float angle, bool ring) const;
    void drawFullKnob(juce::Graphics& g, juce::Point<float> centre, float radius, float startAngle, float endAngle,
                      float angle) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderKnobLAF)
};

namespace FolderUI
{
// Gives an effect drawer's close button its text and colours; bounds, font, callbacks and visibility are the
// drawer's.
void styleCloseButton(juce::TextButton& button);
} // namespace FolderUI
