#pragma once

// The echo that follows the gate: two 2.5 s rings, four characters (tap pattern, filtering, saturation and
// wow), four routings with a 30 ms crossfade between them, times in ms or tempo divisions, feedback, tone,
// modulation, width, ducking keyed by the gate's opening, and a high-pass and low-pass in the echo path.
// It costs nothing while it is off and both channels have gone idle. It adds no latency.

#include "dsp/BlockContext.h"
#include "params/ParamIds.h"

#include <array>
#include <vector>

class GateDelayLine
{
public:
    enum Character
    {
        drum = 0,
        tape,
        rack,
        modern,
        numCharacters
    };

    enum Routing
    {
        stereo = 0,
        pingPong,
        dualMono,
        motion,
        numRoutings
    };

    enum class Saturation
    {
        tanhCurve, // outGain * tanh(drive * v)
        rational,  // v / (1 + drive * |v|)
        none
    };

    static constexpr int kMaxTaps = 4;

    // Per-character constants, indexed by `Character`.
    struct CharacterSpec
    {
        float toneBaseHz;
        float charHpHz;
        float wowDepthMs;
        float wowRateHz;
        // Wet read: tapScale * sum of tapWeight[k] * t(tapFraction[k] * D) over the first tapCount taps.
        int tapCount;
        float tapScale;
        std::array<float, kMaxTaps> tapFraction;
        std::array<float, kMaxTaps> tapWeight;
        Saturation saturation;
        float satOutGain;
        float satDrive;
        float pingPongReturn;
        // Wow shape: (1 - harmonicMix) * sin(2 pi phase) + harmonicMix * sin(harmonicRatio * 2 pi phase).
        float wowHarmonicMix;
        float wowHarmonicRatio;
        bool bypassCharacterFilters; // no tone or character filter, no saturation
    };
    // Tone base, character high-pass, wow depth and rate, taps, saturation, Ping Pong return, wow shape.
    static constexpr std::array<CharacterSpec, numCharacters> kCharacters{{
        {5200.0f,
         130.0f,
         0.35f,
         0.5f,
         4,
         0.5f,
         {1.0f, 0.75f, 0.5f, 0.25f},
         {1.0f, 0.7f, 0.5f, 0.35f},
         Saturation::tanhCurve,
         0.93f,
         1.1f,
         0.9775171f,
         0.15f,
         3.1f,
         false},
        {3000.0f,
         110.0f,
         1.6f,
         0.9f,
         3,
         0.62f,
         {1.0f, 0.75f, 0.5f, 0.0f},
         {1.0f, 0.55f, 0.35f, 0.0f},
         Saturation::tanhCurve,
         0.8f,
         1.5f,
         0.8333333f,
         0.3f,
         6.7f,
         false},
        {13000.0f,
         30.0f,
         0.6f,
         0.4f,
         1,
         1.0f,
         {1.0f, 0.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f, 0.0f},
         Saturation::rational,
         1.0f,
         0.15f,
         1.0f,
         0.0f,
         1.0f,
         false},
        {20000.0f,
         20.0f,
         0.0f,
         0.0f,
         1,
         1.0f,
         {1.0f, 0.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f, 0.0f},
         Saturation::none,
         1.0f,
         0.0f,
         1.0f,
         0.0f,
         1.0f,
         true},
    }};

    static constexpr double kRingSeconds = 2.5;
    static constexpr int kMinRingCore = 252;
    static constexpr int kRingGuard = 4;
    static constexpr float kMinDelaySamples = 4.0f;
    static constexpr float kMinTimeMs = 5.0f;
    static constexpr float kMaxTimeMs = 2500.0f;
    static constexpr float kMaxFeedback = 0.98f;
    static constexpr float kSignalLimit = 4.0f;
    static constexpr float kIdleMix = 0.001f;        // wet target below which a channel may go idle
    static constexpr float kIdleFadeFloor = 0.0005f; // smoothed wet level at which it does
    static constexpr int kClearChunk = 16384;        // ring samples cleared per channel and block
    static constexpr double kCrossfadeSeconds = 0.03;
    static constexpr double kDelayGlideSeconds = 0.028;
    static constexpr double kMixGlideSeconds = 0.015;
    static constexpr double kDuckAttackSeconds = 0.0015;
    static constexpr double kDuckReleaseSeconds = 0.09;
    static constexpr double kStereoWidthSeconds = 0.004; // Stereo routing: time offset at full width
    static constexpr float kMinToneHz = 400.0f;
    static constexpr float kMaxToneHz = 20000.0f;
    static constexpr float kMinHpfHz = 20.0f, kMaxHpfHz = 2000.0f;
    static constexpr float kMinLpfHz = 500.0f, kMaxLpfHz = 20000.0f;
    static constexpr float kDuckThreshold = 0.001f;
    static constexpr float kDefaultTempo = 120.0f;
    static constexpr float kMinTempo = 20.0f;
    static constexpr float kTempoKnownAbove = 0.1f;
    static constexpr int kLastDivision = 12;

