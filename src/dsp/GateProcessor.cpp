/*
 * Runs a level gate whose output feeds the echo. prepare and setup turn the parameters and sample
 * rate into per-sample steps, coefficients and `lanes` arrays. Per frame, activeStep loads the
 * keys, advanceKeys follows their envelopes, and gateStep turns them into decibels, picks a fixed
 * or automatic threshold, and either shortcuts a steady state or runs each channel's state machine
 * before openingStep. The gated signal then passes through gateDelayLine with the channels'
 * `openness` as its ducking keys, and is finally blended with the dry input. Per-channel `state`,
 * `gain`, `openness` and the auto-threshold levels persist between calls.
 */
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
    // A rate of zero or below falls back to 44100 Hz, so the step divisions in updateDerived never
    // divide by zero.
    sampleRateHz = sampleRate > 0.0 ? sampleRate : 44100.0;
    updateDerived();
    // Range in dB to a linear floor: 60 dB gives 10^-3 = 0.001. This must come before
    // deriveLevelConstants, which reads floorGain.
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
        // NaN equals nothing, so the first shapeOf call after a reset always takes the pow.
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
    // The gain moves linearly by this much per sample. At 48 kHz and 10 ms the step is 1/480, so a
    // rise from 0 to 1 takes 480 samples.
    attackStep = 1.0f / (sr * std::max(attackMs, kMinAttackMs) / 1000.0f);
    releaseStep = 1.0f / (sr * std::max(releaseMs, kMinReleaseMs) / 1000.0f);
    envRelease = dsp::onePoleFromTime(kEnvReleaseSeconds, sampleRateHz);
    peakRiseCoef = dsp::onePoleFromTime(kPeakRiseSeconds, sampleRateHz);
    floorFallCoef = dsp::onePoleFromTime(kFloorFallSeconds, sampleRateHz);
    peakFallDbPerSample = kPeakFallDbPerSecond / sr;
    floorRiseDbPerSample = kFloorRiseDbPerSecond / sr;
    bodyFallCoef = dsp::onePoleFromTime(kBodyFallSeconds, sampleRateHz);
    bodyRiseCoef = dsp::onePoleFromTime(kBodyRiseSeconds, sampleRateHz);
    // Truncated to whole samples: 48 kHz and 50 ms give 2400.
    holdSamples = static_cast<int>(sr * holdMs / 1000.0f);
}

