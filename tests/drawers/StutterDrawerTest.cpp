// The stutter drawer's RATE knob: its binding follows the sync parameter while the drawer shows, switching the
// knob between the time parameter and the tempo division.

#include "drawers/FolderDrawerTestAccess.h"

#include "MessagePump.h"
#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The processor is declared before the drawer, so it is built first; the drawer is never made
// visible in SetUp, so every test starts with it hidden.
class StutterDrawerTest : public ::testing::Test
{
protected:
    // The fixed bounds set the RATE knob's width, which decides whether readouts use the long or
    // the short text (see expectedDivisionText).
    void SetUp() override { drawer.setBounds(0, 0, 900, 652); }

    juce::RangedAudioParameter& param(const char* id) { return *processor.parameters.getParameter(id); }
    // Unlike GateDrawerTest's set, this takes a normalised value; callers that mean milliseconds
    // convert with convertTo0to1 first.
    void setFromHost(const char* id, float normalised)
    {
        param(id).setValueNotifyingHost(normalised);
        testpump::pumpMessages();
    }
    // The binding pointer is dereferenced without a check.
    SyncDivisionKnobBinding& binding() { return *testutil::internals(drawer).rateBinding(); }
    // The slider's text box is its first Label child; finding none throws, and gtest reports the
    // throw as a failure.
    juce::Label& valueBox()
    {
        for (auto* child : testutil::internals(drawer).rateKnob().slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return *label;
        throw std::runtime_error("no value box");
    }
    int divisionChoice()
    {
        auto& d = param("stutterDivision");
        // Converts the normalised value back to a choice index, rounding so float error cannot
        // shift it by one.
        return juce::roundToInt(d.convertFrom0to1(d.getValue()));
    }
    juce::String expectedDivisionText(float tempo)
    {
        // Wide text is used when the slider is over 130 wide, matching the 130/131 boundary in the
        // binding's own tests.
        return SyncDivisionKnobBinding::divisionText(divisionChoice(), tempo,
                                                     testutil::internals(drawer).rateKnob().slider.getWidth() > 130);
    }
    // Moves the RATE knob by hand (not inside a drag) to a new value.
    void turnRateKnob()
    {
        auto& slider = testutil::internals(drawer).rateKnob().slider;
        // Jumps to the minimum unless already there, and to the maximum otherwise, so the value
        // changes and a write is expected.
        const double target = slider.getValue() > slider.getMinimum() ? slider.getMinimum() : slider.getMaximum();
        slider.setValue(target, juce::sendNotificationSync);
    }

    SordelProcessor processor;
    StutterDrawer drawer{processor};
};

TEST_F(StutterDrawerTest, HiddenDrawerLeavesTheRateKnobOnTheTimeParameter)
{
    ASSERT_GT(processor.parameters.getRawParameterValue("stutterSync")->load(), 0.5f); // sync is on by default
    drawer.timerCallback();
    // Sync is on, yet a tick while the drawer is hidden leaves the knob in time mode with its
    // attachment and the 58-wide text box.
    EXPECT_FALSE(binding().syncMode);
    EXPECT_NE(binding().attachment, nullptr);
    EXPECT_EQ(testutil::internals(drawer).rateKnob().slider.getTextBoxWidth(), 58);
}

TEST_F(StutterDrawerTest, OpeningAppliesSyncBeforeTheFirstFrame)
{
    drawer.setVisible(true);
    // Only showing the drawer and rendering it, with no tick, must already have put the knob into
    // sync mode.
    snapshot::renderAndSave(drawer, "stutter-drawer-sync");
    EXPECT_TRUE(binding().syncMode);
    EXPECT_EQ(binding().attachment, nullptr);
    EXPECT_EQ(testutil::internals(drawer).rateKnob().slider.getTextBoxWidth(), 96);
    // The readout uses the processor's tempo, which this test expects to be 120.
    EXPECT_EQ(valueBox().getText(), expectedDivisionText(120.0f));
}

TEST_F(StutterDrawerTest, SyncSwitchMovesTheRateKnobBetweenTimeAndDivision)
{
    drawer.setVisible(true);
    drawer.timerCallback();
    ASSERT_TRUE(binding().syncMode);

    auto& time = param("stutterRateMs");
    auto& division = param("stutterDivision");

    // Sync on: the knob writes the division and leaves the time alone.
    {
        const float timeBefore = time.getValue(), divisionBefore = division.getValue();
        turnRateKnob();
        EXPECT_EQ(time.getValue(), timeBefore);
        // In sync mode the knob writes only the division.
        EXPECT_NE(division.getValue(), divisionBefore);
    }

    // The host switches sync off: within one tick the knob is on the time parameter again.
    setFromHost("stutterSync", 0.0f);
    drawer.timerCallback();
    // One tick after the host switches sync off, the knob is back on its attachment and the
    // 58-wide box.
    EXPECT_FALSE(binding().syncMode);
    EXPECT_NE(binding().attachment, nullptr);
    EXPECT_EQ(testutil::internals(drawer).rateKnob().slider.getTextBoxWidth(), 58);
    {
        const float timeBefore = time.getValue(), divisionBefore = division.getValue();
        turnRateKnob();
        EXPECT_NE(time.getValue(), timeBefore);
        EXPECT_EQ(division.getValue(), divisionBefore);
        setFromHost("stutterRateMs", 0.4f);
        // While attached, a host write to the time moves the knob to the same value in
        // milliseconds.
        EXPECT_NEAR(testutil::internals(drawer).rateKnob().slider.getValue(), time.convertFrom0to1(time.getValue()),
                    1.0e-3);
    }

    // And back on through the SYNC button.
    testutil::internals(drawer).syncButton().setToggleState(true, juce::sendNotificationSync);
    drawer.timerCallback();
    EXPECT_TRUE(binding().syncMode);
    EXPECT_EQ(testutil::internals(drawer).rateKnob().slider.getTextBoxWidth(), 96);
}

// Text typed into the RATE box that names no time (in milliseconds) or no division (in sync mode) changes nothing,
// in either mode; a number or a division name sets it.
TEST_F(StutterDrawerTest, TypedTextThatIsNoValueKeepsTheRateInBothModes)
{
    drawer.setVisible(true);
    auto& time = param("stutterRateMs");
    const auto type = [this](const juce::String& text)
    {
        auto& box = valueBox();
        box.showEditor();
        // An ASSERT inside the lambda returns only from the lambda, so the caller's next EXPECT
        // still runs.
        ASSERT_NE(box.getCurrentTextEditor(), nullptr);
        box.getCurrentTextEditor()->setText(text, false);
        box.getCurrentTextEditor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        testpump::pumpMessages(); // the field hands Return on through a posted message
    };

    setFromHost("stutterSync", 0.0f);
    drawer.timerCallback();
    ASSERT_FALSE(binding().syncMode);
    setFromHost("stutterRateMs", time.convertTo0to1(250.0f));
    // In milliseconds, "1/8" is not a number, so it keeps 250 like the other junk.
    for (const char* garbage : {"abc", "", "ms", "1/8"})
    {
        type(garbage);
        EXPECT_NEAR(time.convertFrom0to1(time.getValue()), 250.0f, 0.5f) << "'" << garbage << "' in milliseconds";
    }
    type("400 ms");
    EXPECT_NEAR(time.convertFrom0to1(time.getValue()), 400.0f, 0.5f);

    setFromHost("stutterSync", 1.0f);
    drawer.timerCallback();
    ASSERT_TRUE(binding().syncMode);
    const int choice = divisionChoice();
    for (const char* garbage : {"abc", "", "ms"})
    {
        type(garbage);
        EXPECT_EQ(divisionChoice(), choice) << "'" << garbage << "' in sync mode";
    }
    // Typing in sync mode never touches the time, so the 400 set earlier stands.
    EXPECT_NEAR(time.convertFrom0to1(time.getValue()), 400.0f, 0.5f);
    type("1/16");
    // kNames is indexed by choice, so this checks that "1/16" selected the choice with that name.
    EXPECT_EQ(juce::String(SyncGear::kNames[static_cast<size_t>(divisionChoice())]), "1/16");
}

TEST_F(StutterDrawerTest, DivisionTextFollowsTheHostTempoWithinOneTick)
{
    drawer.setVisible(true);
    drawer.timerCallback();
    processor.hostBpm.store(90.0f);
    drawer.timerCallback();
    EXPECT_EQ(valueBox().getText(), expectedDivisionText(90.0f));
    // At 90 the readout ends in "90.0", the text for a tempo of 90.
    EXPECT_TRUE(valueBox().getText().endsWith("90.0"));
}

TEST_F(StutterDrawerTest, WhileHiddenNoTickTouchesTheBinding)
{
    drawer.setVisible(true);
    drawer.timerCallback();
    drawer.setVisible(false);
    setFromHost("stutterSync", 0.0f);
    drawer.timerCallback();
    // Hidden, the tick ignores the host's sync switch, leaving sync mode on.
    EXPECT_TRUE(binding().syncMode);

    drawer.setVisible(true);
    snapshot::render(drawer);
    // Rendering the shown drawer applies the pending switch, with no tick.
    EXPECT_FALSE(binding().syncMode);
}

TEST_F(StutterDrawerTest, SwitchesCarryTheAccentAndTheKnobsTheLookAndFeel)
{
    for (auto* button : {&testutil::internals(drawer).stutterButton(), &testutil::internals(drawer).syncButton()})
    {
        // Both switches use the same LED accent colour and not the knobs' look-and-feel.
        EXPECT_TRUE(button->useLedColour);
        EXPECT_EQ(button->ledColour, juce::Colour(0xff5fb4e8));
        EXPECT_NE(&button->getLookAndFeel(), &testutil::internals(drawer).knobLAF());
    }
    // The mode box and both knob sliders share a single look-and-feel object, compared by address.
    for (juce::Component* c : {static_cast<juce::Component*>(&testutil::internals(drawer).modeCombo()),
                               static_cast<juce::Component*>(&testutil::internals(drawer).rateKnob().slider),
                               static_cast<juce::Component*>(&testutil::internals(drawer).blendKnob().slider)})
        EXPECT_EQ(&c->getLookAndFeel(), &testutil::internals(drawer).knobLAF());
}
} // namespace
