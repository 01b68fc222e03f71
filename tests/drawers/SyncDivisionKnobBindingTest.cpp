#include "drawers/SyncDivisionKnobBinding.h"

#include "MessagePump.h"
#include "ParameterSpy.h"
#include "XErrors.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
using testutil::ParameterSpy;

juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return {source,
            pos,
            juce::ModifierKeys::leftButtonModifier,
            1.0f,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &c,
            &c,
            juce::Time::getCurrentTime(),
            {pos.x, 60.0f},
            juce::Time::getCurrentTime(),
            1,
            dragged};
}

// The look of a knob's menus, counting the menu windows it prepares. A menu that opened stays counted when JUCE
// closes it again on its own: it closes the menus of a process that holds no keyboard focus at their next tick
// (every 50 ms), which a loaded machine may reach before the test looks.
struct MenuCountingLook : juce::LookAndFeel_V4
{
    void preparePopupMenuWindow(juce::Component& window) override
    {
        ++menusOpened;
        juce::LookAndFeel_V4::preparePopupMenuWindow(window);
    }

    int menusOpened = 0;
};

// Whether a menu opened since the look had counted `before`: waited for with a generous bound when one should have
// (`expected`); when none should, read at once, since the click's own messages have run (clickThroughPeer pumps
// them). Closes any menu still open.
bool menuOpenedSince(const MenuCountingLook& look, int before, bool expected)
{
    const bool opened = testpump::pumpUntil([&look, before] { return look.menusOpened > before; },
                                            expected ? testpump::kGenerousWaitMs : 0);
    juce::PopupMenu::dismissAllActiveMenus();
    testpump::pumpMessages();
    return opened;
}

class SyncDivisionKnobBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        slider.setLookAndFeel(&menuLook);
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 58, 14);
        slider.setBounds(0, 0, 80, 80);
        binding = std::make_unique<SyncDivisionKnobBinding>(processor.parameters, slider, "stutterRateMs",
                                                            "stutterDivision", "stutterSync", bpm, true);
    }

    juce::RangedAudioParameter& division() { return *processor.parameters.getParameter("stutterDivision"); }
    int divisionChoice() { return juce::roundToInt(division().convertFrom0to1(division().getValue())); }
    void setDivisionFromHost(int choice)
    {
        division().setValueNotifyingHost(division().convertTo0to1(static_cast<float>(choice)));
        testpump::pumpMessages();
    }
    juce::Label* textBox()
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    }

    SordelProcessor processor;
    std::atomic<float> bpm{120.0f};
    MenuCountingLook menuLook; // outlives the slider, which uses it
    juce::Slider slider;
    std::unique_ptr<SyncDivisionKnobBinding> binding;
};
} // namespace