void GateProcessor::deriveLevelConstants() noexcept
{
    floorSpan = 1.0f - floorGain;
    shapeSpan = std::max(floorSpan, kMinShapeSpan);
    // True only for a curve of exactly 0.5 (or NaN, which neither comparison admits).
    linearShape = !(curve > 0.5f) && !(curve < 0.5f);
    // Curve 1 gives exponent 0.5, 0.75 gives 0.75, 0.5 gives 1 and 0 gives 1.6. Above the middle
    // the opening bends up, below it bends down.
    shapeExponent = curve > 0.5f ? 1.5f - curve : 1.0f + 1.2f * (0.5f - curve);
    // The exponent may have changed, so both cached shapes are voided to force a fresh pow.
    shapeIn = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    bypassedBlock = bypassed();
    restsWithEcho = !listen && bypassedBlock;
    // Each block scalar is copied into all four lanes, so the vector code can load any of them
    // aligned.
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
    // gateStep's opening and gain for the gain of each steady state
    for (auto [steady, g] : {std::pair{&steadyOpen, 1.0f}, std::pair{&steadyClosed, floorGain}})
    {
        // With a range of 60 dB, the open state gives f = 1 and output 1, and the closed one gives
        // f = 0 and output 0.001. When floorSpan is under kMinShapeSpan, the open f stays below 1.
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
    // The noise key source never uses the automatic threshold, whatever the switch says.
    autoThresh = p.on(Param::gateAutoThresh) && keySource != keyNoise;
    rangeDb = p[Param::gateRange];
    attackMs = p[Param::gateAttack];
    holdMs = p[Param::gateHold];
    releaseMs = p[Param::gateRelease];
    hysteresisDb = p[Param::gateHysteresis];
    curve = dsp::clampf(p[Param::gateCurve] / 100.0f, 0.0f, 1.0f);
    listen = p.on(Param::gateDetectorListen);
    // Order matters: the steps come first, then floorGain, and deriveLevelConstants reads both.
    updateDerived();
    floorGain = std::pow(10.0f, -rangeDb / 20.0f);
    deriveLevelConstants();

    gateDelayLine.setup(p, context);
    updateFrameRest();
}

float GateProcessor::jitterGateFactor(bool jitterSidechainOn) const noexcept
{
    // With the jitter sidechain on, the wider opening of the two channels is used, clamped to
    // 0..1; with it off, the factor is 1.
    return jitterSidechainOn ? dsp::clampf(std::max(opennessOf(0), opennessOf(1)), 0.0f, 1.0f) : 1.0f;
}

void GateProcessor::settleMeters() noexcept
{
    // Each channel whose bit is set in restFlags gets its openness rebuilt from its envelope. Then
    // every bit outside kFrameRests is cleared.
    for (int c = 0; c < 2; ++c)
        if ((restFlags >> c) & 1u)
            openness[static_cast<size_t>(c)] = meterOf(envelope[static_cast<size_t>(c)]);
    restFlags &= kFrameRests;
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

    // The peak rises toward a louder level by one pole. Otherwise it falls linearly by peakFall dB
    // per sample, but never below the floor plus kPeakFloorGapDb.
    P = select(P < L, toward(P, L, rate.peakRise), max(F + V::pair(kPeakFloorGapDb), P - rate.peakFall));
    // The floor mirrors the peak: it follows a quieter level down and otherwise creeps up, staying
    // kPeakFloorGapDb under the peak.
    F = select(L < F, toward(F, L, rate.floorFall), min(P - V::pair(kPeakFloorGapDb), F + rate.floorRise));
    F = clamp(F, kFloorMinDb, kFloorMaxDb);

    // The body falls toward a lower level, or rises toward one well under the peak, else holds: one step with the
    // rate chosen (held, the step adds (L - B) x 0, a zero, to a body of at least 9 dB below 0).
    const V bodyRate = select(L < B, rate.bodyFall, selectOrZero(L < P - V::pair(kBodyGapDb), rate.bodyRise));
    B = clamp(toward(B, L, bodyRate), kBodyMinDb, kBodyMaxDb);

    // The threshold sits a clamped fraction of the peak-to-body distance below the peak, but never
    // under the floor plus kFloorMarginDb.
    const V span = clamp(V::pair(kSpanFactor) * max(V::zero(), P - B), kSpanMinDb, kSpanMaxDb);
    return clamp(max(P - span, F + V::pair(kFloorMarginDb)), kAutoMinDb, kAutoMaxDb);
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

    // closed holds the floor until the level reaches T. opening and closing ramp the gain. open
    // holds 1 until the level drops below C. holding counts down before closing.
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
    // Any unknown state releases like closing.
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
    // Comparing this way lets a NaN cache always miss.
    if (!(f == shapeIn[ch]))
    {
        shapeIn[ch] = f;
        shapeOut[ch] = std::pow(f, shapeExponent);
    }
    return shapeOut[ch];
}

// Envelopes at or below kEnvelopeFloor read as kSilenceDb, so log10 never sees zero.
float GateProcessor::levelDb(float env) noexcept { return env > kEnvelopeFloor ? 20.0f * std::log10(env) : kSilenceDb; }

float GateProcessor::meterFromLevel(float env) noexcept
{
    // Maps kMeterLowDb..kMeterLowDb+kMeterSpanDb onto 0..1, clamped.
    return dsp::clampf((levelDb(env) - kMeterLowDb) / kMeterSpanDb, 0.0f, 1.0f);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline dsp::Lanes1
GateProcessor::levelsOf(dsp::Lanes1 env) noexcept
{
    return {env.v > kEnvelopeFloor ? dsp::fastDecibels(env.v) : kSilenceDb};
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline dsp::Lanes2
GateProcessor::levelsOf(dsp::Lanes2 env) noexcept
{
#if SORDEL_SSE2
    // Both decibels taken and the silent lane masked: for one channel that would take the logarithm of every silent
    // envelope, so the one-lane form keeps its branch.
    using dsp::Lanes2;
    return select(Lanes2::pair(kEnvelopeFloor) < env, Lanes2{dsp::fastDecibelsPair(env.v)}, Lanes2::pair(kSilenceDb));
#else
    return dsp::Lanes2::of(levelsOf(dsp::Lanes1{env.lane0()}).v, levelsOf(dsp::Lanes1{env.lane1()}).v);
#endif
}

template <class V>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline V
GateProcessor::autoThresholdOf(int first, V L) noexcept
{
    // Each lane's peak, floor and body start at channel `first`. With two lanes, first is 0 and
    // covers both channels, read and written back.
    const BlockLanes& K = lanes;
    V P = V::load(autoPeakDb.data() + first), F = V::load(autoFloorDb.data() + first),
      B = V::load(autoBodyDb.data() + first);
    const AutoRates<V> rate{V::loadAligned(K.peakRise),  V::loadAligned(K.peakFall), V::loadAligned(K.floorFall),
                            V::loadAligned(K.floorRise), V::loadAligned(K.bodyFall), V::loadAligned(K.bodyRise)};
    const V T = autoThresholdStep(L, P, F, B, rate);
    P.store(autoPeakDb.data() + first);
    F.store(autoFloorDb.data() + first);
    B.store(autoBodyDb.data() + first);
    return T;
}

template <class V>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline V
GateProcessor::gateStep(int first, V env) noexcept
{
    const BlockLanes& K = lanes;
    const V L = levelsOf(env);
    const V T = autoThresh ? autoThresholdOf(first, L) : V::loadAligned(K.threshold);
    const V C = T - V::loadAligned(K.hysteresis);
    // The display shows channel 0 only, so a one-lane call for channel 1 leaves it alone.
    if (first == 0)
    {
        displayLevelPending = false;
        displayLevelDb = L.lane0();
        displayThresholdDb = T.lane0();
    }

    // Every channel held in one steady state, open or closed, with nothing to move it: the state machines would
    // only set that state's gain again, so the gains and openings are the block's values for it.
    const int s = state[static_cast<size_t>(first)];
    // The shortcut needs every lane in the same steady state, and no open lane below C and no
    // closed lane at or above T.
    bool steady = s == open || s == closed;
    for (int lane = 1; lane < V::kLanes; ++lane)
        steady = steady && state[static_cast<size_t>(first + lane)] == s;
    if (steady && (s == open ? L < C : T <= L).none()) // to the hold, to the opening
    {
        const SteadyLanes& held = s == open ? steadyOpen : steadyClosed;
        const V r = V::loadAligned(held.output);
        V::loadAligned(held.gain).store(gain.data() + first);
        V::loadAligned(held.opening).store(openness.data() + first);
        r.store(channelGain.data() + first);
        // lastGain follows lane 0's output.
        lastGain = held.output[0];
        return r;
    }

    // The state machines run channel by channel: each is a switch on its own state, which lanes would have to
    // run every branch of.
    float levels[V::kLanes], opens[V::kLanes], closes[V::kLanes];
    // The levels and thresholds are spilled to arrays so each lane's switch gets plain floats.
    L.store(levels);
    T.store(opens);
    C.store(closes);
    for (int lane = 0; lane < V::kLanes; ++lane)
        runStateMachine(first + lane, levels[lane], opens[lane], closes[lane]);
    return openingStep(first, V::loadAligned(K.floorGain), V::loadAligned(K.shapeSpan), V::loadAligned(K.floorSpan));
}

template <class V>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline V
GateProcessor::advanceKeys(int first, V key) noexcept
{
    // Rest bookkeeping is settled before the envelopes move. A bypassed block still follows the
    // keys but passes unity gain.
    settleRest();
    const V env = followKeys(first, key);
    if (!bypassedBlock)
        return gateStep(first, env);
    bypassStep(first, env);
    return V::pair(1.0f);
}

float GateProcessor::advanceKey(int c, float key) noexcept { return advanceKeys(c, dsp::Lanes1{key}).v; }

template <class V>
void GateProcessor::activeStep(int channel, float* x, const float* key, float sidechainRamp, float blend) noexcept
{
    // Two lanes are channels 0 and 1 together; one lane works the given channel.
    const int first = V::kLanes > 1 ? 0 : channel; // two lanes are channels 0 and 1
    const V keys = V::load(key);                   // before x is written: the key may be x itself
    const V g = advanceKeys(first, keys);
    const V dry = V::load(x);
    float y[2];
    // Listen mode outputs the key itself, scaled by kListenGain.
    if (listen)
        (keys * V::pair(kListenGain)).store(y);
    else
        (dry * (g + (V::pair(1.0f) - g) * V::both(sidechainRamp))).store(y);
    if constexpr (V::kLanes > 1)
        gateDelayLine.processFrame(y, openness, 2);
    else
        y[0] = gateDelayLine.processSample(first, y[0], openness[static_cast<size_t>(first)]);
    noteEchoStep();
    // Below kBlendFull, the result is mixed back toward the dry input. Listen output always
    // bypasses the blend.
    if (!listen && blend < kBlendFull)
        (dry + (V::load(y) - dry) * V::both(blend)).store(x);
    else
        for (int lane = 0; lane < V::kLanes; ++lane)
            x[lane] = y[lane];
}

// Explicit instantiations for one and two lanes let the template body stay in this file.
template void GateProcessor::activeStep<dsp::Lanes1>(int, float*, const float*, float, float) noexcept;
template void GateProcessor::activeStep<dsp::Lanes2>(int, float*, const float*, float, float) noexcept;
