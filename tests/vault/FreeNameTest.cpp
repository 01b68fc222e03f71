// Free names: a name is free only when nothing at all is there, a dangling link included, and the search moves on
// past it; exports, renames and captures all meet such names.

#include "vault/VaultTestSupport.h"

namespace
{
using vaulttest::rampTake;

class FreeNameTest : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        ASSERT_TRUE(captures().createDirectory());
    }

    // A link to a path that does not exist.
    void dangle(const juce::File& at) const
    {
        ASSERT_TRUE(homeFolder().getChildFile("nowhere").createSymbolicLink(at, true));
        ASSERT_FALSE(at.exists());
    }
};

TEST_F(FreeNameTest, ANameIsFreeOnlyWhenNothingIsThere)
{
    struct Case
    {
        const char* what;
        const char* wanted;
        std::vector<const char*> files, danglingLinks;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing there", "SordelVault_Trim.wav", {}, {}, "SordelVault_Trim.wav"},
        {"a file there", "SordelVault_Trim.wav", {"SordelVault_Trim.wav"}, {}, "SordelVault_Trim(2).wav"},
        {"a dangling link at the next name",
         "SordelVault_Trim.wav",
         {"SordelVault_Trim.wav"},
         {"SordelVault_Trim(2).wav"},
         "SordelVault_Trim(3).wav"},
        {"a dangling link at the name",
         "SordelVault_Trim.wav",
         {},
         {"SordelVault_Trim.wav"},
         "SordelVault_Trim(2).wav"},
        {"links and files in turn",
         "Take.wav",
         {"Take.wav", "Take(3).wav"},
         {"Take(2).wav", "Take(4).wav"},
         "Take(5).wav"},
        {"a bracketed name counts on", "Take(7).wav", {"Take(7).wav"}, {"Take(8).wav"}, "Take(9).wav"},
        {"a long bracketed number is part of the name",
         "Take(12345678901).wav",
         {"Take(12345678901).wav"},
         {},
         "Take(12345678901)(2).wav"},
        {"no extension", "notes", {"notes"}, {"notes(2)"}, "notes(3)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const char* name : c.files)
            vaulttest::writeText(captures().getChildFile(name), "kept");
        for (const char* name : c.danglingLinks)
            dangle(captures().getChildFile(name));
        EXPECT_EQ(VaultStore::freeName(captures().getChildFile(c.wanted)).getFileName(), c.expected);
        ASSERT_TRUE(captures().deleteRecursively());
        ASSERT_TRUE(captures().createDirectory());
    }
}

// Export (a trimmed copy), rename and capture go to the name after a dangling link and keep what was there.
TEST_F(FreeNameTest, ExportRenameAndCaptureMovePastADanglingLink)
{
    const auto wanted = captures().getChildFile("SordelVault_Trim.wav");
    const auto link = captures().getChildFile("SordelVault_Trim(2).wav");
    vaulttest::writeText(wanted, "kept");
    dangle(link);

    const auto exported = VaultStore::writeStereoWav(wanted, rampTake(2, 64), 0, 64, 44100.0);
    EXPECT_EQ(exported.getFileName(), "SordelVault_Trim(3).wav");
    EXPECT_EQ(vaulttest::readWav(exported).frames, 64);

    vaulttest::writeText(captures().getChildFile("other.wav"), "other");
    const auto renamed = VaultStore::moveWithoutOverwrite(captures().getChildFile("other.wav"), wanted);
    EXPECT_EQ(renamed.getFileName(), "SordelVault_Trim(4).wav");
    EXPECT_EQ(renamed.loadFileAsString(), "other");

    EXPECT_EQ(wanted.loadFileAsString(), "kept");
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_FALSE(homeFolder().getChildFile("nowhere").exists()) << "nothing is written through the link";

    // A capture whose name is taken, with a dangling link at its next name (for each second the capture may be
    // named by).
    auto proc = vaulttest::preparedProcessor();
    const auto now = juce::Time::getCurrentTime();
    for (int s = 0; s < 3; ++s)
    {
        const auto name = VaultStore::captureFileName(now + juce::RelativeTime::seconds(s), 12.0f, 26040.0f, 0.0f, 0.0f,
                                                      proc->vaultInstanceTag);
        vaulttest::writeText(captures().getChildFile(name), "kept");
        dangle(captures().getChildFile(name).getSiblingFile(name.upToLastOccurrenceOf(".", false, false) + "(2).wav"));
    }
    vaulttest::setWaitingTake(*proc, rampTake(2, 64));
    const auto captured = proc->vaultFinalizeCapture();
    ASSERT_TRUE(captured.existsAsFile());
    EXPECT_TRUE(captured.getFileName().endsWith("(3).wav")) << captured.getFileName();
}
} // namespace