TEST(SyncDivisionText, ReadsTheDivisionWithItsLengthAtTheHostTempo)
{
    struct Case
    {
        int choice;
        float tempo;
        bool wide;
        const char* text;
    };
    const Case cases[] = {
        {4, 0.0f, true, "1/8 TEMPO N/A"},          {4, 0.0f, false, "1/8 T:N/A"},
        {4, 120.0f, true, "1/8 - 250 ms @ 120"},   {4, 120.0f, false, "1/8 250ms@120"},
        {7, 90.0f, true, "1/4 - 667 ms @ 90.0"},   {3, 120.0f, true, "1/16T - 83 ms @ 120"},
        {7, 99.96f, true, "1/4 - 600 ms @ 100.0"}, {7, 100.0f, true, "1/4 - 600 ms @ 100"},
        {7, 128.5f, false, "1/4 467ms@128.5"},     {12, 60.0f, false, "1/64 62ms@60.0"},
        {20, 120.0f, false, "1/64 31ms@120"},      {-3, 120.0f, false, "1/32 62ms@120"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncDivisionKnobBinding::divisionText(c.choice, c.tempo, c.wide), juce::String(c.text))
            << "choice " << c.choice << " at " << c.tempo;
}

TEST(SyncDivisionText, KnobPositionsRunFromTheShortestNote)
{
    const int positionOfChoice[] = {1, 3, 5, 2, 6, 8, 4, 9, 10, 7, 11, 12, 0};
    for (int choice = 0; choice < 13; ++choice)
    {
        EXPECT_EQ(SyncDivisionKnobBinding::positionOfChoice(choice), positionOfChoice[choice]);
        EXPECT_EQ(SyncDivisionKnobBinding::choiceAtPosition(positionOfChoice[choice]), choice);
    }
    EXPECT_EQ(SyncDivisionKnobBinding::positionOfChoice(13), 0);
    EXPECT_EQ(SyncDivisionKnobBinding::positionOfChoice(-1), 1);
}

TEST_F(SyncDivisionKnobBindingTest, SwitchesBetweenTheTimeAndTheDivision)
{
    EXPECT_NE(binding->attachment, nullptr);
    EXPECT_DOUBLE_EQ(slider.getMaximum(), 2000.0);

    setDivisionFromHost(12); // "1/64"
    binding->setSyncMode(true);
    EXPECT_EQ(binding->attachment, nullptr);
    EXPECT_DOUBLE_EQ(slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(slider.getMaximum(), 12.0);
    EXPECT_DOUBLE_EQ(slider.getValue(), 0.0);
    EXPECT_EQ(slider.getTextBoxWidth(), 96);
    EXPECT_EQ(slider.getTextFromValue(slider.getValue()), "1/64 31ms@120");

    binding->setSyncMode(false);
    EXPECT_NE(binding->attachment, nullptr);
    EXPECT_EQ(slider.getTextBoxWidth(), 58);
    EXPECT_DOUBLE_EQ(slider.getMaximum(), 2000.0);
    EXPECT_DOUBLE_EQ(slider.getValue(), processor.parameters.getRawParameterValue("stutterRateMs")->load());
}

TEST_F(SyncDivisionKnobBindingTest, KnobWidthPicksTheLongOrShortReadout)
{
    setDivisionFromHost(4);
    binding->setSyncMode(true);
    slider.setSize(130, 80);
    EXPECT_EQ(slider.getTextFromValue(0), "1/8 250ms@120");
    slider.setSize(131, 80);
    EXPECT_EQ(slider.getTextFromValue(0), "1/8 - 250 ms @ 120");
    bpm = 0.0f;
    EXPECT_EQ(slider.getTextFromValue(0), "1/8 TEMPO N/A");
}

TEST_F(SyncDivisionKnobBindingTest, FollowsTheHostInSyncModeOnly)
{
    binding->setSyncMode(true);
    setDivisionFromHost(7); // "1/4"
    EXPECT_DOUBLE_EQ(slider.getValue(), 9.0);
    setDivisionFromHost(11); // "1/1"
    EXPECT_DOUBLE_EQ(slider.getValue(), 12.0);

    binding->setSyncMode(false);
    const double time = slider.getValue();
    setDivisionFromHost(0);
    EXPECT_DOUBLE_EQ(slider.getValue(), time);
}

TEST_F(SyncDivisionKnobBindingTest, ADragIsOneGestureWithOneWritePerPosition)
{
    binding->setSyncMode(true);
    setDivisionFromHost(0); // position 1
    ParameterSpy spy(division());

    slider.mouseDown(mouseAt(slider, {40.0f, 60.0f}, false));
    int lastPosition = juce::roundToInt(slider.getValue());
    int crossed = 0;
    for (float y = 58.0f; y > -200.0f; y -= 2.0f)
    {
        slider.mouseDrag(mouseAt(slider, {40.0f, y}, true));
        const int position = juce::roundToInt(slider.getValue());
        crossed += position != lastPosition ? 1 : 0;
        lastPosition = position;
    }
    slider.mouseUp(mouseAt(slider, {40.0f, -200.0f}, true));

    EXPECT_GT(crossed, 0);
    EXPECT_EQ(spy.begins, 1);
    EXPECT_EQ(spy.ends, 1);
    EXPECT_EQ(spy.writes, crossed);
    EXPECT_EQ(divisionChoice(), SyncDivisionKnobBinding::choiceAtPosition(lastPosition));
}

TEST_F(SyncDivisionKnobBindingTest, SwitchingModeDuringADragEndsItsGesture)
{
    binding->setSyncMode(true);
    ParameterSpy spy(division());
    slider.mouseDown(mouseAt(slider, {40.0f, 60.0f}, false));
    slider.mouseDrag(mouseAt(slider, {40.0f, 20.0f}, true));
    binding->setSyncMode(false); // the host switched sync off mid-drag
    EXPECT_EQ(spy.begins, 1);
    EXPECT_EQ(spy.ends, 1);
    slider.mouseUp(mouseAt(slider, {40.0f, 20.0f}, true));
    EXPECT_EQ(spy.ends, 1);
}

TEST_F(SyncDivisionKnobBindingTest, TypedTextSelectsTheDivisionTyped)
{
    binding->setSyncMode(true);
    auto* box = textBox();
    ASSERT_NE(box, nullptr);
    struct Case
    {
        const char* typed;
        int choice;
    };
    // A name (any case, the readout's tail ignored), a knob position, or text that keeps the division.
    const Case cases[] = {{"1/8", 4}, {"1/16t", 3}, {"1/4D - 750 ms @ 120", 8},
                          {"0", 12},  {"12", 11},   {"nonsense", 11}};
    for (const auto& c : cases)
    {
        ParameterSpy spy(division());
        box->setText(c.typed, juce::sendNotificationSync);
        EXPECT_EQ(divisionChoice(), c.choice) << c.typed;
        EXPECT_EQ(spy.begins, spy.ends) << c.typed;
    }
}

TEST_F(SyncDivisionKnobBindingTest, TimeModeTypingStillSetsMilliseconds)
{
    auto* box = textBox();
    ASSERT_NE(box, nullptr);
    box->setText("480", juce::sendNotificationSync);
    EXPECT_NEAR(processor.parameters.getRawParameterValue("stutterRateMs")->load(), 480.0f, 0.5f);
    EXPECT_EQ(divisionChoice(), 4); // untouched default
}

TEST_F(SyncDivisionKnobBindingTest, AMissingDivisionParameterLeavesTheKnobInert)
{
    binding.reset();
    binding = std::make_unique<SyncDivisionKnobBinding>(processor.parameters, slider, "stutterRateMs", "noSuchId",
                                                        "stutterSync", bpm, false);
    EXPECT_EQ(binding->divisionParam, nullptr);
    binding->setSyncMode(true);
    EXPECT_EQ(slider.getTextFromValue(0), "");
    slider.setValue(5.0, juce::sendNotificationSync); // writes nothing, crashes nothing
}

TEST_F(SyncDivisionKnobBindingTest, SyncPositionsLieEvenlyAlongTheTravel)
{
    // The time parameter's skew (0.4) must not carry over into sync mode: 13 positions, 12 equal steps of angle
    // and of drag travel (JUCE's rotary drag covers the whole travel in 250 px). Switching sync off brings the
    // skew back.
    binding->setSyncMode(true);
    const auto rotary = slider.getRotaryParameters();
    const float sweep = rotary.endAngleRadians - rotary.startAngleRadians;
    const struct
    {
        int position;
        float angle; // clockwise from twelve o'clock, on JUCE's default sweep
    } cases[] = {{0, rotary.startAngleRadians},
                 {3, rotary.startAngleRadians + 0.25f * sweep},
                 {6, juce::MathConstants<float>::twoPi}, // "1/8" points straight up
                 {9, rotary.startAngleRadians + 0.75f * sweep},
                 {12, rotary.endAngleRadians}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        const double proportion = slider.valueToProportionOfLength(c.position);
        EXPECT_NEAR(proportion, c.position / 12.0, 1.0e-9);
        EXPECT_NEAR(rotary.startAngleRadians + static_cast<float>(proportion) * sweep, c.angle, 1.0e-4f);

        // From "1/64", a drag of the position's share of 250 px (plus a pixel) lands on it.
        setDivisionFromHost(12);
        ASSERT_DOUBLE_EQ(slider.getValue(), 0.0);
        const float travel = 250.0f * static_cast<float>(c.position) / 12.0f + 1.0f;
        slider.mouseDown(mouseAt(slider, {40.0f, 60.0f}, false));
        slider.mouseDrag(mouseAt(slider, {40.0f, 60.0f - travel}, true));
        slider.mouseUp(mouseAt(slider, {40.0f, 60.0f - travel}, true));
        EXPECT_EQ(juce::roundToInt(slider.getValue()), c.position);
    }

    binding->setSyncMode(false);
    const juce::NormalisableRange<double> milliseconds(20.0, 2000.0, 1.0, 0.4);
    for (double ms : {20.0, 250.0, 1000.0, 2000.0})
        EXPECT_NEAR(slider.valueToProportionOfLength(ms), milliseconds.convertTo0to1(ms), 1.0e-6) << ms;
}

namespace
{
// A click at a point of a window on the desktop, delivered through its peer as the desktop delivers one.
void clickThroughPeer(juce::Component& window, juce::Point<float> p)
{
    auto* peer = window.getPeer();
    const auto t = juce::Time::getMillisecondCounter();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {}, 0.0f, 0.0f, t);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys::leftButtonModifier,
                           0.0f, 0.0f, t + 1);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {}, 0.0f, 0.0f, t + 2);
    testpump::pumpMessages();
}

