#include "ui/widgets/LEDButton.h"
#include "editor/MouseSim.h"
#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A button made from an on/off parameter as the editor makes it, counting `onTurnedOn` calls and noting the
// parameter's value at the moment of each call.
class LEDButtonClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        button.setBounds(0, 0, 132, 14);
        button.setVisible(true); // an invisible button ignores the mouse
        button.onTurnedOn = [this]
        {
            ++calls;
            parameterAtCall = processor.parameters.getRawParameterValue("gateNoiseSC")->load();
            stateAtCall = button.getToggleState();
        };
    }

    float parameter() const { return processor.parameters.getRawParameterValue("gateNoiseSC")->load(); }
    void setParameter(float value)
    {
        auto* param = processor.parameters.getParameter("gateNoiseSC");
        param->setValueNotifyingHost(value);
    }

    SordelProcessor processor;
    LEDButton button{processor.parameters, Param::gateNoiseSC, "NOISE SC"};
    int calls = 0;
    float parameterAtCall = -1.0f;
    bool stateAtCall = false;
};

TEST_F(LEDButtonClicks, ClickThatSwitchesOnCallsOnceAfterTheAttachment)
{
    ASSERT_FALSE(button.getToggleState());
    mousesim::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stateAtCall);
    EXPECT_FLOAT_EQ(parameterAtCall, 1.0f) << "the attachment is notified before the callback";
    EXPECT_FLOAT_EQ(parameter(), 1.0f);
}

TEST_F(LEDButtonClicks, ClickThatSwitchesOffDoesNotCall)
{
    setParameter(1.0f);
    ASSERT_TRUE(button.getToggleState());
    mousesim::click(button);
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FLOAT_EQ(parameter(), 0.0f);
    EXPECT_EQ(calls, 0);
}

TEST_F(LEDButtonClicks, ReleaseOutsideNeitherTogglesNorCalls)
{
    mousesim::pressAndReleaseOutside(button);
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(calls, 0);
}

TEST_F(LEDButtonClicks, OtherRoutesToOnDoNotCall)
{
    setParameter(1.0f);
    EXPECT_TRUE(button.getToggleState());
    setParameter(0.0f);
    button.setToggleState(true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(parameter(), 1.0f);
    EXPECT_EQ(calls, 0);
}

TEST_F(LEDButtonClicks, EverySwitchOnClickCallsAgain)
{
    for (int i = 0; i < 3; ++i)
    {
        mousesim::click(button); // on
        mousesim::click(button); // off
    }
    EXPECT_EQ(calls, 3);
}

TEST(LEDButton, DefaultsAndDerivedColours)
{
    LEDButton button("HARD BITS");
    EXPECT_EQ(button.getButtonText(), "HARD BITS");
    EXPECT_FALSE(button.useLedColour);
    EXPECT_EQ(button.ledColour.getARGB(), 0x00000000u);
    EXPECT_FALSE(static_cast<bool>(button.onTurnedOn));

    const auto palette = button.colours();
    EXPECT_EQ(palette.led, VtCol::btnLED);
    EXPECT_EQ(palette.onBorder, VtCol::btnOnBorder);
    EXPECT_EQ(palette.onCaption, VtCol::textGold);
    EXPECT_EQ(palette.offCaption, VtCol::textAmber);

    button.ledColour = juce::Colour(0xffc99b52);
    button.useLedColour = true;
    const auto accent = button.colours();
    EXPECT_EQ(accent.led.getARGB(), 0xffc99b52u);
    // Brightened by 0.4: each channel c becomes 255 - (255 - c) / 1.4, truncated.
    EXPECT_EQ(accent.onCaption.getARGB(), 0xffd8b783u);
    EXPECT_EQ(accent.offCaption.getARGB(), 0xb2c99b52u);
    EXPECT_EQ(accent.onBorder.getARGB(), 0xccc99b52u);
}

// Snapshot probes: the LED's centre is (12.8, 1 + H / 2); the body to the right of the caption is the gradient.
TEST(LEDButtonSnapshot, LitAndDarkLed)
{
    LEDButton dark("GAIN MATCH");
    LEDButton lit("GAIN MATCH");
    LEDButton accent("ECHO");
    for (auto* b : {&dark, &lit, &accent})
        b->setBounds(0, 0, 154, 18);
    lit.setToggleState(true, juce::dontSendNotification);
    accent.setToggleState(true, juce::dontSendNotification);
    accent.ledColour = juce::Colour(0xff6ba3d0);
    accent.useLedColour = true;

    const auto darkImage = snapshot::renderAndSave(dark, "led-dark", 4.0f);
    const auto litImage = snapshot::renderAndSave(lit, "led-lit", 4.0f);
    const auto accentImage = snapshot::renderAndSave(accent, "led-accent", 4.0f);

    const int ledX = juce::roundToInt(12.8f * 4.0f);
    const int ledY = juce::roundToInt((1.0f + 8.0f) * 4.0f);
    EXPECT_TRUE(snapshot::pixelNear(darkImage, ledX, ledY, VtCol::textSub, 4));
    // Lit: the centre is the LED under the white glint (alpha 0.4): 0xffd24a blended towards white.
    EXPECT_TRUE(
        snapshot::pixelNear(litImage, ledX, ledY, VtCol::btnLED.interpolatedWith(juce::Colours::white, 0.4f), 6));
    // Between the LED disc and the glow's rim: the LED colour at 0.3 over the dark body.
    const int glowX = juce::roundToInt((12.8f + 5.0f) * 4.0f);
    EXPECT_GT(snapshot::brightness(litImage, glowX, ledY), snapshot::brightness(darkImage, glowX, ledY) + 30.0f);
    EXPECT_TRUE(snapshot::pixelNear(accentImage, ledX + 10, ledY, juce::Colour(0xff6ba3d0), 6));

    // Border: the on-border colour when lit, panelBorder when dark (left edge at x = 1 .. 2.5, mid height).
    const int borderX = juce::roundToInt(1.6f * 4.0f);
    EXPECT_TRUE(snapshot::pixelNear(litImage, borderX, ledY, VtCol::btnOnBorder, 12));
    EXPECT_TRUE(snapshot::pixelNear(darkImage, borderX, ledY, VtCol::panelBorder, 6));

    // Body just inside the border near the bottom: the gradient ends in panelSection.
    EXPECT_TRUE(snapshot::pixelNear(darkImage, 140 * 4, juce::roundToInt(16.0f * 4.0f), VtCol::panelSection, 6));
}
} // namespace
