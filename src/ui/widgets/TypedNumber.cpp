/*
 * Makes a slider's typed-text entry ignore text that is not a number. readsAsTypedNumber checks
 * for a sign, digits, at most one point, and an optional unit of letters or '%'.
 * keepValueOnTextThatIsNoNumber wraps the slider's valueFromTextFunction so that rejected text
 * returns the current value, while accepted text goes to the earlier function or to
 * defaultReading.
 */
#include "ui/widgets/TypedNumber.h"

namespace
{
bool isDigit(juce::juce_wchar c) { return c >= '0' && c <= '9'; }
bool isUnitCharacter(juce::juce_wchar c) { return juce::CharacterFunctions::isLetter(c) || c == '%'; }

// JUCE's own reading of a slider's text when no function is set (Slider::getValueFromText without one).
double defaultReading(const juce::String& text)
{
    auto t = text.trimStart();
    while (t.startsWithChar('+'))
        t = t.substring(1).trimStart();
    // Reading stops at the first character other than a digit, '.', ',' or '-', so "12.5 dB" reads
    // as 12.5.
    return t.initialSectionContainingOnly("0123456789.,-").getDoubleValue();
}
} // namespace

bool readsAsTypedNumber(const juce::String& text)
{
    const auto t = text.trim();
    int i = 0;
    const int n = t.length();
    // One leading sign is allowed. "-3.5 st", "+.5" and "12%" pass, while "." and "abc" fail.
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i)
    {
        if (isDigit(t[i]))
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    while (i < n && juce::CharacterFunctions::isWhitespace(t[i]))
        ++i;
    // After optional spaces, only letters and '%' may follow. "5 k Hz" fails at the second space.
    for (; i < n; ++i)
        if (!isUnitCharacter(t[i]))
            return false;
    return true;
}

void keepValueOnTextThatIsNoNumber(juce::Slider& slider)
{
    // The slider stores the function, so the captured reference lives exactly as long as the
    // slider does. The earlier function is captured by value.
    slider.valueFromTextFunction = [&slider, reading = slider.valueFromTextFunction](const juce::String& text)
    {
        if (!readsAsTypedNumber(text))
            return slider.getValue();
        return reading != nullptr ? reading(text) : defaultReading(text);
    };
}
