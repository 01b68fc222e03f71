// Capturing the processor's output and writing it as a take: the tap, its limit, the WAV file, the
// file names and the rule that no file is ever overwritten.

#include "MessagePump.h"
#include "dsp/FadeCurve.h"
#include "vault/VaultTestSupport.h"

#include <cmath>

namespace
{
using vaulttest::preparedProcessor;
using vaulttest::process;
using vaulttest::rampTake;
using vaulttest::setWaitingTake;

// Shared vault fixture. captures() is the directory that takes are written to.
class VaultCapture : public vaulttest::VaultTest
{
};

// The right channel is the left one negated, so a swapped or duplicated channel fails the stereo
// comparisons.
float testSample(int channel, int index)
{
    return 0.3f * std::sin(0.05f * static_cast<float>(index)) * (channel ? -1.0f : 1.0f);
}

TEST_F(VaultCapture, TapAppendsTheFinalOutputUntilTheBufferIsFull)
{
    struct Case
    {
        const char* what;
        int channels;
        int capacity;
        int blocks;
        int expectedSamples;
        bool stillCapturing;
    };
    // Capacity 2000 with three 256-sample blocks stores 768. Capacity 512 is filled exactly by two
    // blocks and the capture keeps running; only a third block, with no room for its first sample,
    // stops it. Capacity 600 keeps 600 of 768 and stops.
    const Case cases[] = {{"stereo", 2, 2000, 3, 768, true},
                          {"mono copies its channel to both", 1, 2000, 2, 512, true},
                          {"exactly full keeps running", 2, 512, 2, 512, true},
                          {"the next sample after full stops it", 2, 512, 3, 512, false},
                          {"a full buffer stops the capture", 2, 600, 3, 600, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = preparedProcessor(44100, 256);
        proc->captureCapacity = c.capacity;
        ASSERT_TRUE(proc->vaultStartCapture());
        int blocksRun = 0;
        for (int b = 0; b < c.blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(c.channels, 256);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, testSample(ch, b * 256 + i));
            process(*proc, buffer);
            ++blocksRun;
            // Only samples that fit under the capacity are compared. The rest of the block was
            // dropped.
            for (int i = 0; i < 256 && b * 256 + i < c.capacity; ++i)
            {
                ASSERT_EQ(proc->captureBuffer.getSample(0, b * 256 + i), buffer.getSample(0, i));
                // For mono, c.channels − 1 is 0, so the capture's right side must hold the left
                // input.
                ASSERT_EQ(proc->captureBuffer.getSample(1, b * 256 + i), buffer.getSample(c.channels - 1, i));
            }
        }
        EXPECT_EQ(blocksRun, c.blocks);
        EXPECT_EQ(proc->capturedSamples.load(), c.expectedSamples);
        EXPECT_EQ(proc->vaultCapturing.load(), c.stillCapturing);
        // captureWriteBusy must be clear after each block, because the message thread waits on it
        // before resizing or reading the capture buffer.
        EXPECT_FALSE(proc->captureWriteBusy.load());
    }
}

TEST_F(VaultCapture, SixtySecondsAndEightSamplesAtFortyEightKilohertzIsOneWholeTake)
{
    auto proc = preparedProcessor(48000, 4096);
    // 48000 × 60 + 8 = 2880008 samples.
    ASSERT_EQ(proc->captureCapacity, 2880008);
    ASSERT_TRUE(proc->vaultStartCapture());
    ASSERT_EQ(proc->captureBuffer.getNumSamples(), 2880008);
    juce::AudioBuffer<float> buffer(2, 4096);
    int blocks = 0;
    // The 1000-block limit keeps a capture that never ends from looping forever.
    while (proc->vaultCapturing.load() && blocks < 1000)
    {
        buffer.clear();
        process(*proc, buffer);
        ++blocks;
    }
    EXPECT_EQ(blocks,
              704); // 703 whole blocks leave room for 520 samples; the 704th fills the buffer and ends the capture
    const auto file = proc->vaultFinalizeCapture(); // (the vault's writer may have written it already)
    ASSERT_TRUE(file.existsAsFile());
    const auto wav = vaulttest::readWav(file);
    EXPECT_EQ(wav.frames, 2880008);
    EXPECT_EQ(wav.sampleRate, 48000.0);
    // The listed length is the frame count divided by the rate.
    EXPECT_DOUBLE_EQ(proc->vaultCaptures().front().lengthSeconds, 2880008.0 / 48000.0);
}

TEST_F(VaultCapture, StartingKeepsAWaitingTakeAndAStopHandsTheCaptureToTheWriter)
{
    auto proc = preparedProcessor(44100, 256);
    // A take already waiting to be written must survive the start of a new capture.
    setWaitingTake(*proc, rampTake(2, 300));
    ASSERT_TRUE(proc->vaultStartCapture());
    EXPECT_EQ(proc->capturedSamples.load(), 0);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), proc->captureCapacity);
    EXPECT_TRUE(proc->isVaultTimerRunning());
    proc->auditionPlaying = true;
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(*proc, buffer);
    proc->vaultStopCapture();
    // Stopping a capture also stops the audition.
    EXPECT_FALSE(proc->auditionPlaying.load());
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vaultTimerTick();
    EXPECT_FALSE(proc->vaultTakeWaiting());
    // Newest first: the stopped capture of one 256-sample block is at 0, and the older waiting
    // take of 300 is at 1.
    ASSERT_EQ(proc->vaultCaptures().size(), 2u) << "the waiting take was kept, the stopped capture written";
    EXPECT_EQ(vaulttest::readWav(proc->vaultCaptures()[0].file).frames, 256);
    EXPECT_EQ(vaulttest::readWav(proc->vaultCaptures()[1].file).frames, 300);
}

