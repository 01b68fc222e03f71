// The vault's loader of takes: a cancel is seen at every stage of a load within a chunk, what the loader lets go of
// is handed to its disposer (freed off the message thread), the refit of loaded samples, done chunk by chunk,
// gives what one pass gives, a load that runs out of memory lands as such and the thread loads the next, and the
// memory limit covers all a load allocates, decided from the header (a take of an absurd rate is refused).

#include "processor/vault/TakeLoader.h"
#include "vault/VaultTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kWaitMs = 20000;

using Status = TakeFile::LoadResult::Status;

void put16(std::string& s, std::uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A PCM take with the header's own rate and frames of silence, written sparse (a header claiming gigabytes costs
// no disk).
juce::File headerTake(const juce::File& file, int channels, std::uint32_t rate, int bits, std::int64_t frames)
{
    const auto dataBytes = frames * channels * (bits / 8);
    std::string bytes = "RIFF";
    put32(bytes, static_cast<std::uint32_t>(std::min<std::int64_t>(0xFFFFFFFF, 36 + dataBytes)));
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, static_cast<std::uint32_t>(channels));
    put32(bytes, rate);
    put32(bytes, rate * static_cast<std::uint32_t>(channels * bits / 8));
    put16(bytes, static_cast<std::uint32_t>(channels * bits / 8));
    put16(bytes, static_cast<std::uint32_t>(bits));
    bytes += "data";
    put32(bytes, static_cast<std::uint32_t>(std::min<std::int64_t>(0xFFFFFFFF, dataBytes)));
    file.getParentDirectory().createDirectory();
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size() + static_cast<std::size_t>(dataBytes))), 0);
    ::close(fd);
    return file;
}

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

// A load whose work runs out of memory (here the caller's extra work, as the waveform's overview would) lands as
// noMemory with nothing kept, and the loader's thread goes on to load the next take.
TEST_F(TakeLoaderTest, ALoadThatRunsOutOfMemoryLandsAsSuchAndTheThreadLoadsTheNext)
{
    const auto file = writeTake(4800);
    TakeLoader loader;
    loader.start(file, kRate, 1 << 20,
                 [](const juce::AudioBuffer<float>&, int, const std::atomic<bool>&) { throw std::bad_alloc(); });
    loader.waitUntilFinished();
    auto failed = loader.takeFinished();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->result.status, Status::noMemory);
    EXPECT_EQ(failed->result.samples.getNumSamples(), 0);
    EXPECT_FALSE(failed->auditionReady);

    for (const double rate : {kRate, 44100.0}) // a load and a refit, on the same thread
    {
        SCOPED_TRACE(rate);
        loader.start(file, rate, 1 << 20);
        loader.waitUntilFinished();
        auto next = loader.takeFinished();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->result.status, Status::ok);
        EXPECT_EQ(next->result.numSamples, static_cast<int>(std::floor(4800 * rate / kRate)));
    }
    auto samples = std::make_shared<const juce::AudioBuffer<float>>(vaulttest::rampTake(2, 4800));
    loader.startRefit(file, samples, 4800, kRate, 96000.0, 1 << 20,
                      [](const juce::AudioBuffer<float>&, int, const std::atomic<bool>&) { throw std::bad_alloc(); });
    loader.waitUntilFinished();
    auto refit = loader.takeFinished();
    ASSERT_NE(refit, nullptr);
    EXPECT_EQ(refit->result.status, Status::noMemory);
    loader.startRefit(file, samples, 4800, kRate, 96000.0, 1 << 20);
    loader.waitUntilFinished();
    refit = loader.takeFinished();
    ASSERT_NE(refit, nullptr);
    EXPECT_EQ(refit->result.numSamples, 9600);
}

