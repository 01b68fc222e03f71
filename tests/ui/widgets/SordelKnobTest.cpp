/*
 * Tests SordelKnob, a component holding a rotary slider and a caption label. It can be built from
 * a caption and sub-text, or bound to a parameter through its inner slider. The tests check child
 * order, styles and palette colours, and the layout that resizing produces at several sizes. By
 * rendering at twice the size with the children hidden, they also check that only a knob with
 * sub-text paints a plate of its own.
 */
#include "ui/widgets/SordelKnob.h"
#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
TEST(SordelKnob, ConstructionWiresSliderAndCaption)
{
    SordelKnob knob("BIT DEPTH", "12-bit");
    EXPECT_EQ(knob.subText, "12-bit");
    EXPECT_EQ(knob.getNumChildComponents(), 2);
    EXPECT_EQ(knob.getChildComponent(0), &knob.slider);
    EXPECT_EQ(knob.getChildComponent(1), &knob.nameLabel);
    EXPECT_TRUE(knob.slider.isVisible());
    EXPECT_TRUE(knob.nameLabel.isVisible());

    EXPECT_EQ(knob.slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE(knob.slider.isTextBoxEditable());
    // The 58 x 14 value box is the same size as the plate checked in the snapshot test.
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 58);
    EXPECT_EQ(knob.slider.getTextBoxHeight(), 14);
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxTextColourId), VtCol::textGold);
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxBackgroundColourId), VtCol::dispBg);

    EXPECT_EQ(knob.nameLabel.getText(), "BIT DEPTH");
    EXPECT_EQ(knob.nameLabel.getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE(knob.nameLabel.getFont().isBold());
    EXPECT_FLOAT_EQ(knob.nameLabel.getFont().getHeight(), 10.0f);
    EXPECT_EQ(knob.nameLabel.findColour(juce::Label::textColourId), VtCol::textGold);
}

TEST(SordelKnob, AKnobMadeFromAParameterBindsItsInnerSlider)
{
    SordelProcessor processor;
    SordelKnob knob(processor.parameters, Param::drive, "DRIVE");
    EXPECT_EQ(knob.nameLabel.getText(), "DRIVE");
    EXPECT_TRUE(knob.subText.isEmpty());
    auto* param = processor.parameters.getParameter("drive");
    param->setValueNotifyingHost(param->convertTo0to1(13.0f));
    EXPECT_NEAR(knob.slider.getValue(), 13.0, 1e-3);
    knob.slider.setValue(12.0, juce::sendNotificationSync);
    EXPECT_NEAR(processor.parameters.getRawParameterValue("drive")->load(), 12.0f, 1e-3f);
}

struct GeometryCase
{
    int width, height;
    bool withSubText;
    juce::Rectangle<int> slider, caption;
};

// The caption takes the bottom 15 pixels, or the whole height when there is less, and a sub-text
// plate takes a further 16 above it, or whatever is left; the slider gets the rest. At 82 x 98
// with a plate, 98 - 15 - 16 = 67; without one, 98 - 15 = 83. At 60 x 25 only 10 pixels remain
// above the caption, so the slider's height is 0.
const GeometryCase kGeometry[] = {
    {82, 98, true, {0, 0, 82, 67}, {0, 83, 82, 15}},  // main-panel knob with a plate
    {82, 98, false, {0, 0, 82, 83}, {0, 83, 82, 15}}, // same size without one
    {56, 92, false, {0, 0, 56, 77}, {0, 77, 56, 15}},
    {60, 25, true, {0, 0, 60, 0}, {0, 10, 60, 15}}, // plate strip limited to what is left above the caption
    {60, 12, true, {0, 0, 60, 0}, {0, 0, 60, 12}},  // under 15 high: all caption
    {60, 12, false, {0, 0, 60, 0}, {0, 0, 60, 12}},
};

TEST(SordelKnob, ResizedGeometry)
{
    for (const auto& c : kGeometry)
    {
        SordelKnob knob("X", c.withSubText ? "26.04k" : "");
        knob.setBounds(0, 0, c.width, c.height);
        EXPECT_EQ(knob.slider.getBounds(), c.slider) << c.width << "x" << c.height << " " << c.withSubText;
        EXPECT_EQ(knob.nameLabel.getBounds(), c.caption) << c.width << "x" << c.height << " " << c.withSubText;
    }
}

TEST(SordelKnob, HiddenCaptionKeepsItsBand)
{
    SordelKnob knob("X", {});
    knob.nameLabel.setVisible(false);
    knob.setBounds(0, 0, 70, 90);
    // The slider is 75 = 90 - 15 high, the same as if the caption were shown.
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 0, 70, 75));
}

TEST(SordelKnob, PlateSnapshot)
{
    SordelKnob plain("CRUNCH", {});
    SordelKnob plated("BIT DEPTH", "12-bit");
    for (auto* k : {&plain, &plated})
    {
        k->setBounds(0, 0, 82, 98);
        k->slider.setVisible(false); // probe the knob's own painting only
        k->nameLabel.setVisible(false);
    }
    // Both knobs are rendered at scale 2, so every knob coordinate checked below is doubled.
    const auto plainImage = snapshot::renderAndSave(plain, "knob-plain", 2.0f);
    const auto platedImage = snapshot::renderAndSave(plated, "knob-plate", 2.0f);

    // Plate: x = (82 - 58) / 2 = 12, y = (83 - 15) + (15 - 14) / 2 = 68, 58 x 14.
    EXPECT_TRUE(snapshot::pixelNear(platedImage, 2 * 15, 2 * 70, VtCol::dispBg, 3));
    // Column 12 is the plate's left edge, where its border colour is drawn.
    EXPECT_TRUE(snapshot::pixelNear(platedImage, 2 * 12, 2 * 75, VtCol::dispBorder, 6));
    EXPECT_EQ(platedImage.getPixelAt(2 * 11, 2 * 75).getAlpha(), 0) << "nothing left of the plate";
    // Row 66 lies above the plate's top edge at 68.
    EXPECT_EQ(platedImage.getPixelAt(2 * 41, 2 * 66).getAlpha(), 0) << "nothing above the plate";

    bool textFound = false;
    // Text is detected by brightness anywhere inside the plate, so the check does not depend on
    // the exact shapes of the font.
    for (int x = 2 * 14; x < 2 * 68 && !textFound; ++x)
        for (int y = 2 * 70; y < 2 * 80 && !textFound; ++y)
            textFound = snapshot::brightness(platedImage, x, y) > 60.0f;
    EXPECT_TRUE(textFound) << "the sub-text is drawn in the plate";

    // ASSERT stops at the first painted pixel instead of reporting every one.
    for (int y = 0; y < plainImage.getHeight(); ++y)
        for (int x = 0; x < plainImage.getWidth(); ++x)
            ASSERT_EQ(plainImage.getPixelAt(x, y).getAlpha(), 0) << "a knob without sub-text paints nothing";

    // The whole knob under JUCE's default look-and-feel, kept for looking at.
    SordelKnob full("BIT DEPTH", "12-bit");
    full.setBounds(0, 0, 82, 98);
    // This image is only saved; nothing is checked against it.
    snapshot::renderAndSave(full, "knob-full-default-laf", 2.0f);
}
} // namespace
