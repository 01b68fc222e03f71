#pragma once

// First-order DC blocker at about 10 Hz, for the chain's two channels (each with its own state).

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"

#include <array>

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
        x1 = {};
        y1 = {};
    }

    // One sample of a channel (0 without one).
    float process(float x, int channel = 0) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        const float y = coefficient * y1[c] + (x - x1[c]);
        x1[c] = x;
        y1[c] = y;
        return y;
    }

    // Both channels' samples of one frame.
    void processFrame(float (&x)[2]) noexcept
    {
        using dsp::Lanes2;
        const Lanes2 in = Lanes2::load(x);
        const Lanes2 y = Lanes2::both(coefficient) * Lanes2::load(y1.data()) + (in - Lanes2::load(x1.data()));
        in.store(x1.data());
        y.store(y1.data());
        y.store(x);
    }

    float getCoefficient() const noexcept { return coefficient; }

private:
    alignas(8) std::array<float, 2> x1{}, y1{};
    float coefficient = 0.998575f; // the 44.1 kHz value until prepared
};
