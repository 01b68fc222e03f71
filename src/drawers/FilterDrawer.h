#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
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

    static constexpr int kPanelWidth = kFilterLayout.panelWidth;
    static constexpr int kPanelHeight = kFilterLayout.panelHeight;

private:
    friend struct FolderDrawerTestAccess<FilterDrawer>;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo modelCombo{tree, Param::filterModel};
    ParameterCombo positionCombo{tree, Param::filterPosition};
    SordelKnob cutoffKnob{tree, kFilterLayout.cutoff.param, kFilterLayout.cutoff.caption};
    SordelKnob resKnob{tree, kFilterLayout.res.param, kFilterLayout.res.caption};
    SordelKnob driveKnob{tree, kFilterLayout.drive.param, kFilterLayout.drive.caption};
    SordelKnob movementKnob{tree, kFilterLayout.movement.param, kFilterLayout.movement.caption};
    SordelKnob mixKnob{tree, kFilterLayout.mix.param, kFilterLayout.mix.caption};
    LEDButton enableButton{tree, Param::filterEnabled, "ENABLE"};
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterDrawer)
};
