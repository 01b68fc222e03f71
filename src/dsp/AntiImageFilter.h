#pragma once

// The low-pass after the bit crusher that removes the hold's images above half the effective rate. The
// processor owns the pair of filters with the last cutoff it applied; these helpers prepare, clear and
// retune them.

#include "dsp/DspHelpers.h"
#include "dsp/RateReducer.h"

#include <algorithm>
#include <cmath>

inline constexpr float kAntiImageResonance = 0.70710678f;

// One channel of a topology-preserving state-variable low-pass (resonance kAntiImageResonance). Its
// coefficients and its step are those of juce::dsp::StateVariableTPTFilter<float>, sample for sample, with the
// step inline and the constant sum g + 1/resonance kept from the retune.
class AntiImageFilter
{
public:
    void prepare(double sampleRate) noexcept
    {
        sampleRateHz = sampleRate;
        reset();
        update();
    }

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    // hz in (0, Nyquist).
    void setCutoffFrequency(float hz) noexcept
    {
        cutoffHz = hz;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffHz; }

    float process(float x) noexcept
    {
        const float yHP = h * (x - s1 * gPlusR2 - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yLP;
    }

private:
    void update() noexcept
    {
        constexpr double kPi = 3.141592653589793;
        g = static_cast<float>(std::tan(kPi * static_cast<double>(cutoffHz) / sampleRateHz));
        r2 = static_cast<float>(1.0 / static_cast<double>(kAntiImageResonance));
        h = static_cast<float>(1.0 / (1.0 + static_cast<double>(r2 * g) + static_cast<double>(g * g)));
        gPlusR2 = g + r2;
    }

    double sampleRateHz = 44100.0;
    float cutoffHz = 1000.0f;
    float g = 0.0f, r2 = 1.0f, h = 1.0f, gPlusR2 = 1.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

// Corner for an effective rate: half of it, kept under the host's Nyquist.
inline float antiImageCutoff(float effectiveRate, double hostRate) noexcept
{
    const float half = 0.5f * dsp::clampf(effectiveRate, RateReducer::kMinRate, RateReducer::kMaxRate);
    return std::min(half, dsp::maxFilterCutoff(hostRate));
}

// Readies each filter for the host rate, state cleared. The block size is not needed by the filter.
template <typename Filters>
void prepareAntiImageFilters(Filters& filters, double sampleRate, int /*maximumBlockSize*/)
{
    for (auto& f : filters)
        f.prepare(sampleRate);
}

template <typename Filters>
void resetAntiImageFilters(Filters& filters) noexcept
{
    for (auto& f : filters)
        f.reset();
}

// Start of each 32-sample chunk: retunes both filters when the corner moved. lastCutoff is -1 after
// prepareToPlay so the first chunk always applies it.
template <typename Filters>
void updateAntiImageCutoff(Filters& filters, float& lastCutoff, float effectiveRate, double hostRate) noexcept
{
    const float fc = antiImageCutoff(effectiveRate, hostRate);
    if (fc == lastCutoff)
        return;
    lastCutoff = fc;
    for (auto& f : filters)
        f.setCutoffFrequency(fc);
}

inline float processAntiImage(AntiImageFilter& filter, float x) noexcept { return filter.process(x); }
