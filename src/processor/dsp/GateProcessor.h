#pragma once

// Two-channel noise gate: a peak envelope on a selectable key, a five-state opening and closing machine
// with hold and hysteresis, a range floor, a response curve and an automatic threshold. It can instead
// drive the noise floor and the jitter as a side-chain, leaving the chain signal ungated. Its echo is
// its last member. It adds no latency.

#include "processor/ParamIds.h"
#include "processor/dsp/BlockContext.h"
#include "processor/dsp/GateDelayLine.h"
#include "processor/dsp/Lanes.h"

#include <array>
#include <cmath>
#include <limits>

class GateProcessor
{
public:
    enum State
    {
        closed = 0,
        opening,
        open,
        holding,
        closing
    };

    // Detector key sources, in choice order of "gateDetectorSource".
    enum KeySource
    {
        keyInput = 0,
        keyPostSordel,
        keyPostTone,
        keyPostFilter,
        keyNoise,
        numKeySources
    };

    // The key samples the chain has for one channel and sample.
    struct Keys
    {
        float input = 0.0f;       // chain input after the input sanitiser
        float postSordel = 0.0f;  // after the anti-image filter, before the noise floor is added
        float postTone = 0.0f;    // the filter-and-tone slot's output
        float postFilter = 0.0f;  // the same signal as postTone
        float noise = 0.0f;       // noise floor sample at full scale (amount and activity applied)
        bool noiseActive = false; // the smoothed noise amount is above 0; otherwise the noise key is the input
    };

    static constexpr float kMinAttackMs = 0.1f;
    static constexpr float kMinReleaseMs = 1.0f;
    static constexpr double kEnvReleaseSeconds = 0.03;
    static constexpr double kPeakRiseSeconds = 0.02;
    static constexpr double kFloorFallSeconds = 0.15;
    static constexpr double kBodyFallSeconds = 0.1;
    static constexpr double kBodyRiseSeconds = 2.0;
    static constexpr float kPeakFallDbPerSecond = 3.0f;
    static constexpr float kFloorRiseDbPerSecond = 1.5f;
    static constexpr float kSilenceDb = -120.0f;
    static constexpr float kEnvelopeFloor = 1e-6f;
    static constexpr float kBypassThresholdDb = -79.5f; // a manual threshold at or below this bypasses
    static constexpr float kOffThresholdDb = -80.0f;    // threshold shown while bypassed
    static constexpr float kMinShapeSpan = 1e-6f;
    static constexpr float kMeterLowDb = -40.0f, kMeterSpanDb = 20.0f; // bypassed openness meter
    // Envelopes safely below -40 dB and above -20 dB, where the bypassed meter is 0 and 1.
    static constexpr float kMeterLowEnvelope = 0.0099f, kMeterHighEnvelope = 0.101f;
    static constexpr float kPeakFloorGapDb = 12.0f;
    static constexpr float kBodyGapDb = 6.0f;
    static constexpr float kFloorMinDb = -90.0f, kFloorMaxDb = -30.0f;
    static constexpr float kBodyMinDb = -90.0f, kBodyMaxDb = -9.0f;
    static constexpr float kSpanFactor = 0.65f, kSpanMinDb = 6.0f, kSpanMaxDb = 18.0f;
    static constexpr float kFloorMarginDb = 8.0f;
    static constexpr float kAutoMinDb = -70.0f, kAutoMaxDb = -6.0f;
    static constexpr float kListenGain = 0.5f;
    static constexpr float kBlendFull = 0.99999f;

    void prepare(double sampleRate);
    void reset() noexcept;

    // Block setup from the raw "gate*" values, then the echo's setup (with the block tempo of context).
    void setup(const ParamValues& params, const BlockContext& context) noexcept;

    // The gate stage for one channel and sample: key selection, gate or listen, echo, gate blend.
    // x is the filter-and-tone slot's output; sidechainRamp and blend are this sample's values of
    // gateSidechainRamp and smoothedGateBlend. Returns the stage output.
    float processSample(int channel, float x, const Keys& keys, float sidechainRamp, float blend) noexcept
    {
        if (!listen && bypassed() && gateDelayLine.resting())
            return restingStep(channel, x, keys, sidechainRamp, blend);
        return processActive(channel, x, keys, sidechainRamp, blend);
    }

