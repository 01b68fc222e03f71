// The colours of the text fields that open in the editor: each takes the palette of the face it opens on, caret and
// selection included, instead of JUCE's own field colours.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "drawers/FolderDrawerTestAccess.h"
#include "drawers/GateDrawerTestAccess.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "ui/FieldColours.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Depth-first search for the first visible slider that has a text box, returning that box's Label.
// Invisible components and everything under them are skipped, so a hidden drawer is never
// searched.
juce::Label* valueBoxOf(juce::Component& c)
{
    if (!c.isVisible())
        return nullptr;
    if (auto* slider = dynamic_cast<juce::Slider*>(&c);
        slider != nullptr && slider->getTextBoxPosition() != juce::Slider::NoTextBox)
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
    for (auto* child : c.getChildren())
        if (auto* found = valueBoxOf(*child))
            return found;
    return nullptr;
}

// Returns the first CaretComponent in the tree, or nullptr when the field has none.
juce::CaretComponent* caretOf(juce::Component& c)
{
    if (auto* caret = dynamic_cast<juce::CaretComponent*>(&c))
        return caret;
    for (auto* child : c.getChildren())
        if (auto* found = caretOf(*child))
            return found;
    return nullptr;
}

// The field as it draws itself: every colour it reads, and the caret's.
void expectColours(juce::TextEditor& field, const FieldColours& want)
{
    // Each of the field's own colour ids must hold the face's colour.
    EXPECT_EQ(field.findColour(juce::TextEditor::backgroundColourId), want.background);
    EXPECT_EQ(field.findColour(juce::TextEditor::textColourId), want.text);
    EXPECT_EQ(field.findColour(juce::TextEditor::focusedOutlineColourId), want.focusedOutline);
    EXPECT_EQ(field.findColour(juce::TextEditor::highlightColourId), want.highlight);
    EXPECT_EQ(field.findColour(juce::TextEditor::highlightedTextColourId), want.highlightedText);
    // The caret colour is looked up with parent inheritance, the way a caret inside the field
    // resolves it.
    EXPECT_EQ(field.findColour(juce::CaretComponent::caretColourId, true), want.caret);
    // A caret component may not exist; when it does, its own lookup must give the same colour.
    if (auto* caret = caretOf(field))
    {
        EXPECT_EQ(caret->findColour(juce::CaretComponent::caretColourId, true), want.caret);
    }
}

class EditorFieldColoursTest : public ::testing::Test
{
protected:
    EditorFieldColoursTest() { CaseFileOverlay::markSeen(SordelCaseFile::caseId); }
    // The editor is destroyed first, and pending messages then run while the processor and the
    // home folder still exist.
    ~EditorFieldColoursTest() override
    {
        editor.reset();
        testpump::pumpMessages();
    }

    SordelEditor& ed() { return *editor; }
    // The open drawer is the first visible one among the editor's effect drawers.
    juce::Component* visibleDrawer()
    {
        for (auto* d : testutil::internals(*editor).effectDrawers())
            if (d != nullptr && d->isVisible())
                return d;
        return nullptr;
    }
    // Opens the label for typing as a click does and gives back its field.
    static juce::TextEditor& open(juce::Label& label)
    {
        label.showEditor();
        auto* field = label.getCurrentTextEditor();
        // gtest reports the exception as a failure of the running test.
        if (field == nullptr)
            throw std::runtime_error("the label opened no field");
        return *field;
    }

    // Declaration order is construction order: the home first, then the processor, then the editor
    // made from it.
    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
    std::unique_ptr<SordelEditor> editor{dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded())};
};

TEST_F(EditorFieldColoursTest, AMainPanelValueBoxOpensInThePanelsGoldOnDisplayBlack)
{
    auto* box = valueBoxOf(testutil::internals(ed()).driveKnob());
    ASSERT_NE(box, nullptr);
    expectColours(open(*box), FieldColours::blackPanel());
}

struct DrawerCase
{
    const char* tab;
    juce::uint32 accent, value; // the drawer's accent and value colours
};

const DrawerCase kDrawers[] = {
    {"NOISE", 0xffe87bb6, 0xfff29ac6}, {"JITTER", 0xffb27ce6, 0xffdac6f2},  {"FILTER", 0xff8ad457, 0xffb6ed8c},
    {"TONE", 0xff6fc4ec, 0xff9fe0f5},  {"QUALITY", 0xffefc170, 0xfff3ce86}, {"STUTTER", 0xff5fb4e8, 0xff9ad4f2},
};

TEST_F(EditorFieldColoursTest, ADrawersValueBoxOpensInTheDrawersValueColourAndAccent)
{
    for (const auto& c : kDrawers)
    {
        SCOPED_TRACE(c.tab);
        // Clicking a tab opens its drawer, which only then becomes visible for visibleDrawer to
        // find.
        ASSERT_TRUE(testutil::internals(ed()).clickTab(c.tab));
        auto* drawer = visibleDrawer();
        ASSERT_NE(drawer, nullptr);
        auto* box = valueBoxOf(*drawer);
        ASSERT_NE(box, nullptr);
        expectColours(open(*box), FieldColours::drawerDisplay(juce::Colour(c.accent), juce::Colour(c.value)));
        // Passing true discards the typed text and closes the field before the next drawer opens.
        box->hideEditor(true);
    }
}

TEST_F(EditorFieldColoursTest, TheDivisionFieldsOpenInTheColoursOfTheirFaces)
{
    // The stutter RATE box in sync mode, opened by "Type a division...".
    ASSERT_TRUE(testutil::internals(ed()).clickTab("STUTTER"));
    auto& drawer = *testutil::internals(ed()).stutterDrawer();
    // Runs the drawer's timer step at once so it picks up the current parameter state before the
    // checks.
    drawer.timerCallback();
    auto stutter = testutil::internals(drawer);
    ASSERT_TRUE(stutter.rateBinding()->syncMode);
    // Chooses the menu's typing item, which must leave a field open on the rate box.
    stutter.rateBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    auto* rateBox = valueBoxOf(stutter.rateKnob());
    ASSERT_NE(rateBox, nullptr);
    ASSERT_NE(rateBox->getCurrentTextEditor(), nullptr);
    expectColours(*rateBox->getCurrentTextEditor(),
                  FieldColours::drawerDisplay(juce::Colour(0xff5fb4e8), juce::Colour(0xff9ad4f2)));
    rateBox->hideEditor(true);

    // The gate drawer's TIME readout in sync mode.
    processor->parameters.getParameter("gateDelaySync")->setValueNotifyingHost(1.0f);
    ASSERT_TRUE(testutil::internals(ed()).clickTab("GATE/DELAY"));
    auto& gate = *testutil::internals(ed()).gateDrawer();
    // As with the stutter drawer, the timer step makes the drawer see the new sync value.
    gate.timerCallback();
    auto access = testutil::internals(gate);
    access.timeBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
    ASSERT_NE(access.timeReadout().getCurrentTextEditor(), nullptr);
    expectColours(*access.timeReadout().getCurrentTextEditor(), FieldColours::brassReadout());
}

// A bare text editor given a face's colours takes them for the text it holds already too.
TEST(FieldColours, ATextEditorTakesTheColoursAndRecolorsItsText)
{
    juce::TextEditor field;
    field.setText("Exhibit A", false);
    // The field already holds text when the colours are applied.
    applyFieldColours(field, FieldColours::vaultRow());
    expectColours(field, FieldColours::vaultRow());
    // Checked on its own line because expectColours does not read outlineColourId.
    EXPECT_EQ(field.findColour(juce::TextEditor::outlineColourId), VtCol::btnOnBorder);
}
} // namespace
