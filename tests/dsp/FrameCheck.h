#pragma once

// Checks that an engine's frame step gives bit for bit what its per-channel step gives, channel 0 then channel 1.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace framecheck
{
inline std::uint32_t bitsOf(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// A varied stereo input of n frames: independent noise per channel under a slow swell up to about 2.4, with
// stretches of exact silence and of one channel silent, and one non-finite sample in each channel.
inline std::vector<float> stereoInput(int n, int channel)
{
    const auto noise = testsignal::noise(n, 1.0f, channel == 0 ? 777u : 4242u);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const int phase = i % 1500;
        const bool silent = phase >= 1300 || (channel == 1 && phase >= 1100);
        const float swell = 0.05f + 2.4f * static_cast<float>(i % 997) / 997.0f;
        x[static_cast<std::size_t>(i)] = silent ? 0.0f : swell * noise[static_cast<std::size_t>(i)];
    }
    if (n > 9000)
        x[channel == 0 ? 9000u : 5000u] =
            channel == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    return x;
}

// Runs n frames through both forms: frame(x, numChannels) on one engine, channel(c, x) on a twin. change(i) is
// called before frame i to move the parameters of both engines alike. Compares every output bit for bit, and
// after each frame asks sameState() (an ::testing::AssertionResult) whether the two engines' states agree.
template <typename Frame, typename Channel, typename Change, typename SameState>
void expectFrameMatchesChannels(int numChannels, int n, Frame&& frame, Channel&& channel, Change&& change,
                                SameState&& sameState)
{
    const std::vector<float> in[2] = {stereoInput(n, 0), stereoInput(n, 1)};
    for (int i = 0; i < n; ++i)
    {
        change(i);
        const auto at = static_cast<std::size_t>(i);
        float x[2] = {in[0][at], in[1][at]};
        frame(x, numChannels);
        for (int c = 0; c < numChannels; ++c)
        {
            const float expected = channel(c, in[c][at]);
            if (std::isnan(expected) && std::isnan(x[c]))
                continue;
            ASSERT_EQ(bitsOf(x[c]), bitsOf(expected))
                << "frame " << i << " channel " << c << ": " << x[c] << " vs " << expected;
        }
        ASSERT_TRUE(sameState()) << "after frame " << i;
    }
}

// The same, comparing the outputs only.
template <typename Frame, typename Channel, typename Change>
void expectFrameMatchesChannels(int numChannels, int n, Frame&& frame, Channel&& channel, Change&& change)
{
    expectFrameMatchesChannels(numChannels, n, frame, channel, change, [] { return ::testing::AssertionSuccess(); });
}

// Success when the two floats have the same bits, else a failure that names them.
inline ::testing::AssertionResult sameBits(const char* what, float framed, float single)
{
    if (bitsOf(framed) == bitsOf(single))
        return ::testing::AssertionSuccess();
    std::ostringstream text;
    text << what << ": " << framed << " (0x" << std::hex << bitsOf(framed) << ") framed, " << single << " (0x"
         << bitsOf(single) << ") by channel";
    return ::testing::AssertionFailure() << text.str();
}
} // namespace framecheck
