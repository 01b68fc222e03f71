// Long work of the strip done by the vault off the message thread: loading a take (at once or in the background,
// chosen by the work, not the file's size), a host restarting audio while a take is loaded, what happens to a
// background load when the rate changes, the take is renamed or CLEAR is pressed meanwhile, and the export and the
// drag file of a long region.

#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/VaultDrawerTestSupport.h"
#include "vault/VaultPaths.h"
#include "vault/WriteHooks.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using vaulttest::DrawerTest;

constexpr double kLowRate = 8000.0;
constexpr int kLowRateFrames = 960000; // two minutes at 8 kHz: under 2 MB of file, over 40 MB fitted to 44.1 kHz

class VaultDrawerLoad : public DrawerTest
{
protected:
    // A mono 16-bit take at a low rate: a small file that grows many times over when it is fitted to the processor.
    juce::File writeLowRateTake(const juce::String& name, int frames, double rate)
    {
        captures().createDirectory();
        const auto file = captures().getChildFile(name);
        juce::AudioBuffer<float> samples(1, frames);
        for (int i = 0; i < frames; ++i)
            samples.setSample(0, i, 0.25f * std::sin(0.05f * static_cast<float>(i)));
        EXPECT_TRUE(vaulttest::writePlainWav(file, samples, rate, 16));
        return file;
    }
    // The long low-rate take written, selected in a new strip and loaded in full; its file.
    juce::File showLongTake()
    {
        const auto file = writeLowRateTake("long.wav", kLowRateFrames, kLowRate);
        makeDrawer();
        select(drawer->rowOfFile(file));
        drawer->finishLoading();
        return file;
    }
    auto access() { return testutil::internals(*drawer); }
    // The takes of the captures folder (not its edits file or lock, which saves write when they fall due).
    int wavFiles() const { return captures().getNumberOfChildFiles(juce::File::findFiles, "*.wav"); }
};

TEST_F(VaultDrawerLoad, ASmallFileOfALongTakeLoadsInTheBackground)
{
    const auto file = writeLowRateTake("long.wav", kLowRateFrames, kLowRate);
    ASSERT_LT(file.getSize(), VaultDrawer::kInlineLoadBytes);
    const auto shortTake = writeLowRateTake("short.wav", 8000, kLowRate);
    makeDrawer();

    select(drawer->rowOfFile(shortTake));
    EXPECT_FALSE(drawer->isLoading()) << "a second at 8 kHz is short work";
    EXPECT_EQ(access().loadedLength(), 44100);

    select(drawer->rowOfFile(file));
    EXPECT_TRUE(drawer->isLoading()) << "the fitted take is the work, not the file";
    EXPECT_TRUE(drawer->messageText().startsWith("LOADING long.wav")) << drawer->messageText();
    drawer->finishLoading();
    EXPECT_EQ(access().loadedLength(), static_cast<int>(kLowRateFrames * (kRate / kLowRate)));
    EXPECT_GT(proc->auditionLength.load(), 0);
}

// A load that lands after the host changed its rate is fitted again to the rate the audio runs at.
// A take whose header claims a rate no recorder writes is refused at once, from its header, and the strip says so
// with the rate: a 22 KB file claiming 1 Hz would be 2.1 GB fitted to the processor's rate.
TEST_F(VaultDrawerLoad, ATakeOfAnAbsurdRateIsRefusedAtOnceWithItsRateShown)
{
    const auto absurd = writeLowRateTake("one hertz.wav", 5500, 1.0);
    const auto tooFast = writeLowRateTake("too fast.wav", 8000, 800000.0);
    ASSERT_DOUBLE_EQ(TakeFile::readLayout(absurd).sampleRate, 1.0);
    makeDrawer();
    for (const auto& [file, text] :
         {std::pair{absurd, "TAKE'S SAMPLE RATE (1 HZ) CANNOT BE PLAYED: one hertz.wav"},
          std::pair{tooFast, "TAKE'S SAMPLE RATE (800000 HZ) CANNOT BE PLAYED: too fast.wav"}})
    {
        SCOPED_TRACE(file.getFileName());
        select(drawer->rowOfFile(file));
        EXPECT_FALSE(drawer->isLoading()) << "refused from the header, at once";
        drawer->finishLoading();
        EXPECT_EQ(access().loadedLength(), 0);
        EXPECT_EQ(drawer->messageText(), text);
        EXPECT_EQ(proc->auditionLength.load(), 0);
    }
}

TEST_F(VaultDrawerLoad, ARateChangeDuringALoadFitsTheTakeToTheNewRate)
{
    const auto file = writeLowRateTake("long.wav", kLowRateFrames, kLowRate);
    makeDrawer();
    select(drawer->rowOfFile(file));
    ASSERT_TRUE(drawer->isLoading());
    proc->releaseResources();
    proc->prepareToPlay(48000.0, 512);
    drawer->finishLoading();
    tick();
    EXPECT_DOUBLE_EQ(access().loadedSampleRate(), 48000.0);
    EXPECT_EQ(access().loadedLength(), static_cast<int>(kLowRateFrames * (48000.0 / kLowRate)));
    EXPECT_EQ(proc->auditionLength.load(), std::min(proc->vaultAuditionLimit(), access().loadedLength()));
    EXPECT_NEAR(vaulttest::measuredHz(proc->auditionBuffer, 0, 48000, 48000.0),
                0.05 / (2.0 * juce::MathConstants<double>::pi) * kLowRate, 1.0);
}

