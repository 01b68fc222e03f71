#include "dsp/GateProcessor.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

void GateProcessor::prepare(double sampleRate)
{
    sampleRateHz = sampleRate > 0.0 ? sampleRate : 44100.0;
    updateDerived();
    floorGain = std::pow(10.0f, -rangeDb / 20.0f);
    deriveLevelConstants();
    reset();
    gateDelayLine.prepare(sampleRateHz);
    updateFrameRest();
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
        autoPeakDb[c] = -60.0f;
        autoFloorDb[c] = -90.0f;
        autoBodyDb[c] = -90.0f;
        channelGain[c] = 1.0f;
        shapeIn[c] = std::numeric_limits<float>::quiet_NaN();
        shapeOut[c] = 0.0f;
    }
    restFlags = 0;
    displayLevelDb = kSilenceDb;
    displayLevelPending = false;
    displayThresholdDb = kOffThresholdDb;
    lastGain = 1.0f;
    gateDelayLine.reset();
    updateFrameRest();
}

void GateProcessor::updateDerived() noexcept
{
    const float sr = static_cast<float>(sampleRateHz);
    attackStep = 1.0f / (sr * std::max(attackMs, kMinAttackMs) / 1000.0f);
    releaseStep = 1.0f / (sr * std::max(releaseMs, kMinReleaseMs) / 1000.0f);
    envRelease = dsp::onePoleFromTime(kEnvReleaseSeconds, sampleRateHz);
    peakRiseCoef = dsp::onePoleFromTime(kPeakRiseSeconds, sampleRateHz);
    floorFallCoef = dsp::onePoleFromTime(kFloorFallSeconds, sampleRateHz);
    peakFallDbPerSample = kPeakFallDbPerSecond / sr;
    floorRiseDbPerSample = kFloorRiseDbPerSecond / sr;
    bodyFallCoef = dsp::onePoleFromTime(kBodyFallSeconds, sampleRateHz);
    bodyRiseCoef = dsp::onePoleFromTime(kBodyRiseSeconds, sampleRateHz);
    holdSamples = static_cast<int>(sr * holdMs / 1000.0f);
}

void GateProcessor::deriveLevelConstants() noexcept
{
    floorSpan = 1.0f - floorGain;
    shapeSpan = std::max(floorSpan, kMinShapeSpan);
    linearShape = !(curve > 0.5f) && !(curve < 0.5f);
    shapeExponent = curve > 0.5f ? 1.5f - curve : 1.0f + 1.2f * (0.5f - curve);
    shapeIn = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    bypassedBlock = bypassed();
    restsWithEcho = !listen && bypassedBlock;
    const std::pair<float(*)[4], float> splats[] = {
        {&lanes.envRelease, envRelease},   {&lanes.threshold, thresholdDb},
        {&lanes.hysteresis, hysteresisDb}, {&lanes.floorGain, floorGain},
        {&lanes.floorSpan, floorSpan},     {&lanes.shapeSpan, shapeSpan},
        {&lanes.peakRise, peakRiseCoef},   {&lanes.peakFall, peakFallDbPerSample},
        {&lanes.floorFall, floorFallCoef}, {&lanes.floorRise, floorRiseDbPerSample},
        {&lanes.bodyFall, bodyFallCoef},   {&lanes.bodyRise, bodyRiseCoef},
    };
    for (const auto& [lane, value] : splats)
        std::fill(std::begin(*lane), std::end(*lane), value);
    // applyLevel's opening and gain for the gain of each steady state
    for (auto [steady, g] : {std::pair{&steadyOpen, 1.0f}, std::pair{&steadyClosed, floorGain}})
    {
        const float f = dsp::clampf((g - floorGain) / shapeSpan, 0.0f, 1.0f);
        const float r = floorGain + floorSpan * (linearShape ? f : std::pow(f, shapeExponent));
        std::fill(std::begin(steady->gain), std::end(steady->gain), g);
        std::fill(std::begin(steady->opening), std::end(steady->opening), f);
        std::fill(std::begin(steady->output), std::end(steady->output), r);
    }
}

