#pragma once

// Block-end stereo width: mid/side scaling, with a diffused, high-passed copy of the mid added to the
// side when widening. Neutral at width 0.5, mono at 0, doubled side at 1.

#include "params/ParamIds.h"

#include "dsp/TptFilter.h"
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// One Schroeder allpass section of the widener's decorrelator.
struct AllpassDiffuser
{
    std::vector<float> buffer;
    int index = 0;
    float coefficient = 0.5f;

    // One step over the given ring slot; the caller moves the index on.
    static float step(float& slot, float coefficient, float u) noexcept
    {
        const float out = slot - coefficient * u;
        slot = coefficient * out + u;
        return out;
    }
};

class StereoWidener
{
public:
    static constexpr int kNumDiffusers = 3;
    static constexpr double kReferenceRate = 44100.0;
    // Diffuser lengths at the reference rate and their allpass coefficients.
    static constexpr std::array<double, kNumDiffusers> kDiffuserLengths{142.0, 277.0, 379.0};
    static constexpr std::array<float, kNumDiffusers> kDiffuserCoefficients{0.55f, 0.62f, 0.5f};
    static constexpr float kSideHighPassHz = 150.0f;
    static constexpr double kWidthRampSeconds = 0.02;
    static constexpr float kNeutralWidth = 0.5f;
    static constexpr float kDiffusedSideGain = 0.7f;
    static constexpr float kWideningTrim = 0.08f;

    void prepare(double sampleRate);
    void reset();

    // Block setup from the raw "mix" and "driftStereo" values: the width follows the dry/wet mix.
    void setup(const ParamValues& params);

    // Block end, over channels 0 and 1 of the buffer; leaves a mono buffer or a neutral width untouched.
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    static float widthTargetFor(float mix, float driftStereo) noexcept;
    int getDiffuserLength(int k) const noexcept
    {
        return static_cast<int>(diffusers[static_cast<size_t>(k)].buffer.size());
    }

private:
    bool isNeutral() const noexcept;

    double sampleRateHz = 44100.0;
    std::array<AllpassDiffuser, kNumDiffusers> diffusers;
    dsp::TptFilter sideFilter;
    juce::LinearSmoothedValue<float> width{kNeutralWidth};
};
