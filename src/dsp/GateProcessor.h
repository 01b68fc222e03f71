#pragma once

// Two-channel noise gate: a peak envelope on a selectable key, a five-state opening and closing machine
// with hold and hysteresis, a range floor, a response curve and an automatic threshold. It can instead
// drive the noise floor and the jitter as a side-chain, leaving the chain signal ungated. Its echo is
// its last member. It adds no latency.

#include "dsp/BlockContext.h"
#include "dsp/GateDelayLine.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"
#include "params/ParamIds.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// The chain's gate engine (a DSP stage the chain owns, not a juce::AudioProcessor).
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
    static constexpr int kSidechainSource = keyNoise; // the detector source keyed by the noise floor (side-chain)
    static constexpr int kDualMonoRouting = GateDelayLine::dualMono; // the echo routing with a time per channel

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

    // The detector keys of one frame: for each source the pair of the two channels' samples (the second
    // unused in mono), as Keys names them.
    struct FrameKeys
    {
        const float* input = nullptr;
        const float* postSordel = nullptr;
        const float* postTone = nullptr;
        const float* postFilter = nullptr;
        const float* noise = nullptr;
        bool noiseActive = false;
    };

    // The gate stage for one channel and sample: key selection, gate or listen, echo, gate blend.
    // x is the filter-and-tone slot's output; sidechainRamp and blend are this sample's values of
    // gateSidechainRamp and smoothedGateBlend. Returns the stage output.
    float processSample(int channel, float x, const Keys& keys, float sidechainRamp, float blend) noexcept
    {
        const float key = selectKey(keys);
        if (!listen && bypassed() && gateDelayLine.resting())
            return restingStep(channel, x, key, blend);
        activeStep<dsp::Lanes1>(channel, &x, &key, sidechainRamp, blend);
        return x;
    }

    // The gate stage for one frame of nCh (1 or 2) channels, as processSample for channel 0 and then 1:
    // both gates first (a gate reads nothing of the echo), then the echo for the frame. x holds the
    // filter-and-tone slot's outputs and receives the stage outputs (it may also be one of the keys).
    template <int nCh>
    void processFrame(float (&x)[2], const FrameKeys& keys, float sidechainRamp, float blend) noexcept
    {
        static_assert(nCh == 1 || nCh == 2);
        const float* key = selectKeys(keys);
        if ((restFlags & kFrameRests) != 0u)
            restingFrame<nCh>(x, key, blend);
        else
            activeStep<FrameLanes<nCh>>(0, x, key, sidechainRamp, blend);
    }

    // Runs one channel of the gate for one key sample; returns the gain to apply (1 when bypassed).
    float advanceKey(int channel, float key) noexcept;

    // The key chosen by the current source: of one channel from Keys, or the pair from FrameKeys.
    float selectKey(const Keys& k) const noexcept { return keyOf(k); }
    const float* selectKeys(const FrameKeys& k) const noexcept { return keyOf(k); }

    // A manual threshold at the bottom of its range, or the gate switched off.
    bool bypassed() const noexcept { return !enabled || (!autoThresh && thresholdDb <= kBypassThresholdDb); }

    // Noise floor side-chain: the factor for this channel's noise sample, from the gate gain of the
    // previous sample; a is this sample's value of gateNoiseSidechainRamp.
    float noiseSidechainGain(int channel, float a) const noexcept
    {
        return a > 0.0f ? 1.0f + (channelGain[channel] - 1.0f) * a : 1.0f;
    }

    // The opening of one channel after its last sample: the gate's opening while it works, the openness
    // meter while bypassed.
    float opennessOf(int channel) const noexcept
    {
        const auto ch = static_cast<size_t>(channel);
        return (restFlags >> channel) & 1u ? meterOf(envelope[ch]) : openness[ch];
    }

    // Jitter side-chain factor, taken at block start (so from the previous block's last sample).
    float jitterGateFactor(bool jitterSidechainOn) const noexcept;

    // Block-end display values for the gate drawer.
    float displayLevel() const noexcept { return displayLevelPending ? levelDb(envelope[0]) : displayLevelDb; }
    float displayThreshold() const noexcept { return displayThresholdDb; }
    float displayGain() const noexcept { return lastGain; }

    // The gain each channel's gate applied to its last sample (the noise floor's side-chain follows it).
    const std::array<float, 2>& channelGains() const noexcept { return channelGain; }

