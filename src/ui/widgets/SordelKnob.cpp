/*
 * Lays out and paints the captioned knob. resized puts the caption at the bottom and reserves a
 * plate strip above it only when subText is non-empty, leaving the rest to the slider. paint draws
 * the plate inside that strip, recomputing the same caption arithmetic. The parameter constructor
 * delegates to the plain one, then attaches the slider and wraps its text reading.
 */
#include "ui/widgets/SordelKnob.h"

#include "ui/FieldColours.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"
#include "ui/widgets/TypedNumber.h"

namespace
{
constexpr int kPlateHeight = 15;
constexpr float kPlateCorner = 3.0f;
} // namespace

SordelKnob::SordelKnob(const juce::String& name, const juce::String& subTextToShow) : subText(subTextToShow)
{
    addAndMakeVisible(slider);
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kTextBoxWidth, kTextBoxHeight);
    slider.setColour(juce::Slider::textBoxTextColourId, VtCol::textGold);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, VtCol::dispBg);
    // The box copies the selection colour into itself when it is made: this one is the panel's, for boxes made
    // before the knob stands under the panel's look-and-feel.
    slider.setColour(juce::Slider::textBoxHighlightColourId, FieldColours::blackPanel().highlight);

    addAndMakeVisible(nameLabel);
    nameLabel.setText(name, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(VtFont::mono(10.0f, 1));
    nameLabel.setColour(juce::Label::textColourId, VtCol::textGold);
}

SordelKnob::SordelKnob(juce::AudioProcessorValueTreeState& tree, Param p, const juce::String& name,
                       const juce::String& subTextToShow)
    : SordelKnob(name, subTextToShow)
{
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, paramId(p), slider);
    // This runs after the attachment so that the wrapper keeps whatever text reading the
    // attachment set as its inner reading.
    keepValueOnTextThatIsNoNumber(slider);
}

void SordelKnob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The caption is never taller than the component. For h = 100 it fills rows 85–100.
    const int caption = juce::jmin(h, kCaptionHeight);
    nameLabel.setBounds(0, h - caption, w, caption);

    const int above = h - caption;
    // For h = 100 with a sub-text, 85 rows lie above the caption, the plate strip takes 16 and the
    // slider gets rows 0–69.
    const int plate = subText.isNotEmpty() ? juce::jmin(above, kPlateStrip) : 0;
    slider.setBounds(0, 0, w, above - plate);
}

void SordelKnob::paint(juce::Graphics& g)
{
    // Without a sub-text the knob itself paints nothing; the child components draw everything.
    if (subText.isEmpty())
        return;

    const int w = getWidth();
    const int h = getHeight();
    const int above = h - juce::jmin(h, kCaptionHeight);
    const int strip = juce::jmin(above, kPlateHeight);
    // The plate is the value box's size (58 × 14), centred across the width and centred in the
    // last 15 rows above the caption. For an 80 × 100 knob it lands at (11, 70).
    const juce::Rectangle<int> plate((w - kTextBoxWidth) / 2, (above - strip) + (strip - kTextBoxHeight) / 2,
                                     kTextBoxWidth, kTextBoxHeight);

    g.setColour(VtCol::dispBg);
    g.fillRoundedRectangle(plate.toFloat(), kPlateCorner);
    g.setColour(VtCol::dispBorder);
    g.drawRoundedRectangle(plate.toFloat(), kPlateCorner, 1.0f);

    g.setColour(VtCol::textDim);
    g.setFont(VtFont::mono(9.0f, 0));
    g.drawText(subText, plate, juce::Justification::centred, false);
}
