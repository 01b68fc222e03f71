// Gain Match listens to the level of the music, not to one wild sample: a single huge but finite input
// sample must not hold the matched gain away from where the clean music puts it.

#include "ChainTestUtils.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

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

Stereo renderWithGainMatch(const Stereo& in, float mix)
{
    auto proc = testutil::makeProcessor();
    testutil::setParam(*proc, "autoGain", 1);
    testutil::setParam(*proc, "mix", mix);
    proc->prepareToPlay(44100, 512);
    return testutil::runBlocks(*proc, in, {512});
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
} // namespace