// The writer puts the file in place before it reports the take; a rescan in between lists the file first. The timer
// still reports the take as just written (the strip selects and loads what it reports), and lists it once.
TEST_F(VaultCapture, ATakeARescanListedFirstIsStillReportedAsWritten)
{
    auto proc = preparedProcessor(44100, 256);
    ASSERT_TRUE(proc->vaultStartCapture());
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(*proc, buffer);
    proc->vaultStopCapture();
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vault().rescan();
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    // vaultTimerTick returns the files reported since the last tick. The rescan has already listed
    // this one, and it must neither be dropped from the report nor listed twice.
    const auto listed = proc->vaultTimerTick();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0], proc->vaultCaptures()[0].file);
    EXPECT_EQ(proc->vaultCaptures().size(), 1u);
}

TEST_F(VaultCapture, BeforeTheFirstPrepareNothingIsRecordedUntilThePrepare)
{
    auto proc = testutil::makeProcessor();
    ASSERT_TRUE(proc->vaultStartCapture());
    // Without a sample rate the capture has no buffer to write into.
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 0);
    proc->prepareToPlay(44100, 64); // the capture goes on, into a buffer sized now
    EXPECT_TRUE(proc->vaultCapturing.load());
    // The prepare sizes the buffer to 60 seconds plus 8 samples at its rate.
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 44100 * 60 + 8);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    process(*proc, buffer);
    proc->vaultStopCapture();
    const auto file = proc->vaultFinalizeCapture();
    EXPECT_EQ(vaulttest::readWav(file).frames, 64);
    proc->vaultTimerTick();
    // With nothing capturing or waiting, the tick lets the vault timer stop.
    EXPECT_FALSE(proc->isVaultTimerRunning());
}

