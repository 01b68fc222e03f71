// Gain Match listens to the level of the music, not to one wild sample or a hot burst: neither a single
// huge but finite input sample nor a short burst above full scale (which the output protection holds down)
// may move the matched gain away from where the clean material puts it.

#include "ChainTestUtils.h"
#include "Sanitized.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using Stereo = std::vector<std::vector<float>>;

// Level in dB of both channels over [from, to).
double levelDb(const Stereo& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (const auto& ch : x)
        sum = testsignal::sumOfSquares(ch.data(), from, to, sum);
    return 10.0 * std::log10(sum / static_cast<double>(2 * (to - from)) + 1e-30);
}

Stereo renderWithGainMatch(const Stereo& in, float mix, double rate = 44100.0)
{
    auto proc = testutil::makeProcessor();
    testutil::setParam(*proc, "autoGain", 1);
    testutil::setParam(*proc, "mix", mix);
    proc->prepareToPlay(rate, 512);
    return testutil::runBlocks(*proc, in, {512});
}

Stereo stereoNoise(int n)
{
    constexpr float kAmplitude = 0.3f;
    return {testsignal::noise(n, kAmplitude, 11u), testsignal::noise(n, kAmplitude, 23u)};
}

// The material with [from, from + length) replaced by samples of the given magnitude, each with the sign of the
// material's sample there: the material pushed far beyond full scale.
Stereo withBurst(Stereo x, std::size_t from, std::size_t length, float magnitude)
{
    for (auto& ch : x)
        for (std::size_t i = from; i < from + length; ++i)
            ch[i] = std::copysign(magnitude, ch[i]);
    return x;
}

TEST(GainMatch, OneHugeInputSampleDoesNotHoldTheGain)
{
    struct Case
    {
        float spike;
        float mix; // below 100 the dry spike also reaches the output side of the match
    };
    const Case cases[] = {{1e30f, 100.0f}, {1e6f, 100.0f}, {40.0f, 100.0f}, {1e30f, 50.0f}, {40.0f, 50.0f}};
    constexpr double rate = 44100.0;
    const int n = static_cast<int>(12 * rate);
    const int spikeAt = static_cast<int>(3 * rate) + 123;
    const auto settle = static_cast<std::size_t>(spikeAt + static_cast<int>(rate)); // one second
    const auto window = static_cast<std::size_t>(rate / 2);
    const auto music = testsignal::music(rate, n);
    std::map<float, Stereo> clean;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "spike " << c.spike << ", mix " << c.mix);
        if (clean.count(c.mix) == 0)
            clean[c.mix] = renderWithGainMatch(music, c.mix);
        auto in = music;
        in[0][static_cast<std::size_t>(spikeAt)] = c.spike;
        const auto out = renderWithGainMatch(in, c.mix);
        const auto& reference = clean[c.mix];
        for (std::size_t from = settle; from + window <= static_cast<std::size_t>(n); from += window)
            ASSERT_NEAR(levelDb(out, from, from + window), levelDb(reference, from, from + window), 0.5)
                << "window at " << static_cast<double>(from) / rate << " s";
    }
}

// A hot burst is held down by the chain and the output protection, so it must not move the matched gain either:
// the seconds after it sound as they do without it. Below full wet the burst also reaches the output side of the
// match through the dry path, unclipped.
TEST(GainMatch, HotBurstLeavesTheGainWhereTheMaterialPutsIt)
{
    struct Material
    {
        const char* name;
        Stereo (*make)(double rate, int n);
    };
    const Material materials[] = {
        {"noise", [](double, int n) { return stereoNoise(n); }},
        {"music", [](double rate, int n) { return testsignal::music(rate, n); }},
    };
#if SORDEL_TEST_SANITIZED
    // The instrumented builds render about thirty times slower: there one rate, and the windows up to four seconds
    // after the burst (where a gain it moved is off); in the plain build all three rates, and up to seven seconds.
    const double rates[] = {48000.0};
    constexpr double kLast = 4.0;
#else
    const double rates[] = {44100.0, 48000.0, 96000.0};
    constexpr double kLast = 7.0;
#endif
    const float mixes[] = {100.0f, 50.0f};
    const double burstSeconds[] = {0.010, 0.020};
    const float burstLevels[] = {1.9953f, 3.9811f, 15.849f, 1e6f}; // +6, +12 and +24 dBFS, and a wild value
    constexpr double kBurstAt = 2.0, kFirst = 1.0, kWindow = 0.5;  // seconds
    for (const double rate : rates)
        for (const auto& material : materials)
            for (const float mix : mixes)
            {
                const int n = static_cast<int>((kBurstAt + kLast) * rate) + 1;
                const auto clean = material.make(rate, n);
                const auto reference = renderWithGainMatch(clean, mix, rate);
                const auto burstAt = static_cast<std::size_t>(kBurstAt * rate);
                const auto window = static_cast<std::size_t>(kWindow * rate);
                for (const double seconds : burstSeconds)
                    for (const float level : burstLevels)
                    {
                        SCOPED_TRACE(testing::Message() << material.name << " at " << rate << " Hz, mix " << mix << ", "
                                                        << seconds * 1000.0 << " ms at " << level);
                        const auto out = renderWithGainMatch(
                            withBurst(clean, burstAt, static_cast<std::size_t>(seconds * rate), level), mix, rate);
                        double worst = 0.0, worstAt = 0.0;
                        for (auto from = burstAt + static_cast<std::size_t>(kFirst * rate);
                             from + window <= burstAt + static_cast<std::size_t>(kLast * rate); from += window)
                        {
                            const double difference =
                                levelDb(out, from, from + window) - levelDb(reference, from, from + window);
                            if (std::abs(difference) > std::abs(worst))
                            {
                                worst = difference;
                                worstAt = static_cast<double>(from - burstAt) / rate;
                            }
                        }
                        EXPECT_LE(std::abs(worst), 0.5)
                            << worst << " dB off in the window at " << worstAt << " s after the burst";
                    }
            }
}
} // namespace
