/*
 * Paints the LED toggle button and reports a click that turned it on. colours() chooses the
 * palette set or one derived from ledColour, and paintButton uses it to draw, in order, a shadow,
 * a graded face, a border, the LED and the caption. mouseUp lets juce::Button handle the click
 * first and compares the state before and after.
 */
#include "ui/widgets/LEDButton.h"

#include "ui/Palette.h"
#include "ui/VtFont.h"

namespace
{
constexpr float kCorner = 4.0f;
constexpr float kBorderOn = 1.5f;
constexpr float kLedLeft = 9.0f;
constexpr float kLedDiameter = 7.6f;
constexpr float kGlowDiameter = 12.6f;
constexpr float kGlintDiameter = 4.56f;
constexpr int kCaptionLeft = 20;
constexpr int kCaptionRightMargin = 6;

juce::Rectangle<float> disc(juce::Point<float> centre, float diameter)
{
    return {centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter};
}
} // namespace

LEDButton::LEDButton(const juce::String& text) : juce::ToggleButton(text) {}

LEDButton::LEDButton(juce::AudioProcessorValueTreeState& tree, Param p, const juce::String& text) : LEDButton(text)
{
    // The attachment is made once the delegated constructor has set up the button, so it binds a
    // fully made button.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(tree, paramId(p), *this);
}

LEDButton::Colours LEDButton::colours() const
{
    if (!useLedColour)
        return {VtCol::btnLED, VtCol::btnOnBorder, VtCol::textGold, VtCol::textAmber};
    // Derived set: the border is ledColour at 80% opacity, the lit caption is brightened by 0.4
    // and the unlit caption is at 70% opacity.
    return {ledColour, ledColour.withAlpha(0.8f), ledColour.brighter(0.4f), ledColour.withAlpha(0.7f)};
}

void LEDButton::mouseUp(const juce::MouseEvent& e)
{
    // The state is read before the base class handles the click, because Button::mouseUp is where
    // the toggle and the click callbacks happen.
    const bool wasOn = getToggleState();
    // The callbacks run inside Button::mouseUp may delete this button. The weak reference turns
    // null when that happens, and the method then returns without touching any member.
    juce::WeakReference<juce::Component> alive(this);
    juce::Button::mouseUp(e);
    if (alive == nullptr)
        return;
    // Only a change made by this click counts. Turning the button off, or a change made by the
    // parameter or by setToggleState, never calls onTurnedOn.
    if (!wasOn && getToggleState() && onTurnedOn)
        onTurnedOn();
}

void LEDButton::paintButton(juce::Graphics& g, bool, bool)
{
    const bool on = getToggleState();
    const auto set = colours();
    const int w = getWidth();
    const int h = getHeight();
    // The body is inset 1 px on every side. jmax keeps its size at zero rather than negative for a
    // button under 2 px.
    const float bodyW = static_cast<float>(juce::jmax(0, w - 2));
    const float bodyH = static_cast<float>(juce::jmax(0, h - 2));
    const juce::Rectangle<float> body(1.0f, 1.0f, bodyW, bodyH);

    // The shadow is the body moved 1 px down at 30% black. It is drawn first, so the face covers
    // all of it except a line along the bottom.
    g.setColour(juce::Colours::black.withAlpha(0.3f));
    g.fillRoundedRectangle(body.translated(0.0f, 1.0f), kCorner);

    g.setGradientFill(juce::ColourGradient(on ? VtCol::btnOn : VtCol::btnOff, 1.0f, 1.0f, VtCol::panelSection, 1.0f,
                                           1.0f + bodyH, false));
    g.fillRoundedRectangle(body, kCorner);

    g.setColour(on ? set.onBorder : VtCol::panelBorder);
    g.drawRoundedRectangle(body, kCorner, kBorderOn);

    // The LED centre sits 12.8 units from the left and halfway down the body. For a height of 24,
    // bodyH is 22 and the centre y is 12.
    const juce::Point<float> ledCentre(kLedLeft + kLedDiameter * 0.5f, 1.0f + bodyH * 0.5f);
    if (on)
    {
        g.setColour(set.led.withAlpha(0.3f));
        g.fillEllipse(disc(ledCentre, kGlowDiameter));
        g.setColour(set.led);
        g.fillEllipse(disc(ledCentre, kLedDiameter));
        g.setColour(juce::Colours::white.withAlpha(0.4f));
        g.fillEllipse(disc(ledCentre, kGlintDiameter));
    }
    else
    {
        g.setColour(VtCol::textSub);
        g.fillEllipse(disc(ledCentre, kLedDiameter));
    }

    g.setColour(on ? set.onCaption : set.offCaption);
    g.setFont(VtFont::mono(10.0f, 1));
    // The caption runs from x = 20 to 6 px short of the right edge, so a width of 100 gives a 74
    // px box. Text that does not fit is cut off rather than ended with an ellipsis.
    g.drawText(getButtonText(), juce::Rectangle<int>(kCaptionLeft, 0, w - kCaptionLeft - kCaptionRightMargin, h),
               juce::Justification::centredLeft, false);
}
