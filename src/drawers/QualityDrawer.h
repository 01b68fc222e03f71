#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Drawer over the editor's canvas; hidden until its tab opens it, closes itself on its close button or on a
// click outside its panel.
class QualityDrawer : public juce::Component
{
public:
    explicit QualityDrawer(juce::AudioProcessorValueTreeState& state);
    ~QualityDrawer() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;

private:
    static constexpr int kPanelWidth = 860;
    static constexpr int kPanelHeight = 422;

    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QualityDrawer)
};
