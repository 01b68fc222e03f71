#pragma once

// Quantisation to the bit depth: Hard is linear rounding, Warm rounds in the mu-law domain so that quiet
// signals get finer steps than loud ones. The input is clamped to -1..1, so the output stays within it.
// Warm's expansion from the quantised mu-law value takes one of 2^(bits - 1) + 1 magnitudes: prepare()
// tabulates them for every depth, so that the step looks them up instead of raising to a power.

#include "processor/dsp/DspHelpers.h"

#include <cmath>
#include <vector>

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

    // The only place that allocates: fills the expansion table of every depth.
    void prepare()
    {
        expansion.resize(static_cast<std::size_t>(tableOffset(kMaxBits + 1)));
        for (int bits = kMinBits; bits <= kMaxBits; ++bits)
        {
            const float depthLevels = std::ldexp(1.0f, bits - 1);
            const float depthInv = 1.0f / depthLevels;
            const int count = static_cast<int>(depthLevels);
            float* entry = expansion.data() + tableOffset(bits);
            entry[0] = 0.0f;
            for (int k = 1; k <= count; ++k)
                entry[k] = expand(static_cast<float>(k) * depthInv);
        }
        setBits(currentBits);
    }

    // Block setup from the raw "bitMode" choice index.
    void setMode(float bitModeRaw) noexcept { hardMode = static_cast<int>(bitModeRaw) == kHard ? kHard : kWarm; }

    // Control rate: 2^(bits - 1) steps per unit.
    void setBits(int bits) noexcept
    {
        currentBits = bits;
        levels = std::ldexp(1.0f, bits - 1);
        invLevels = 1.0f / levels;
        table =
            expansion.empty() || bits < kMinBits || bits > kMaxBits ? nullptr : expansion.data() + tableOffset(bits);
    }

    float processSample(float x) const noexcept
    {
        x = dsp::clampf(x, -1.0f, 1.0f);
        if (hardMode == kHard)
            return std::roundf(levels * x) * invLevels;

        const float m = std::copysign(std::log(1.0f + kMuLaw * std::fabs(x)) / std::log(kMuLawBase), x);
        const float step = std::roundf(m * levels);
        if (table != nullptr)
        {
            const float magnitude = table[static_cast<int>(std::fabs(step))];
            return step < 0.0f ? -magnitude : magnitude;
        }
        const float q = step * invLevels;
        if (q == 0.0f)
            return 0.0f;
        return std::copysign(expand(q), q);
    }

    int hardMode = kWarm;
    float levels = 2048.0f;
    float invLevels = 1.0f / 2048.0f;

private:
    // The magnitude that a quantised mu-law value q expands to.
    static float expand(float q) noexcept { return (std::pow(kMuLawBase, std::fabs(q)) - 1.0f) / kMuLaw; }

    // Where the table of a depth starts: depth b holds 2^(b - 1) + 1 entries.
    static int tableOffset(int bits) noexcept
    {
        int offset = 0;
        for (int b = kMinBits; b < bits; ++b)
            offset += (1 << (b - 1)) + 1;
        return offset;
    }

    int currentBits = 12;
    std::vector<float> expansion;
    const float* table = nullptr;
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
