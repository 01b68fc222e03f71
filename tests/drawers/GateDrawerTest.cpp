/*
 * Tests the gate drawer against a real SordelProcessor, reaching its private controls through
 * testutil::internals. The fixture builds a visible 900 x 652 drawer. `set` writes a parameter in
 * its own units and pumps messages so the change reaches the controls. `tick` runs timerCallback
 * directly. Sliders, boxes and buttons follow a parameter as soon as messages are pumped. Knob
 * placement, dimming, enabling and readout text change only on a tick, and only while the drawer
 * is visible, so tests that change routing, gate state or tempo tick before they look.
 */
#include "drawers/GateDrawer.h"
#include "drawers/FolderDrawerTestAccess.h"
#include "drawers/GateDrawerTestAccess.h"

#include "MessagePump.h"
#include "ParameterSpy.h"
#include "editor/MouseSim.h"
#include "ui/ParameterControl.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using testutil::ParameterSpy;

class GateDrawerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor is declared before the drawer, so it already exists here. The unique_ptr
        // member is destroyed before the processor, so the drawer never outlives the parameters it
        // is attached to.
        drawer = std::make_unique<GateDrawer>(processor);
        // At 900 wide the panel origin is (20, 54); PanelOriginAndCloseStep shows that at 859 wide
        // the origin's x drops to 0, so every canvas position below assumes this width.
        drawer->setBounds(0, 0, 900, 652);
        // A hidden drawer ignores its ticks (see HiddenDrawerCatchesUpWhenShown), so the fixture
        // shows it up front.
        drawer->setVisible(true);
    }

    // The id must name an existing parameter; the result of getParameter is dereferenced without a
    // check.
    juce::RangedAudioParameter& param(const char* id) { return *processor.parameters.getParameter(id); }
    // Takes the value in the parameter's own units and converts it to 0..1 through the parameter's
    // range, so set("gateDelayRouting", 2) selects the third routing choice.
    void set(const char* id, float plain)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
        // Pumping lets the notifications posted by the write reach the attached controls before
        // the test reads them.
        testpump::pumpMessages();
    }
    // Reads the raw value in plain units, e.g. 4.0 for the fifth detector source, not the
    // normalised value.
    float plain(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
    // Runs the drawer's periodic update directly, so a test decides exactly when layout and
    // dimming catch up.
    void tick() { drawer->timerCallback(); }

    SordelProcessor processor;
    std::unique_ptr<GateDrawer> drawer;
};

// Knob position on the canvas (the panel origin is (20, 54) at the editor's bounds).
int canvasX(const SordelKnob& k) { return k.getX(); }
} // namespace

TEST_F(GateDrawerTest, PanelOriginAndCloseStep)
{
    EXPECT_EQ(drawer->panelOrigin(), juce::Point<int>(20, 54));
    EXPECT_EQ(testutil::internals(*drawer).closeButton().getBounds(), juce::Rectangle<int>(790, 64, 80, 26));

    int closes = 0;
    drawer->onClose = [&closes] { ++closes; };
    // A click at (879, 597) lands on the panel and leaves the drawer shown, with no call to
    // onClose.
    drawer->mouseDown(mousesim::event(*drawer, {879.0f, 597.0f}, {879.0f, 597.0f}, false));
    EXPECT_TRUE(drawer->isVisible());
    // A click at (880, 54) hides the drawer and calls onClose exactly once.
    drawer->mouseDown(mousesim::event(*drawer, {880.0f, 54.0f}, {880.0f, 54.0f}, false));
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_EQ(closes, 1);

    drawer->setVisible(true);
    // The close button itself must do the same: hide the drawer and call onClose a second time.
    testutil::internals(*drawer).closeButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_EQ(closes, 2);

    drawer->setBounds(0, 0, 859, 652);
    // At 859 wide the origin's x is 0, no longer 20.
    EXPECT_EQ(drawer->panelOrigin().x, 0);
}

