#pragma once

// Converter clock jitter: a short delay whose length wanders between random targets, deepened on
// transients and optionally scaled by the gate's opening. Dry and wet reads share the base delay, so the
// blend never shifts the timing; the stage adds `baseDelay` samples of latency.

#include "params/ParamIds.h"

#include "dsp/DspHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

class JitterEngine
{
public:
    static constexpr double kBaseDelaySeconds = 0.0015;
    static constexpr double kMaxDelaySeconds = 0.004;
    static constexpr int kRingPadding = 4;
    static constexpr double kMaxDepthSeconds = 0.0007;
    static constexpr float kActiveDepth = 0.0001f;
    static constexpr double kIntervalReferenceRate = 44100.0;
    static constexpr float kSlowestInterval = 1600.0f; // samples at the reference rate, jitter rate 0
    static constexpr float kIntervalSpan = 1480.0f;    // taken off the slowest interval at jitter rate 100
    static constexpr int kShortestInterval = 8;
    static constexpr double kBlendTime = 0.0227;
    static constexpr double kFastEnvTime = 0.002;
    static constexpr double kSlowEnvTime = 0.05;
    static constexpr double kSideChainTime = 0.005;
    static constexpr float kTransientSensitivity = 6.0f;
    static constexpr float kTransientBoost = 3.0f;
    static constexpr float kIdleDecay = 0.002f;
    static constexpr std::array<std::uint32_t, 2> kSeeds{0x01234567u, 0x89abcdefu};
    static constexpr std::array<int, 2> kFirstCountdown{1, 51};

    void prepare(double sampleRate);
    void reset() noexcept;

    // Block setup from the raw values of "jitter", "jitterRate", "jitterTrans", "jitterBlend" and
    // "gateJitterSC"; gateOpenness0/1 are the gate's per-channel openings as the previous block left them.
    void setup(const ParamValues& params, float gateOpenness0, float gateOpenness1) noexcept;

    float processSample(int channel, float x) noexcept;
    // Both channels of one frame, side by side (the same result as processSample on each).
    void processFrame(float (&x)[2]) noexcept;

    // Samples of delay this stage always adds to the wet path at a rate (its base delay, counted in the latency).
    static int latencyFor(double sampleRate) noexcept
    {
        return static_cast<int>(std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRate)));
    }

private:
    // Tests that look at the ring's length reach it through this one accessor.
    friend struct JitterEngineTestAccess;

    double sampleRateHz = 44100.0;
    float baseDelay = 0.0f;
    int baseDelaySamples = 0; // baseDelay as a ring offset
    // True when a zero modulation leaves the wet tap on the dry tap (baseDelay within 1..maxDelay).
    bool restTapIsDry = false;
    float maxDelay = 0.0f;
    int ringLength = 0;
    bool active = false;
    float depth = 0.0f;
    float rateParam = 50.0f;
    int interval = kShortestInterval;
    float transientAmount = 0.0f;
    float transientGain = 0.0f; // kTransientBoost * transientAmount
    std::array<float, 2> wetSmoothed{1.0f, 1.0f};
    float blend = 1.0f;
    float blendCoef = 0.0f;
    float fastCoef = 0.0f;
    float slowCoef = 0.0f;
    float sideChainTarget = 1.0f;
    float sideChainCoef = 0.0f;
    std::array<float, 2> sideChainSmoothed{1.0f, 1.0f};
    // Both channels' samples side by side (frame n at 2n, 2n + 1), each frame written twice, at n and at
    // n + ringLength, so that every read from the newest frame back to maxDelay lies in one unwrapped stretch.
    std::vector<float> ring;
    std::array<int, 2> writePos{};
    std::array<float, 2> offset{};
    std::array<float, 2> offsetTarget{};
    std::array<float, 2> offsetStep{};
    // The transient detector's fast (0, 1) and slow (2, 3) followers of each channel.
    alignas(16) std::array<float, 4> envelopes{};
    std::array<int, 2> countdown{kFirstCountdown};
    std::array<std::uint32_t, 2> seed{kSeeds};
    // True once the blend and side-chain followers sit where another step leaves them (set again on a target
    // change): the frame step then skips them.
    bool followersSettled = false;
    // True when the frame step can read both channels' taps side by side (a delay range of at least 1 sample).
    bool tapsInLanes = false;

    void computeInterval() noexcept;
    void clearState() noexcept;
    // The linear read of channel ch at the newest frame old, delay (within 1..maxDelay) back: delay splits exactly
    // into a whole and a fractional part, and 1 - fraction is exact too, so this is the read at the wrapped
    // fractional position.
    float readBack(std::size_t ch, int old, float delay) const noexcept
    {
        const int whole = static_cast<int>(delay);
        const float fraction = delay - static_cast<float>(whole);
        int i = old + ringLength - whole;
        float f = 0.0f;
        if (fraction > 0.0f)
        {
            --i;
            f = 1.0f - fraction;
        }
        const float* r = ring.data() + ch;
        return r[2 * i] * (1.0f - f) + r[2 * i + 2] * f;
    }
    void advanceOffset(std::size_t ch) noexcept;
    // The dry and wet taps of channel ch, whose ring holds its newest frame at old, for a modulation mod.
    void readTaps(std::size_t ch, int old, float mod, float& dry, float& wet) const noexcept
    {
        // The dry tap sits a whole number of samples back: the linear read with a zero fraction.
        const float* r = ring.data() + ch + 2 * (old + ringLength - baseDelaySamples);
        dry = r[0] * 1.0f + r[2] * 0.0f;

        wet = dry; // no modulation: the wet tap is the dry tap
        if (!(mod == 0.0f && restTapIsDry))
        {
            float d = std::min(baseDelay + mod, maxDelay);
            if (baseDelay + mod < 1.0f)
                d = 1.0f;
            wet = std::isnan(d) ? 0.0f : readBack(ch, old, d);
        }
    }
    // The frame step's constants, each repeated over four lanes (one aligned load each), set with the values.
    enum LaneConstant
    {
        envelopeCoefLane, // fast, fast, slow, slow
        sensitivityLane,
        transientGainLane,
        idleDecayLane,
        sideChainTargetLane,
        sideChainCoefLane,
        blendLane,
        blendCoefLane,
        baseDelayLane,
        maxDelayLane,
        oneLane,
        dryWeightLane, // 1, 1, 0, 0
        numLaneConstants
    };
    alignas(16) float laneConstants[numLaneConstants][4] = {};
    void fillLaneConstants() noexcept;
    // Kept out of line, so that the frame step itself needs no saved registers.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void
    processChannels(float (&x)[2]) noexcept;
};