private:
    // Tests that look at the state machines, the envelopes, the automatic threshold and the echo reach them
    // through this one accessor.
    friend struct GateProcessorTestAccess;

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

    void updateDerived() noexcept;
    void deriveLevelConstants() noexcept; // after floorGain, curve and the thresholds

    template <class KeySet>
    auto keyOf(const KeySet& k) const noexcept -> decltype(k.input)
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

    // The opening of each channel after its last sample (see restFlags).
    std::array<float, 2> openness{};
    // Bit c (c = 0, 1) set: channel c rests as the bypassed gate leaves it (gain 1, channelGain[c] 1), its
    // openness the meter of its envelope, taken only when asked (opennessOf); lastGain is 1 and, with bit 0,
    // the display level pending and the threshold off. Any step that works the gate settles the meters first.
    // kFrameRests set: the frame step rests, the block's gate bypassed without listening and the echo at rest
    // (the echo moves only in the working steps, so only they, setup and reset change that).
    static constexpr unsigned kFrameRests = 4u;
    unsigned restFlags = 0;
    // The block's bypass without listening, from setup.
    bool restsWithEcho = true;
    bool bypassedBlock = true; // bypassed() at setup
    bool linearShape = true;   // a curve of 50: the opening passes unbent
    float shapeExponent = 1.0f;
    int holdSamples = 0;
    // The last opening bent through pow, and the result, per channel (the opening rests at 0 or 1 mostly).
    std::array<float, 2> shapeIn{}, shapeOut{};

    // Block constants of the active step: the opening's span above the floor, and, splatted for the lanes,
    // the envelope's release, the manual threshold, the hysteresis, the level mapping and the auto
    // threshold's rates.
    float floorSpan = 0.999f; // 1 - G0
    float shapeSpan = 0.999f; // max(1 - G0, kMinShapeSpan)
    struct alignas(16) BlockLanes
    {
        float envRelease[4], threshold[4], hysteresis[4], floorGain[4], floorSpan[4], shapeSpan[4];
        float peakRise[4], peakFall[4], floorFall[4], floorRise[4], bodyFall[4], bodyRise[4];
    };
    BlockLanes lanes{};
    // The gain, opening and gain out of each channel held open or closed, splatted.
    struct alignas(16) SteadyLanes
    {
        float gain[4], opening[4], output[4];
    };
    SteadyLanes steadyOpen{}, steadyClosed{};

    // The lane type of a frame of nCh channels.
    template <int nCh>
    using FrameLanes = std::conditional_t<(nCh > 1), dsp::Lanes2, dsp::Lanes1>;

    // The working step of the channels of V's lanes for one frame (channel alone for one lane, channels 0 and 1
    // for two): their gates, then the gated signal (or the listened key) through the echo, then the blend. x holds
    // the filter-and-tone slot's outputs and receives the stage outputs; key holds the keys (it may be x itself).
    template <class V>
    void activeStep(int channel, float* x, const float* key, float sidechainRamp, float blend) noexcept;
    // advanceKey for the channels of V's lanes, the first of them first; gives the gains.
    template <class V>
    V advanceKeys(int first, V key) noexcept;
    // The working gate's step for the channels of V's lanes after their envelopes: levels, thresholds, state
    // machines, openings, gains and the display; gives the gains.
    template <class V>
    V gateStep(int first, V env) noexcept;
    // autoThreshold of the channels of V's lanes at their levels: moves their peaks, floors and bodies and gives
    // their thresholds.
    template <class V>
    V autoThresholdOf(int first, V levelDb) noexcept;
    // The level in dB of each lane's envelope (kSilenceDb at or below kEnvelopeFloor), through the fast decibels
    // (within 1e-5 dB of log10f): the level is taken every sample while the gate works.
    static dsp::Lanes1 levelsOf(dsp::Lanes1 env) noexcept;
    static dsp::Lanes2 levelsOf(dsp::Lanes2 env) noexcept;
    void runStateMachine(int channel, float levelDb, float openDb, float closeDb) noexcept;
    // The opening bent by the curve (linearShape aside): f^(1.5 - curve) above 50, f^(1 + 1.2 (0.5 - curve))
    // below, through the per-channel memo.
    float shapeOf(int channel, float f) noexcept;
    static float levelDb(float envelope) noexcept;
    static float meterFromLevel(float envelope) noexcept;

    // The openness meters of the resting channels into openness, before a step that works the gate.
    void settleRest() noexcept
    {
        if ((restFlags & 3u) != 0u)
            settleMeters();
    }
    void settleMeters() noexcept;

    void updateFrameRest() noexcept
    {
        restFlags = restsWithEcho && gateDelayLine.resting() ? restFlags | kFrameRests : restFlags & ~kFrameRests;
    }
    // After a working step's echo (the flag is clear there): the echo may have come to rest.
    void noteEchoStep() noexcept
    {
        if (restsWithEcho && gateDelayLine.resting())
            restFlags |= kFrameRests;
    }

    // Puts the channels of the mask at rest (see restFlags).
    void enterRest(unsigned channels) noexcept
    {
        for (int c = 0; c < 2; ++c)
            if ((channels >> c) & 1u)
                channelGain[static_cast<size_t>(c)] = 1.0f;
        lastGain = 1.0f;
        if ((channels & 1u) != 0u)
        {
            displayLevelPending = true;
            displayThresholdDb = kOffThresholdDb;
        }
        restFlags |= channels;
    }

    // The rest of a resting step after the envelope: with the gain at 1 the gated signal is x itself (the
    // factor 1 + (1 - 1) x ramp is exactly 1 for any finite ramp) and the echo passes it, so only the
    // blend's arithmetic is left.
    static float restingBlend(float x, float blend) noexcept { return blend >= kBlendFull ? x : x + (x - x) * blend; }

    // Bypassed, not listening, echo at rest: the gain is 1 and the echo passes its input, so only the
    // envelope moves (the meter, the gains and the display are those of the rest, see restFlags).
    float restingStep(int channel, float x, float key, float blend) noexcept
    {
        followKeys(channel, dsp::Lanes1{key});
        const unsigned bit = 1u << channel;
        if ((restFlags & bit) == 0u)
            enterRest(bit);
        return restingBlend(x, blend);
    }

    // restingStep for the channels of a frame, the envelopes side by side.
    template <int nCh>
    void restingFrame(float (&x)[2], const float* key, float blend) noexcept
    {
        constexpr unsigned channels = nCh > 1 ? 3u : 1u;
        followKeys(0, FrameLanes<nCh>::load(key));
        if ((restFlags & channels) != channels)
            enterRest(channels);
        for (int c = 0; c < nCh; ++c)
            x[c] = restingBlend(x[c], blend);
    }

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

    // The peak envelope of each lane's channel after one key sample (a key that is not finite counts as 0):
    // followKey for one channel, followKeys for both.
    template <class V>
    static V followedEnvelope(V env, V key, V release) noexcept
    {
        const V magnitude = key.abs();
        const V k = selectOrZero(magnitude <= V::pair(std::numeric_limits<float>::max()), magnitude);
        return select(env < k, k, env + (k - env) * release);
    }

    // followedEnvelope for the channels of V's lanes, the first of them first, into envelope; gives the envelopes.
    template <class V>
    V followKeys(int first, V key) noexcept
    {
        const V next = followedEnvelope(V::load(envelope.data() + first), key, V::loadAligned(lanes.envRelease));
        next.store(envelope.data() + first);
        return next;
    }

    // gateStep's opening and gain for the channels of V's lanes, the first of them first, after their state
    // machines have moved their gains: stores the openings and gains out and gives the gains out.
    template <class V>
    V openingStep(int first, V G0, V span, V floorGainSpan) noexcept
    {
        const V f = ((V::load(gain.data() + first) - G0) / span).clamp(0.0f, 1.0f);
        V shaped = f;
        if (!linearShape)
        {
            float opening[V::kLanes];
            f.store(opening);
            for (int lane = 0; lane < V::kLanes; ++lane)
                opening[lane] = shapeOf(first + lane, opening[lane]);
            shaped = V::load(opening);
        }
        const V r = G0 + floorGainSpan * shaped;
        f.store(openness.data() + first);
        r.store(channelGain.data() + first);
        lastGain = channelGain[static_cast<size_t>(first + V::kLanes - 1)];
        return r;
    }

    // autoThreshold's rates, one value per lane.
    template <class V>
    struct AutoRates
    {
        V peakRise, peakFall, floorFall, floorRise, bodyFall, bodyRise;
    };
    // autoThreshold of each lane's channel at level L: moves its peak, floor and body and gives its threshold.
    template <class V>
    static V autoThresholdStep(V L, V& P, V& F, V& B, const AutoRates<V>& rate) noexcept;

    // bypass for the channels of V's lanes, the first of them first: the meters through their shortcut when every
    // envelope lies outside the range.
    template <class V>
    void bypassStep(int first, V env) noexcept
    {
        const auto high = env > V::pair(kMeterHighEnvelope);
        if (((env < V::pair(kMeterLowEnvelope)) | high).all())
            selectOrZero(high, V::pair(1.0f)).store(openness.data() + first);
        else
            for (int c = first; c < first + V::kLanes; ++c)
                openness[static_cast<size_t>(c)] = meterOf(envelope[static_cast<size_t>(c)]);
        lastGain = 1.0f;
        for (int c = first; c < first + V::kLanes; ++c)
            channelGain[static_cast<size_t>(c)] = 1.0f;
        if (first == 0)
        {
            displayLevelPending = true;
            displayThresholdDb = kOffThresholdDb;
        }
    }
};
