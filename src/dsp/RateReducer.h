#pragma once

// Sample-rate reduction: a zero-order hold with a fractional phase counter and no interpolation, run at
// the effective rate (the "sampleRate" knob, following the speed ratio while "samplerLink" is on).

#include "dsp/DspHelpers.h"

#include <cstddef>
#include <limits>

class RateReducer
{
public:
    static constexpr float kMinRate = 1000.0f;
    static constexpr float kMaxRate = 44100.0f;

    // The effective rate of this sample, shared by both channels and by the anti-image cutoff:
    // smoothedRate in Hz, times the clamped speed ratio while the sampler link is on.
    static float effectiveRate(float smoothedRate, bool samplerLink, float speedRatio) noexcept
    {
        float e = smoothedRate;
        if (samplerLink)
            e = dsp::clampf(e * speedRatio, kMinRate, kMaxRate);
        return dsp::clampf(e, kMinRate, kMaxRate);
    }

    void prepare(double sampleRate) noexcept
    {
        sampleRateHz = sampleRate;
        ratioRate = std::numeric_limits<float>::quiet_NaN();
        reset();
    }

    void reset() noexcept
    {
        holdPhase = 0.0f;
        held = 0.0f;
    }

    // rate is effectiveRate() of this sample. A hold ratio of 1 or less passes every sample. The ratio is
    // derived again only when the rate moves.
    float processSample(float x, float rate) noexcept
    {
        if (!(rate == ratioRate))
        {
            ratioRate = rate;
            holdRatio = static_cast<float>(sampleRateHz) / rate;
        }
        holdPhase += 1.0f;
        if (holdPhase >= holdRatio)
        {
            holdPhase -= holdRatio;
            held = x;
            return x;
        }
        return held;
    }

private:
    double sampleRateHz = 44100.0;
    float holdRatio = 1.0f;
    float holdPhase = 0.0f;
    float held = 0.0f;
    float ratioRate = std::numeric_limits<float>::quiet_NaN(); // the rate holdRatio belongs to
};
