// The vault's loader of takes: a cancel is seen at every stage of a load within a chunk, what the loader lets go of
// is handed to its disposer (freed off the message thread), and the refit of loaded samples, done chunk by chunk,
// gives what one pass gives.

#include "processor/vault/TakeLoader.h"
#include "vault/VaultTestSupport.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kWaitMs = 20000;

class TakeLoaderTest : public vaulttest::VaultTest
{
protected:
    juce::File writeTake(int frames)
    {
        captures().createDirectory();
        const auto file = captures().getChildFile("take.wav");
        EXPECT_TRUE(vaulttest::writePlainWav(file, vaulttest::rampTake(2, frames), kRate, 24));
        return file;
    }
};

// The caller's extra work (the waveform's overview) is given the cancel flag: a cancel while it runs is seen there,
// and the cancel returns once it has stopped.
TEST_F(TakeLoaderTest, ACancelDuringTheExtraWorkIsSeenThere)
{
    const auto file = writeTake(4800);
    TakeLoader loader;
    std::atomic<bool> entered{false}, sawCancel{false};
    loader.start(file, kRate, 1 << 20,
                 [&](const juce::AudioBuffer<float>&, int, const std::atomic<bool>& cancel)
                 {
                     entered.store(true);
                     while (!cancel.load())
                         juce::Thread::sleep(1);
                     sawCancel.store(true);
                 });
    for (int waited = 0; !entered.load() && waited < kWaitMs; ++waited)
        juce::Thread::sleep(1);
    ASSERT_TRUE(entered.load());
    loader.cancel();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(loader.busy());
}

// A cancelled or finished load's buffers go to the disposer, not freed where the loader let go of them.
TEST_F(TakeLoaderTest, WhatTheLoaderLetsGoOfGoesToItsDisposer)
{
    const auto file = writeTake(4800);
    std::vector<std::shared_ptr<void>> handed;
    TakeLoader loader;
    loader.setDisposer([&handed](std::shared_ptr<void> held) { handed.push_back(std::move(held)); });
    loader.start(file, kRate, 1 << 20);
    loader.waitUntilFinished();
    auto finished = loader.takeFinished();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->result.numSamples, 4800);
    EXPECT_EQ(handed.size(), 1u) << "the finished job";
    loader.start(file, kRate, 1 << 20);
    loader.cancel();
    EXPECT_EQ(handed.size(), 2u) << "the cancelled job";
}

// The refit of loaded samples runs in chunks that each look at the cancel flag; the chunks join up to what a single
// pass of the interpolator gives.
TEST_F(TakeLoaderTest, ARefitInChunksGivesWhatOnePassGivesAndStopsAtACancel)
{
    constexpr int kFrames = 300000; // several chunks
    juce::AudioBuffer<float> in(2, kFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            in.setSample(c, i, 0.5f * std::sin(0.003f * static_cast<float>(i) + static_cast<float>(c)));
    for (const double to : {44100.0, 96000.0})
    {
        SCOPED_TRACE(to);
        const std::atomic<bool> never{false};
        const auto fitted = TakeLoader::resample(in, kFrames, kRate, to, never);
        ASSERT_EQ(fitted.status, TakeFile::LoadResult::Status::ok);
        const int n = static_cast<int>(std::floor(kFrames / (kRate / to)));
        ASSERT_EQ(fitted.numSamples, n);
        EXPECT_DOUBLE_EQ(fitted.sampleRate, to);
        std::vector<float> onePass(static_cast<size_t>(n));
        for (int c = 0; c < 2; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process(kRate / to, in.getReadPointer(c), onePass.data(), n, kFrames, 0);
            for (int i = 0; i < n; ++i)
                ASSERT_FLOAT_EQ(fitted.samples.getSample(c, i), onePass[static_cast<size_t>(i)]) << c << " " << i;
        }
        const std::atomic<bool> raised{true};
        EXPECT_EQ(TakeLoader::resample(in, kFrames, kRate, to, raised).status, TakeFile::LoadResult::Status::cancelled);
    }
}
} // namespace
