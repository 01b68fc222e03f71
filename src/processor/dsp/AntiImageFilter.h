#pragma once

// The low-pass after the bit crusher that removes the hold's images above half the effective rate. The
// processor owns the pair of filters with the last cutoff it applied; these helpers prepare, clear and
// retune them.

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/RateReducer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

inline constexpr float kAntiImageResonance = 0.70710678f;

// Corner for an effective rate: half of it, kept under the host's Nyquist.
inline float antiImageCutoff(float effectiveRate, double hostRate) noexcept
{
    const float half = 0.5f * dsp::clampf(effectiveRate, RateReducer::kMinRate, RateReducer::kMaxRate);
    return std::min(half, dsp::maxFilterCutoff(hostRate));
}

// Readies each filter for the host rate: one channel, low-pass, resonance 1/sqrt(2), state cleared.
template <typename Filters>
void prepareAntiImageFilters(Filters& filters, double sampleRate, int maximumBlockSize)
{
    const juce::dsp::ProcessSpec spec{sampleRate, static_cast<juce::uint32>(std::max(1, maximumBlockSize)), 1};
    for (auto& f : filters)
    {
        f.prepare(spec);
        f.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
        f.setResonance(kAntiImageResonance);
        f.reset();
    }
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

inline float processAntiImage(juce::dsp::StateVariableTPTFilter<float>& filter, float x) noexcept
{
    return filter.processSample(0, x);
}
