// Two instances of the plug-in on one captures folder, each with its own view of the takes: what one strip shows
// and has not changed is never written over what the other saved. The strip under test is instance B's (the
// fixture's processor and drawer); instance A trims through its vault as its own strip would.

#include "MessagePump.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/VaultDrawerTestSupport.h"

namespace
{
using vaulttest::DrawerTest;

class VaultDrawerInstances : public DrawerTest
{
protected:
    void TearDown() override
    {
        other.reset();
        DrawerTest::TearDown();
    }

    juce::var entryOf(const juce::String& name) const
    {
        return juce::JSON::parse(editsFile().loadFileAsString())[juce::Identifier(name)];
    }
    static juce::File editsFile() { return captures().getChildFile(VaultStore::kEditsFileName); }

    // Instance A: a second processor on the same folder, its list read.
    void startOther()
    {
        other = vaulttest::preparedProcessor(kRate);
        ASSERT_TRUE(other->vault().waitForLibrary(testpump::kGenerousWaitMs));
        other->vaultRescanFromDisk();
    }
    // A trims the take as the user did in its strip, and its save runs.
    void otherTrims(const juce::String& name, float start, float end)
    {
        auto& takes = other->vaultCaptures();
        const auto it =
            std::find_if(takes.begin(), takes.end(),
                         [&](const SordelProcessor::VaultCapture& t) { return t.file.getFileName() == name; });
        ASSERT_NE(it, takes.end()) << name;
        it->regionStart = start;
        it->regionEnd = end;
        it->hasEdits = true;
        other->vault().noteEdited(*it);
        ASSERT_TRUE(other->vault().saveEdits());
        ASSERT_FALSE(other->vaultEditsPending());
        ASSERT_NEAR(static_cast<double>(entryOf(name)["s"]), start, 1e-6);
        ASSERT_NEAR(static_cast<double>(entryOf(name)["e"]), end, 1e-6);
    }
    // B's saves (any it would make) fall due and run.
    void letSavesRun()
    {
        waitForEditsSave();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        drawer->timerCallback();
    }
    const SordelProcessor::VaultCapture& recordOf(const juce::String& name)
    {
        const int row = drawer->rowOfFile(captures().getChildFile(name));
        EXPECT_GE(row, 0) << name;
        return take(std::max(0, row));
    }

    std::unique_ptr<SordelProcessor> other;
};

// B shows take X whole; A trims it and saves. B's strip is closed and opened again (a rescan that keeps the
// selection): B's stale view is not written over A's trim; B's record, waveform and audition take the trim, and B
// owes the file nothing.
TEST_F(VaultDrawerInstances, AReopenedStripNeverWritesItsStaleViewOverAnotherInstancesTrim)
{
    writeRampTake("x.wav", 1000, 10);
    writeRampTake("y.wav", 1000, 20);
    makeDrawer();
    startOther();
    select(drawer->rowOfFile(captures().getChildFile("x.wav")));
    ASSERT_EQ(testutil::internals(*drawer).loadedLength(), 1000);
    ASSERT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.0f);
    ASSERT_EQ(testutil::internals(*drawer).waveform().regionEnd, 1.0f);

    otherTrims("x.wav", 0.25f, 0.75f);

    drawer->rescanKeepingSelection();
    letSavesRun();
    ASSERT_EQ(drawer->getCurrentFile().getFileName(), "x.wav") << "the selection is kept";
    EXPECT_NEAR(static_cast<double>(entryOf("x.wav")["s"]), 0.25, 1e-6) << editsFile().loadFileAsString();
    EXPECT_NEAR(static_cast<double>(entryOf("x.wav")["e"]), 0.75, 1e-6) << editsFile().loadFileAsString();
    const auto& x = recordOf("x.wav");
    EXPECT_TRUE(x.hasEdits);
    EXPECT_FLOAT_EQ(x.regionStart, 0.25f);
    EXPECT_FLOAT_EQ(x.regionEnd, 0.75f);
    EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.25f) << "the waveform shows A's trim";
    EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionEnd, 0.75f);
    EXPECT_EQ(proc->auditionRegionStart.load(), 250) << "and so does the audition";
    EXPECT_EQ(proc->auditionRegionEnd.load(), 750);
    EXPECT_FALSE(proc->vaultEditsPending()) << "B changed nothing, so it owes the file nothing";

    // A's view after its own rescan still holds its trim.
    other->vaultRescanFromDisk();
    ASSERT_TRUE(other->vault().waitForLibrary(testpump::kGenerousWaitMs));
    for (const auto& t : other->vaultCaptures())
        if (t.file.getFileName() == "x.wav")
        {
            EXPECT_FLOAT_EQ(t.regionStart, 0.25f);
            EXPECT_FLOAT_EQ(t.regionEnd, 0.75f);
        }
}

// B selects (loads) take X without editing it while its view of X is stale: nothing is written, whatever the strip
// showed before (the fade curves of a take with edits stay shown for a take without). A's trim stays, byte for byte.
TEST_F(VaultDrawerInstances, SelectingATakeWithoutEditingItWritesNothing)
{
    struct Case
    {
        const char* what;
        bool curvesShownBefore; // B showed a take whose edits have fade curves before it selects X
    };
    const Case cases[] = {{"straight after the strip opened", false},
                          {"after a take with fade curves was shown", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        other.reset();
        proc = vaulttest::preparedProcessor(kRate);
        captures().deleteRecursively();
        writeRampTake("x.wav", 1000, 10);
        writeRampTake("y.wav", 1000, 20);
        vaulttest::writeText(editsFile(), R"({"y.wav":{"s":0.1,"e":0.9,"fi":0.05,"fo":0.05,"fic":2,"foc":3}})");
        makeDrawer();
        startOther();
        if (c.curvesShownBefore)
        {
            select(drawer->rowOfFile(captures().getChildFile("y.wav")));
            ASSERT_EQ(testutil::internals(*drawer).waveform().fadeInCurve, 2);
        }
        otherTrims("x.wav", 0.25f, 0.75f);
        const auto saved = editsFile().loadFileAsString();

        select(drawer->rowOfFile(captures().getChildFile("x.wav")));
        ASSERT_EQ(testutil::internals(*drawer).loadedLength(), 1000);
        letSavesRun();
        EXPECT_EQ(editsFile().loadFileAsString(), saved) << "B wrote nothing";
        EXPECT_FALSE(proc->vaultEditsPending());

        // Reopened, B shows A's trim, and still writes nothing.
        drawer->rescanKeepingSelection();
        letSavesRun();
        EXPECT_EQ(editsFile().loadFileAsString(), saved);
        EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.25f);
        EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionEnd, 0.75f);
        EXPECT_FALSE(proc->vaultEditsPending());
    }
}
} // namespace
