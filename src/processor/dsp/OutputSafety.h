#pragma once

// The last stage of the chain: DC blocker, soft knee, limiter and clamp, with a detector that
// notices loud output persisting while the input is silent.

#include "processor/dsp/FastMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

// Stages whose output may legitimately outlast the input (echo repeats, a slowed varispeed still
// playing back its ring, stutter repeats). While any is active, silence at the input does not
// make loud output a runaway.
struct TailSources
{
    bool echo = false;
    bool varispeedLag = false;
    bool stutter = false;
    bool any() const noexcept { return echo || varispeedLag || stutter; }
};

struct OutputSafety
{
    static constexpr int kMaxChannels = 2;
    static constexpr float kKnee = 0.95f;
    static constexpr float kLimit = 0.891f;
    static constexpr float kClamp = 0.945f;
    static constexpr float kDcPole = 0.9995f;
    static constexpr float kRunawayEnvelope = 0.3f;
    static constexpr float kSilentInput = 0.0015f;
    static constexpr float kTailInputFloor = 0.002f;
    static constexpr int kRunawayDecay = 4;

    double sampleRateHz = 44100.0;
    int channelCount = kMaxChannels;
    float releaseCoef = 0.0f;
    float envelopeCoef = 0.0f;
    int runawayLimit = 0;
    float dcX1[kMaxChannels]{};
    float dcY1[kMaxChannels]{};
    float gain[kMaxChannels]{1.0f, 1.0f};
    float envelope = 0.0f;
    int runawayCount = 0;
    std::atomic<bool> nonFiniteFlag{false};

    void prepare(double sampleRate) noexcept
    {
        sampleRateHz = sampleRate;
        channelCount = kMaxChannels;
        releaseCoef = static_cast<float>(std::exp(-1.0 / (0.08 * sampleRate)));
        envelopeCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));
        runawayLimit = static_cast<int>(0.06 * sampleRate);
        reset();
    }

    void reset() noexcept
    {
        for (int c = 0; c < kMaxChannels; ++c)
        {
            dcX1[c] = dcY1[c] = 0.0f;
            gain[c] = 1.0f;
        }
        envelope = 0.0f;
        runawayCount = 0;
    }

    static float softKnee(float y) noexcept
    {
        const float q = 1.0f - kKnee;
        if (y > kKnee)
            return kKnee + q * dsp::fastTanh((y - kKnee) / q);
        if (y < -kKnee)
            return -kKnee + q * dsp::fastTanh((y + kKnee) / q);
        return y;
    }

    // Protects channels 0..numChannels-1 in place. inputReference is the block's input peak;
    // returns true when the runaway detector fired in this block.
    bool process(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float inputReference,
                 const TailSources& tails) noexcept
    {
        if (tails.any())
            inputReference = std::max(inputReference, kTailInputFloor);
        const int channels = std::min({channelCount, numChannels, buffer.getNumChannels()});
        bool runaway = false;
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffer.getWritePointer(c);
            for (int i = 0; i < numSamples; ++i)
            {
                float s = x[i];
                if (!std::isfinite(s))
                {
                    dcX1[c] = dcY1[c] = 0.0f;
                    nonFiniteFlag.store(true, std::memory_order_relaxed);
                    s = 0.0f;
                }
                if (c == 0)
                    runaway |= detectRunaway(s, inputReference);
                const float y = kDcPole * dcY1[c] + s - dcX1[c];
                dcX1[c] = s;
                dcY1[c] = y;
                const float knee = softKnee(y);
                const float a = std::abs(knee);
                const float target = a > kLimit ? kLimit / a : 1.0f;
                if (gain[c] > target)
                    gain[c] = target;
                else
                    gain[c] += (target - gain[c]) * (1.0f - releaseCoef);
                x[i] = juce::jlimit(-kClamp, kClamp, knee * gain[c]);
            }
        }
        return runaway;
    }

private:
    bool detectRunaway(float s, float inputReference) noexcept
    {
        envelope += (std::abs(s) - envelope) * envelopeCoef;
        if (inputReference < kSilentInput && envelope > kRunawayEnvelope)
        {
            if (++runawayCount >= runawayLimit)
            {
                runawayCount = 0;
                return true;
            }
            return false;
        }
        runawayCount = std::max(runawayCount - kRunawayDecay, 0);
        return false;
    }
};
