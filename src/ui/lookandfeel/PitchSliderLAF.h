#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class SnapSlider;

// The look of the speed and pitch faders: a dark slot with a narrow track, a fill from the zero position to the
// value, a scale column left of the track (the fader's snap points while a SnapSlider snaps, else a fixed
// semitone scale) and a thumb, the thumb picture when one is set, else a drawn cap with grip lines. Labels that
// use it are drawn as value boxes.
class PitchSliderLAF : public juce::LookAndFeel_V4
{
public:
    PitchSliderLAF();
    ~PitchSliderLAF() override;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    struct ScaleMark
    {
        float semitones;
        const char* label;
    };

    // The fixed scale, drawn in this order while the fader does not snap.
    static constexpr std::array<ScaleMark, 7> kScaleMarks{
        {{24.0f, "24"}, {12.0f, "12"}, {7.0f, ""}, {0.0f, "0"}, {-7.0f, ""}, {-12.0f, "-12"}, {-24.0f, "-24"}}};

    // Geometry of the columns: the left 40 % holds the labels, the track is centred in the rest.
    static constexpr float kLabelFraction = 0.4f;
    static constexpr float kTrackWidth = 12.0f;
    static float trackLeft(int x, int width);

    // Written by the editor once, while it builds its widgets.
    juce::Image thumbImage;

private:
    void drawSnapMarks(juce::Graphics& g, int x, float trackX, const juce::Slider& slider, const SnapSlider& snap);
    void drawFixedScale(juce::Graphics& g, int x, int y, int height, float trackX, const juce::Slider& slider);
    void drawPictureThumb(juce::Graphics& g, int x, int width, float sliderPos, bool snapping);
    void drawPlainThumb(juce::Graphics& g, int x, int width, float sliderPos, bool snapping);

    juce::Font snapZeroActiveFont;
    juce::Font snapZeroFont;
    juce::Font snapActiveFont;
    juce::Font snapFont;
    juce::Font scaleZeroFont;
    juce::Font scaleFont;
    juce::Font valueFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchSliderLAF)
};
