#pragma once

// The whole effect chain as one engine: every stage in its place of the frame, the latency-aligned dry path, the
// mix, gain match, the output's safety stage and the recovery mute. It knows nothing of a host or a framework:
// it reads a block's parameter snapshot and asks a ChainHost the few things only the host knows. The plug-in's
// processor runs it (and adds the host's bypass, the vault's capture and audition); tools and tests can run it
// on its own.

#include "dsp/AntiImageFilter.h"
#include "dsp/BitCrusher.h"
#include "dsp/BlockContext.h"
#include "dsp/ChainControls.h"
#include "dsp/ChannelFilter.h"
#include "dsp/DcBlocker.h"
#include "dsp/DriveCrunch.h"
#include "dsp/DspHelpers.h"
#include "dsp/FilterEngine.h"
#include "dsp/GateProcessor.h"
#include "dsp/JitterEngine.h"
#include "dsp/MachineDrift.h"
#include "dsp/ModernPitchShifter.h"
#include "dsp/NoiseEngine.h"
#include "dsp/OutputSafety.h"
#include "dsp/RateReducer.h"
#include "dsp/SamplerPitchEngine.h"
#include "dsp/StereoWidener.h"
#include "dsp/ToneEngine.h"
#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace dsp
{
// Largest absolute value of one channel's first numSamples samples; non-finite samples are ignored.
float channelPeak(const juce::AudioBuffer<float>& buffer, int channel, int numSamples);
// Raises a published peak hold to value (the reader lowers it).
void raisePeak(std::atomic<float>& hold, float value);
} // namespace dsp

// What the chain publishes for the editor and the drawers (any thread may read them).
struct ChainMeters
{
    std::atomic<int> nonFiniteCount{0};
    std::atomic<bool> dspWasReset{false};
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> hostBpm{120.0f};
    std::atomic<float> gateDisplayLevelDb{-120.0f}, gateDisplayThresholdDb{-80.0f}, gateDisplayGain{1.0f};
};

// What the chain asks of whoever runs it, once in each block (on the audio thread).
class ChainHost
{
public:
    virtual ~ChainHost() = default;
    // Plays into a heard block's input ahead of the chain's dry copy (an audition before the effect).
    virtual void feedInput(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) = 0;
    // Whether the noise floor plays now: the transport runs, or something records or plays through the chain.
    virtual bool noiseFloorActive() = 0;
    // The host's tempo in bpm, or 0 when the host tells none.
    virtual float hostTempo() = 0;
};

class SordelChain
{
public:
    explicit SordelChain(ChainMeters& metersToPublish) : meters(metersToPublish) {}

    // The rates the chain runs at. The engines size their rings and windows from the rate, and below a few
    // hundred hertz some of them would be shorter than the reads they serve; the lowest rate audio interfaces and
    // hosts offer is 8 kHz, and the highest 768 kHz. A host can still prepare at any rate (0, a negative one, NaN,
    // 10 MHz): the chain then does not run.
    static constexpr double kLowestSampleRate = 8000.0;
    static constexpr double kHighestSampleRate = 768000.0;
    static bool runsAtSampleRate(double sampleRate)
    {
        return sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate; // false for NaN
    }
    // The largest block the chain prepares for; a host's larger maximum prepares this much (the processor hands
    // the chain longer blocks in pieces).
    static constexpr int kLargestPreparedBlock = 1 << 16;

    // The latency the chain reports at a sample rate, in samples: the sum of the delays the stages on the wet
    // path report (0 at a rate the chain does not run at).
    static int latencyForSampleRate(double sampleRate);

    // Allocates for the rate and the largest block (held to kLargestPreparedBlock) and snaps the smoothers to the
    // parameter snapshot; returns the latency in samples. At a rate the chain does not run at it allocates
    // nothing, leaves the chain unprepared and returns the latency it reported before (0 if none).
    int prepare(double sampleRate, int maximumBlockSize, const ParamValues& p);
    // Whether the last prepare was at a rate the chain runs at: until then every block is silence.
    bool isPrepared() const { return prepared; }
    // The largest block the chain was prepared for (0 while unprepared).
    int preparedBlockSize() const { return prepared ? preparedBlock : 0; }
    // Clears the engines and the dry path in place (nothing while unprepared).
    void reset();
    // One block of numChannels (1 or 2) channels of numSamples frames in place; the buffer's channels from
    // numInputChannels on are cleared first. A live block is the heard one: it meters the input, publishes the
    // host tempo and takes the host's input feed; the block behind a host's bypass does not. While the chain is
    // unprepared, every channel of the block is cleared and nothing else is done.
    void process(juce::AudioBuffer<float>& buffer, int numInputChannels, int numChannels, int numSamples,
                 const ParamValues& p, ChainHost& host, bool live);

private:
    // Tests that check the chain's internal state reach it through this one accessor.
    friend struct SordelChainTestAccess;

    ChainMeters& meters;

    // The engines, held by value.
    SamplerPitchEngine samplerPitchEngine;
    ModernPitchShifter modernPitchShifter;
    PitchCharacter pitchCharacter;
    std::array<BitCrusher, 2> bitCrushers;
    std::array<RateReducer, 2> rateReducers;
    std::array<AntiImageFilter, 2> antiImageFilters;
    float lastAntiImageCutoff = -1.0f;
    int lastCrushBits = -1;
    ChannelFilter channelFilters; // both channels
    DcBlocker dcBlockers;         // both channels
    MachineDrift drift;
    StereoWidener stereoWidener;
    JitterEngine jitterEngine;
    NoiseEngine noiseEngine;
    FilterEngine filterEngine;
    ToneEngine toneEngine;
    GateProcessor gateProcessor;
    OutputSafety outputSafety;

