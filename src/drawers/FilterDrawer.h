#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The resonant filter's drawer: model, placement, cutoff, resonance, drive, movement, mix and its on/off switch,
// over the drawer's panel picture with a faint green wash. Hidden until its tab opens it; closes itself on its
// close button or on a click outside its panel.
class FilterDrawer : public FolderDrawer
{
public:
    explicit FilterDrawer(juce::AudioProcessorValueTreeState& state);
    ~FilterDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kPanelWidth = 860;
    static constexpr int kPanelHeight = 422;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo modelCombo{tree, Param::filterModel};
    ParameterCombo positionCombo{tree, Param::filterPosition};
    SordelKnob cutoffKnob{tree, Param::filterCutoff, "CUTOFF"};
    SordelKnob resKnob{tree, Param::filterRes, "RES"};
    SordelKnob driveKnob{tree, Param::filterDrive, "DRIVE"};
    SordelKnob movementKnob{tree, Param::filterMovement, "MOVEMENT"};
    SordelKnob mixKnob{tree, Param::filterMix, "MIX"};
    LEDButton enableButton{tree, Param::filterEnabled, "ENABLE"};
    juce::TextButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterDrawer)
};
