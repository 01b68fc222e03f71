#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor-wide look: the palette's colour scheme, a 10-unit monospaced font for every label and the main
// panel's rotary knobs, drawn with the knob-cap picture when one is set and entirely from gradients otherwise.
// A slider's "diamScale" property (a double, 0.8 when absent) sizes the cap picture within the knob.
class SquareKnobLAF : public juce::LookAndFeel_V4
{
public:
    SquareKnobLAF();
    ~SquareKnobLAF() override;

    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    static constexpr const char* kDiamScaleProperty = "diamScale";
    static constexpr double kDefaultDiamScale = 0.8;

    // Written by the editor once, while it builds its widgets.
    juce::Image knobImage;
    float knobScale = 1.0f;

private:
    void drawPictureKnob(juce::Graphics& g, juce::Point<float> centre, float side, float rotaryStartAngle,
                         float rotaryEndAngle, float angle, double diamScale);
    void drawPlainKnob(juce::Graphics& g, juce::Point<float> centre, float side, float rotaryStartAngle,
                       float rotaryEndAngle, float angle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SquareKnobLAF)
};
