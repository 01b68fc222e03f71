/*
 * Noise gate for one or two channels. Each channel's level in decibels, taken from a followed key,
 * drives a five-state machine that moves a linear gain between the range floor and 1, and the
 * curve setting then bends that gain. The threshold is either fixed or tracked per channel from
 * peak, floor and body estimates. prepare and setup derive steps and coefficients, including
 * four-lane copies for the SSE2 path. processActive sends the gated signal on through
 * gateDelayLine, with the gate's openness as the ducking key.
 */
#include "processor/dsp/GateProcessor.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Uses the attack, release and range stored by the last setup. reset leaves every channel closed
// with gain 1, so the first processed sample drops the gain to the floor.
void GateProcessor::prepare(double sampleRate)
{
    sampleRateHz = sampleRate > 0.0 ? sampleRate : 44100.0;
    updateDerived();
    floorGain = std::pow(10.0f, -rangeDb / 20.0f);
    deriveLevelConstants();
    reset();
    gateDelayLine.prepare(sampleRateHz);
}

void GateProcessor::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        state[c] = closed;
        gain[c] = 1.0f;
        holdCounter[c] = 0;
        envelope[c] = 0.0f;
        openness[c] = 0.0f;
        // The auto-threshold estimates restart from fixed dB values, with the peak set above the
        // floor and the body.
        autoPeakDb[c] = -60.0f;
        autoFloorDb[c] = -90.0f;
        autoBodyDb[c] = -90.0f;
        channelGain[c] = 1.0f;
    }
    displayLevelDb = kSilenceDb;
    displayLevelPending = false;
    displayThresholdDb = kOffThresholdDb;
    lastGain = 1.0f;
    gateDelayLine.reset();
}

// Attack and release are linear gain steps per sample, not time constants. Example: 10 ms at 48
// kHz gives a step of 1/480, so a full swing from 0 to 1 takes 480 samples. Each time is first
// raised to its minimum so the step stays finite.
void GateProcessor::updateDerived() noexcept
{
    const float sr = static_cast<float>(sampleRateHz);
    attackStep = 1.0f / (sr * std::max(attackMs, kMinAttackMs) / 1000.0f);
    releaseStep = 1.0f / (sr * std::max(releaseMs, kMinReleaseMs) / 1000.0f);
    envRelease = dsp::onePoleFromTime(kEnvReleaseSeconds, sampleRateHz);
    peakRiseCoef = dsp::onePoleFromTime(kPeakRiseSeconds, sampleRateHz);
    floorFallCoef = dsp::onePoleFromTime(kFloorFallSeconds, sampleRateHz);
    // Peak fall and floor rise are linear in dB per sample, while the other estimates glide
    // exponentially.
    peakFallDbPerSample = kPeakFallDbPerSecond / sr;
    floorRiseDbPerSample = kFloorRiseDbPerSecond / sr;
    bodyFallCoef = dsp::onePoleFromTime(kBodyFallSeconds, sampleRateHz);
    bodyRiseCoef = dsp::onePoleFromTime(kBodyRiseSeconds, sampleRateHz);
}

// shapeSpan keeps the openness division finite when the range is 0 dB and floorGain is 1. Each
// tracker constant is copied into four lanes so the SSE2 auto threshold can load it as one vector;
// both callers run this after updateDerived and after floorGain is set.
void GateProcessor::deriveLevelConstants() noexcept
{
    floorSpan = 1.0f - floorGain;
    shapeSpan = std::max(floorSpan, kMinShapeSpan);
    const std::pair<float(*)[4], float> splats[] = {
        {&autoLanes.peakRise, peakRiseCoef},   {&autoLanes.peakFall, peakFallDbPerSample},
        {&autoLanes.floorFall, floorFallCoef}, {&autoLanes.floorRise, floorRiseDbPerSample},
        {&autoLanes.bodyFall, bodyFallCoef},   {&autoLanes.bodyRise, bodyRiseCoef},
    };
    for (const auto& [lanes, value] : splats)
        std::fill(std::begin(*lanes), std::end(*lanes), value);
}