// The knob in a real window, clicked through the window's peer.
struct KnobInWindow
{
    explicit KnobInWindow(juce::Slider& s) : slider(s)
    {
        XErrors::ignoreErrors();
        window.setBounds(100, 100, 200, 200);
        window.addAndMakeVisible(slider);
        window.addToDesktop(0);
        window.setVisible(true);
    }

    ~KnobInWindow()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        testpump::pumpMessages();
        window.removeChildComponent(&slider);
        window.removeFromDesktop();
    }

    void click(juce::Point<float> inSlider) { clickThroughPeer(window, window.getLocalPoint(&slider, inSlider)); }

    juce::Slider& slider;
    juce::Component window;
};

bool haveDisplay() { return !juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }
} // namespace

TEST_F(SyncDivisionKnobBindingTest, OneClickOnTheTextBoxOpensTheMenuOnlyAndTypingStillWorks)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    binding->setSyncMode(true);
    auto* box = textBox();
    ASSERT_NE(box, nullptr);
    KnobInWindow knob(slider);

    const int menus = menuLook.menusOpened;
    knob.click(box->getBounds().toFloat().getCentre());
    EXPECT_TRUE(menuOpenedSince(menuLook, menus, true));
    EXPECT_FALSE(box->isBeingEdited()) << "the click opened the text editor as well";

    // The menu's last entry opens the editor for typing; Return sets the typed division.
    const auto menu = binding->divisionMenu();
    EXPECT_EQ(menu.getNumItems(), 14); // 13 divisions and, after a separator, the typing entry
    binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    ASSERT_TRUE(box->isBeingEdited());
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    ParameterSpy spy(division());
    editor->setText("1/4D", false);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    testpump::pumpMessages(); // the editor posts its Return
    EXPECT_FALSE(box->isBeingEdited());
    EXPECT_EQ(divisionChoice(), 8);
    EXPECT_EQ(spy.begins, 1);
    EXPECT_EQ(spy.ends, 1);

    // Back in milliseconds the box takes typing on a click again.
    binding->setSyncMode(false);
    EXPECT_TRUE(slider.isTextBoxEditable());
}