TEST_F(GateDrawerTest, InvisibleControlsStillWork)
{
    // Every selector and switch has alpha 0, yet each must still react to clicks and selections.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &testutil::internals(*drawer).detectorSourceBox(), &testutil::internals(*drawer).listenButton(),
             &testutil::internals(*drawer).autoButton(), &testutil::internals(*drawer).echoModeBox(),
             &testutil::internals(*drawer).syncButton(), &testutil::internals(*drawer).echoRoutingBox(),
             &testutil::internals(*drawer).linkButton(), &testutil::internals(*drawer).closeButton()})
        EXPECT_EQ(c->getAlpha(), 0.0f);
    // The selector labels item 4 "Sidechain", while the parameter's own text for choice 4 is
    // "Noise" (checked at the end of this test).
    EXPECT_EQ(testutil::internals(*drawer).detectorSourceBox().getItemText(4), "Sidechain");
    // A synchronous selection writes the parameter at once, so the plain value is 4 with no pump
    // or tick.
    testutil::internals(*drawer).detectorSourceBox().setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(plain("gateDetectorSource"), 4.0f);
    EXPECT_EQ(param("gateDetectorSource").getCurrentValueAsText(), "Noise");

    // Whatever the listen state is, one click on its invisible button must flip it.
    const bool listen = plain("gateDetectorListen") > 0.5f;
    mousesim::click(testutil::internals(*drawer).listenButton());
    EXPECT_NE(plain("gateDetectorListen") > 0.5f, listen);
    // The threshold knob shows no text box of its own.
    EXPECT_FALSE(testutil::internals(*drawer).thresholdKnob().slider.getTextBoxPosition() != juce::Slider::NoTextBox);
}

TEST_F(GateDrawerTest, SelectorsListTheirParametersChoices)
{
    struct Case
    {
        juce::ComboBox& box;
        const char* id;
        int renamedItem; // -1: none; the item that shows a name of its own
        const char* renamedText;
    };
    const Case cases[] = {{testutil::internals(*drawer).detectorSourceBox(), "gateDetectorSource", 4, "Sidechain"},
                          {testutil::internals(*drawer).echoModeBox(), "gateDelayMode", -1, ""},
                          {testutil::internals(*drawer).echoRoutingBox(), "gateDelayRouting", -1, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The ASSERTs end only the current case, so a parameter that is not a choice, or a count
        // mismatch, stops the item loop from indexing past the list.
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&param(c.id));
        ASSERT_NE(choice, nullptr);
        ASSERT_EQ(c.box.getNumItems(), choice->choices.size());
        // Items match the parameter's choices one to one, except the single renamed item.
        for (int i = 0; i < c.box.getNumItems(); ++i)
            EXPECT_EQ(c.box.getItemText(i), i == c.renamedItem ? juce::String(c.renamedText) : choice->choices[i]) << i;
    }
}

