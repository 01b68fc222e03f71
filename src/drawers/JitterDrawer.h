#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
#include "drawers/FolderDrawerParts.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The clock jitter stage's drawer: depth, rate, transient sensitivity and blend, as complete knobs over the
// drawer's panel picture. Hidden until its tab opens it; closes itself on its close button or on a click outside
// its panel.
class JitterDrawer : public FolderDrawer
{
public:
    explicit JitterDrawer(juce::AudioProcessorValueTreeState& state);
    ~JitterDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kPanelWidth = kJitterLayout.panelWidth;
    static constexpr int kPanelHeight = kJitterLayout.panelHeight;

private:
    friend struct FolderDrawerTestAccess<JitterDrawer>;

    juce::AudioProcessorValueTreeState& tree;
    SordelKnob depthKnob{tree, kJitterLayout.depth.param, kJitterLayout.depth.caption};
    SordelKnob rateKnob{tree, kJitterLayout.rate.param, kJitterLayout.rate.caption};
    SordelKnob transientKnob{tree, kJitterLayout.transient.param, kJitterLayout.transient.caption};
    SordelKnob blendKnob{tree, kJitterLayout.blend.param, kJitterLayout.blend.caption};
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JitterDrawer)
};