TEST_F(VaultCapture, TheWrittenTakeIsATwentyFourBitStereoWavOfTheCapturedSamples)
{
    auto proc = preparedProcessor(48000);
    auto take = rampTake(2, 5000);
    take.setSample(0, 10, 1.5f); // beyond full scale: clipped by the writer
    take.setSample(1, 10, -1.5f);
    setWaitingTake(*proc, take);
    // Only the first 4000 of the 5000 samples count as captured.
    proc->capturedSamples = 4000; // only the captured part is written

    const auto file = proc->vaultFinalizeCapture();
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getParentDirectory(), captures());
    // Finalizing resets the captured count, so the same samples are not written twice.
    EXPECT_EQ(proc->capturedSamples.load(), 0);

    const auto wav = vaulttest::readWav(file);
    ASSERT_TRUE(wav.read);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.sampleRate, 48000.0);
    ASSERT_EQ(wav.frames, 4000);
    // 1 / 2^23, one step of a 24-bit sample.
    constexpr float kLsb = 1.0f / 8388608.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4000; ++i)
            ASSERT_NEAR(wav.samples.getSample(c, i), juce::jlimit(-1.0f, 1.0f, take.getSample(c, i)), kLsb)
                << c << " " << i;

    // A plain RIFF/WAVE file with no metadata chunks beyond the format and the samples.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const auto text = juce::String::createStringFromData(bytes.getData(), 64);
    EXPECT_TRUE(text.startsWith("RIFF"));
    EXPECT_EQ(juce::String(static_cast<const char*>(bytes.getData()) + 8, 4), "WAVE");
    // RIFF pads every chunk to an even size, so a well-formed file has an even byte count.
    EXPECT_EQ(bytes.getSize() % 2, 0u);
    for (const char* chunk : {"LIST", "bext", "smpl", "cue ", "iXML", "axml"})
        EXPECT_EQ(juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getSize())).indexOf(chunk),
                  -1)
            << chunk;

    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    const auto& record = proc->vaultCaptures().front();
    EXPECT_EQ(record.file, file);
    EXPECT_EQ(record.name, file.getFileNameWithoutExtension());
    EXPECT_DOUBLE_EQ(record.lengthSeconds, 4000.0 / 48000.0);
    // A freshly written take covers the whole region, 0 to 1, with no fades and no edits.
    EXPECT_EQ(record.regionStart, 0.0f);
    EXPECT_EQ(record.regionEnd, 1.0f);
    EXPECT_EQ(record.fadeIn, 0.0f);
    EXPECT_EQ(record.fadeOut, 0.0f);
    EXPECT_FALSE(record.hasEdits);
}

TEST_F(VaultCapture, NewTakesGoToTheHeadOfTheList)
{
    auto proc = preparedProcessor();
    setWaitingTake(*proc, rampTake(2, 100));
    const auto first = proc->vaultFinalizeCapture();
    setWaitingTake(*proc, rampTake(1, 200));
    const auto second = proc->vaultFinalizeCapture();
    ASSERT_TRUE(second.existsAsFile());
    EXPECT_NE(first, second);
    ASSERT_EQ(proc->vaultCaptures().size(), 2u);
    EXPECT_EQ(proc->vaultCaptures()[0].file, second);
    EXPECT_EQ(proc->vaultCaptures()[1].file, first);
    const auto mono = vaulttest::readWav(second);
    EXPECT_EQ(mono.channels, 2);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(mono.samples.getSample(0, i), mono.samples.getSample(1, i)); // a mono capture fills both sides
}

