#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A pair of segmented peak bars, input and output. The owner raises `levels` (linear peak amplitudes); the meter's
// own timer lets them fall back.
class OutputMeter : public juce::Component, private juce::Timer
{
public:
    OutputMeter();
    ~OutputMeter() override;

    void paint(juce::Graphics& g) override;

    // One tick of the fall-back: lowers both levels and repaints while either still falls visibly.
    void timerCallback() override;
    // Lowers both levels by one tick's decay; true when either fell by more than the visible step.
    bool decay();

    // Number of lit segments (0..16) for a linear peak level.
    static int litSegments(float level);

    // Bar geometry for a meter of the given size, in its own coordinates: the bars run from barTop down to
    // barTop + barHeight, the input bar from inputLeft and the output bar from outputLeft, side by side.
    struct Geometry
    {
        float barTop, barHeight, segmentPitch, barWidth, inputLeft, outputLeft;
        juce::Rectangle<float> segment(float left, int index) const;
        // The y of a level given as a fraction of the bar height from the bottom (1: the top of the bars).
        float levelY(float fraction) const;
    };
    static Geometry geometry(float width, float height);

    static juce::Colour segmentColour(int index);

    static constexpr int kSegments = 16;
    static constexpr int kTickMs = 33;

    std::array<float, 2> levels{0.0f, 0.0f};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputMeter)
};