    // Whether an enabled echo is producing a legitimate tail: on, with a wet level above 1 %, at any
    // feedback (even one repeat of a loud input can outlast the runaway detector's window).
    static bool producesTail(bool echoEnabled, float mixPercent) noexcept { return echoEnabled && mixPercent > 1.0f; }
    static bool producesTail(const ParamValues& params) noexcept
    {
        return producesTail(params.on(Param::gateDelayEnable), params[Param::gateDelayMix]);
    }

    void prepare(double sampleRate);
    void reset() noexcept;

    // Block setup from the raw "gateDelay*" values and the block tempo, ending with `updateDerived`.
    void setup(const ParamValues& params, const BlockContext& context) noexcept;

    // Ring clearing, target delays, coefficients, rates and a pending routing change.
    void updateDerived() noexcept;

    // Off with both channels idle: every sample passes unchanged.
    bool resting() const noexcept { return !enabled && idle[0] && idle[1]; }

    // One sample of one channel; duckKey is the gate's opening of that channel for this sample.
    float processSample(int channel, float x, float duckKey) noexcept;

    // One frame of nCh (1 or 2) channels in place, as processSample for channel 0 and then 1; duckKeys
    // holds the gate's openings for this sample.
    void processFrame(float (&x)[2], const std::array<float, 2>& duckKeys, int nCh) noexcept;

    float targetDelaySamples(int channel) const noexcept;

private:
    // Tests that look at the rings, the feedback, the idle flags and the smoothed mix and width reach them
    // through this one accessor.
    friend struct GateDelayLineTestAccess;

    double sampleRateHz = 44100.0;
    int ringLength = 0;
    int character = tape;
    float timeMs = 350.0f, timeMsR = 350.0f;
    bool sync = false;
    int division = 4, divisionR = 4;
    float feedback = 0.35f, feedbackR = 0.35f;
    float wetMix = 0.0f;
    float echoTone = 0.0f;
    float modAmount = 0.25f;
    float widthAmount = 0.3f;
    float duckAmount = 0.0f;
    float hpfHz = 20.0f;
    float lpfHz = 20000.0f;
    float tempoBpm = kDefaultTempo;
    std::vector<float> ringL, ringR;
    std::array<int, 2> writePos{};
    std::array<float, 2> currentDelay{};
    // The two channels' wow phases, then the Motion routing's phase (lane 3 unused), side by side.
    static constexpr int kMotionLane = 2;
    alignas(16) std::array<float, 4> phases{0.0f, 0.25f, 0.0f, 0.0f};
    // One-pole filter states of the four paths, one lane each: the left's and the right's feedback path
    // (lanes 0 and 1), then their wet path (lanes 2 and 3).
    struct alignas(16) PathLanes
    {
        float toneLp[4], charHp[4], userLp[4], userHp[4];
    };
    static constexpr int kWetLane = 2; // a channel's wet path lane is its feedback lane plus this
    PathLanes paths{};
    std::array<float, 2> duckEnv{};
    std::array<float, 2> mixSmoothed{}, widthSmoothed{};
    std::array<bool, 2> idle{true, true};
    std::array<int, 2> clearPos{-1, -1};
    int requestedRouting = stereo;
    int routing = stereo;
    int previousRouting = stereo;
    int channelCount = 2;
    std::array<float, 2> lastInput{};
    std::array<int, 2> xfadeCounter{};
    std::array<float, 2> targetDelay{};
    float toneCoef = 0.0f, charHpCoef = 0.0f, lpfCoef = 0.0f, hpfCoef = 0.0f;
    float modDepthSamples = 0.0f;
    float modRatePerSample = 0.0f;
    float motionRatePerSample = 0.0f;
    int xfadeLength = 1;
    float delayGlideCoef = 0.0f, mixGlideCoef = 0.0f, duckAttackCoef = 0.0f, duckReleaseCoef = 0.0f;
    bool enabled = false;

    // Block constants derived from the character and the rate.
    const CharacterSpec* activeSpec = &kCharacters[tape];
    bool firstTapAtDelay = true;
    float stereoOffsetSamples = 0.0f;
    float maxDelaySamples = 0.0f;
    // The last wow and motion values with the phases they belong to.
    float wowPhase = -1.0f, wowLast = 0.0f;
    float motionSinPhase = -1.0f, motionSinLast = 0.0f;

    // What one routing asks of one channel for this sample.
    struct RouteValues
    {
        float ringInput;
        float feedbackGain;
        float feedbackTap;
        float wet;
    };

