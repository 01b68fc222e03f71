#pragma once

#include "drawers/FolderDrawer.h"
#include "drawers/FolderDrawerLayouts.h"
#include "drawers/FolderDrawerParts.h"
#include "drawers/SyncDivisionKnobBinding.h"
#include "processor/PluginProcessor.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The stutter/recycle stage's drawer: its on/off and tempo-sync switches, the blend mode, the rate and the blend
// amount. The RATE knob stands for a time in milliseconds or, while sync is on, for a tempo division; the drawer
// keeps its binding's mode in step with the sync parameter while it is shown. Hidden until its tab opens it;
// closes itself on its close button or on a click outside its panel.
class StutterDrawer : public FolderDrawer, private juce::Timer
{
public:
    explicit StutterDrawer(SordelProcessor& processor);
    ~StutterDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    static constexpr int kPanelWidth = kStutterLayout.panelWidth;
    static constexpr int kPanelHeight = kStutterLayout.panelHeight;
    static constexpr int kTimerMs = 33;

private:
    friend struct FolderDrawerTestAccess<StutterDrawer>;

    // Switches the RATE knob's binding to follow the sync parameter and, in sync mode, refreshes its text so that
    // it follows the host tempo.
    void refreshSync();

    const juce::Colour accent;
    SordelProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    LEDButton stutterButton{tree, Param::stutterEnable, "STUTTER"};
    LEDButton syncButton{tree, Param::stutterSync, "SYNC"};
    ParameterCombo modeCombo{tree, Param::recycleMode};
    SordelKnob rateKnob{kStutterLayout.rate.caption, {}}; // bound by rateBinding, below
    SordelKnob blendKnob{tree, kStutterLayout.blend.param, kStutterLayout.blend.caption};
    juce::TextButton closeButton;
    // Declared last: destroyed before the controls.
    std::unique_ptr<SyncDivisionKnobBinding> rateBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StutterDrawer)
};
