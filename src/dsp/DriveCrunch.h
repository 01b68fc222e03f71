#pragma once

// Input saturation ahead of the sampler stage: a tanh drive, an asymmetric bend of the positive half and,
// for the upper part of the crunch range, a biased tanh that adds even harmonics. `update` takes the smoothed
// drive gain and crunch once per sample frame (the crunch's constants are derived again only when it changes),
// `process` runs each channel, through the rational tanh (dsp::fastTanh).

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <cmath>
#include <limits>

class DriveCrunch
{
public:
    // Crunch below this fraction leaves the tanh drive alone.
    static constexpr float kCrunchThreshold = 0.001f;
    // Slope added to the positive half per unit of crunch; the negative half gets this share of it.
    static constexpr float kAsymmetry = 0.45f;
    static constexpr float kNegativeShare = 0.35f;
    // Crunch above this fraction brings in the biased stage.
    static constexpr float kBiasStart = 0.45f;
    static constexpr float kBiasSpan = 1.0f - kBiasStart;
    static constexpr float kBiasGain = 2.6f;
    static constexpr float kBiasOffset = 0.24f;
    static constexpr float kBiasSoften = 0.3f;
    static constexpr float kBiasMix = 0.9f;

    // Once per sample frame, shared by both channels. driveGain is the linear gain of the smoothed drive,
    // crunch the smoothed crunch fraction 0..1.
    void update(float driveGain, float crunch) noexcept
    {
        gain = driveGain;
        if (crunch == lastCrunch)
            return;
        lastCrunch = crunch;
        asymmetric = crunch > kCrunchThreshold;
        if (asymmetric)
        {
            kPositive = 1.0f + kAsymmetry * crunch;
            kNegative = 1.0f + kAsymmetry * crunch * kNegativeShare;
            tanhPositive = std::tanh(kPositive);
            tanhNegative = std::tanh(kNegative);
        }
        biased = crunch > kBiasStart;
        if (biased)
        {
            c2 = (crunch - kBiasStart) / kBiasSpan;
            kk = 1.0f + kBiasGain * c2;
            bias = kBiasOffset * c2;
            t0 = std::tanh(bias * kk);
            d0 = (1.0f - t0 * t0) * kk;
        }
    }

    // One value.
    float process(float x) const noexcept { return processLanes(dsp::Lanes1{x}).v; }

    // process() of each lane of a lane type (one value, or four at once in the block step), bit for bit: the same
    // operations per lane, the branch of the asymmetric bend chosen by a mask.
    template <class V>
    V processLanes(V x) const noexcept
    {
        V y = dsp::fastTanh(x * V::both(gain));
        if (asymmetric)
        {
            const auto positive = y > V::zero();
            y = dsp::fastTanh(select(positive, V::both(kPositive), V::both(kNegative)) * y) /
                select(positive, V::both(tanhPositive), V::both(tanhNegative));
        }
        if (biased)
        {
            // A biased tanh moved to pass through 0 with slope 1.
            const V s = (dsp::fastTanh((y + V::both(bias)) * V::both(kk)) - V::both(t0)) / V::both(d0);
            y = y + (s * V::both(1.0f - kBiasSoften * c2) - y) * V::both(kBiasMix) * V::both(c2);
        }
        return y;
    }

private:
    float gain = 1.0f;
    float lastCrunch = std::numeric_limits<float>::quiet_NaN();
    bool asymmetric = false;
    float kPositive = 1.0f, kNegative = 1.0f, tanhPositive = 1.0f, tanhNegative = 1.0f;
    bool biased = false;
    float c2 = 0.0f, kk = 1.0f, bias = 0.0f, t0 = 0.0f, d0 = 1.0f;
};
