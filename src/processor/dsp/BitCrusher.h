#pragma once

// Quantisation to the bit depth: Hard is linear rounding, Warm rounds in the mu-law domain so that quiet
// signals get finer steps than loud ones. The input is clamped to -1..1, so the output stays within it.

#include "processor/dsp/DspHelpers.h"

#include <cmath>

class BitCrusher
{
public:
    static constexpr int kMinBits = 2;
    static constexpr int kMaxBits = 16;
    static constexpr float kMuLaw = 255.0f;
    static constexpr float kMuLawBase = kMuLaw + 1.0f;
    static constexpr int kHard = 1;
    static constexpr int kWarm = 0;

    // Whole bits from the smoothed depth: rounded half away from zero, 2..16.
    static int bitsFromDepth(float depth) noexcept
    {
        if (depth < static_cast<float>(kMinBits))
            return kMinBits;
        return static_cast<int>(std::roundf(std::fmin(depth, static_cast<float>(kMaxBits))));
    }

    // Block setup from the raw "bitMode" choice index.
    void setMode(float bitModeRaw) noexcept { hardMode = static_cast<int>(bitModeRaw) == kHard ? kHard : kWarm; }

    // Control rate: 2^(bits - 1) steps per unit.
    void setBits(int bits) noexcept
    {
        levels = std::ldexp(1.0f, bits - 1);
        invLevels = 1.0f / levels;
    }

    float processSample(float x) const noexcept
    {
        x = dsp::clampf(x, -1.0f, 1.0f);
        if (hardMode == kHard)
            return std::roundf(levels * x) * invLevels;

        const float m = std::copysign(std::log(1.0f + kMuLaw * std::fabs(x)) / std::log(kMuLawBase), x);
        const float q = std::roundf(m * levels) * invLevels;
        if (q == 0.0f)
            return 0.0f;
        return std::copysign((std::pow(kMuLawBase, std::fabs(q)) - 1.0f) / kMuLaw, q);
    }

    int hardMode = kWarm;
    float levels = 2048.0f;
    float invLevels = 1.0f / 2048.0f;
};

// The bit-depth step of each 32-sample chunk, after the processor has advanced smoothedBitDepth by
// min(32, samples left): applies the depth to every crusher when its whole bits changed.
template <typename Crushers>
void applyCrushBits(Crushers& crushers, int& lastCrushBits, float smoothedDepth) noexcept
{
    const int bits = BitCrusher::bitsFromDepth(smoothedDepth);
    if (bits == lastCrushBits)
        return;
    lastCrushBits = bits;
    for (auto& crusher : crushers)
        crusher.setBits(bits);
}
