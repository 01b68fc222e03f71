#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

    juce::ComboBox modelCombo;
    juce::ComboBox positionCombo;
    SordelKnob cutoffKnob{"CUTOFF", {}};
    SordelKnob resKnob{"RES", {}};
    SordelKnob driveKnob{"DRIVE", {}};
    SordelKnob movementKnob{"MOVEMENT", {}};
    SordelKnob mixKnob{"MIX", {}};
    LEDButton enableButton{"ENABLE"};
    juce::TextButton closeButton;

private:
    std::unique_ptr<FolderDrawerParts::ComboBoxAttachment> modelAttachment;
    std::unique_ptr<FolderDrawerParts::ComboBoxAttachment> positionAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> cutoffAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> resAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> driveAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> movementAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> mixAttachment;
    std::unique_ptr<FolderDrawerParts::ButtonAttachment> enableAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterDrawer)
};