TEST_F(SyncDivisionKnobBindingTest, ADisabledKnobIgnoresClicksOnItsTextBox)
{
    // A dimmed knob (its slider disabled, or the container it sits in) opens no menu and writes nothing.
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    binding->setSyncMode(true);
    KnobInWindow knob(slider);
    const struct
    {
        const char* name;
        bool sliderEnabled, windowEnabled;
    } cases[] = {{"slider_disabled", false, true}, {"window_disabled", true, false}, {"enabled", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        slider.setEnabled(c.sliderEnabled);
        knob.window.setEnabled(c.windowEnabled);
        const bool enabled = c.sliderEnabled && c.windowEnabled;
        ParameterSpy spy(division());
        const int menus = menuLook.menusOpened;
        knob.click({40.0f, 75.0f}); // the bottom 20 units, where the menu opens
        EXPECT_EQ(menuOpenedSince(menuLook, menus, enabled), enabled);
        binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
        EXPECT_EQ(textBox()->isBeingEdited(), enabled);
        textBox()->hideEditor(true);
        EXPECT_EQ(spy.writes, 0);
    }
}

TEST_F(SyncDivisionKnobBindingTest, ClicksInsideTheOpenTextBoxBelongToIt)
{
    // The click that places the caret in the open box opens no menu over it, and the box stays open.
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    binding->setSyncMode(true);
    KnobInWindow knob(slider);
    binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    auto* box = textBox();
    ASSERT_TRUE(box->isBeingEdited());

    int menus = menuLook.menusOpened;
    knob.click(box->getBounds().toFloat().getCentre());
    EXPECT_FALSE(menuOpenedSince(menuLook, menus, false));
    EXPECT_TRUE(box->isBeingEdited());
    box->hideEditor(true);

    // Closed again, the box opens the menu as before.
    menus = menuLook.menusOpened;
    knob.click(box->getBounds().toFloat().getCentre());
    EXPECT_TRUE(menuOpenedSince(menuLook, menus, true));
}

namespace
{
// A knob without a text box whose value its owner shows in a readout beside it, as on the gate drawer's face.
class ReadoutBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XErrors::ignoreErrors();
        slider.setLookAndFeel(&menuLook);
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        window.setBounds(100, 100, 200, 200);
        slider.setBounds(0, 0, 64, 80);
        readout.setBounds(4, 100, 56, 20);
        window.addAndMakeVisible(slider);
        window.addAndMakeVisible(readout);
        binding = std::make_unique<SyncDivisionKnobBinding>(processor.parameters, slider, "gateDelayTime",
                                                            "gateDelayDivision", "gateDelaySync", bpm, false);
        binding->openMenuFromReadout(readout);
        binding->setSyncMode(true);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        readout.hideEditor(true);
        testpump::pumpMessages();
        binding.reset();
        window.removeFromDesktop();
    }

    void onDesktop()
    {
        window.addToDesktop(0);
        window.setVisible(true);
    }

    // Clicks at a point of the window; true when the click opened a menu (see menuOpenedSince).
    bool clickOpensMenu(juce::Point<float> p, bool expected)
    {
        const int menus = menuLook.menusOpened;
        clickThroughPeer(window, p);
        return menuOpenedSince(menuLook, menus, expected);
    }

    juce::RangedAudioParameter& division() { return *processor.parameters.getParameter("gateDelayDivision"); }
    int divisionChoice() { return juce::roundToInt(division().convertFrom0to1(division().getValue())); }

    SordelProcessor processor;
    std::atomic<float> bpm{120.0f};
    MenuCountingLook menuLook; // outlives the slider, which uses it
    juce::Component window;
    juce::Slider slider;
    juce::Label readout;
    std::unique_ptr<SyncDivisionKnobBinding> binding;
};
} // namespace