void GateProcessor::setup(const ParamValues& p, const BlockContext& context) noexcept
{
    enabled = p.on(Param::gateEnable);
    thresholdDb = p[Param::gateThreshold];
    keySource = std::clamp(p.index(Param::gateDetectorSource), 0, numKeySources - 1);
    autoThresh = p.on(Param::gateAutoThresh) && keySource != keyNoise;
    rangeDb = p[Param::gateRange];
    attackMs = p[Param::gateAttack];
    holdMs = p[Param::gateHold];
    releaseMs = p[Param::gateRelease];
    hysteresisDb = p[Param::gateHysteresis];
    curve = dsp::clampf(p[Param::gateCurve] / 100.0f, 0.0f, 1.0f);
    listen = p.on(Param::gateDetectorListen);
    updateDerived();
    floorGain = std::pow(10.0f, -rangeDb / 20.0f);
    deriveLevelConstants();

    gateDelayLine.setup(p, context);
    updateFrameRest();
}

float GateProcessor::jitterGateFactor(bool jitterSidechainOn) const noexcept
{
    return jitterSidechainOn ? dsp::clampf(std::max(opennessOf(0), opennessOf(1)), 0.0f, 1.0f) : 1.0f;
}

void GateProcessor::settleMeters() noexcept
{
    for (int c = 0; c < 2; ++c)
        if ((restFlags >> c) & 1u)
            openness[static_cast<size_t>(c)] = meterOf(envelope[static_cast<size_t>(c)]);
    restFlags &= kFrameRests;
}

float GateProcessor::processActive(int c, float x, float key, float sidechainRamp, float blend) noexcept
{
    const float g = advanceKey(c, key);
    const float gated = listen ? kListenGain * key : x * (g + (1.0f - g) * sidechainRamp);
    const float y = gateDelayLine.processSample(c, gated, openness[c]);
    noteEchoStep();
    if (listen || blend >= kBlendFull)
        return y;
    return x + (y - x) * blend;
}

void GateProcessor::activeMonoFrame(float (&x)[2], float key, float sidechainRamp, float blend) noexcept
{
    const float g = advanceKey(0, key);
    float y[2] = {listen ? kListenGain * key : x[0] * (g + (1.0f - g) * sidechainRamp), 0.0f};
    gateDelayLine.processFrame(y, openness, 1);
    noteEchoStep();
    x[0] = listen || blend >= kBlendFull ? y[0] : x[0] + (y[0] - x[0]) * blend;
}

template <class V>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline V
GateProcessor::autoThresholdStep(V L, V& P, V& F, V& B, const AutoRates<V>& rate) noexcept
{
    // The levels are finite (so are the keys the envelopes follow), and so is every value here, and no clamp's
    // bound is 0: each clamp gives dsp::clampf's result with the value taken first (the bounds stay in memory).
    const auto toward = [](V from, V to, V coef) { return from + (to - from) * coef; };
    const auto clamp = [](V x, float lo, float hi) { return min(V::pair(hi), max(V::pair(lo), x)); };

    P = select(P < L, toward(P, L, rate.peakRise), max(F + V::pair(kPeakFloorGapDb), P - rate.peakFall));
    F = select(L < F, toward(F, L, rate.floorFall), min(P - V::pair(kPeakFloorGapDb), F + rate.floorRise));
    F = clamp(F, kFloorMinDb, kFloorMaxDb);

    // The body falls toward a lower level, or rises toward one well under the peak, else holds: one step with the
    // rate chosen (held, the step adds (L - B) x 0, a zero, to a body of at least 9 dB below 0).
    const V bodyRate = select(L < B, rate.bodyFall, selectOrZero(L < P - V::pair(kBodyGapDb), rate.bodyRise));
    B = clamp(toward(B, L, bodyRate), kBodyMinDb, kBodyMaxDb);

    const V span = clamp(V::pair(kSpanFactor) * max(V::zero(), P - B), kSpanMinDb, kSpanMaxDb);
    return clamp(max(P - span, F + V::pair(kFloorMarginDb)), kAutoMinDb, kAutoMaxDb);
}

