#pragma once

#include "processor/PluginProcessor.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Drawer over the editor's canvas; hidden until its tab opens it, closes itself on its close button or on a
// click outside its panel.
class StutterDrawer : public juce::Component
{
public:
    explicit StutterDrawer(SordelProcessor& processor);
    ~StutterDrawer() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;

private:
    static constexpr int kPanelWidth = 600;
    static constexpr int kPanelHeight = 607;

    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StutterDrawer)
};