TEST_F(GateDrawerTest, EchoRowFollowsTheRouting)
{
    EXPECT_FALSE(testutil::internals(*drawer).linkButton().isVisible());
    set("gateDelayRouting", 2); // Dual Mono
    // The routing write alone does not move the knobs; the tick applies the Dual Mono arrangement.
    tick();
    EXPECT_EQ(testutil::internals(*drawer).dualMonoShown(), 1);
    EXPECT_TRUE(testutil::internals(*drawer).timeRKnob().isVisible());
    EXPECT_TRUE(testutil::internals(*drawer).feedbackRKnob().isVisible());
    EXPECT_TRUE(testutil::internals(*drawer).linkButton().isVisible());
    EXPECT_FALSE(testutil::internals(*drawer).widthKnob().isVisible());
    EXPECT_FALSE(testutil::internals(*drawer).duckKnob().isVisible());
    // Canvas x is the panel origin's 20 plus the knob's left edge on the panel.
    EXPECT_EQ(canvasX(testutil::internals(*drawer).timeRKnob()), 242);
    EXPECT_EQ(canvasX(testutil::internals(*drawer).feedbackRKnob()), 331);
    const int dualLefts[] = {414, 498, 582, 664, 758};
    const SordelKnob* moved[] = {&testutil::internals(*drawer).mixKnob(), &testutil::internals(*drawer).hpfKnob(),
                                 &testutil::internals(*drawer).lpfKnob(), &testutil::internals(*drawer).toneKnob(),
                                 &testutil::internals(*drawer).modKnob()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(canvasX(*moved[i]), 20 + dualLefts[i]);

    set("gateDelayRouting", 1); // Ping Pong
    tick();
    // Going back to Ping Pong undoes the Dual Mono arrangement after one tick.
    EXPECT_EQ(testutil::internals(*drawer).dualMonoShown(), 0);
    EXPECT_FALSE(testutil::internals(*drawer).timeRKnob().isVisible());
    EXPECT_FALSE(testutil::internals(*drawer).linkButton().isVisible());
    EXPECT_TRUE(testutil::internals(*drawer).widthKnob().isVisible());
    EXPECT_EQ(canvasX(testutil::internals(*drawer).widthKnob()), 688);
    EXPECT_EQ(canvasX(testutil::internals(*drawer).duckKnob()), 777);
    // kEchoSlotCx holds slot centres: the centre minus 32 gives a knob's left edge, and plus 20
    // gives its canvas x. The inline array pairs slot i with the i-th knob in the order TIME,
    // FEEDBACK, MIX, HPF, LPF, TONE, MOD, WIDTH, DUCK.
    for (std::size_t i = 0; i < GateDrawer::kEchoSlotCx.size(); ++i)
        EXPECT_EQ(GateDrawer::kEchoSlotCx[i] - 32 + 20,
                  canvasX(*std::array<SordelKnob*, 9>{
                      &testutil::internals(*drawer).timeKnob(), &testutil::internals(*drawer).feedbackKnob(),
                      &testutil::internals(*drawer).mixKnob(), &testutil::internals(*drawer).hpfKnob(),
                      &testutil::internals(*drawer).lpfKnob(), &testutil::internals(*drawer).toneKnob(),
                      &testutil::internals(*drawer).modKnob(), &testutil::internals(*drawer).widthKnob(),
                      &testutil::internals(*drawer).duckKnob()}[i]));
}

TEST_F(GateDrawerTest, HiddenDrawerCatchesUpWhenShown)
{
    drawer->setVisible(false);
    set("gateDelayRouting", 2);
    // While the drawer is hidden, its tick leaves the arrangement as it was, even though the
    // parameter changed.
    tick();
    EXPECT_EQ(testutil::internals(*drawer).dualMonoShown(), 0);
    drawer->setVisible(true);
    // Once the drawer is shown again, the next tick applies the pending routing.
    tick();
    EXPECT_EQ(testutil::internals(*drawer).dualMonoShown(), 1);
}

TEST_F(GateDrawerTest, GateOffDimsTheKnobsThatHaveNoEffect)
{
    set("gateEnable", 0);
    tick();
    // With the gate off, these six knobs are both dimmed to 0.35 and disabled.
    for (auto* k : {&testutil::internals(*drawer).rangeKnob(), &testutil::internals(*drawer).attackKnob(),
                    &testutil::internals(*drawer).holdKnob(), &testutil::internals(*drawer).hysteresisKnob(),
                    &testutil::internals(*drawer).curveKnob(), &testutil::internals(*drawer).blendKnob()})
    {
        EXPECT_NEAR(k->getAlpha(), 0.35f, 0.01f);
        EXPECT_FALSE(k->slider.isEnabled());
    }
    // Threshold and release stay live with the gate off: dragging either turns the gate on (see
    // DraggingThresholdOrReleaseArmsAnOffGate).
    for (auto* k : {&testutil::internals(*drawer).thresholdKnob(), &testutil::internals(*drawer).releaseKnob()})
    {
        EXPECT_EQ(k->getAlpha(), 1.0f);
        EXPECT_TRUE(k->slider.isEnabled());
    }
    EXPECT_FALSE(testutil::internals(*drawer).detectorSourceBox().isEnabled());
    EXPECT_FALSE(testutil::internals(*drawer).autoButton().isEnabled());

    set("gateEnable", 1);
    set("gateDetectorSource", 4);
    set("gateAutoThresh", 1);
    tick();
    // With the detector on source 4, the auto-threshold switch is disabled even though the gate is
    // on.
    EXPECT_FALSE(testutil::internals(*drawer).autoButton().isEnabled());
    // Disabling the switch does not clear its parameter.
    EXPECT_GT(plain("gateAutoThresh"), 0.5f); // keeps its state
    set("gateDetectorSource", 1);
    tick();
    // Source 1 enables the switch again, and the gate being on undims the range knob.
    EXPECT_TRUE(testutil::internals(*drawer).autoButton().isEnabled());
    EXPECT_EQ(testutil::internals(*drawer).rangeKnob().getAlpha(), 1.0f);
}

TEST_F(GateDrawerTest, AutoThresholdAndLinkDimTheirKnobs)
{
    set("gateAutoThresh", 1);
    tick();
    // Auto threshold dims and disables the threshold knob.
    EXPECT_NEAR(testutil::internals(*drawer).thresholdKnob().getAlpha(), 0.35f, 0.01f);
    EXPECT_FALSE(testutil::internals(*drawer).thresholdKnob().slider.isEnabled());
    set("gateAutoThresh", 0);
    tick();
    EXPECT_EQ(testutil::internals(*drawer).thresholdKnob().getAlpha(), 1.0f);

    set("gateDelayRouting", 2);
    set("gateDelayLink", 1);
    tick();
    // Linking dims and disables only R TIME; R FEEDBACK stays usable.
    EXPECT_NEAR(testutil::internals(*drawer).timeRKnob().getAlpha(), 0.35f, 0.01f);
    EXPECT_FALSE(testutil::internals(*drawer).timeRKnob().slider.isEnabled());
    EXPECT_TRUE(testutil::internals(*drawer).feedbackRKnob().slider.isEnabled());
    set("gateDelayLink", 0);
    tick();
    EXPECT_TRUE(testutil::internals(*drawer).timeRKnob().slider.isEnabled());
}

TEST_F(GateDrawerTest, DraggingThresholdOrReleaseArmsAnOffGate)
{
    struct Case
    {
        bool releaseKnob;
        bool gateOnBefore;
    };
    // Three cases: the threshold and release knobs on an off gate, and the threshold knob on a
    // gate that is already on.
    for (const auto c : {Case{false, false}, Case{true, false}, Case{false, true}})
    {
        set("gateEnable", c.gateOnBefore ? 1.0f : 0.0f);
        tick();
        // The spy is created after the tick, so it counts only what the drag writes to gateEnable.
        ParameterSpy gate(param("gateEnable"));
        auto& slider = c.releaseKnob ? testutil::internals(*drawer).releaseKnob().slider
                                     : testutil::internals(*drawer).thresholdKnob().slider;
        const juce::Point<float> down(32.0f, 40.0f);
        slider.mouseDown(mousesim::event(slider, down, down, false));
        // Drags 20 units upward, from y 40 to y 20.
        slider.mouseDrag(mousesim::event(slider, {32.0f, 20.0f}, down, true));
        slider.mouseUp(mousesim::event(slider, {32.0f, 20.0f}, down, true, juce::ModifierKeys()));

        EXPECT_GT(plain("gateEnable"), 0.5f);
        // An off gate gets exactly one begin, one write and one end for the whole drag. A gate
        // that is already on gets no writes at all.
        EXPECT_EQ(gate.begins, c.gateOnBefore ? 0 : 1);
        EXPECT_EQ(gate.ends, gate.begins);
        EXPECT_EQ(gate.writes, c.gateOnBefore ? 0 : 1);
        tick();
        // After the next tick the range knob is undimmed, since the gate is now on.
        EXPECT_EQ(testutil::internals(*drawer).rangeKnob().getAlpha(), 1.0f);
    }
}

TEST_F(GateDrawerTest, SyncSwitchesBothEchoTimesToDivisions)
{
    set("gateDelayRouting", 2);
    set("gateDelaySync", 1);
    processor.hostBpm.store(120.0f);
    tick();
    // With Dual Mono routing and sync on, both TIME and R TIME bindings switch to sync mode after
    // one tick.
    ASSERT_TRUE(testutil::internals(*drawer).timeBinding()->syncMode);
    ASSERT_TRUE(testutil::internals(*drawer).timeRBinding()->syncMode);
    const auto before = testutil::internals(*drawer).readoutSignature();
    // A whole tempo prints without decimals ("@120"); 90 prints as "90.0", as the next check
    // expects.
    EXPECT_TRUE(before.contains("ms@120"));

    processor.hostBpm.store(90.0f);
    tick();
    // A tempo change alone, with no parameter write, changes the readouts on the next tick.
    EXPECT_NE(testutil::internals(*drawer).readoutSignature(), before);
    EXPECT_TRUE(testutil::internals(*drawer).readoutSignature().contains("ms@90.0"));

    set("gateDelaySync", 0);
    tick();
    EXPECT_FALSE(testutil::internals(*drawer).timeBinding()->syncMode);
    // Turning sync off puts each knob back on an attachment to its time parameter.
    EXPECT_NE(testutil::internals(*drawer).timeBinding()->attachment, nullptr);
}

TEST_F(GateDrawerTest, EchoTimeReadoutsLieOverTheirPaintedBoxes)
{
    // The fields that take the readouts' clicks cover each painted box (56 x 14 at y 496 of the panel) and the
    // 3 units above and below it; R TIME's shows only in the Dual Mono arrangement, like its knob.
    const struct
    {
        const char* name;
        int routing;
        bool rightShown;
    } cases[] = {{"stereo", 0, false}, {"dual mono", 2, true}, {"ping pong", 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set("gateDelayRouting", static_cast<float>(c.routing));
        tick();
        EXPECT_TRUE(testutil::internals(*drawer).timeReadout().isVisible());
        // For example, x = 20 (panel origin) + 77 (box centre) - 28 (half the 56 width) = 69; y =
        // 54 + 493, which is 3 above the box; height 20 = 14 + 3 + 3.
        EXPECT_EQ(testutil::internals(*drawer).timeReadout().getBounds(),
                  juce::Rectangle<int>(20 + 77 - 28, 54 + 493, 56, 20));
        EXPECT_EQ(testutil::internals(*drawer).timeRReadout().isVisible(), c.rightShown);
        if (c.rightShown)
        {
            EXPECT_EQ(testutil::internals(*drawer).timeRReadout().getBounds(),
                      juce::Rectangle<int>(20 + 254 - 28, 54 + 493, 56, 20));
        }
    }

    // Until the knobs are in sync mode their readouts open nothing for typing.
    testutil::internals(*drawer).timeBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    // Before sync is on, choosing the typing entry opens no editor on the readout.
    EXPECT_FALSE(testutil::internals(*drawer).timeReadout().isBeingEdited());
    set("gateDelaySync", 1);
    tick();
    testutil::internals(*drawer).timeBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    EXPECT_TRUE(testutil::internals(*drawer).timeReadout().isBeingEdited());
    // Passing true discards the open editor's text, so nothing is written.
    testutil::internals(*drawer).timeReadout().hideEditor(true);
}

TEST_F(GateDrawerTest, ControlsFollowTheHostAndWriteTheTree)
{
    set("gateThreshold", -42.0f);
    // A host write reaches the slider after the pump alone, with no tick.
    EXPECT_NEAR(testutil::internals(*drawer).thresholdKnob().slider.getValue(), -42.0, 0.05);
    testutil::internals(*drawer).mixKnob().slider.setValue(33.0, juce::sendNotificationSync);
    // A synchronous slider change writes the parameter at once.
    EXPECT_NEAR(plain("gateDelayMix"), 33.0f, 0.05f);
    set("gateDelayMode", 3);
    EXPECT_EQ(testutil::internals(*drawer).echoModeBox().getText(), "Modern");
    set("gateDelayEnable", 1);
    EXPECT_TRUE(testutil::internals(*drawer).echoPowerButton().getToggleState());
}

TEST(DrawerPopups, SelectorListsAndDivisionMenusWearTheirDrawersColours)
{
    // JUCE draws a popup list with the colours of the look-and-feel it is given (a combo box hands over its own,
    // the division menu the one its binding names), not with the colours set on the control.
    SordelProcessor processor;
    // Both drawers share one processor; the test compares only the looks they hand to their
    // popups.
    GateDrawer gate(processor);
    StutterDrawer stutter(processor);

    struct Palette
    {
        juce::uint32 background, text, highlight;
    };
    const Palette gateColours{0xff100b06, 0xfff1cf8e, 0xff543a19};
    const Palette stutterColours{0xff0a131e, 0xffcde8f7, 0xff255877};
    const struct
    {
        const char* name;
        juce::LookAndFeel& look;
        Palette expected;
    } cases[] = {
        {"gate detector source", testutil::internals(gate).detectorSourceBox().getLookAndFeel(), gateColours},
        {"gate echo character", testutil::internals(gate).echoModeBox().getLookAndFeel(), gateColours},
        {"gate routing", testutil::internals(gate).echoRoutingBox().getLookAndFeel(), gateColours},
        {"gate TIME divisions", testutil::internals(gate).timeBinding()->menuLook(), gateColours},
        {"gate R TIME divisions", testutil::internals(gate).timeRBinding()->menuLook(), gateColours},
        {"stutter blend mode", testutil::internals(stutter).modeCombo().getLookAndFeel(), stutterColours},
        {"stutter RATE divisions", testutil::internals(stutter).rateBinding()->menuLook(), stutterColours},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The comparison is by raw ARGB, so even an alpha difference fails.
        EXPECT_EQ(c.look.findColour(juce::PopupMenu::backgroundColourId).getARGB(), c.expected.background);
        EXPECT_EQ(c.look.findColour(juce::PopupMenu::textColourId).getARGB(), c.expected.text);
        EXPECT_EQ(c.look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), c.expected.highlight);
    }
}

TEST_F(GateDrawerTest, TheDetectorSelectorNamesTheNoiseKeyedSourceSidechainEvenWhenItIsTheStoredChoice)
{
    // Made while the stored source is the noise-keyed one, the selector shows its own name for it, not the
    // parameter's; the other sources keep the parameter's names.
    set(paramId(Param::gateDetectorSource), static_cast<float>(GateProcessor::kSidechainSource));
    // This drawer is built after the stored source is already the noise-keyed one, unlike the
    // fixture's drawer.
    GateDrawer made(processor);
    auto& box = testutil::internals(made).detectorSourceBox();
    const auto names = choiceLabels(processor.parameters, Param::gateDetectorSource);
    ASSERT_EQ(box.getNumItems(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(box.getItemText(i), i == GateProcessor::kSidechainSource ? juce::String("Sidechain") : names[i]);
    // The box's current text uses the renamed label, not the parameter's name.
    EXPECT_EQ(box.getText(), "Sidechain");

    // ComboBox ids start at 1, so id 1 is item 0, and selecting it writes plain 0.
    box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain(paramId(Param::gateDetectorSource)), 0.0f);
}