TEST_F(ReadoutBindingTest, TheReadoutOpensTheMenuAndTheKnobDoesNot)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    onDesktop();
    const struct
    {
        const char* name;
        juce::Point<float> at;
        bool sync, opens;
    } cases[] = {
        {"readout", {32.0f, 110.0f}, true, true},
        {"knob body, bottom strip", {32.0f, 75.0f}, true, false},
        {"knob body, centre", {32.0f, 40.0f}, true, false},
        {"readout in milliseconds", {32.0f, 110.0f}, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        binding->setSyncMode(c.sync);
        EXPECT_EQ(clickOpensMenu(c.at, c.opens), c.opens);
    }
}

TEST_F(ReadoutBindingTest, TypingIntoTheReadoutSetsTheDivision)
{
    // The knob has no text box, yet the menu offers typing: into the readout, which opens with the readout's text.
    EXPECT_EQ(binding->divisionMenu().getNumItems(), 14);
    const struct
    {
        const char* typed;
        int choice;
        int writes;
    } cases[] = {{"1/16t", 3, 1}, {"1/4D", 8, 1}, {"1/4d - 750 ms", 8, 0}, {"nonsense", 8, 0}, {"0", 12, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        ParameterSpy spy(division());
        binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
        ASSERT_TRUE(readout.isBeingEdited());
        auto* field = readout.getCurrentTextEditor();
        EXPECT_EQ(field->getText(), slider.getTextFromValue(slider.getValue()));
        field->setText(c.typed, false);
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        testpump::pumpMessages();
        EXPECT_FALSE(readout.isBeingEdited());
        EXPECT_EQ(divisionChoice(), c.choice);
        EXPECT_EQ(spy.writes, c.writes);
        EXPECT_EQ(spy.begins, c.writes);
        EXPECT_EQ(spy.ends, c.writes);
    }
}

TEST_F(ReadoutBindingTest, ClicksInsideTheOpenReadoutBelongToIt)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    onDesktop();
    binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    ASSERT_TRUE(readout.isBeingEdited());
    EXPECT_FALSE(clickOpensMenu({32.0f, 110.0f}, false));
    EXPECT_TRUE(readout.isBeingEdited());
}

TEST_F(ReadoutBindingTest, ADisabledKnobsReadoutOpensNothing)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    onDesktop();
    slider.setEnabled(false); // R TIME while linked to TIME
    EXPECT_FALSE(clickOpensMenu({32.0f, 110.0f}, false));
    binding->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    EXPECT_FALSE(readout.isBeingEdited());
}