float GateProcessor::autoThreshold(int c, float L) noexcept
{
    using dsp::Lanes1;
    const auto ch = static_cast<size_t>(c);
    Lanes1 P{autoPeakDb[ch]}, F{autoFloorDb[ch]}, B{autoBodyDb[ch]};
    const AutoRates<Lanes1> rate{{peakRiseCoef},         {peakFallDbPerSample}, {floorFallCoef},
                                 {floorRiseDbPerSample}, {bodyFallCoef},        {bodyRiseCoef}};
    const float T = autoThresholdStep(Lanes1{L}, P, F, B, rate).v;
    autoPeakDb[ch] = P.v;
    autoFloorDb[ch] = F.v;
    autoBodyDb[ch] = B.v;
    return T;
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
        holdCounter[c] = holdSamples;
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

float GateProcessor::shapeOf(int c, float f) noexcept
{
    // The bent opening, pow taken again only when the opening has moved.
    const auto ch = static_cast<size_t>(c);
    if (!(f == shapeIn[ch]))
    {
        shapeIn[ch] = f;
        shapeOut[ch] = std::pow(f, shapeExponent);
    }
    return shapeOut[ch];
}

float GateProcessor::levelDb(float env) noexcept { return env > kEnvelopeFloor ? 20.0f * std::log10(env) : kSilenceDb; }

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
    runStateMachine(c, L, T, T - hysteresisDb);
    using dsp::Lanes1;
    const float r = openingStep(c, Lanes1{floorGain}, Lanes1{shapeSpan}, Lanes1{floorSpan}).v;
    if (c == 0)
    {
        displayLevelPending = false;
        displayLevelDb = L;
        displayThresholdDb = T;
    }
    return r;
}

float GateProcessor::advanceKey(int c, float key) noexcept
{
    settleRest();
    followKey(c, key);
    if (bypassed())
        return bypass(c, envelope[c]);
    const float L = levelOf(envelope[c]);
    return applyLevel(c, L, autoThresh ? autoThreshold(c, L) : thresholdDb);
}

