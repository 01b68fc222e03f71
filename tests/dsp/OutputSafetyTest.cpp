#include "dsp/OutputSafety.h"

#include "EngineTestAccess.h"
#include "FrameCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

// A stereo buffer runs the output safety stage on lanes, both channels side by side; a mono buffer runs its one-lane
// step. Each channel of the stereo stage must come out bit for bit as that channel alone through the mono stage:
// through the DC blocker, the soft knee, the limiter's gain and the clamp, over silences, a swell well past the knee
// (up to about 2.4, and 40 times that for a stretch), non-finite samples and blocks of every length.
TEST(OutputSafety, LaneStepMatchesTheChannelStepBitForBit)
{
    constexpr int kFrames = 24000;
    constexpr int kBlockSizes[] = {1, 7, 64, 512, 3};
    for (const double rate : {44100.0, 96000.0})
    {
        std::vector<float> in[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c] = framecheck::stereoInput(kFrames, c);
            for (std::size_t i = 15000; i < 16000; ++i)
                in[c][i] *= 40.0f;
        }
        OutputSafety stereo, mono[2];
        const OutputSafetyTestAccess inStereo{stereo};
        stereo.prepare(rate);
        for (auto& m : mono)
            m.prepare(rate);
        std::vector<float> both[2] = {in[0], in[1]}, alone[2] = {in[0], in[1]};
        int start = 0;
        for (int block = 0; start < kFrames; ++block)
        {
            const int n = std::min(kBlockSizes[block % std::size(kBlockSizes)], kFrames - start);
            const auto at = static_cast<std::size_t>(start);
            // The input's reference level moves between silent and loud, with and without a tail, so that the
            // runaway detector (fed by channel 0) both counts and decays.
            const float reference = (block / 40) % 2 == 0 ? 0.0f : 0.2f;
            TailSources tails;
            tails.echo = (block / 25) % 3 == 0;
            float* stereoChannels[2] = {both[0].data() + at, both[1].data() + at};
            juce::AudioBuffer<float> stereoBuffer(stereoChannels, 2, n);
            const bool runaway = stereo.process(stereoBuffer, 2, n, reference, tails);
            bool monoRunaway[2] = {};
            for (int c = 0; c < 2; ++c)
            {
                float* channel[1] = {alone[c].data() + at};
                juce::AudioBuffer<float> monoBuffer(channel, 1, n);
                monoRunaway[c] = mono[c].process(monoBuffer, 1, n, reference, tails);
            }
            ASSERT_EQ(runaway, monoRunaway[0]) << "block at " << start;
            for (int c = 0; c < 2; ++c)
            {
                for (std::size_t i = at; i < at + static_cast<std::size_t>(n); ++i)
                    ASSERT_TRUE(framecheck::sameBits("output", both[c][i], alone[c][i]))
                        << "sample " << i << ", channel " << c << " at " << rate;
                const OutputSafetyTestAccess alone{mono[c]};
                ASSERT_TRUE(framecheck::sameBits("gain", inStereo.gain(c), alone.gain(0))) << "channel " << c;
                ASSERT_TRUE(framecheck::sameBits("DC state", inStereo.dcState(c), alone.dcState(0))) << "channel " << c;
            }
            ASSERT_EQ(inStereo.envelope(), OutputSafetyTestAccess{mono[0]}.envelope());
            ASSERT_EQ(inStereo.runawayCount(), OutputSafetyTestAccess{mono[0]}.runawayCount());
            start += n;
        }
        EXPECT_TRUE(inStereo.sawNonFinite());
        EXPECT_TRUE(OutputSafetyTestAccess{mono[0]}.sawNonFinite());
        EXPECT_TRUE(OutputSafetyTestAccess{mono[1]}.sawNonFinite());
    }
}