    std::vector<float>& ring(int r) noexcept { return r == 0 ? ringL : ringR; }
    const std::vector<float>& ring(int r) const noexcept { return r == 0 ? ringL : ringR; }
    // A read position in one ring: the index below it and the fraction above that index.
    struct RingPoint
    {
        int i;
        float f;
    };
    RingPoint locate(int r, float delay) const noexcept;
    RingPoint locateFrom(int writeIndex, float delay) const noexcept; // from a given write index
    bool inside(int i) const noexcept;                                // the four points around i need no wrapping
    float readAt(int r, RingPoint point) const noexcept;
    float readRing(int r, float delay) const noexcept;
    void wetReadBoth(int channel, float delay, std::array<float, 2>& wet,
                     std::array<float, 2>& firstTap) const noexcept;
    float tap(int r, int channel, float delay) const noexcept;
    float wetRead(int r, int channel, float delay, float& firstTap) const noexcept;
    float feedbackRead(int r, int channel, float delay, float firstTap) const noexcept;
    float wowValue(float phase) const noexcept;
    float wowOf(float sine, float harmonicSine) const noexcept; // the wow shape from its two sines
    float wowAt(float phase) noexcept;
    float motionSin() noexcept;
    RouteValues route(int channel, int routingIndex, float x) noexcept;
    float filterPath(float v, int lane) noexcept;
    float saturate(float v) const noexcept;
    float step(int channel, float x, float duckKey, int now, int before) noexcept;
    // Both channels of one frame side by side, as step for channel 0 and then 1 gives them, for one routing and
    // character (or crossfading between two routings: kCrossfading); only for two running channels.
    // It stays a twin of step rather than step written over two lanes: it works the four filter paths in one
    // register, takes every channel's taps of both rings at once (transposed reads, the straddling test for all
    // four), reads before either channel writes and settles its glides once for the pair: what makes it cheaper
    // than two channel steps is that regrouping, which a step written once over two lanes would give up.
    template <int routingIndex, int characterIndex>
    void stepBoth(float (&x)[2], const std::array<float, 2>& duckKeys) noexcept;
    // A lane step as a plain function of the echo (no member-pointer adjustment on each frame's call).
    using LaneStep = void (*)(GateDelayLine&, float (&)[2], const std::array<float, 2>&) noexcept;
    template <int routingIndex, int characterIndex>
    static void laneStepOf(GateDelayLine& echo, float (&x)[2], const std::array<float, 2>& duckKeys) noexcept
    {
        echo.stepBoth<routingIndex, characterIndex>(x, duckKeys);
    }
    template <int routingIndex>
    static constexpr std::array<LaneStep, numCharacters> laneStepsOf() noexcept
    {
        return {&laneStepOf<routingIndex, drum>, &laneStepOf<routingIndex, tape>, &laneStepOf<routingIndex, rack>,
                &laneStepOf<routingIndex, modern>};
    }
    static constexpr int kCrossfading = -1; // the stepBoth that crossfades from previousRouting to routing
    LaneStep laneStep = nullptr;            // stepBoth for the block's routing and character
    LaneStep laneCrossfade = nullptr;       // the crossfading stepBoth for the block's character
    LaneStep activeLaneStep = nullptr;      // the one for the next frame, or none: the channel steps
    bool lanesReady = false;                // block constants allow stepBoth
    bool smoothersSettled = false;   // the mix, width and delay glides have landed on their targets in both lanes
    void refreshLaneStep() noexcept; // activeLaneStep anew, after a change of idleness or crossfade
    // processFrame through the channel steps (processSample for the left, then the right).
    void processFrameByChannel(float (&x)[2], const std::array<float, 2>& duckKeys, int nCh) noexcept;
    // stepBoth's block constants, each already in every lane (or lane by lane where the channels differ).
    struct alignas(16) LaneConstants
    {
        float mixCoef[4], wetMix[4], width[4], delayCoef[4], modDepth[4];
        float stereoOffset[4]; // the left's time offset negated: {-offset, offset, offset, offset}
        float tapFraction[kMaxTaps][4], tapWeight[kMaxTaps][4], tapScale[4];
        float feedbackGain[numRoutings][4]; // each routing's feedback gains of the two channels
        float toneCoef[4], charHpCoef[4], satOutGain[4], satDrive[4], lpfCoef[4], hpfCoef[4];
        float duckAttack[4], duckRelease[4], duckAmount[4];
        float maxDelay[4];
        float phaseStep[4];   // the advance of each phase: the two wow phases', the Motion phase's, 0
        float wowArgScale[4]; // 1 where a lane takes a sine's angle, the harmonic ratio where its harmonic's
        float wowMix[4];      // 1 - harmonicMix for a sine's lane, harmonicMix for its harmonic's
        float twoPi[4], one[4], minDelay[4], bump[4], signBit[4], finiteMax[4];
        float signalLow[4], signalHigh[4], feedbackLow[4], feedbackHigh[4], zero[4];
    };
    LaneConstants laneConstants{};
    void prepareLaneConstants() noexcept;
    void goIdle(int channel) noexcept;
    void advanceClearing() noexcept;
};
