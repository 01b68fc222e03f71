#pragma once

// Quantisation to the bit depth: Hard is linear rounding, Warm rounds in the mu-law domain so that quiet
// signals get finer steps than loud ones. The input is clamped to -1..1, so the output stays within it.
// Warm's expansion from the quantised mu-law value takes one of 2^(bits - 1) + 1 magnitudes: prepare()
// tabulates them for every depth, so that the step looks them up instead of raising to a power. The step
// index itself comes from the input magnitude's place among tabulated boundaries: the smallest magnitude
// whose compressed value reaches each half step, found once per process from the very formula of the
// unprepared step, so a prepared crusher gives the same samples without a logarithm per sample. A bucket
// table on the bits of 1 + 255 |x| gives the search its starting step.

#include "dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

    // The only place that allocates: fills the expansion table of every depth (and, once per process, the
    // shared step boundaries).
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
        boundaries = stepBoundaries().data();
        buckets = bucketSteps().data();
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
        const bool tabulated = !expansion.empty() && bits >= kMinBits && bits <= kMaxBits;
        table = tabulated ? expansion.data() + tableOffset(bits) : nullptr;
        lower = tabulated ? boundaries + boundaryOffset(bits) : nullptr;
        firstSteps = tabulated ? buckets + (bits - kMinBits) * kBuckets : nullptr;
    }

    float processSample(float x) const noexcept
    {
        x = dsp::clampf(x, -1.0f, 1.0f);
        if (hardMode == kHard)
            return roundHalfAway(levels * x) * invLevels;

        if (lower != nullptr)
        {
            const int step = tabulatedStep(std::fabs(x));
            if (step == 0)
                return 0.0f;
            const float magnitude = table[step];
            return x < 0.0f ? -magnitude : magnitude;
        }
        const float q = roundHalfAway(compress(x) * levels) * invLevels;
        if (q == 0.0f)
            return 0.0f;
        return std::copysign(expand(q), q);
    }