// Runs once per block. It reads the gate's parameters, rederives steps, floor gain and lane
// constants, and hands the same parameters to the delay line.
void GateProcessor::setup(const ParamValues& p, const BlockContext& context) noexcept
{
    enabled = p.on(Param::gateEnable);
    thresholdDb = p[Param::gateThreshold];
    keySource = std::clamp(p.index(Param::gateDetectorSource), 0, numKeySources - 1);
    // The auto threshold is never used with the noise key source.
    autoThresh = p.on(Param::gateAutoThresh) && keySource != keyNoise;
    rangeDb = p[Param::gateRange];
    attackMs = p[Param::gateAttack];
    holdMs = p[Param::gateHold];
    releaseMs = p[Param::gateRelease];
    hysteresisDb = p[Param::gateHysteresis];
    curve = dsp::clampf(p[Param::gateCurve] / 100.0f, 0.0f, 1.0f);
    listen = p.on(Param::gateDetectorListen);
    updateDerived();
    // Range in dB becomes the closed gain: 40 dB gives 10^-2 = 0.01, and 0 dB gives 1, so the gate
    // never attenuates.
    floorGain = std::pow(10.0f, -rangeDb / 20.0f);
    deriveLevelConstants();

    gateDelayLine.setup(p, context);
}

// When on, returns the larger openness of the two channels, clamped to [0, 1]; when off, returns
// 1.
float GateProcessor::jitterGateFactor(bool jitterSidechainOn) const noexcept
{
    return jitterSidechainOn ? dsp::clampf(std::max(openness[0], openness[1]), 0.0f, 1.0f) : 1.0f;
}

// Per-sample path for one channel. The key sets the gate gain; listen replaces the output with the
// scaled key, and otherwise sidechainRamp lifts the gain toward 1. Example: gain 0.1 with a ramp
// of 0.5 passes 0.55 of the input. The result runs through the delay line, ducked by this
// channel's openness, and a blend below kBlendFull mixes it back with the dry input.
float GateProcessor::processActive(int c, float x, const Keys& keys, float sidechainRamp, float blend) noexcept
{
    const float key = selectKey(keys);
    const float g = advanceKey(c, key);
    const float gated = listen ? kListenGain * key : x * (g + (1.0f - g) * sidechainRamp);
    const float y = gateDelayLine.processSample(c, gated, openness[c]);
    if (listen || blend >= kBlendFull)
        return y;
    return x + (y - x) * blend;
}

