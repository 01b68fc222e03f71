// The host's own calls during a capture: every wrapper releases before it prepares again (a rate change, a
// device restart, VST3 setActive false/true). A capture the user did not stop goes on after the prepare, what
// was captured before is a take of its own, and every captured sample lands in exactly one take.

#include "MessagePump.h"
#include "vault/VaultTestSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kBlock = 256;
constexpr float kLsb24 = 1.0f / 8388608.0f;

class VaultHostCalls : public vaulttest::VaultTest
{
protected:
    // Runs blocks of a steady signal and keeps what the processor put out.
    void runBlocks(SordelProcessor& proc, int blocks, std::vector<float>& outLeft, std::vector<float>& outRight)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const float s = 0.4f * std::sin(0.013f * static_cast<float>(phase++));
                buffer.setSample(0, i, s);
                buffer.setSample(1, i, -0.7f * s);
            }
            vaulttest::process(proc, buffer);
            for (int i = 0; i < kBlock; ++i)
            {
                outLeft.push_back(buffer.getSample(0, i));
                outRight.push_back(buffer.getSample(1, i));
            }
        }
    }

    // The takes in the captures folder, oldest first (as the list holds them, newest first, reversed).
    std::vector<vaulttest::WavContents> takesOldestFirst(SordelProcessor& proc)
    {
        EXPECT_TRUE(proc.vaultWaitForWriter(testpump::kGenerousWaitMs));
        proc.vaultTimerTick();
        std::vector<vaulttest::WavContents> takes;
        const auto& list = proc.vaultCaptures();
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            takes.push_back(vaulttest::readWav(it->file));
        return takes;
    }

    int phase = 0;
};

struct CycleCase
{
    const char* name;
    double firstRate, secondRate;
};

// Every captured sample is in exactly one take, equal to the output within one 24-bit step, at each part's rate.
TEST_F(VaultHostCalls, ACaptureGoesOnAcrossReleaseAndPrepare)
{
    const CycleCase cases[] = {{"same rate", 48000.0, 48000.0}, {"new rate", 48000.0, 44100.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        captures().deleteRecursively();
        auto proc = vaulttest::preparedProcessor(c.firstRate, kBlock);
        ASSERT_TRUE(proc->vaultStartCapture());
        std::vector<float> left, right;
        runBlocks(*proc, 40, left, right);
        proc->releaseResources();
        EXPECT_TRUE(proc->vaultCapturing.load()) << "the host's release does not end the capture";
        EXPECT_TRUE(proc->vaultNotice().contains("NEW TAKE")) << proc->vaultNotice();
        proc->prepareToPlay(c.secondRate, kBlock);
        const auto firstPart = left.size();
        runBlocks(*proc, 30, left, right);
        proc->vaultStopCapture();

        const auto takes = takesOldestFirst(*proc);
        ASSERT_EQ(takes.size(), 2u);
        EXPECT_DOUBLE_EQ(takes[0].sampleRate, c.firstRate);
        EXPECT_DOUBLE_EQ(takes[1].sampleRate, c.secondRate);
        ASSERT_EQ(static_cast<size_t>(takes[0].frames), firstPart);
        ASSERT_EQ(static_cast<size_t>(takes[0].frames + takes[1].frames), left.size());
        size_t k = 0;
        float worst = 0.0f;
        for (const auto& take : takes)
            for (int i = 0; i < take.samples.getNumSamples(); ++i, ++k)
            {
                worst = std::max(worst, std::abs(take.samples.getSample(0, i) - left[k]));
                worst = std::max(worst, std::abs(take.samples.getSample(1, i) - right[k]));
            }
        EXPECT_LE(worst, kLsb24 * 1.01f);
    }
}

// A release before anything was captured splits nothing, and a capture started before the first prepare records
// once the host prepares: each ends in one take of every sample run.
TEST_F(VaultHostCalls, ACaptureWithNothingToSplitIsOneTake)
{
    struct Case
    {
        const char* name;
        bool preparedFirst;
    };
    for (const auto& c : {Case{"release before any block", true}, Case{"capture before the first prepare", false}})
    {
        SCOPED_TRACE(c.name);
        captures().deleteRecursively();
        auto proc = c.preparedFirst ? vaulttest::preparedProcessor(48000.0, kBlock) : testutil::makeProcessor();
        ASSERT_TRUE(proc->vaultStartCapture());
        if (c.preparedFirst)
            proc->releaseResources();
        proc->prepareToPlay(48000.0, kBlock);
        std::vector<float> left, right;
        runBlocks(*proc, 10, left, right);
        proc->vaultStopCapture();
        const auto takes = takesOldestFirst(*proc);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(static_cast<size_t>(takes[0].frames), left.size());
        EXPECT_TRUE(proc->vaultNotice().isEmpty()) << proc->vaultNotice();
    }
}

// The processor's destruction writes a capture still running, once, with what a release queued before it.
TEST_F(VaultHostCalls, DestructionWritesEveryPartOnce)
{
    {
        auto proc = vaulttest::preparedProcessor(48000.0, kBlock);
        ASSERT_TRUE(proc->vaultStartCapture());
        std::vector<float> left, right;
        runBlocks(*proc, 12, left, right);
        proc->releaseResources();
        proc->prepareToPlay(48000.0, kBlock);
        runBlocks(*proc, 5, left, right);
    }
    juce::Array<juce::File> files;
    for (const auto& f : vaulttest::filesIn(captures()))
        if (f.hasFileExtension("wav"))
            files.add(f);
    ASSERT_EQ(files.size(), 2);
    juce::int64 frames = 0;
    for (const auto& f : files)
        frames += vaulttest::readWav(f).frames;
    EXPECT_EQ(frames, 17 * kBlock);
}
} // namespace