    // The chain's own state.
    bool prepared = false;
    int preparedBlock = 0;
    juce::AudioBuffer<float> dryBuffer;
    int recoveryMuteSamples = 0;
    float recoveryGain = 1.0f;
    std::int64_t sampleCounter = 0;
    std::int64_t lastResetSample = -1;
    int consecutiveResets = 0;
    juce::AudioBuffer<float> dryDelayLine;
    int reportedLatency = 0;
    int dryDelayWritePos = 0;
    DriveCrunch driveCrunch;
    dsp::CachedDbGain driveGain, outputGain;
    ChainControls smoothedControls;
    float lastSpeedGlideMs = -1.0f, lastPitchGlideMs = -1.0f;
    bool activityOn = false;
    juce::LinearSmoothedValue<float> activityRamp;
    std::vector<float> activityGains;
    bool activityAtUnity = true;
    double currentSampleRate = 44100.0;
    double gainMatchInputPower = 0.0, gainMatchOutputPower = 0.0;
    float gainMatchTarget = 1.0f;
    double gainMatchGain = 1.0; // double: in single precision its last steps toward 1 would round away
    // sampleCounter up to which an output frame may still carry input that was beyond full scale.
    std::int64_t gainMatchHeldUntil = 0;

    // Per-sample values shared by the stages of one sample frame.
    struct SampleFrame
    {
        float speedRatio = 1.0f, effectiveRate = 44100.0f, lpf = 0.0f, hpf = 0.0f, tone = 0.0f;
        float noise = 0.0f, gateBlend = 1.0f, activityGain = 1.0f;
        float inputKey[2]{}, postSordelKey[2]{}, noiseKey[2]{};
        float gateSidechain = 0.0f, gateNoiseSidechain = 0.0f;
        float driftOffset[2]{};
    };

    // Chain frame steps.
    void updateActivityRamp(int numSamples, bool active);
    static void setBlockTempo(BlockContext& ctx, float hostBpm);
    // The dry signal aligned with the wet one: the tap for a drift offset, one channel's read through it, and
    // a frame's write and reads.
    struct DryTap
    {
        int i = 0, i1 = 0;
        float f = 0.0f;
        bool whole = true; // f is 0: ring[i] read as it is
    };
    DryTap dryTapFor(float driftOffset) const;
    static float readDryTap(const float* ring, const DryTap& tap);
    void readAlignedDryFrame(float* const (&ring)[2], const float (&drySample)[2], const float (&driftOffset)[2],
                             float (&dry)[2], int numChannels) const;
    double nextGainMatchGain(double gain, double coef, bool autoGain) const;
    void applyGainMatch(float (&y)[2], int numChannels, double squareLimit, double coef, bool autoGain, double& sum);
    void updateGainMatch(double inputSum, double outputSum, int numSamples, bool active, bool autoGain, bool deltaMode);
    void recoverFromFault();
    void applyRecoveryRamp(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool fault);
    // What a block's frame loop reads of the block setup, and the output power it sums.
    struct FrameLoop
    {
        int numSamples = 0;
        bool controlsRest = false, samplerLink = false, deltaMode = false, autoGain = false;
        bool gainMatchActive = false, gainMatchHolds = false, frontDone = false;
        ChainControls::Frame restingControls;
        float restingOutputLevel = 1.0f;
        double gainMatchCoef = 0.0, outputSquareLimit = 0.0, outputHeldSquare = 0.0, outputSum = 0.0;
        float* out[2]{};
        const float* dryIn[2]{};
    };
    void applyHeldGainMatch(float (&y)[2], const float (&dry)[2], int numChannels, const FrameLoop& loop, double& sum);
    template <int numChannels>
    void runFrames(FrameLoop& loop);

    // The engines' places in the frame.
    void prepareEngines(double sampleRate);
    void prepareChannelStages(double sampleRate, int blockSize);
    float nextSpeedRatio()
    {
        const float ratio = samplerPitchEngine.nextRatio();
        modernPitchShifter.nextRatio();
        return ratio;
    }
    int driftExtraDelaySamples() const;
    void resetEngines();
    void setupEnginesBeforeSmoothers(const ParamValues& p, const BlockContext& ctx);
    void setupEnginesAfterSmoothers(const ParamValues& p, const BlockContext& ctx);
    void runControlRate(SampleFrame& frame, int chunkLength);
    void advanceSampleState()
    {
        drift.takeFrame();
        filterEngine.stepControls();
    }
    // The wet stages of one frame's numChannels channels (1 or 2), each stage for every channel before the next.
    // The stages ahead of the sampler (the input's sanitiser and the drive) for the whole block at once, four
    // samples at a time, while no per-sample control reaches them; runWetFrame then starts after them.
    bool frontRunsOnBlock(bool controlsRest) const;
    void runFrontBlock(float* const* x, int numChannels, int n);
    template <int numChannels>
    void runWetFrame(SampleFrame& frame, float (&x)[2], bool frontDone);
    void runPostStages(SampleFrame& frame, int nCh, float (&wet)[2]);
    void publishGateDisplay();
    void runBlockEndEngines(juce::AudioBuffer<float>& buffer);
    TailSources blockTailSources(const ParamValues& p) const;

    JUCE_DECLARE_NON_COPYABLE(SordelChain)
};
