#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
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

    static constexpr int kPanelWidth = kQualityLayout.panelWidth;
    static constexpr int kPanelHeight = kQualityLayout.panelHeight;

private:
    friend struct FolderDrawerTestAccess<QualityDrawer>;

    juce::AudioProcessorValueTreeState& tree;
    ParameterCombo modeCombo{tree, Param::sliderQualityMode};
    SordelKnob bodyKnob{tree, kQualityLayout.body.param, kQualityLayout.body.caption};
    SordelKnob antiThinKnob{tree, kQualityLayout.antiThin.param, kQualityLayout.antiThin.caption};
    SordelKnob smoothKnob{tree, kQualityLayout.smooth.param, kQualityLayout.smooth.caption};
    SordelKnob recoverKnob{tree, kQualityLayout.recover.param, kQualityLayout.recover.caption};
    SordelKnob transientKnob{tree, kQualityLayout.transient.param, kQualityLayout.transient.caption};
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QualityDrawer)
};
