#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Typed values of the knobs' text boxes. A slider's own reading of typed text (JUCE's, or a parameter
// attachment's) takes the leading number of any text and reads text without one as 0, which the range then clamps:
// "abc" would set a value. These keep the value instead. Message thread only.

// True when the text, without its surrounding spaces, is a decimal number (an optional sign, digits with at most one
// decimal point, at least one digit) optionally followed by spaces and a unit made of letters or '%' ("-3.5",
// "+12 dB", "250ms", "50%", ".5").
bool readsAsTypedNumber(const juce::String& text);

// Makes the slider keep its value when the text typed into its box does not read as a number; its reading until now
// (its valueFromTextFunction, or JUCE's own when none is set) reads the rest. A parameter attachment sets the
// function when it is made: call this after the attachment.
void keepValueOnTextThatIsNoNumber(juce::Slider& slider);