    // The gate stage for one frame of nCh (1 or 2) channels, as processSample for channel 0 and then 1:
    // both gates first (a gate reads nothing of the echo), then the echo for the frame. x holds the
    // filter-and-tone slot's outputs and receives the stage outputs.
    template <int nCh>
    void processFrame(float (&x)[2], const Keys (&keys)[2], float sidechainRamp, float blend) noexcept
    {
        static_assert(nCh == 1 || nCh == 2);
        if (!listen && bypassed() && gateDelayLine.resting())
        {
            if constexpr (nCh > 1)
                restingFrame(x, keys, sidechainRamp, blend);
            else
                x[0] = restingStep(0, x[0], keys[0], sidechainRamp, blend);
            return;
        }
        float key[2] = {selectKey(keys[0]), nCh > 1 ? selectKey(keys[1]) : 0.0f};
        float g[2] = {};
        if constexpr (nCh > 1)
            advanceKeys(key, g);
        else
            g[0] = advanceKey(0, key[0]);
        float y[2] = {};
#if defined(__SSE2__)
        if constexpr (nCh > 1)
            if (!listen)
            {
                // Both channels side by side: the same float steps as the loops below.
                const __m128 dry = dsp::loadPair(x);
                const __m128 gl = dsp::loadPair(g);
                const __m128 passed =
                    _mm_add_ps(gl, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), gl), _mm_set1_ps(sidechainRamp)));
                dsp::storePair(y, _mm_mul_ps(dry, passed));
                gateDelayLine.processFrame(y, openness, nCh);
                if (blend < kBlendFull)
                {
                    const __m128 wet = dsp::loadPair(y);
                    dsp::storePair(x, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(wet, dry), _mm_set1_ps(blend))));
                }
                else
                {
                    x[0] = y[0];
                    x[1] = y[1];
                }
                return;
            }
#endif
        for (int c = 0; c < nCh; ++c)
            y[c] = listen ? kListenGain * key[c] : x[c] * (g[c] + (1.0f - g[c]) * sidechainRamp);
        gateDelayLine.processFrame(y, openness, nCh);
        for (int c = 0; c < nCh; ++c)
            x[c] = listen || blend >= kBlendFull ? y[c] : x[c] + (y[c] - x[c]) * blend;
    }

    // Runs one channel of the gate for one key sample; returns the gain to apply (1 when bypassed).
    float advanceKey(int channel, float key) noexcept;

    // The key chosen by the current source.
    float selectKey(const Keys& k) const noexcept
    {
        switch (keySource)
        {
        case keyPostSordel:
            return k.postSordel;
        case keyPostTone:
            return k.postTone;
        case keyPostFilter:
            return k.postFilter;
        case keyNoise:
            return k.noiseActive ? k.noise : k.input;
        case keyInput:
        default:
            return k.input;
        }
    }

    // A manual threshold at the bottom of its range, or the gate switched off.
    bool bypassed() const noexcept { return !enabled || (!autoThresh && thresholdDb <= kBypassThresholdDb); }

    // Noise floor side-chain: the factor for this channel's noise sample, from the gate gain of the
    // previous sample; a is this sample's value of gateNoiseSidechainRamp.
    float noiseSidechainGain(int channel, float a) const noexcept
    {
        return a > 0.0f ? 1.0f + (channelGain[channel] - 1.0f) * a : 1.0f;
    }

    // Jitter side-chain factor, taken at block start (so from the previous block's last sample).
    float jitterGateFactor(bool jitterSidechainOn) const noexcept;

    // Block-end display values for the gate drawer.
    float displayLevel() const noexcept { return displayLevelPending ? levelDb(envelope[0]) : displayLevelDb; }
    float displayThreshold() const noexcept { return displayThresholdDb; }
    float displayGain() const noexcept { return lastGain; }

    double sampleRateHz = 44100.0;
    bool enabled = true;
    float thresholdDb = -80.0f;
    float rangeDb = 60.0f;
    float attackMs = 2.0f;
    float releaseMs = 120.0f;
    float holdMs = 40.0f;
    float hysteresisDb = 3.0f;
    float curve = 0.5f;
    std::array<int, 2> state{closed, closed};
    std::array<float, 2> gain{1.0f, 1.0f};
    std::array<int, 2> holdCounter{};
    float attackStep = 0.05f;
    float releaseStep = 0.001f;
    float lastGain = 1.0f;
    std::array<float, 2> channelGain{1.0f, 1.0f};
    std::array<float, 2> envelope{};
    float envRelease = 0.001f;
    std::array<float, 2> openness{};
    bool autoThresh = false;
    std::array<float, 2> autoPeakDb{-60.0f, -60.0f};
    std::array<float, 2> autoFloorDb{-90.0f, -90.0f};
    float peakRiseCoef = 0.01f;
    float floorFallCoef = 0.001f;
    float peakFallDbPerSample = 0.0f;
    float floorRiseDbPerSample = 0.0f;
    std::array<float, 2> autoBodyDb{-90.0f, -90.0f};
    float bodyFallCoef = 0.001f;
    float bodyRiseCoef = 0.0001f;
    float displayLevelDb = -120.0f;
    bool displayLevelPending = false; // bypassed: the display level is channel 0's envelope, in dB when asked
    float displayThresholdDb = -80.0f;
    int keySource = keyInput;
    bool listen = false;
    float floorGain = 0.001f; // G0 = 10^(-rangeDb / 20), derived at block setup
    GateDelayLine gateDelayLine;