#if SORDEL_SSE2
namespace
{
inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
} // namespace

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline __m128
GateProcessor::bypassLanes(__m128 env) noexcept
{
    bypassStep(0, dsp::Lanes2{env});
    return pairOf(1.0f);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline __m128
GateProcessor::autoThresholdLanes(__m128 L) noexcept
{
    using dsp::Lanes2;
    const BlockLanes& K = lanes;
    Lanes2 P = Lanes2::load(autoPeakDb.data()), F = Lanes2::load(autoFloorDb.data()),
           B = Lanes2::load(autoBodyDb.data());
    const AutoRates<Lanes2> rate{Lanes2::loadAligned(K.peakRise),  Lanes2::loadAligned(K.peakFall),
                                 Lanes2::loadAligned(K.floorFall), Lanes2::loadAligned(K.floorRise),
                                 Lanes2::loadAligned(K.bodyFall),  Lanes2::loadAligned(K.bodyRise)};
    const Lanes2 T = autoThresholdStep(Lanes2{L}, P, F, B, rate);
    P.store(autoPeakDb.data());
    F.store(autoFloorDb.data());
    B.store(autoBodyDb.data());
    return T.v;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline __m128
GateProcessor::gateLanes(__m128 env) noexcept
{
    const BlockLanes& K = lanes;
    // levelOf and the thresholds for both channels. The level stays apart from levelOf: on lanes both decibels are
    // taken and the silent lane masked, which for one channel would take the logarithm of every silent envelope.
    const __m128 audible = _mm_cmplt_ps(pairOf(kEnvelopeFloor), env);
    const __m128 L = selectLanes(audible, dsp::fastDecibelsPair(env), pairOf(kSilenceDb));
    const __m128 T = autoThresh ? autoThresholdLanes(L) : _mm_load_ps(K.threshold);
    const __m128 C = _mm_sub_ps(T, _mm_load_ps(K.hysteresis));
    displayLevelPending = false;
    displayLevelDb = _mm_cvtss_f32(L);
    displayThresholdDb = _mm_cvtss_f32(T);

    // Both channels held in one steady state, open or closed, with nothing to move either: their state machines
    // would only set that state's gain again, so the gains and openings are the block's values for it.
    const int s = state[0];
    if (s == state[1] && (s == open || s == closed))
    {
        const __m128 moving = s == open ? _mm_cmplt_ps(L, C) : _mm_cmple_ps(T, L); // to the hold, to the opening
        if ((_mm_movemask_ps(moving) & 3) == 0)
        {
            const SteadyLanes& steady = s == open ? steadyOpen : steadyClosed;
            const __m128 r = _mm_load_ps(steady.output);
            dsp::storePair(gain.data(), _mm_load_ps(steady.gain));
            dsp::storePair(openness.data(), _mm_load_ps(steady.opening));
            dsp::storePair(channelGain.data(), r);
            lastGain = steady.output[1];
            return r;
        }
    }

    // The state machines run channel by channel: each is a switch on its own state, which lanes would have to
    // run every branch of.
    alignas(16) float levels[4], opens[4], closes[4];
    _mm_store_ps(levels, L);
    _mm_store_ps(opens, T);
    _mm_store_ps(closes, C);
    runStateMachine(0, levels[0], opens[0], closes[0]);
    runStateMachine(1, levels[1], opens[1], closes[1]);

    using dsp::Lanes2;
    return openingStep(0, Lanes2::loadAligned(K.floorGain), Lanes2::loadAligned(K.shapeSpan),
                       Lanes2::loadAligned(K.floorSpan))
        .v;
}

void GateProcessor::activeFrame(float (&x)[2], const float* key, float sidechainRamp, float blend) noexcept
{
    const __m128 keys = dsp::loadPair(key); // before x is written: the key may be x itself
    settleRest();
    const __m128 env = followKeys(keys);
    const __m128 g = bypassedBlock ? bypassLanes(env) : gateLanes(env);
    const __m128 dry = dsp::loadPair(x);
    float y[2];
    if (listen)
        dsp::storePair(y, _mm_mul_ps(keys, pairOf(kListenGain)));
    else
    {
        const __m128 passed = _mm_add_ps(g, _mm_mul_ps(_mm_sub_ps(pairOf(1.0f), g), _mm_set1_ps(sidechainRamp)));
        dsp::storePair(y, _mm_mul_ps(dry, passed));
    }
    gateDelayLine.processFrame(y, openness, 2);
    noteEchoStep();
    if (!listen && blend < kBlendFull)
    {
        const __m128 wet = dsp::loadPair(y);
        dsp::storePair(x, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(wet, dry), _mm_set1_ps(blend))));
    }
    else
    {
        x[0] = y[0];
        x[1] = y[1];
    }
}
#else
// Without SSE2 the two channels run advanceKey, the one-channel step, one after the other; it gives what the lane
// form above gives bit for bit (the SIMD-off build's digests are compared with the SIMD build's).
void GateProcessor::activeFrame(float (&x)[2], const float* key, float sidechainRamp, float blend) noexcept
{
    const float k[2] = {key[0], key[1]}; // before x is written: the key may be x itself
    float y[2];
    for (int c = 0; c < 2; ++c)
    {
        const float g = advanceKey(c, k[c]);
        y[c] = listen ? kListenGain * k[c] : x[c] * (g + (1.0f - g) * sidechainRamp);
    }
    gateDelayLine.processFrame(y, openness, 2);
    noteEchoStep();
    for (int c = 0; c < 2; ++c)
        x[c] = listen || blend >= kBlendFull ? y[c] : x[c] + (y[c] - x[c]) * blend;
}
#endif
