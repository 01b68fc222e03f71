#pragma once

// One channel of a topology-preserving-transform state-variable filter. The arithmetic, coefficients
// included, is step for step that of juce::dsp::StateVariableTPTFilter<float>, so swapping one for the
// other leaves the output bit-identical; this one is inlined, keeps g + R2 ready, and returns the low-,
// band- and high-pass outputs of one step together.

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

    Outputs step(float x) noexcept
    {
        const float high = h * (x - s1 * gPlusR2 - s2);
        const float band = high * g + s1;
        s1 = high * g + band;
        const float low = band * g + s2;
        s2 = band * g + low;
        return {low, band, high};
    }

    float lowPass(float x) noexcept { return step(x).low; }
    float highPass(float x) noexcept { return step(x).high; }

private:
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