// What a load allocates in all (the fitted buffer, the working chunk and the audition copy) is within the limit,
// decided from the header before anything is allocated; a header claiming a rate no recorder writes is refused, so
// that a file of kilobytes never becomes gigabytes.
TEST_F(TakeLoaderTest, TheLimitCoversAllALoadAllocatesAndAnAbsurdRateIsRefused)
{
    constexpr int kAudition = 2880008; // a minute at 48 kHz, as the vault's audition holds
    // Frames of 16-bit stereo at 44.1 kHz whose fitted buffer at 48 kHz is within the limit by less than the audition
    // copy takes.
    const auto fittedRoom = (TakeFile::kMaxLoadBytes - (std::int64_t{2} << 20)) / 8;
    const auto nearLimit = static_cast<std::int64_t>(static_cast<double>(fittedRoom) * 44100.0 / 48000.0);
    struct Case
    {
        const char* name;
        int channels;
        std::uint32_t rate;
        std::int64_t frames;
        double target;
        Status expected;
    };
    const Case cases[] = {
        {"22 KB at 1 Hz (2.1 GB fitted to 48 kHz)", 2, 1, 5500, 48000.0, Status::rateRefused},
        {"999 Hz", 1, 999, 1000, 48000.0, Status::rateRefused},
        {"1 kHz", 1, 1000, 1000, 48000.0, Status::ok},
        {"768 kHz", 2, 768000, 7680, 48000.0, Status::ok},
        {"800 kHz", 2, 800000, 8000, 48000.0, Status::rateRefused},
        {"4 Hz fitted to 4 MHz", 1, 4, 100, 4000000.0, Status::rateRefused},
        {"within the old limit only without its audition copy", 2, 44100, nearLimit, 48000.0, Status::tooLarge},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = headerTake(captures().getChildFile("take.wav"), c.channels, c.rate, 16, c.frames);
        const auto layout = TakeFile::readLayout(file);
        ASSERT_TRUE(layout.readable);
        EXPECT_EQ(TakeLoader::refusal(layout, c.target, kAudition), c.expected);
        if (c.expected != Status::ok)
        {
            EXPECT_TRUE(TakeLoader::loadsAtOnce(file, c.target, kAudition)) << "refused at once, nothing is read";
        }
        else
        {
            EXPECT_LE(TakeLoader::loadCost(layout, c.target, kAudition), TakeFile::kMaxLoadBytes);
        }
        const auto loaded = TakeLoader::loadNow(file, c.target, kAudition);
        EXPECT_EQ(loaded.result.status, c.expected);
        EXPECT_EQ(loaded.auditionReady, c.expected == Status::ok);
        if (c.expected == Status::rateRefused)
        {
            EXPECT_DOUBLE_EQ(loaded.result.sourceRate, c.rate) << "the strip names the rate it refused";
        }
        TakeLoader loader; // on the loader's thread the same
        loader.start(file, c.target, kAudition);
        loader.waitUntilFinished();
        const auto started = loader.takeFinished();
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(started->result.status, c.expected);
    }
}

// The refit of loaded samples keeps its audition copy within the limit as well, and fits at no rate of none.
TEST_F(TakeLoaderTest, ARefitStaysWithinTheLimitWithItsAuditionCopy)
{
    const juce::AudioBuffer<float> in = vaulttest::rampTake(2, 1000);
    const std::atomic<bool> never{false};
    // 1000 frames fitted to a rate that makes them just over the limit's floats, and just under it without the copy.
    const auto room = TakeFile::kMaxLoadBytes / 8;
    const auto over = static_cast<double>(room + 10);
    EXPECT_EQ(TakeLoader::resample(in, 1000, 1000.0, over, never).status, Status::tooLarge);
    EXPECT_EQ(TakeLoader::resample(in, 1000, 1000.0, 48000.0, never, 8 * 48000 - 8).status, Status::tooLarge);
    EXPECT_EQ(TakeLoader::resample(in, 1000, 1000.0, 48000.0, never, 8 * 48000).status, Status::ok);
    for (const double bad : {0.0, -1.0, std::nan("")})
    {
        EXPECT_EQ(TakeLoader::resample(in, 1000, bad, 48000.0, never).status, Status::unreadable) << bad;
        EXPECT_EQ(TakeLoader::resample(in, 1000, 48000.0, bad, never).status, Status::unreadable) << bad;
    }
}
} // namespace
