/*
 * Widens or narrows a stereo pair at block end: a smoothed width scales the side signal, and above
 * neutral a copy of the mid, passed through three allpass sections in series and a high-pass, is
 * added to the side while the level is trimmed down. prepare sizes the rings for the rate and must
 * run before process; setup moves the width target each block; reset clears the rings and the
 * filter but leaves the width ramp where it is.
 */
#include "dsp/StereoWidener.h"

#include "dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

void StereoWidener::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    for (size_t k = 0; k < diffusers.size(); ++k)
    {
        auto& d = diffusers[k];
        // Nearest integer, halves to even.
        const double scaled = sampleRate * kDiffuserLengths[k] / kReferenceRate;
        // At 48 kHz the first ring is 142 x 48000 / 44100 = 154.56, so 155 slots; the floor of one
        // slot keeps every ring indexable at any rate.
        const auto length = std::max(1, static_cast<int>(std::nearbyint(scaled)));
        d.buffer.assign(static_cast<size_t>(length), 0.0f);
        d.index = 0;
        d.coefficient = kDiffuserCoefficients[k];
    }
    sideFilter.prepare(sampleRate);
    sideFilter.setCutoffFrequency(kSideHighPassHz);
    sideFilter.reset();
    // A 20 ms ramp (882 samples at 44.1 kHz), snapped to neutral, so process does nothing until
    // setup asks for another width.
    width.reset(static_cast<int>(std::floor(kWidthRampSeconds * sampleRate)));
    width.setCurrentAndTargetValue(kNeutralWidth);
}

void StereoWidener::reset()
{
    for (auto& d : diffusers)
    {
        std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
        d.index = 0;
    }
    sideFilter.reset();
}

float StereoWidener::widthTargetFor(float mix, float driftStereo) noexcept
{
    const float wet = dsp::clampf(mix / 100.0f, 0.0f, 1.0f);
    // The mix pulls the width toward neutral: mix 0 gives 0.5 for any driftStereo, and mix 50 with
    // driftStereo 80 gives (0.5 x 30 + 50) / 100 = 0.65.
    return dsp::clampf((wet * (driftStereo - 50.0f) + 50.0f) / 100.0f, 0.0f, 1.0f);
}

void StereoWidener::setup(const ParamValues& params)
{
    width.setTargetValue(widthTargetFor(params[Param::mix], params[Param::driftStereo]));
}

bool StereoWidener::isNeutral() const noexcept
{
    return !width.isSmoothing() && width.getCurrentValue() == kNeutralWidth && width.getTargetValue() == kNeutralWidth;
}

void StereoWidener::process(juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() < 2 || isNeutral())
        return;

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const int n = buffer.getNumSamples();
    // The diffuser rings are walked with local indices for the block.
    std::array<float*, kNumDiffusers> rings{};
    std::array<int, kNumDiffusers> index{}, length{};
    std::array<float, kNumDiffusers> coefficient{};
    for (size_t k = 0; k < diffusers.size(); ++k)
    {
        rings[k] = diffusers[k].buffer.data();
        index[k] = diffusers[k].index;
        length[k] = static_cast<int>(diffusers[k].buffer.size());
        coefficient[k] = diffusers[k].coefficient;
    }
    for (int i = 0; i < n; ++i)
    {
        const float w = width.getNextValue();
        const float l = left[i];
        const float r = right[i];
        const float mid = (l + r) * 0.5f;
        float v = mid;
        for (size_t k = 0; k < kNumDiffusers; ++k)
        {
            v = AllpassDiffuser::step(rings[k][index[k]], coefficient[k], v);
            if (++index[k] == length[k])
                index[k] = 0;
        }
        const float hp = sideFilter.highPass(v);
        // The diffusers and the high-pass run on every sample, narrowing included, so their state
        // stays continuous; e is 0 at or below neutral, so there only the side is scaled, while at
        // width 1 the diffused copy gets gain 0.7 and norm is 0.92.
        const float e = std::max(w - kNeutralWidth, 0.0f);
        const float side = (l - r) * 0.5f * 2.0f * w + hp * 2.0f * e * kDiffusedSideGain;
        const float norm = 1.0f - kWideningTrim * 2.0f * e;
        left[i] = (mid + side) * norm;
        right[i] = (mid - side) * norm;
    }
    // The block's ring positions are kept for the next block.
    for (size_t k = 0; k < diffusers.size(); ++k)
        diffusers[k].index = index[k];
}
