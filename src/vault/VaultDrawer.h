#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The vault strip below the main panel: captures, the take list and the audition of the selected take.
class VaultDrawer : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    explicit VaultDrawer(SordelProcessor& p);
    ~VaultDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void timerCallback() override;

    std::function<void()> onClose;
    SordelProcessor& processor;
    int finalizeFailures = 0;
    int loadedLength = 0;
    juce::TextButton closeButton{"CLOSE"};
    juce::ListBox takeList{{}, this};

private:
    static constexpr int kTimerMs = 33;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VaultDrawer)
};
