#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The noise floor's drawer: its kind, amount and band limits, over the drawer's panel picture. Hidden until its
// tab opens it; closes itself on its close button or on a click outside its panel.
class NoiseDrawer : public FolderDrawer
{
public:
    explicit NoiseDrawer(juce::AudioProcessorValueTreeState& state);
    ~NoiseDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kPanelWidth = kNoiseLayout.panelWidth;
    static constexpr int kPanelHeight = kNoiseLayout.panelHeight;

private:
    friend struct FolderDrawerTestAccess<NoiseDrawer>;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo typeCombo{tree, Param::noiseType};
    SordelKnob amountKnob{tree, kNoiseLayout.amount.param, kNoiseLayout.amount.caption};
    SordelKnob highPassKnob{tree, kNoiseLayout.highPass.param, kNoiseLayout.highPass.caption};
    SordelKnob lowPassKnob{tree, kNoiseLayout.lowPass.param, kNoiseLayout.lowPass.caption};
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoiseDrawer)
};
