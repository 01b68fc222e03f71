#pragma once

// The resonant filter: three models (Ladder, Vintage, Sampler), a slow movement oscillator on the cutoff,
// an input drive, a soft output limit and a wet/dry mix. The user places it at one of five points of the chain.

#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Values of "filterPosition".
enum class FilterPlacement : int
{
    beforeSordel = 0,
    afterSordel = 1,
    beforeTone = 2,
    afterTone = 3,
    parallelBlend = 4
};

// The three points of the chain where the filter can run.
enum class FilterSlot
{
    beforeSordel, // right after the input sample, before drive and crunch (sanitiser code 1)
    afterDrift,   // after the drift stage and its [-2, 2] limit, before the tone stage (code 11)
    afterTone     // after the tone stage (code 11)
};

class FilterEngine
{
public:
    enum Model : int
    {
        ladder = 0,
        vintage = 1,
        sampler = 2
    };
    static constexpr int kNumModels = 3;

    // Stores the rate, gives the smoothers their 20 ms ramp, snaps them to the targets and clears the state.
    void prepare(double sampleRate) noexcept;

    // Clears the model states and the oscillator phase; smoothers and targets stay.
    void reset() noexcept;

    // Block setup from the raw parameter values: enable, model, targets, placement.
    void setup(const ParamValues& params) noexcept;

    // Once per sample frame, before the channels: steps the smoothers and the movement oscillator.
    // Does nothing while the filter is disabled.
    void stepControls() noexcept
    {
        if (enabled)
            stepEnabledControls();
    }

    // True when the filter is enabled and its placement puts it at this slot of the chain (settled per block).
    bool runsAt(FilterSlot slot) const noexcept { return slotActive[static_cast<int>(slot)]; }

    // The chain stage at the filter's slot for one channel: the sanitised filter output, blended with the
    // stage input by the block's "filterMix" in the parallel blend. Returns x unchanged while disabled.
    float processStage(int channel, float x, std::atomic<int>& faultCount) noexcept;

    // processStage for both channels, as processStage(0, x[0]) then processStage(1, x[1]) give them, the two
    // channels' model steps side by side. numChannels 1 runs channel 0 alone.
    void processStageFrame(float (&x)[2], int numChannels, std::atomic<int>& faultCount) noexcept;

    // One sample of the selected model for one channel, mixed with x by curMix; x unchanged while disabled.
    float processSample(int channel, float x) noexcept;

private:
    // Tests that look at the oscillator and the model states reach them through this one accessor.
    friend struct FilterEngineTestAccess;

    double sampleRateHz = 44100.0;
    float invSampleRate = 1.0f / 44100.0f;
    int model = ladder;
    bool enabled = false;
    float targetCutoff = 2000.0f;
    float targetRes = 0.0f;
    float targetDrive = 0.0f;
    float targetMovement = 0.0f;
    float targetMix = 1.0f;
    juce::LinearSmoothedValue<float> cutoffSmoother, resSmoother, driveSmoother, movementSmoother, mixSmoother;
    float lfoPhase = 0.0f;
    float curCutoff = 2000.0f;
    float curRes = 0.0f;
    float curDrive = 0.0f;
    float curMovement = 0.0f;
    float curMix = 0.0f;
    float modulatedCutoff = 2000.0f;
    float ladderState[4][2] = {};
    float svfState1[2] = {};
    float svfState2[2] = {};
    float samplerLp1[2] = {};
    float samplerLp2[2] = {};
    float samplerHist1[2] = {};
    float samplerHist2[2] = {};

    // Raw "filterPosition" of this block (not clamped) and the block's "filterMix" / 100, used unsmoothed by
    // the parallel blend.
    int placement = static_cast<int>(FilterPlacement::afterSordel);
    float parallelMix = 1.0f;

    void stepEnabledControls() noexcept;
    static constexpr int kNumSlots = 3;
    bool slotActive[kNumSlots] = {};

    // The selected model's constants for this frame's cutoff, resonance and drive, shared by both channels.
    struct ModelCoefficients
    {
        float g = 0.0f;         // ladder and vintage: tan(pi fc / rate)
        float ladderG = 0.0f;   // g / (1 + g)
        float feedback = 0.0f;  // ladder: k
        float inputGain = 0.0f; // the drive's gain ahead of the input tanh
        float inputTrim = 1.0f; // divides the driven tanh
        float outGain = 0.0f;   // ladder: 2 + k
        float damping = 0.0f;   // vintage: R
        float dampingPlusG = 0.0f;
        float hpDenominator = 1.0f;
        float resTrim = 1.0f;
        float pole1 = 0.0f, pole2 = 0.0f; // sampler
        float edgeDrive = 0.0f, edgeGain = 0.0f;
    };
    ModelCoefficients coef;
    // True from a block's setup until every smoother has reached its target (the control coefficients then
    // stay); the cutoff the cutoff coefficients were last derived for.
    bool controlsMoving = true;
    float coefCutoff = -1.0f;
    // Made with the control coefficients: the oscillator's phase step and the cutoff swing per oscillator unit;
    // and the highest cutoff at this rate.
    float phaseStep = 0.0f;
    float swing = 0.0f;
    float maxCutoffHz = 0.45f * 44100.0f;
    // The control coefficients and the mix over four lanes for the frame step (set with the values).
    enum ControlLane
    {
        inputGainLane,
        inputTrimLane,
        resTrimLane,
        feedbackLane,
        outGainLane,
        edgeDriveLane,
        edgeGainLane,
        mixLane,
        numControlLanes
    };
    alignas(16) float controlLanes[numControlLanes][4] = {};
    void fillControlLanes() noexcept;

    void updateSlots() noexcept;
    void updateModelCoefficients() noexcept;
    void updateControlCoefficients() noexcept;
    void updateCutoffCoefficients(float fc) noexcept;
    bool slotFor(FilterSlot slot) const noexcept;
    float advanceOscillator() noexcept;
    float clampedCutoff(float hz) const noexcept;
    float processLadder(int channel, float x) noexcept;
    float processVintage(int channel, float x) noexcept;
    float processSampler(int channel, float x) noexcept;
    float blendStage(float x, float y, std::atomic<int>& faultCount) const noexcept;
    bool modelFrame(float (&x)[2]) noexcept;
};
