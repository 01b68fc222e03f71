/*
 * Checks dsp::TptFilter against three JUCE StateVariableTPTFilter instances, one per output type.
 * Every low, band and high output must be the identical float over five rates, four resonances and
 * five cutoffs, and again after reset.
 */
#include "dsp/TptFilter.h"

#include "dsp/DspHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

// The hand-written filter stands in for JUCE's where the chain runs it, so all three outputs must match it bit
// for bit, through cutoff and resonance changes, at every rate the plug-in meets.
TEST(TptFilter, MatchesJucesStateVariableFilterBitForBit)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    constexpr std::array<Type, 3> kTypes{Type::lowpass, Type::bandpass, Type::highpass};
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const float resonance : {0.5f, 0.707f, 0.70710678f, 4.0f})
        {
            dsp::TptFilter mine;
            mine.prepare(rate);
            mine.setResonance(resonance);
            std::array<juce::dsp::StateVariableTPTFilter<float>, 3> juces;
            for (std::size_t t = 0; t < juces.size(); ++t)
            {
                // One channel and a block size of 1, because processSample is called one sample at
                // a time on channel 0.
                juces[t].prepare({rate, 1, 1});
                juces[t].setType(kTypes[t]);
                juces[t].setResonance(resonance);
            }
            std::uint32_t seed = 77u;
            // The last cutoff is the rate's own limit. At low rates 12000 Hz can exceed that limit
            // too, which the min below handles.
            const float cutoffs[] = {20.0f, 150.0f, 1234.5f, 12000.0f, dsp::maxFilterCutoff(rate)};
            for (const float wanted : cutoffs)
            {
                const float cutoff = std::min(wanted, dsp::maxFilterCutoff(rate)); // as every caller limits it
                mine.setCutoffFrequency(cutoff);
                for (auto& f : juces)
                    f.setCutoffFrequency(cutoff);
                // State carries over from one cutoff to the next, so each change is tested
                // mid-signal, not from rest.
                for (int n = 0; n < 400; ++n)
                {
                    // Every 97th sample is 16 times larger than the rest, adding spikes that drive
                    // the states harder.
                    const float x = (n % 97 == 0 ? 8.0f : 0.5f) * dsp::nextRandom(seed);
                    const auto out = mine.step(x);
                    ASSERT_EQ(out.low, juces[0].processSample(0, x)) << rate << " Hz, cutoff " << cutoff;
                    ASSERT_EQ(out.band, juces[1].processSample(0, x)) << rate << " Hz, cutoff " << cutoff;
                    ASSERT_EQ(out.high, juces[2].processSample(0, x)) << rate << " Hz, cutoff " << cutoff;
                }
            }
            mine.reset();
            for (auto& f : juces)
                f.reset();
            // One sample after reset checks that both filters start again from the same cleared
            // state.
            EXPECT_EQ(mine.lowPass(1.0f), juces[0].processSample(0, 1.0f)) << "after reset";
        }
}