TEST(VaultCaptureNames, FollowTheParametersWithTruncationAndHalvesAwayFromZero)
{
    const juce::Time at(2024, 2, 5, 14, 7, 9, 0, true); // 5 March 2024, local time
    struct Case
    {
        float bitDepth, sampleRate, speed, pitch;
        const char* expected;
    };
    // Bit depth and rate are truncated (11.99 → 11, 4000.9 → 4000). Semitone values round to
    // nearest, halves away from zero (−2.5 → −3, 2.5 → 3, −0.5 → −1, 23.5 → 24, 0.4 → 0, 1.49 →
    // 1).
    const Case cases[] = {
        {12.0f, 26040.0f, -2.5f, 0.4f, "SORDEL_Capture_2024-03-05_140709_12bit_26040Hz_-3st_0st_3fa0.wav"},
        {11.99f, 44100.0f, 2.5f, -0.4f, "SORDEL_Capture_2024-03-05_140709_11bit_44100Hz_3st_0st_3fa0.wav"},
        {2.0f, 4000.9f, -0.5f, 23.5f, "SORDEL_Capture_2024-03-05_140709_2bit_4000Hz_-1st_24st_3fa0.wav"},
        {16.0f, 22050.0f, 1.49f, -24.0f, "SORDEL_Capture_2024-03-05_140709_16bit_22050Hz_1st_-24st_3fa0.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultStore::captureFileName(at, c.bitDepth, c.sampleRate, c.speed, c.pitch, "3fa0"), c.expected);
}

TEST_F(VaultCapture, TheFileIsNamedFromTheParametersWhenWritten)
{
    auto proc = preparedProcessor();
    testutil::setParam(*proc, "bitDepth", 8.0f);
    testutil::setParam(*proc, "sampleRate", 22050.0f);
    testutil::setParam(*proc, "samplerSpeed", -2.5f);
    testutil::setParam(*proc, "modernPitch", 7.0f);
    setWaitingTake(*proc, rampTake(2, 64));
    const auto before = juce::Time::getCurrentTime();
    const auto file = proc->vaultFinalizeCapture();
    ASSERT_TRUE(file.existsAsFile());
    const auto name = file.getFileName();
    EXPECT_TRUE(name.startsWith("SORDEL_Capture_" + before.formatted("%Y-%m-%d_")));
    // Speed −2.5 rounds to −3st and pitch 7 to 7st, followed by this instance's tag.
    EXPECT_TRUE(name.endsWith("_8bit_22050Hz_-3st_7st_" + proc->vaultInstanceTag + ".wav")) << name;
    // The tag is four lowercase hexadecimal characters.
    EXPECT_EQ(proc->vaultInstanceTag.length(), 4);
    EXPECT_TRUE(proc->vaultInstanceTag.containsOnly("0123456789abcdef"));
}

TEST_F(VaultCapture, AWrittenTakeNeverReplacesAFile)
{
    // Whatever second the take is written in, both candidate names are already taken.
    auto proc = preparedProcessor();
    const auto now = juce::Time::getCurrentTime();
    juce::StringArray taken;
    // Names for the current second and the two after it are created, so whichever of them the
    // write falls in, the plain name is already taken.
    for (int s = 0; s < 3; ++s)
    {
        const auto name = VaultStore::captureFileName(now + juce::RelativeTime::seconds(s), 12.0f, 26040.0f, 0.0f, 0.0f,
                                                      proc->vaultInstanceTag);
        vaulttest::writeText(captures().getChildFile(name), "keep me");
        taken.add(name);
    }
    setWaitingTake(*proc, rampTake(2, 64));
    const auto file = proc->vaultFinalizeCapture();
    ASSERT_TRUE(file.existsAsFile());
    // With the plain name taken, the writer moves on to the (2) sibling.
    EXPECT_TRUE(file.getFileName().endsWith("(2).wav")) << file.getFileName();
    for (const auto& name : taken)
        EXPECT_EQ(captures().getChildFile(name).loadFileAsString(), "keep me");
}

TEST_F(VaultCapture, FreeSiblingNamesCountUpInBrackets)
{
    const auto wanted = captures().getChildFile("Take.wav");
    const auto samples = rampTake(1, 32);
    const juce::String expected[] = {"Take.wav", "Take(2).wav", "Take(3).wav"};
    for (const auto& name : expected)
    {
        // Each write to the same wanted name lands on the next free sibling.
        const auto written = VaultStore::writeStereoWav(wanted, samples, 0, 32, 44100.0);
        EXPECT_EQ(written.getFileName(), name);
    }
    // freeName reports the next free sibling without writing anything.
    EXPECT_EQ(VaultStore::freeName(wanted).getFileName(), "Take(4).wav");

    // Moving onto a taken name goes to the free sibling; the file already there is kept.
    vaulttest::writeText(captures().getChildFile("other.wav"), "other");
    const auto moved = VaultStore::moveWithoutOverwrite(captures().getChildFile("other.wav"), wanted);
    EXPECT_EQ(moved.getFileName(), "Take(4).wav");
    EXPECT_EQ(moved.loadFileAsString(), "other");
    EXPECT_EQ(vaulttest::readWav(wanted).frames, 32);
    // Moving a file onto its own name returns it unchanged.
    EXPECT_EQ(VaultStore::moveWithoutOverwrite(moved, moved), moved);
}

TEST_F(VaultCapture, WritingARegionOfABufferKeepsOnlyThatRegion)
{
    const auto source = rampTake(2, 1000);
    // Writes 50 frames starting at 100, at 22050 Hz.
    const auto file = VaultStore::writeStereoWav(captures().getChildFile("region.wav"), source, 100, 50, 22050.0);
    const auto wav = vaulttest::readWav(file);
    ASSERT_EQ(wav.frames, 50);
    EXPECT_EQ(wav.sampleRate, 22050.0);
    EXPECT_NEAR(wav.samples.getSample(0, 0), source.getSample(0, 100), 1e-6f);
    EXPECT_NEAR(wav.samples.getSample(1, 49), source.getSample(1, 149), 1e-6f);
    // With fades, as a trimmed export writes them; a mono source fills both channels.
    const auto mono = rampTake(1, 1000);
    const VaultStore::Fades fades{8, 500, FadeCurve::exponential, FadeCurve::equalPower};
    const auto faded = vaulttest::readWav(
        VaultStore::writeStereoWav(captures().getChildFile("faded.wav"), mono, 200, 100, 44100.0, fades));
    ASSERT_EQ(faded.frames, 100);
    for (int k = 0; k < 100; ++k)
    {
        // The 500-sample fade-out is longer than the 100-frame region, so the expected gain uses a
        // 100-sample fade-out.
        const float gain = FadeCurve::regionGain(k, 100, 8, 100, fades.inCurve, fades.outCurve);
        ASSERT_NEAR(faded.samples.getSample(0, k), mono.getSample(0, 200 + k) * gain, 2e-7f) << k;
        ASSERT_EQ(faded.samples.getSample(1, k), faded.samples.getSample(0, k)) << k;
    }
    // Sample 0: the exponential fade-in at progress 1/8 gives (1/8)² = 1/64, and the equalPower
    // fade-out at full progress gives sin(π/2) = 1.
    EXPECT_NEAR(faded.samples.getSample(0, 0), mono.getSample(0, 200) * (1.0f / 64.0f) * std::sin(1.5707964f), 2e-7f);

    // Nothing to write, or a region outside the buffer: no file.
    EXPECT_EQ(VaultStore::writeStereoWav(captures().getChildFile("none.wav"), source, 0, 0, 44100.0), juce::File());
    // 990 + 20 runs past the 1000-sample buffer, so no file is written.
    EXPECT_EQ(VaultStore::writeStereoWav(captures().getChildFile("none.wav"), source, 990, 20, 44100.0), juce::File());
    EXPECT_FALSE(captures().getChildFile("none.wav").exists());
}

TEST(VaultTakeNames, TypedNamesAreMadeLegalAndFallBackWhenNothingIsLeft)
{
    struct Case
    {
        const char* typed;
        const char* expected;
    };
    // Spaces are trimmed and characters such as / : ? " * are removed. When nothing usable is
    // left, the default fallback name is returned.
    const Case cases[] = {
        {"  my take  ", "my take"},       {"a/b:c?", "abc"}, {"///", "SordelVault_Trim"}, {"", "SordelVault_Trim"},
        {"  #@,;  ", "SordelVault_Trim"}, {"\"*\" x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultStore::legalTakeName(juce::String::fromUTF8(c.typed)), juce::String::fromUTF8(c.expected))
            << c.typed;
    // A caller-given fallback replaces the default one.
    EXPECT_EQ(VaultStore::legalTakeName("?", "Fallback"), "Fallback");

    // Long names stay within what a file system accepts, counting bytes, not characters.
    juce::String longName;
    // 120 four-byte characters are 480 UTF-8 bytes. The name must be cut to at most 200 bytes
    // without ending up empty.
    for (int i = 0; i < 120; ++i)
        longName << juce::String::fromUTF8("\xf0\x9f\x8e\xb9"); // a character outside the BMP
    const auto legal = VaultStore::legalTakeName(longName);
    EXPECT_LE(legal.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE(legal.isNotEmpty());
}
} // namespace
