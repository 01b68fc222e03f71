#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tone stage's drawer: its model and amount, and the needle of the level meter in its picture, which its own
// timer swings toward the level the editor feeds it. Hidden until its tab opens it; closes itself on its close
// button or on a click outside its panel.
class ToneDrawer : public FolderDrawer, private juce::Timer
{
public:
    explicit ToneDrawer(juce::AudioProcessorValueTreeState& state);
    ~ToneDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The needle angle in degrees clockwise from straight up for a meter level (0 = an output peak of -20 dBFS).
    static float vuAngle(float level);

    static constexpr int kPanelWidth = kToneLayout.panelWidth;
    static constexpr int kPanelHeight = kToneLayout.panelHeight;
    static constexpr int kTimerMs = 33;

    float vuTarget = -20.0f; // the level the needle moves toward, -20..3; written by the editor's tick while shown

private:
    friend struct FolderDrawerTestAccess<ToneDrawer>;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo modelCombo{tree, Param::toneModel};
    SordelKnob amountKnob{tree, kToneLayout.amount.param, kToneLayout.amount.caption};
    juce::TextButton closeButton;
    float vuShown = -20.0f; // the level the needle shows; written by the timer only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToneDrawer)
};
