#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The drawer that shapes the quality of the sampler's speed and pitch changes: the quality mode and the body,
// anti-thin, smoothing, recovery and transient-hold amounts. Hidden until its tab opens it; closes itself on its
// close button or on a click outside its panel.
class QualityDrawer : public FolderDrawer
{
public:
    explicit QualityDrawer(juce::AudioProcessorValueTreeState& state);
    ~QualityDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kPanelWidth = 860;
    static constexpr int kPanelHeight = 422;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo modeCombo{tree, Param::sliderQualityMode};
    SordelKnob bodyKnob{tree, Param::pitchBody, "BODY"};
    SordelKnob antiThinKnob{tree, Param::antiThin, "ANTI-THIN"};
    SordelKnob smoothKnob{tree, Param::pitchSmooth, "SMOOTH"};
    SordelKnob recoverKnob{tree, Param::analogRecover, "RECOVER"};
    SordelKnob transientKnob{tree, Param::transientHold, "TRANSIENT"};
    juce::TextButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QualityDrawer)
};
