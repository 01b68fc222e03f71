// Loud material followed by silence: stages whose output legitimately outlasts the input must not be
// taken for a runaway (the output safety's own tests show that a genuine one still is).

#include "ChainTestUtils.h"
#include "ProcessorTestAccess.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
struct TailCase
{
    const char* what;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<std::pair<const char*, float>> switchedOnDuringTheMaterial;
};

TEST(TailRegression, LegitimateTailsAfterLoudInputAreNotFaults)
{
    const TailCase cases[] = {
        {"echo at the default 35 % feedback", {{"gateDelayEnable", 1}, {"gateDelayMix", 60}}, {}},
        {"echo at low feedback", {{"gateDelayEnable", 1}, {"gateDelayMix", 100}, {"gateDelayFeedback", 5}}, {}},
        {"echo at high feedback", {{"gateDelayEnable", 1}, {"gateDelayMix", 80}, {"gateDelayFeedback", 95}}, {}},
        {"varispeed an octave down", {{"samplerSpeed", -12}, {"speedGlide", 0}}, {}},
        // The stutter loops the slice it finds when switched on, so it is switched on while audio plays.
        {"stutter repeats", {{"stutterSync", 0}, {"stutterRateMs", 400}}, {{"stutterEnable", 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        testutil::setParam(*proc, "gateEnable", 0);
        testutil::setParam(*proc, "autoGain", 0);
        for (const auto& [id, v] : c.settings)
            testutil::setParam(*proc, id, v);
        const double rate = 44100;
        proc->prepareToPlay(rate, 512);
        const int loud = static_cast<int>(rate * 1.5), quiet = static_cast<int>(rate * 3);
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(loud + quiet), 0.0f));
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const auto tone = testsignal::sine(180 + 40 * ch, rate, loud, 0.9f);
            std::copy(tone.begin(), tone.end(), in[ch].begin());
        }
        const std::size_t half = static_cast<std::size_t>(loud / 2);
        std::vector<std::vector<float>> first(2), second(2), out(2);
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            first[ch].assign(in[ch].begin(), in[ch].begin() + static_cast<std::ptrdiff_t>(half));
            second[ch].assign(in[ch].begin() + static_cast<std::ptrdiff_t>(half), in[ch].end());
        }
        auto a = testutil::runBlocks(*proc, first, {512});
        for (const auto& [id, v] : c.switchedOnDuringTheMaterial)
            testutil::setParam(*proc, id, v);
        auto b = testutil::runBlocks(*proc, second, {512});
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            out[ch] = a[ch];
            out[ch].insert(out[ch].end(), b[ch].begin(), b[ch].end());
        }
        EXPECT_FALSE(proc->dspWasReset.load());
        EXPECT_EQ(testutil::internals(*proc).consecutiveResets(), 0);
        // The tail is really there: the output after the input stopped is not silence.
        EXPECT_GT(
            testsignal::rms(out[0], static_cast<std::size_t>(loud + 4000), static_cast<std::size_t>(loud + 20000)),
            0.01);
    }
}
} // namespace
