// Typed values: text that does not read as a number keeps a knob's value, in every knob bound to a parameter.

#include "ui/widgets/TypedNumber.h"
#include "MessagePump.h"

#include "processor/PluginProcessor.h"
#include "ui/widgets/SordelKnob.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
struct ReadingCase
{
    const char* text;
    bool number;
};

// Accepted texts have an optional sign, digits with at most one point and at least one digit,
// optional spaces around them, and an optional unit word or percent sign after the number. Refused
// texts include empty or blank text, an exponent, hex, a decimal comma, a fraction, a unit before
// the number, more text after the unit, a unit split by a space and non-ASCII text.
const ReadingCase kReadings[] = {
    {"6", true},     {"-3.5", true},  {"+12", true},    {".5", true},       {"7.", true},        {" 8 ", true},
    {"12 dB", true}, {"250ms", true}, {"50%", true},    {"-0.25 st", true}, {"abc", false},      {"", false},
    {"   ", false},  {"-", false},    {"+", false},     {".", false},       {"1.2.3", false},    {"1e3", false},
    {"nan", false},  {"inf", false},  {"dB 12", false}, {"12 dB 3", false}, {"1/8", false},      {"--4", false},
    {"4-", false},   {"1,5", false},  {"0x10", false},  {"12 d B", false},  {"\xc3\xa9", false},
};

TEST(TypedNumber, ReadsADecimalNumberWithAnOptionalUnit)
{
    for (const auto& c : kReadings)
        EXPECT_EQ(readsAsTypedNumber(juce::String::fromUTF8(c.text)), c.number) << "'" << c.text << "'";
}

juce::Label& valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return *label;
    // The helper throws instead of using ASSERT, because gtest's ASSERT macros work only in
    // functions that return void.
    throw std::runtime_error("the slider has no value box");
}

// Opens the slider's value box, replaces its text and presses Return, as the user does.
void typeIntoValueBox(juce::Slider& slider, const juce::String& text)
{
    auto& box = valueBoxOf(slider);
    box.showEditor();
    auto* field = box.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    field->setText(text, false);
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    testpump::pumpMessages(); // the field hands Return on through a posted message
    EXPECT_FALSE(box.isBeingEdited());
}

struct TypedCase
{
    const char* text;
    float expected; // DRIVE (-12 .. 24 dB) after typing, starting from 6
};

// Refused texts keep 6, while "100" and "-40" are clamped to the range ends of 24 and -12.
const TypedCase kTyped[] = {
    {"abc", 6.0f}, {"", 6.0f},      {"-", 6.0f},      {"1.2.3", 6.0f}, {"nan", 6.0f},  {"x12", 6.0f},
    {"12", 12.0f}, {"-3.5", -3.5f}, {"12 dB", 12.0f}, {"+7", 7.0f},    {"100", 24.0f}, {"-40", -12.0f},
};

TEST(TypedNumber, TheValueBoxOfABoundKnobKeepsTheValueForTextThatIsNoNumber)
{
    SordelProcessor processor;
    SordelKnob knob(processor.parameters, Param::drive, "DRIVE");
    knob.setBounds(0, 0, 82, 98);
    auto& drive = *processor.parameters.getParameter("drive");
    for (const auto& c : kTyped)
    {
        SCOPED_TRACE(c.text);
        // The value is reset to 6 before every case, so a refused text is seen to keep 6 rather
        // than the previous case's value.
        drive.setValueNotifyingHost(drive.convertTo0to1(6.0f));
        ASSERT_NEAR(knob.slider.getValue(), 6.0, 1.0e-3);
        typeIntoValueBox(knob.slider, c.text);
        // The parameter is read back in plain units by converting its normalised value.
        EXPECT_NEAR(drive.convertFrom0to1(drive.getValue()), c.expected, 1.0e-3f);
        EXPECT_NEAR(knob.slider.getValue(), c.expected, 1.0e-3);
    }
}

} // namespace
