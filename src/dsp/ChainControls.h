#pragma once

// The controls the chain smooths itself (the engines smooth their own). One table says what each moves to in a
// block and how long its ramp takes; the snap when the chain is prepared, the block's targets, the check that the
// frame's controls rest and the frame's step all walk it.

#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// In the order a frame reads them; the bit depth, which the control-rate chunks advance, after the frame's.
enum class ChainControl : int
{
    drive,
    crunch,
    reducedRate,
    lpf,
    hpf,
    tone,
    mix,
    output,
    noise,
    gateBlend,
    gateSidechain,
    gateNoiseSidechain,
    bitDepth
};

class ChainControls
{
public:
    static constexpr int kNumFrameControls = static_cast<int>(ChainControl::bitDepth);
    static constexpr int kNumControls = kNumFrameControls + 1;

    // One frame's values of the controls stepped every frame, as the smoothers hand them out.
    struct Frame
    {
        float values[kNumFrameControls]{};
        float operator[](ChainControl c) const noexcept { return values[static_cast<int>(c)]; }
    };

    // Gives each smoother its ramp at the rate and snaps it to its value in the snapshot.
    void prepare(double sampleRate, const ParamValues& p) noexcept;
    // Moves each smoother toward its value in the block's snapshot.
    void setTargets(const ParamValues& p) noexcept;

    // True while every control stepped each frame rests at its target: the frame's values are then the block's.
    bool frameControlsRest() const noexcept
    {
        for (int k = 0; k < kNumFrameControls; ++k)
            if (smoothers[static_cast<std::size_t>(k)].isSmoothing())
                return false;
        return true;
    }

    // One step of each control stepped every frame.
    Frame nextFrame() noexcept
    {
        Frame frame;
        for (int k = 0; k < kNumFrameControls; ++k)
            frame.values[k] = smoothers[static_cast<std::size_t>(k)].getNextValue();
        return frame;
    }

    // Advances the bit depth by a chunk of samples; returns its value after them.
    float advanceBitDepth(int numSamples) noexcept
    {
        auto& depth = smoothers[static_cast<std::size_t>(ChainControl::bitDepth)];
        depth.skip(numSamples);
        return depth.getCurrentValue();
    }

private:
    std::array<juce::LinearSmoothedValue<float>, kNumControls> smoothers;
};