// Tracks three estimates in dB. The peak glides up to louder levels and falls linearly, never
// below floor plus kPeakFloorGapDb. The floor glides down to quieter levels and creeps up, never
// above peak minus that gap. The body glides down and rises only on levels more than kBodyGapDb
// below the peak, so transients don't lift it. The threshold is the peak minus a span proportional
// to peak minus body, kept at least kFloorMarginDb above the floor.
float GateProcessor::autoThreshold(int c, float L) noexcept
{
    float& P = autoPeakDb[c];
    float& F = autoFloorDb[c];
    float& B = autoBodyDb[c];

    if (L > P)
        P += (L - P) * peakRiseCoef;
    else
        P = std::max(F + kPeakFloorGapDb, P - peakFallDbPerSample);

    if (F > L)
        F += (L - F) * floorFallCoef;
    else
        F = std::min(P - kPeakFloorGapDb, F + floorRiseDbPerSample);
    F = dsp::clampf(F, kFloorMinDb, kFloorMaxDb);

    if (B > L)
        B += (L - B) * bodyFallCoef;
    else if (L < P - kBodyGapDb)
        B += (L - B) * bodyRiseCoef;
    B = dsp::clampf(B, kBodyMinDb, kBodyMaxDb);

    const float span = dsp::clampf(kSpanFactor * std::max(0.0f, P - B), kSpanMinDb, kSpanMaxDb);
    return dsp::clampf(std::max(P - span, F + kFloorMarginDb), kAutoMinDb, kAutoMaxDb);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
GateProcessor::runStateMachine(int c, float L, float T, float C) noexcept
{
    const float G0 = floorGain;
    auto startHold = [this, c]
    {
        state[c] = holding;
        holdCounter[c] = static_cast<int>(static_cast<float>(sampleRateHz) * holdMs / 1000.0f);
    };

    switch (state[c])
    {
    case closed:
        gain[c] = G0;
        if (L >= T)
            state[c] = opening;
        break;
    case opening:
        gain[c] += attackStep;
        if (gain[c] >= 1.0f)
        {
            gain[c] = 1.0f;
            state[c] = open;
        }
        else if (L < C)
            startHold();
        break;
    case open:
        gain[c] = 1.0f;
        if (L < C)
            startHold();
        break;
    case holding:
        if (L >= T)
            state[c] = gain[c] >= 1.0f ? open : opening;
        else if (holdCounter[c]-- < 2)
            state[c] = closing;
        break;
    case closing:
    default:
        gain[c] -= releaseStep;
        if (gain[c] <= G0)
        {
            gain[c] = G0;
            state[c] = closed;
        }
        else if (L >= T)
            state[c] = opening;
        break;
    }
}

// Bends openness. Curve 0.5 is linear. Above it the exponent 1.5 - curve falls to 0.5 at curve 1,
// a square root that opens faster. Below it the exponent rises to 1.6 at curve 0, which opens more
// slowly.
float GateProcessor::shape(float f) const noexcept
{
    if (curve > 0.5f)
        return std::pow(f, 1.5f - curve);
    if (curve < 0.5f)
        return std::pow(f, 1.0f + 1.2f * (0.5f - curve));
    return f;
}

// Exact dB for metering. Any envelope at or below kEnvelopeFloor is reported as kSilenceDb.
float GateProcessor::levelDb(float env) noexcept { return env > kEnvelopeFloor ? 20.0f * std::log10(env) : kSilenceDb; }

// Maps the level linearly from kMeterLowDb across kMeterSpanDb onto [0, 1].
float GateProcessor::meterFromLevel(float env) noexcept
{
    return dsp::clampf((levelDb(env) - kMeterLowDb) / kMeterSpanDb, 0.0f, 1.0f);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float
GateProcessor::levelOf(float env) noexcept
{
    // Through the fast decibels (within 1e-5 dB of log10f): the level is taken every sample while the gate works.
    return env > kEnvelopeFloor ? dsp::fastDecibels(env) : kSilenceDb;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float
GateProcessor::applyLevel(int c, float L, float T) noexcept
{
    const float G0 = floorGain;
    runStateMachine(c, L, T, T - hysteresisDb);

    const float f = dsp::clampf((gain[c] - G0) / shapeSpan, 0.0f, 1.0f);
    const float r = G0 + floorSpan * shape(f);

    // openness drives the delay line's ducking and jitterGateFactor.
    openness[c] = f;
    lastGain = r;
    channelGain[c] = r;
    if (c == 0)
    {
        displayLevelPending = false;
        displayLevelDb = L;
        displayThresholdDb = T;
    }
    return r;
}

// The key is followed into the envelope first, so both bypass and the level see this sample's
// envelope.
float GateProcessor::advanceKey(int c, float key) noexcept
{
    followKey(c, key);
    if (bypassed())
        return bypass(c, envelope[c]);
    const float L = levelOf(envelope[c]);
    return applyLevel(c, L, autoThresh ? autoThreshold(c, L) : thresholdDb);
}

// Two-channel form of advanceKey. With SSE2, both channels' envelopes and decibels are computed at
// once, using kSilenceDb in any lane at or below kEnvelopeFloor as levelOf does. Each channel then
// runs applyLevel, left first.
void GateProcessor::advanceKeys(const float (&key)[2], float (&g)[2]) noexcept
{
#if defined(__SSE2__)
    const __m128 env = followKeys(key[0], key[1]);
#else
    followKey(0, key[0]);
    followKey(1, key[1]);
#endif
    if (bypassed())
    {
        g[0] = bypass(0, envelope[0]);
        g[1] = bypass(1, envelope[1]);
        return;
    }
#if defined(__SSE2__)
    // levelOf for both channels
    const __m128 audible = _mm_cmpgt_ps(env, _mm_set1_ps(kEnvelopeFloor));
    float L[2];
    dsp::storePair(L, _mm_or_ps(_mm_and_ps(audible, dsp::fastDecibelsLanes(env)),
                                _mm_andnot_ps(audible, _mm_set1_ps(kSilenceDb))));
#else
    const float L[2] = {levelOf(envelope[0]), levelOf(envelope[1])};
#endif
    float T[2] = {thresholdDb, thresholdDb};
    if (autoThresh)
        autoThresholds(L, T);
    g[0] = applyLevel(0, L[0], T[0]);
    g[1] = applyLevel(1, L[1], T[1]);
}

#if defined(__SSE2__)
void GateProcessor::autoThresholds(const float (&level)[2], float (&threshold)[2]) noexcept
{
    // autoThreshold for both channels side by side; each lane takes the same steps (std::max(a, b) is
    // _mm_max_ps(b, a) and std::min(a, b) is _mm_min_ps(b, a) for every input, NaNs included).
    const auto load = [](const std::array<float, 2>& a) { return dsp::loadPair(a.data()); };
    const auto store = [](std::array<float, 2>& a, __m128 x) { dsp::storePair(a.data(), x); };
    const auto select = [](__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    const auto clamp = [](__m128 x, float lo, float hi)
    { return _mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), x)); };
    const auto toward = [](__m128 from, __m128 to, const float(&coef)[4])
    { return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), _mm_load_ps(coef))); };
    // The four-lane constants from deriveLevelConstants are loaded whole; only the low two lanes
    // carry channels.
    const AutoLanes& K = autoLanes;

    const __m128 L = _mm_unpacklo_ps(_mm_set_ss(level[0]), _mm_set_ss(level[1]));
    __m128 P = load(autoPeakDb);
    __m128 F = load(autoFloorDb);
    __m128 B = load(autoBodyDb);

    P = select(_mm_cmpgt_ps(L, P), toward(P, L, K.peakRise),
               _mm_max_ps(_mm_sub_ps(P, _mm_load_ps(K.peakFall)), _mm_add_ps(F, _mm_set1_ps(kPeakFloorGapDb))));
    F = select(_mm_cmpgt_ps(F, L), toward(F, L, K.floorFall),
               _mm_min_ps(_mm_add_ps(F, _mm_load_ps(K.floorRise)), _mm_sub_ps(P, _mm_set1_ps(kPeakFloorGapDb))));
    F = clamp(F, kFloorMinDb, kFloorMaxDb);

    const __m128 falling = _mm_cmpgt_ps(B, L);
    const __m128 rising = _mm_cmplt_ps(L, _mm_sub_ps(P, _mm_set1_ps(kBodyGapDb)));
    // Lanes that neither fall nor rise keep their body value, matching the scalar if-else chain.
    B = select(falling, toward(B, L, K.bodyFall), select(rising, toward(B, L, K.bodyRise), B));
    B = clamp(B, kBodyMinDb, kBodyMaxDb);

    const __m128 span = clamp(_mm_mul_ps(_mm_set1_ps(kSpanFactor), _mm_max_ps(_mm_sub_ps(P, B), _mm_setzero_ps())),
                              kSpanMinDb, kSpanMaxDb);
    const __m128 T =
        clamp(_mm_max_ps(_mm_add_ps(F, _mm_set1_ps(kFloorMarginDb)), _mm_sub_ps(P, span)), kAutoMinDb, kAutoMaxDb);
    store(autoPeakDb, P);
    store(autoFloorDb, F);
    store(autoBodyDb, B);
    threshold[0] = _mm_cvtss_f32(T);
    threshold[1] = _mm_cvtss_f32(_mm_shuffle_ps(T, T, 1));
}
#else
void GateProcessor::autoThresholds(const float (&level)[2], float (&threshold)[2]) noexcept
{
    threshold[0] = autoThreshold(0, level[0]);
    threshold[1] = autoThreshold(1, level[1]);
}
#endif
