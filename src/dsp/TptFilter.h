#pragma once

// One channel of a topology-preserving-transform state-variable filter. The arithmetic, coefficients
// included, is step for step that of juce::dsp::StateVariableTPTFilter<float>, so swapping one for the
// other leaves the output bit-identical; this one is inlined, keeps g + R2 ready, and returns the low-,
// band- and high-pass outputs of one step together.

#include "dsp/Lanes.h"

#include <cmath>

namespace dsp
{
class TptFilter
{
public:
    struct Outputs
    {
        float low, band, high;
    };

    void prepare(double sampleRate) noexcept
    {
        rate = sampleRate;
        reset();
        update();
    }

    void setCutoffFrequency(float hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void setResonance(float q) noexcept
    {
        resonance = q;
        update();
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    Outputs step(float x) noexcept { return stepState(x, s1, s2); }

    // One step of a state kept outside, with these coefficients.
    Outputs stepState(float x, float& state1, float& state2) const noexcept
    {
        const auto o = stepLanes(x, state1, state2, g, gPlusR2, h);
        return {o.low, o.band, o.high};
    }

    // One step of two channels' states side by side (lanes), with these coefficients.
    void stepLanes(Lanes2 x, Lanes2& state1, Lanes2& state2, Lanes2& low, Lanes2& high) const noexcept
    {
        const auto o = stepLanes(x, state1, state2, Lanes2::both(g), Lanes2::both(gPlusR2), Lanes2::both(h));
        low = o.low;
        high = o.high;
    }

    float lowPass(float x) noexcept { return step(x).low; }
    float highPass(float x) noexcept { return step(x).high; }

private:
    template <typename T>
    struct Steps
    {
        T low, band, high;
    };

    template <typename T>
    static Steps<T> stepLanes(T x, T& state1, T& state2, T gain, T gainPlusR2, T norm) noexcept
    {
        const T high = norm * (x - state1 * gainPlusR2 - state2);
        const T band = high * gain + state1;
        state1 = high * gain + band;
        const T low = band * gain + state2;
        state2 = band * gain + low;
        return {low, band, high};
    }

    void update() noexcept
    {
        constexpr double kPi = 3.141592653589793238;
        g = static_cast<float>(std::tan(kPi * cutoff / rate));
        const float r2 = static_cast<float>(1.0 / resonance);
        h = static_cast<float>(1.0 / (1.0 + r2 * g + g * g));
        gPlusR2 = g + r2;
    }

    double rate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = static_cast<float>(1.0 / std::sqrt(2.0));
    float g = 0.0f, gPlusR2 = 0.0f, h = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};
} // namespace dsp