TEST_F(VaultDrawerLoad, ARenameDuringALoadKeepsTheLoadAndClearCancelsIt)
{
    const auto file = writeLowRateTake("long.wav", kLowRateFrames, kLowRate);
    makeDrawer();
    select(drawer->rowOfFile(file));
    ASSERT_TRUE(drawer->isLoading());
    drawer->renameRow(drawer->rowOfFile(file), "exhibit");
    const auto renamed = captures().getChildFile("exhibit.wav");
    ASSERT_TRUE(renamed.existsAsFile());
    drawer->finishLoading();
    EXPECT_EQ(drawer->getCurrentFile(), renamed);
    EXPECT_GT(access().loadedLength(), 0) << "the load lands under the take's new name";
    EXPECT_EQ(drawer->messageText(), "");

    select(-1);
    select(drawer->rowOfFile(renamed));
    ASSERT_TRUE(drawer->isLoading());
    access().clearButton().onClick();
    EXPECT_FALSE(drawer->isLoading()) << "CLEAR takes the take and its load off the strip";
    EXPECT_FALSE(drawer->messageText().startsWith("LOADING")) << drawer->messageText();
    EXPECT_EQ(access().loadedLength(), 0);
}

// The host restarts audio on a thread of its own while a take is loaded and the strip's timer loads it again each
// time the audition is dropped: the buffer the copy goes into is never freed under it.
TEST_F(VaultDrawerLoad, HostRestartsWhileATakeIsLoadedNeverFreeTheBufferUnderTheCopy)
{
    writeTake("take.wav", vaulttest::sineTake(96000, 48000.0, 440.0), 48000.0, 10);
    makeDrawer();
    select(0);
    ASSERT_GT(access().loadedLength(), 0);
    std::atomic<bool> hostDone{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 40; ++i)
            {
                proc->releaseResources();
                proc->prepareToPlay(i % 2 == 0 ? 48000.0 : 8000.0, 512);
                std::this_thread::yield();
            }
            hostDone.store(true);
        });
    while (!hostDone.load())
        drawer->timerCallback();
    host.join();
    tick(2);
    const double rate = proc->vaultPreparedRate();
    EXPECT_DOUBLE_EQ(access().loadedSampleRate(), rate);
    EXPECT_EQ(proc->auditionLength.load(), static_cast<int>(96000 * rate / 48000.0));
}

TEST_F(VaultDrawerLoad, ALongRegionIsExportedAndMadeReadyForTheDragInTheBackground)
{
    const auto file = showLongTake();
    const int loaded = access().loadedLength();
    ASSERT_GT(loaded, 1 << 21);
    setRegion(0.25f, 1.0f);
    const int frames = loaded - static_cast<int>(0.25f * static_cast<float>(loaded));

    access().exportButton().onClick();
    EXPECT_EQ(rows(), 1) << "a long export is written off the message thread";
    settle();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(access().takeList().getSelectedRow(), 0) << "the export is listed and selected when it is written";
    const auto exported = take(0).file;
    EXPECT_EQ(vaulttest::readWav(exported).frames, frames);
    drawer->finishLoading();

    // The drag file of a long region is written from the press on and handed over at the drag.
    select(drawer->rowOfFile(file));
    drawer->finishLoading();
    setRegion(0.5f, 1.0f);
    const auto before = vaulttest::filesIn(captures());
    access().dragZone().onPress();
    settle();
    const auto dragged = drawer->fileToDrag();
    ASSERT_TRUE(dragged.existsAsFile()) << drawer->messageText();
    EXPECT_FALSE(before.contains(dragged));
    EXPECT_EQ(vaulttest::readWav(dragged).frames, loaded - static_cast<int>(0.5f * static_cast<float>(loaded)));

    // A press that never became a drag leaves no file behind once the region changes.
    setRegion(0.6f, 1.0f);
    access().dragZone().onPress();
    settle();
    const int prepared = wavFiles();
    setRegion(0.7f, 1.0f);
    access().dragZone().onPress();
    settle();
    drawer.reset();
    settle();
    EXPECT_EQ(wavFiles(), prepared - 1) << "only the dragged file stays of the drag files";
    EXPECT_TRUE(dragged.existsAsFile());
}