private:
    // Tests that look at the quantiser's step count reach it through this one accessor.
    friend struct BitCrusherTestAccess;

    int hardMode = kWarm;
    float levels = 2048.0f;
    float invLevels = 1.0f / 2048.0f;

    // Signed mu-law compression of x in -1..1.
    static float compress(float x) noexcept
    {
        return std::copysign(std::log(1.0f + kMuLaw * std::fabs(x)) / std::log(kMuLawBase), x);
    }

    // The magnitude that a quantised mu-law value q expands to.
    static float expand(float q) noexcept { return (std::pow(kMuLawBase, std::fabs(q)) - 1.0f) / kMuLaw; }

    // roundf for levels times a clamped sample (|v| <= 2^15): half away from zero, exactly, without the call. A
    // NaN passes through, as from roundf.
    static float roundHalfAway(float v) noexcept
    {
        constexpr float kTruncatable = 1.0e9f; // well inside int
        if (!(std::fabs(v) < kTruncatable))
            return v;
        const float whole = static_cast<float>(static_cast<int>(v)); // toward zero
        const float fraction = v - whole;                            // exact
        if (fraction >= 0.5f)
            return whole + 1.0f;
        if (fraction <= -0.5f)
            return whole - 1.0f;
        return whole;
    }

    // Where the table of a depth starts: depth b holds 2^(b - 1) + 1 entries.
    static int tableOffset(int bits) noexcept
    {
        int offset = 0;
        for (int b = kMinBits; b < bits; ++b)
            offset += (1 << (b - 1)) + 1;
        return offset;
    }

    // Where the boundaries of a depth start: depth b holds 2^(b - 1) + 2 of them (step 0's, which is 0, up to
    // an infinite one above the top step).
    static int boundaryOffset(int bits) noexcept
    {
        int offset = 0;
        for (int b = kMinBits; b < bits; ++b)
            offset += (1 << (b - 1)) + 2;
        return offset;
    }

    // The smallest magnitude a in 0..1 whose compressed value reaches t (compress is non-decreasing): found
    // from the exact inverse, then moved ulp by ulp until it is the first that does.
    static float firstReaching(float t) noexcept
    {
        const auto reaches = [t](float a) { return compress(a) >= t; };
        float a = static_cast<float>((std::pow(static_cast<double>(kMuLawBase), static_cast<double>(t)) - 1.0) /
                                     static_cast<double>(kMuLaw));
        a = dsp::clampf(a, 0.0f, 1.0f);
        while (a < 1.0f && !reaches(a))
            a = std::nextafter(a, 2.0f);
        while (a > 0.0f && reaches(std::nextafter(a, -1.0f)))
            a = std::nextafter(a, -1.0f);
        return a;
    }

    // Step k of depth b takes every magnitude from its boundary, the first to reach (k - 1/2) / 2^(b - 1) in the
    // compressed domain, up to the next one. Shared by every crusher; built on the first prepare.
    static const std::vector<float>& stepBoundaries()
    {
        static const std::vector<float> all = []
        {
            std::vector<float> b(static_cast<std::size_t>(boundaryOffset(kMaxBits + 1)));
            for (int bits = kMinBits; bits <= kMaxBits; ++bits)
            {
                const int count = 1 << (bits - 1);
                float* entry = b.data() + boundaryOffset(bits);
                entry[0] = 0.0f;
                for (int k = 1; k <= count; ++k)
                    entry[k] = firstReaching(std::ldexp(static_cast<float>(2 * k - 1), -bits));
                entry[count + 1] = std::numeric_limits<float>::infinity();
            }
            return b;
        }();
        return all;
    }

    // Buckets of 1 + 255 a by its float's exponent and top ten mantissa bits: 1..256 spans eight octaves.
    static constexpr std::uint32_t kOneBits = 0x3f800000u;
    static constexpr int kBucketShift = 13;
    static constexpr int kBuckets = (8 << (23 - kBucketShift)) + 1; // 256 itself included

    static std::uint32_t bucketOf(float a) noexcept
    {
        const float y = 1.0f + kMuLaw * a;
        std::uint32_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        const std::uint32_t bucket = (bits - kOneBits) >> kBucketShift;
        return bucket < static_cast<std::uint32_t>(kBuckets) ? bucket : 0u; // only a NaN falls outside: step 0
    }

    // Per depth and bucket, a step no higher than that of any magnitude in the bucket: the step of a magnitude a
    // little below the bucket's start (four ulps of 1 + 255 a under it, more than its rounding can move).
    static const std::vector<std::uint16_t>& bucketSteps()
    {
        static const std::vector<std::uint16_t> all = []
        {
            const std::vector<float>& bounds = stepBoundaries();
            std::vector<std::uint16_t> b(static_cast<std::size_t>((kMaxBits - kMinBits + 1) * kBuckets));
            for (int bits = kMinBits; bits <= kMaxBits; ++bits)
            {
                const float* lowerOf = bounds.data() + boundaryOffset(bits);
                std::uint16_t* entry = b.data() + (bits - kMinBits) * kBuckets;
                int step = 0;
                for (int k = 0; k < kBuckets; ++k)
                {
                    float y0;
                    const std::uint32_t y0Bits = kOneBits + (static_cast<std::uint32_t>(k) << kBucketShift);
                    std::memcpy(&y0, &y0Bits, sizeof y0);
                    const double ulp = static_cast<double>(std::nextafter(y0, 512.0f) - y0);
                    const double below = std::max(0.0, (static_cast<double>(y0) - 1.0 - 4.0 * ulp) / kMuLaw);
                    const float a = static_cast<float>(below);
                    while (a >= lowerOf[step + 1])
                        ++step;
                    entry[k] = static_cast<std::uint16_t>(step);
                }
            }
            return b;
        }();
        return all;
    }

    // Warm's step index for a magnitude a in 0..1: the bucket's lowest step, raised past every boundary a reaches
    // (none or one at most depths).
    int tabulatedStep(float a) const noexcept
    {
        int step = firstSteps[bucketOf(a)];
        step += a >= lower[step + 1] ? 1 : 0; // the usual single raise, without a branch to mispredict
        while (a >= lower[step + 1])
            ++step;
        return step;
    }

    int currentBits = 12;
    std::vector<float> expansion;
    const float* table = nullptr;
    const float* boundaries = nullptr;
    const std::uint16_t* buckets = nullptr;
    const float* lower = nullptr;
    const std::uint16_t* firstSteps = nullptr;
};

// The bit-depth step of each 32-sample chunk, after the chain has advanced its bit-depth control by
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
