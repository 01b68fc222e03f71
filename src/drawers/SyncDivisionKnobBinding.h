#pragma once

#include "ui/widgets/TypingFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// Binds one knob either to a time in milliseconds (through an ordinary slider attachment) or, in sync mode, to a
// tempo division: the knob then runs over the 13 divisions from the shortest note up, shows the division with its
// length at the host tempo, and its text box (or, on a face that shows the value elsewhere, the readout the owner
// gives it) opens a menu of all divisions, with an entry for typing one.
class SyncDivisionKnobBinding : private juce::Slider::Listener,
                                private juce::AudioProcessorValueTreeState::Listener,
                                private juce::MouseListener,
                                private juce::AsyncUpdater,
                                private juce::Timer
{
public:
    SyncDivisionKnobBinding(juce::AudioProcessorValueTreeState& tree, juce::Slider& slider, const juce::String& timeId,
                            const juce::String& divisionId, const juce::String& syncId, const std::atomic<float>& bpm,
                            bool resizeTextBox);
    ~SyncDivisionKnobBinding() override;

    void setSyncMode(bool sync);

    // For a knob without a text box whose value the owner shows elsewhere: clicks on `readout` open the division
    // menu instead of clicks on the knob, and "Type a division..." opens `readout` for typing. The readout must
    // outlive the binding; the binding sets its `onTextChange`.
    void openMenuFromReadout(juce::Label& readout);

    // The text the knob shows in sync mode for the current division at the given tempo and knob width.
    static juce::String divisionText(int choice, float tempo, bool wide);
    // Knob position (0..12) of a division choice, and the choice at a position.
    static int positionOfChoice(int choice);
    static int choiceAtPosition(int position);

    juce::AudioProcessorValueTreeState& tree;
    juce::Slider& slider;
    const bool resizeTextBox;
    const juce::String timeId;
    const juce::String divisionId;
    const juce::String syncId;
    const std::atomic<float>& bpm;
    juce::RangedAudioParameter* const divisionParam;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    bool syncMode = false;
    bool dragging = false;
    bool updatingSlider = false;
    // The look of the division menu; the slider's own look-and-feel when not set. Written by the owner.
    juce::LookAndFeel* menuLookAndFeel = nullptr;

    // The look-and-feel the division menu is drawn with.
    juce::LookAndFeel& menuLook() const;
    // The division menu as a click on the knob's text box opens it (items in position order, the current one
    // ticked, and, where the knob has a text box, an entry that opens it for typing).
    juce::PopupMenu divisionMenu() const;
    // What picking item `result` of the division menu does (0 or less: the menu was dismissed).
    void menuItemChosen(int result);

    // Item id of the menu entry that opens the text box for typing a division.
    static constexpr int kTypeDivisionItem = 100;

private:
    void sliderValueChanged(juce::Slider* s) override;
    void sliderDragStarted(juce::Slider* s) override;
    void sliderDragEnded(juce::Slider* s) override;
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void mouseUp(const juce::MouseEvent& e) override;

    bool active(const juce::Slider* s) const;
    int currentChoice() const;
    void writePosition(int position, bool ownGesture);
    void showPositionOfCurrentChoice();
    double valueFromTypedText(const juce::String& text) const;
    juce::Label* textBox() const;
    // The label that shows the division and opens for typing: the owner's readout, else the slider's text box.
    juce::Label* typingBox() const;
    bool offersTyping() const;
    void typedIntoReadout();
    // While the typing field is open, keeps the keyboard focus on it.
    void timerCallback() override;

    // Outlives the binding inside pending menu callbacks, so that a menu closed after the binding has gone
    // writes nothing.
    std::shared_ptr<SyncDivisionKnobBinding*> self;
    // Whether the text box took typing before sync mode made it open the division menu instead.
    bool textBoxWasEditable = true;
    juce::Component::SafePointer<juce::Label> readout;
    TypingFocus typing{[this]
                       {
                           auto* box = typingBox();
                           return box != nullptr ? box->getCurrentTextEditor() : nullptr;
                       }};
};