// A long faded export that runs out of memory on the library thread fails as a failed write does: the strip says
// so, nothing is listed or left behind, and the next export is written.
TEST_F(VaultDrawerLoad, ALongExportThatRunsOutOfMemoryIsShownAndTheNextOneIsWritten)
{
    showLongTake();
    setRegion(0.0f, 1.0f, 0.1f, 0.1f);
    WriteHooks::set(
        [](WriteHooks::Point point)
        {
            if (point == WriteHooks::Point::partWritten)
                throw std::bad_alloc(); // as the faded copy or a writer's buffer would, between two parts
        });
    access().exportButton().onClick();
    settle();
    WriteHooks::set(nullptr);
    EXPECT_EQ(drawer->messageText(), "EXPORT FAILED: NOT ENOUGH MEMORY");
    EXPECT_EQ(rows(), 1);
    for (const auto& file : vaulttest::filesIn(captures()))
        EXPECT_FALSE(file.getFileName().startsWith(VaultPaths::kPartialPrefix)) << "a partial file was left";
    EXPECT_EQ(wavFiles(), 1);

    access().exportButton().onClick();
    settle();
    EXPECT_EQ(rows(), 2) << drawer->messageText();
    EXPECT_EQ(wavFiles(), 2);
}

// Reopening the strip on a large folder reads it on the library thread; the shown take stays selected by its file,
// and a take written while the scan runs stays listed.
TEST_F(VaultDrawerLoad, ALargeFolderIsScannedInTheBackgroundKeepingTheSelection)
{
    constexpr int kTakes = 300;
    for (int i = 0; i < kTakes; ++i)
        writeRampTake("take" + juce::String(i) + ".wav", 64, 10 + i);
    makeDrawer();
    settle();
    ASSERT_EQ(rows(), kTakes);
    const auto shown = captures().getChildFile("take7.wav");
    select(drawer->rowOfFile(shown));
    writeRampTake("newest.wav", 64, 0);

    drawer->rescanKeepingSelection();
    EXPECT_TRUE(drawer->isRescanning());
    EXPECT_EQ(drawer->messageText(), "READING THE CAPTURES FOLDER");
    proc->vaultCaptures().insert(proc->vaultCaptures().begin(),
                                 VaultStore::makeTake(writeRampTake("written meanwhile.wav", 64, -1), 0.1));
    settle();
    EXPECT_FALSE(drawer->isRescanning());
    EXPECT_EQ(rows(), kTakes + 2);
    EXPECT_EQ(take(0).file.getFileName(), "written meanwhile.wav");
    EXPECT_NE(drawer->rowOfFile(captures().getChildFile("newest.wav")), -1);
    EXPECT_EQ(drawer->getCurrentFile(), shown);
    EXPECT_EQ(access().takeList().getSelectedRow(), drawer->rowOfFile(shown));
}

// A long take's buffers take long to free: when the strip lets go of them (another take is selected, the strip
// closes), they are freed on the vault's library thread, never on the message thread.
TEST_F(VaultDrawerLoad, ALargeLoadedTakeIsFreedOffTheMessageThread)
{
    const auto file = writeLowRateTake("long.wav", kLowRateFrames, kLowRate);
    const auto shortTake = writeLowRateTake("short.wav", 8000, kLowRate);
    std::mutex freersLock;
    std::vector<std::thread::id> freers;
    proc->vault().onFreed = [&]
    {
        const std::lock_guard<std::mutex> held(freersLock);
        freers.push_back(std::this_thread::get_id());
    };
    for (const bool close : {false, true})
    {
        SCOPED_TRACE(close ? "the strip closes" : "a short take is selected");
        makeDrawer();
        select(drawer->rowOfFile(file));
        drawer->finishLoading();
        const std::weak_ptr<juce::AudioBuffer<float>> large = access().loadedSamples();
        ASSERT_GT(access().loadedLength(), 1 << 21);
        ASSERT_EQ(large.use_count(), 1) << "the strip alone holds it";
        {
            const std::lock_guard<std::mutex> held(freersLock);
            freers.clear();
        }
        if (close)
            drawer.reset();
        else
            select(drawer->rowOfFile(shortTake));
        ASSERT_TRUE(proc->vault().waitForLibrary(20000));
        EXPECT_TRUE(large.expired());
        const std::lock_guard<std::mutex> held(freersLock);
        EXPECT_FALSE(freers.empty());
        for (const auto id : freers)
            EXPECT_NE(id, std::this_thread::get_id()) << "freed on the message thread";
    }
    proc->vault().onFreed = {};
}

// A refit of loaded samples whose file can no longer be read is long work at a new rate: it runs on the loader's
// thread and lands as a load does, fitted to the new rate.
TEST_F(VaultDrawerLoad, ALongRefitOfLoadedSamplesRunsOnTheLoadersThread)
{
    const auto file = showLongTake();
    const int loaded = access().loadedLength();
    ASSERT_GT(loaded, 1 << 21);
    ASSERT_TRUE(file.deleteFile()); // only the loaded samples are left to fit
    proc->prepareToPlay(48000.0, 512);
    tick();
    EXPECT_TRUE(drawer->isLoading()) << "the refit is long work";
    drawer->finishLoading();
    EXPECT_DOUBLE_EQ(access().loadedSampleRate(), 48000.0);
    EXPECT_EQ(access().loadedLength(), static_cast<int>(std::floor(loaded * (48000.0 / kRate))));
    EXPECT_EQ(drawer->getCurrentFile(), file);
    EXPECT_GT(proc->auditionLength.load(), 0);
}
} // namespace