private:
    void updateDerived() noexcept;
    void deriveLevelConstants() noexcept; // after floorGain and curve
    // Block constants of the active step: the opening's span above the floor, and the auto threshold's
    // rates in both lanes.
    float floorSpan = 0.999f; // 1 - G0
    float shapeSpan = 0.999f; // max(1 - G0, kMinShapeSpan)
    struct alignas(16) AutoLanes
    {
        float peakRise[4], peakFall[4], floorFall[4], floorRise[4], bodyFall[4], bodyRise[4];
    };
    AutoLanes autoLanes{};
    float processActive(int channel, float x, const Keys& keys, float sidechainRamp, float blend) noexcept;
    float autoThreshold(int channel, float levelDb) noexcept;
    void autoThresholds(const float (&levelDb)[2], float (&threshold)[2]) noexcept;
    // Both channels of advanceKey at once.
    void advanceKeys(const float (&key)[2], float (&gain)[2]) noexcept;
    static float levelOf(float envelope) noexcept;
    float applyLevel(int channel, float levelDb, float threshold) noexcept;
    void runStateMachine(int channel, float levelDb, float openDb, float closeDb) noexcept;
    float shape(float f) const noexcept;
    static float levelDb(float envelope) noexcept;
    static float meterFromLevel(float envelope) noexcept;

    // Bypassed, not listening, echo at rest: the gain is 1 and the echo passes its input, so only the
    // envelope and the meter move (the same arithmetic as the full path, with g = 1 and y = gated).
    float restingStep(int channel, float x, const Keys& keys, float sidechainRamp, float blend) noexcept
    {
        bypass(channel, followKey(channel, selectKey(keys)));
        constexpr float g = 1.0f;
        const float gated = x * (g + (1.0f - g) * sidechainRamp);
        return blend >= kBlendFull ? gated : x + (gated - x) * blend;
    }

    // restingStep for both channels of a frame, the envelopes side by side.
    void restingFrame(float (&x)[2], const Keys (&keys)[2], float sidechainRamp, float blend) noexcept;

    // The bypassed openness meter of one envelope.
    static float meterOf(float env) noexcept
    {
        // The meter is 0 below its range and 1 above it; the level in dB is needed only within it (the two
        // envelope bounds sit well outside the range's edges, so the shortcut never changes the result).
        if (env < kMeterLowEnvelope)
            return 0.0f;
        if (env > kMeterHighEnvelope)
            return 1.0f;
        return meterFromLevel(env);
    }

    // The peak envelope of one channel after one key sample.
    float followKey(int c, float key) noexcept
    {
        const float k = std::isfinite(key) ? std::fabs(key) : 0.0f;
        float& env = envelope[static_cast<size_t>(c)];
        if (k > env)
            env = k;
        else
            env += (k - env) * envRelease;
        return env;
    }

#if defined(__SSE2__)
    // followKey for both channels, the same steps lane by lane; gives the two envelopes.
    __m128 followKeys(float key0, float key1) noexcept
    {
        const __m128 key = _mm_unpacklo_ps(_mm_set_ss(key0), _mm_set_ss(key1));
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), key);
        const __m128 k = _mm_and_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max())), magnitude);
        const __m128 env = dsp::loadPair(envelope.data());
        const __m128 fall = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(k, env), _mm_set1_ps(envRelease)));
        const __m128 rise = _mm_cmpgt_ps(k, env);
        const __m128 next = _mm_or_ps(_mm_and_ps(rise, k), _mm_andnot_ps(rise, fall));
        dsp::storePair(envelope.data(), next);
        return next;
    }
#endif

    float bypass(int c, float env) noexcept
    {
        const auto ch = static_cast<size_t>(c);
        openness[ch] = meterOf(env);
        lastGain = 1.0f;
        channelGain[ch] = 1.0f;
        if (c == 0)
        {
            displayLevelPending = true;
            displayThresholdDb = kOffThresholdDb;
        }
        return 1.0f;
    }
};

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
GateProcessor::restingFrame(float (&x)[2], const Keys (&keys)[2], float sidechainRamp, float blend) noexcept
{
#if defined(__SSE2__)
    // followKey and bypass for both channels: the same steps lane by lane.
    const __m128 next = followKeys(selectKey(keys[0]), selectKey(keys[1]));
    const __m128 high = _mm_cmpgt_ps(next, _mm_set1_ps(kMeterHighEnvelope));
    const __m128 outside = _mm_or_ps(_mm_cmplt_ps(next, _mm_set1_ps(kMeterLowEnvelope)), high);
    if ((_mm_movemask_ps(outside) & 3) == 3)
        dsp::storePair(openness.data(), _mm_and_ps(high, _mm_set1_ps(1.0f)));
    else
        openness = {meterOf(envelope[0]), meterOf(envelope[1])};
#else
    followKey(0, selectKey(keys[0]));
    followKey(1, selectKey(keys[1]));
    openness = {meterOf(envelope[0]), meterOf(envelope[1])};
#endif
    lastGain = 1.0f;
    channelGain = {1.0f, 1.0f};
    displayLevelPending = true;
    displayThresholdDb = kOffThresholdDb;
    // The rest of restingStep, for both channels.
    constexpr float g = 1.0f;
    const float passed = g + (1.0f - g) * sidechainRamp;
    for (int c = 0; c < 2; ++c)
    {
        const float gated = x[c] * passed;
        x[c] = blend >= kBlendFull ? gated : x[c] + (gated - x[c]) * blend;
    }
}
