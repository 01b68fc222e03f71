// What a crash left is recovered while the vault runs, not only when it starts: a partial take too young or still
// locked at the start is looked at again once it may be recovered, from the processor's own timer with no strip
// open, and the private fallback folders' partial takes are recovered as the captures folder's are. What is
// recovered is said as the start-up recovery says it.

#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"
#include "vault/VaultTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kFrames = 4410;
constexpr int kOldSeconds = 600;
constexpr int kWaitMs = 20000; // a generous bound for a look that is due within a second

class VaultRecovery : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        if (const char* old = std::getenv("TMPDIR"))
            previousTmp = old;
        const auto tmp = homeFolder().getChildFile("tmp");
        ASSERT_TRUE(tmp.createDirectory());
        setenv("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
        CaptureVault::recoveryTiming.lookAgainMs = 20;
        CaptureVault::recoveryTiming.maxLookAgainMs = 100;
        ASSERT_TRUE(captures().createDirectory());
        const auto model = homeFolder().getChildFile("model.wav");
        ASSERT_EQ(VaultStore::writeStereoWav(model, vaulttest::rampTake(2, kFrames), 0, kFrames, 44100.0), model);
        ASSERT_TRUE(model.loadFileAsData(takeBytes));
        dataOffset = static_cast<std::size_t>(TakeFile::readLayout(model).dataOffset);
    }
    void TearDown() override
    {
        CaptureVault::recoveryTiming = {};
        if (previousTmp.has_value())
            setenv("TMPDIR", previousTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        VaultTest::TearDown();
    }

    // A partial take file of these bytes in the folder, as old as given, open to the user alone.
    static juce::File partialIn(const juce::File& folder, const char* hex, const juce::MemoryBlock& bytes, int seconds)
    {
        const auto f =
            folder.getChildFile(VaultPaths::kPartialPrefix + juce::String(hex) + VaultPaths::kPartialExtension);
        const int fd = ::open(f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << f.getFullPathName();
        EXPECT_EQ(::write(fd, bytes.getData(), bytes.getSize()), static_cast<ssize_t>(bytes.getSize()));
        ::close(fd);
        vaulttest::age(f, seconds);
        return f;
    }

    // Ticks the vault as the processor's timer does until the check holds or the bound is up.
    static bool tickUntil(SordelProcessor& proc, const std::function<bool()>& check)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(kWaitMs);
        while (!check())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            proc.vaultTimerTick();
            proc.vault().waitForLibrary(kWaitMs);
            juce::Thread::sleep(5);
        }
        return true;
    }

    static juce::Array<juce::File> recoveredIn(const juce::File& folder)
    {
        return folder.findChildFiles(juce::File::findFiles, false, "SORDEL_Capture_*_recovered*.wav");
    }

    juce::MemoryBlock takeBytes;
    std::size_t dataOffset = 0;

private:
    std::optional<std::string> previousTmp;
};

TEST_F(VaultRecovery, APartialLockedAtTheStartIsRecoveredOnceItsWriterLetsGo)
{
    const auto partial = partialIn(captures(), "b2", takeBytes, kOldSeconds);
    const int held = ::open(partial.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0); // another instance is writing it

    auto proc = vaulttest::preparedProcessor();
    proc->vaultRescanFromDisk();
    ASSERT_TRUE(proc->vault().waitForLibrary(kWaitMs));
    EXPECT_TRUE(partial.existsAsFile()) << "a locked partial take is never touched";
    EXPECT_EQ(proc->vaultNotice(), "");
    EXPECT_TRUE(proc->isVaultTimerRunning()) << "the processor's timer follows the look again, with no strip open";
    ::close(held);

    ASSERT_TRUE(tickUntil(*proc, [&] { return !proc->vaultCaptures().empty(); })) << "looked at again";
    EXPECT_EQ(proc->vaultNotice(), "AFTER A CRASH: 1 TAKE RECOVERED");
    EXPECT_FALSE(partial.exists());
    ASSERT_EQ(recoveredIn(captures()).size(), 1);
    EXPECT_EQ(proc->vaultCaptures()[0].file, recoveredIn(captures())[0]) << "listed";
    EXPECT_EQ(vaulttest::readWav(proc->vaultCaptures()[0].file).frames, kFrames);
    proc->vaultTimerTick();
    EXPECT_FALSE(proc->isVaultTimerRunning()) << "nothing is left to look at";
}

TEST_F(VaultRecovery, APartialTooYoungAtTheStartIsRecoveredOnceOldEnough)
{
    CaptureVault::recoveryTiming.minAgeMs = 3600 * 1000; // what the test makes old enough, not the clock
    const auto partial = partialIn(captures(), "a1", takeBytes, 0);

    auto proc = vaulttest::preparedProcessor();
    ASSERT_TRUE(proc->vault().waitForLibrary(kWaitMs));
    EXPECT_TRUE(partial.existsAsFile()) << "a young partial take may be another instance's write";
    EXPECT_EQ(proc->vaultNotice(), "");
    EXPECT_TRUE(proc->isVaultTimerRunning());

    vaulttest::age(partial, 2 * 3600);
    ASSERT_TRUE(tickUntil(*proc, [&] { return !partial.exists(); })) << "looked at again";
    EXPECT_EQ(proc->vaultNotice(), "AFTER A CRASH: 1 TAKE RECOVERED");
    EXPECT_EQ(recoveredIn(captures()).size(), 1);
}

TEST_F(VaultRecovery, PartialsInThePrivateFallbackFoldersAreRecoveredAndAnnounced)
{
    const auto fallback = VaultStore::privateFolder(CaptureVault::fallbackFolder());
    const auto temporary = VaultStore::privateFolder(VaultStore::temporaryFallbackFolder());
    ASSERT_NE(fallback, juce::File());
    ASSERT_NE(temporary, juce::File());
    constexpr int kCutFrames = 1000;
    partialIn(fallback, "c3", takeBytes, kOldSeconds); // the exit that saved it there was killed before the rename
    partialIn(temporary, "d4", juce::MemoryBlock(takeBytes.getData(), dataOffset + kCutFrames * 6), kOldSeconds);

    auto proc = vaulttest::preparedProcessor();
    ASSERT_TRUE(proc->vault().waitForLibrary(kWaitMs));
    const auto notice = proc->vaultNotice();
    EXPECT_TRUE(notice.contains("AFTER A CRASH: 1 TAKE RECOVERED IN " + fallback.getFullPathName())) << notice;
    EXPECT_TRUE(notice.contains("AFTER A CRASH: 1 TAKE RECOVERED CUT SHORT IN " + temporary.getFullPathName()))
        << notice;
    const auto whole = recoveredIn(fallback), cut = recoveredIn(temporary);
    ASSERT_EQ(whole.size(), 1);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(vaulttest::readWav(whole[0]).frames, kFrames);
    EXPECT_EQ(vaulttest::readWav(cut[0]).frames, kCutFrames);
    struct stat info;
    ASSERT_EQ(::stat(whole[0].getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "still the user's alone";
    EXPECT_EQ(vaulttest::filesIn(fallback).size(), 1) << "no partial file is left";
    EXPECT_EQ(vaulttest::filesIn(temporary).size(), 1);
}
} // namespace
