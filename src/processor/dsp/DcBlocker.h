#pragma once

// First-order DC blocker at about 10 Hz, one per channel.

#include "processor/dsp/DspHelpers.h"

#include <cstddef>

class DcBlocker
{
public:
    static constexpr double kCornerHz = 10.0;
    static constexpr float kMinCoefficient = 0.9f;
    static constexpr float kMaxCoefficient = 0.99999f;

    void prepare(double sampleRate)
    {
        if (sampleRate > 0.0)
            coefficient = dsp::clampf(static_cast<float>(1.0 - 2.0 * 3.141592653589793 * kCornerHz / sampleRate),
                                      kMinCoefficient, kMaxCoefficient);
        reset();
    }

    void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }

    float process(float x) noexcept
    {
        const float y = coefficient * y1 + (x - x1);
        x1 = x;
        y1 = y;
        return y;
    }

    float getCoefficient() const noexcept { return coefficient; }

    // process for each channel's blocker of a frame, in place (numChannels 1 or 2).
    template <typename Blockers>
    static void processFrame(Blockers& blockers, float (&x)[2], int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            x[c] = blockers[static_cast<std::size_t>(c)].process(x[c]);
    }

private:
    float x1 = 0.0f;
    float y1 = 0.0f;
    float coefficient = 0.998575f; // the 44.1 kHz value until prepared
};
