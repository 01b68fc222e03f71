#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The noise floor's drawer: its kind, amount and band limits, over the drawer's panel picture. Hidden until its
// tab opens it; closes itself on its close button or on a click outside its panel.
class NoiseDrawer : public FolderDrawer
{
public:
    explicit NoiseDrawer(juce::AudioProcessorValueTreeState& state);
    ~NoiseDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kPanelWidth = 860;
    static constexpr int kPanelHeight = 490;

    juce::ComboBox typeCombo;
    SordelKnob amountKnob{"AMOUNT", {}};
    SordelKnob highPassKnob{"HIGH PASS", {}};
    SordelKnob lowPassKnob{"LOW PASS", {}};
    juce::TextButton closeButton;

private:
    std::unique_ptr<FolderDrawerParts::ComboBoxAttachment> typeAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> amountAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> highPassAttachment;
    std::unique_ptr<FolderDrawerParts::SliderAttachment> lowPassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoiseDrawer)
};
