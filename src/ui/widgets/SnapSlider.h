#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The slider of the speed and pitch faders: while snapping is on, every value the user produces lands on the
// nearest of its labelled points. The fader look-and-feel draws the points as the fader's scale.
class SnapSlider : public juce::Slider
{
public:
    struct SnapPoint
    {
        double semitones = 0.0;
        juce::String label;
        bool major = false;
    };

    SnapSlider() = default;
    ~SnapSlider() override = default;

    static std::vector<SnapPoint> speedRatioPoints();
    static std::vector<SnapPoint> musicalPoints();

    double snapValue(double attemptedValue, juce::Slider::DragMode dragMode) override;

    bool snapEnabled = false;
    std::vector<SnapPoint> points;
};
