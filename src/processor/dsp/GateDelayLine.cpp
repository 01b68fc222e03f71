/*
 * Two-channel echo that keeps one circular float ring per channel and reads it with cubic Hermite
 * interpolation at one to four taps. setup and prepare turn parameters and the sample rate into
 * targets and coefficients through updateDerived, which also clears rings in chunks and starts
 * routing crossfades. step runs once per sample per channel, left before right, so the right's
 * reads of the left ring add one sample. The routing (stereo, ping-pong, dual mono or motion)
 * yields ring input, feedback gain, feedback tap and wet. Both paths are filtered, the ring is
 * written, and the wet is mixed in after smoothing and ducking.
 */
#include "processor/dsp/GateDelayLine.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Tone base, character high-pass, wow depth and rate, taps, saturation, Ping Pong return, wow shape.
const std::array<GateDelayLine::CharacterSpec, GateDelayLine::numCharacters> GateDelayLine::kCharacters{{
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

namespace
{
// Used by prepare when the host passes a sample rate of zero or less.
constexpr double kFallbackRate = 44100.0;

// Clamps to [-limit, limit]; a non-finite value becomes 0.
inline float clampFinite(float x, float limit) noexcept
{
    return std::isfinite(x) ? dsp::clampf(x, -limit, limit) : 0.0f;
}

// Truncates toward zero before clamping, so a raw 2.9 selects index 2 and -0.7 selects index 0.
inline int clampIndex(float raw, int last) noexcept { return std::clamp(static_cast<int>(raw), 0, last); }

// One-pole glide toward a target that cannot stall short of it: once the float step underflows the
// value's precision (long delays at high rates stall many samples away otherwise), it creeps on by one
// representable step per sample until it lands on the target.
inline void glide(float& value, float target, float coef) noexcept
{
    const float next = value + (target - value) * coef;
    // Example: near 48000 samples the float spacing is about 0.004, so a computed step of 0.001
    // leaves next equal to value, and nextafter moves one spacing toward the target instead.
    value = (next == value && value != target) ? std::nextafter(value, target) : next;
}

inline void advancePhase(float& phase, float increment) noexcept
{
    // Wraps at most once per call, so the phase stays in [0, 1) only while the increment stays
    // below 1; the rates passed here are cycles per second divided by the sample rate.
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}
} // namespace

// Must run before any processing. It sizes both rings and the crossfade for the rate, then derives
// coefficients and clears all state. The ring holds the longer of kRingSeconds of audio and
// kMinRingCore samples, plus kRingGuard samples; the longest usable delay stays kRingGuard samples
// short of the full ring.
void GateDelayLine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    ringLength = std::max(kMinRingCore, static_cast<int>(kRingSeconds * sampleRateHz)) + kRingGuard;
    xfadeLength = std::max(1, static_cast<int>(kCrossfadeSeconds * sampleRateHz));
    ringL.assign(static_cast<size_t>(ringLength), 0.0f);
    ringR.assign(static_cast<size_t>(ringLength), 0.0f);
    motionPhase = 0.0f;
    updateDerived();
    // reset runs after updateDerived, so currentDelay starts at the new rate's target delays
    // instead of gliding from stale ones.
    reset();
}

void GateDelayLine::reset() noexcept
{
    std::fill(ringL.begin(), ringL.end(), 0.0f);
    std::fill(ringR.begin(), ringR.end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        writePos[c] = 0;
        // Starting at the target avoids a pitch glide on the first echoes after a reset.
        currentDelay[c] = targetDelaySamples(c);
        fbPath[c] = {};
        wetPath[c] = {};
        duckEnv[c] = mixSmoothed[c] = widthSmoothed[c] = lastInput[c] = 0.0f;
        idle[c] = true;
        // -1 means no chunked clear is pending, since the rings were just filled with zeros above.
        clearPos[c] = -1;
        xfadeCounter[c] = 0;
    }
    // The right channel's own wow phase starts a quarter cycle later. Only routings that give each
    // channel its own phase use it.
    modPhase = {0.0f, 0.25f};
    // With xfadeCounter at 0 and previousRouting equal to routing, step has no routing change to
    // blend.
    previousRouting = routing;
}

// Runs once per block before processing. It reads every parameter clamped to its range, then
// rederives targets and coefficients. With link on, the right copies the left's time and division,
// while its feedback stays separate.
void GateDelayLine::setup(const ParamValues& p, const BlockContext& context) noexcept
{
    enabled = p.on(Param::gateDelayEnable);
    character = clampIndex(p[Param::gateDelayMode], numCharacters - 1);
    requestedRouting = clampIndex(p[Param::gateDelayRouting], numRoutings - 1);
    channelCount = std::clamp(context.numChannels, 0, 2);
    timeMs = dsp::clampf(p[Param::gateDelayTime], kMinTimeMs, kMaxTimeMs);
    if (p.on(Param::gateDelayLink))
    {
        timeMsR = timeMs;
        divisionR = clampIndex(p[Param::gateDelayDivision], kLastDivision);
    }
    else
    {
        timeMsR = dsp::clampf(p[Param::gateDelayTimeR], kMinTimeMs, kMaxTimeMs);
        divisionR = clampIndex(p[Param::gateDelayDivisionR], kLastDivision);
    }
    sync = p.on(Param::gateDelaySync);
    division = clampIndex(p[Param::gateDelayDivision], kLastDivision);
    // Feedback arrives in percent: 50 becomes 0.5, capped at kMaxFeedback.
    feedback = dsp::clampf(p[Param::gateDelayFeedback] / 100.0f, 0.0f, kMaxFeedback);
    feedbackR = dsp::clampf(p[Param::gateDelayFeedbackR] / 100.0f, 0.0f, kMaxFeedback);
    // A disabled delay gets a zero mix target. The wet then fades out through mixSmoothed and each
    // channel goes idle, rather than being cut off.
    wetMix = enabled ? dsp::clampf(p[Param::gateDelayMix] / 100.0f, 0.0f, 1.0f) : 0.0f;
    echoTone = dsp::clampf(p[Param::gateDelayTone] / 100.0f, -1.0f, 1.0f);
    modAmount = dsp::clampf(p[Param::gateDelayMod] / 100.0f, 0.0f, 1.0f);
    widthAmount = dsp::clampf(p[Param::gateDelayWidth] / 100.0f, 0.0f, 1.0f);
    duckAmount = dsp::clampf(p[Param::gateDelayDucking] / 100.0f, 0.0f, 1.0f);
    hpfHz = dsp::clampf(p[Param::gateDelayHPF], kMinHpfHz, kMaxHpfHz);
    lpfHz = dsp::clampf(p[Param::gateDelayLPF], kMinLpfHz, kMaxLpfHz);
    const float tempo = context.tempoBpm;
    // A tempo that is not finite, or not above kTempoKnownAbove, counts as unknown and is replaced
    // by kDefaultTempo. A known tempo is raised to at least kMinTempo before the synced time
    // divides by it.
    tempoBpm = (std::isfinite(tempo) && tempo > kTempoKnownAbove) ? std::max(tempo, kMinTempo) : kDefaultTempo;
    updateDerived();
}

// Zeroes at most kClearChunk samples of each ring with a pending clear per call, spreading the
// cost of wiping a ring across blocks. clearPos returns to -1 once the end of the ring is reached,
// and only then can an idle channel wake in step.
void GateDelayLine::advanceClearing() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (clearPos[c] < 0)
            continue;
        auto& r = ring(c);
        const int end = std::min(clearPos[c] + kClearChunk, std::min(ringLength, static_cast<int>(r.size())));
        if (clearPos[c] < end)
            std::fill(r.begin() + clearPos[c], r.begin() + end, 0.0f);
        clearPos[c] = end >= ringLength ? -1 : end;
    }
}

// Called from prepare and from every setup, so a pending ring clear advances once per block.
void GateDelayLine::updateDerived() noexcept
{
    const double sr = sampleRateHz;
    advanceClearing();

    targetDelay[0] = targetDelaySamples(0);
    targetDelay[1] = targetDelaySamples(1);

    // One-pole coefficients stay inside (0, 1) at any corner, so these filters are stable at every rate.
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    // route and the read helpers all go through activeSpec, so a character change applies to every
    // sample after this call.
    activeSpec = &spec;
    firstTapAtDelay = spec.tapFraction[0] == 1.0f;
    wowPhase = motionSinPhase = -1.0f; // no phase: the kept values are taken anew
    stereoOffsetSamples = static_cast<float>(kStereoWidthSeconds * sampleRateHz);
    // route clamps the modulated and stereo-offset delays to this length.
    maxDelaySamples = static_cast<float>(ringLength - kRingGuard);
    // Tone scales the character's base frequency by 2^(1.5 * tone): tone -1 gives about 0.35 times
    // the base, 0 the base itself, and 1 about 2.83 times, before the result is clamped to the
    // tone range.
    const float toneHz = dsp::clampf(std::pow(2.0f, 1.5f * echoTone) * spec.toneBaseHz, kMinToneHz, kMaxToneHz);
    toneCoef = dsp::onePoleFromFreq(toneHz, sr);
    charHpCoef = dsp::onePoleFromFreq(spec.charHpHz, sr);
    lpfCoef = dsp::onePoleFromFreq(lpfHz, sr);
    hpfCoef = dsp::onePoleFromFreq(hpfHz, sr);

    // Mod 0 still leaves a quarter of the character's wow depth, and mod 1 gives all of it.
    // Example: a 1 ms depth at 48 kHz with mod 1 swings the delay by up to 48 samples either way.
    modDepthSamples = static_cast<float>((0.25f + 0.75f * modAmount) * spec.wowDepthMs * sr / 1000.0);
    modRatePerSample = static_cast<float>(spec.wowRateHz / sr);
    // The motion pan runs at 0.05 Hz with mod 0, rising to 0.8 Hz with mod 1.
    motionRatePerSample = static_cast<float>((0.05f + 0.75f * modAmount) / sr);

    // A mono buffer never runs the right channel, so its counter would never count down and would
    // block the next routing change.
    if (channelCount <= 1)
        xfadeCounter[1] = 0;

    // A new routing is taken only after both channels finish the previous crossfade; a request
    // made during one waits for a later setup. The old routing stays in previousRouting so step
    // can blend from it over xfadeLength samples.
    if (requestedRouting != routing && xfadeCounter[0] <= 0 && xfadeCounter[1] <= 0)
    {
        previousRouting = routing;
        routing = requestedRouting;
        xfadeCounter = {xfadeLength, xfadeLength};
    }

    delayGlideCoef = dsp::onePoleFromTime(kDelayGlideSeconds, sr);
    mixGlideCoef = dsp::onePoleFromTime(kMixGlideSeconds, sr);
    duckAttackCoef = dsp::onePoleFromTime(kDuckAttackSeconds, sr);
    duckReleaseCoef = dsp::onePoleFromTime(kDuckReleaseSeconds, sr);
}

// Only the right channel in dual mono uses its own time or division. A synced time is one beat
// times the division's multiplier: at 120 BPM with a multiplier of 1 that is 60000 / 120 = 500 ms,
// or 24000 samples at 48 kHz. The result is clamped between kMinDelaySamples and the ring's usable
// length.
float GateDelayLine::targetDelaySamples(int channel) const noexcept
{
    const bool ownTime = channel == 1 && routing == dualMono;
    const int div = ownTime ? divisionR : division;
    const float ms = sync ? 60000.0f / tempoBpm * SyncGear::mult[static_cast<size_t>(std::clamp(div, 0, kLastDivision))]
                          : (ownTime ? timeMsR : timeMs);
    const float samples = static_cast<float>(ms * sampleRateHz / 1000.0);
    const float maxDelay = static_cast<float>(std::max(ringLength - kRingGuard, static_cast<int>(kMinDelaySamples)));
    return dsp::clampf(samples, kMinDelaySamples, maxDelay);
}

GateDelayLine::RingPoint GateDelayLine::locate(int r, float d) const noexcept
{
    // The read position writePos - d split into a ring index and a fraction with int and float arithmetic
    // alone: for d >= 1 its floor is writePos - ceil(d) and its fraction ceil(d) - d, which float holds
    // exactly, so reads at it are the cubic reads at that position to the bit.
    const int whole = static_cast<int>(d);
    // Example: d = 2.25 gives whole 2 and back 3, so the read starts three samples behind writePos
    // with fraction 0.75. d = 2 exactly gives back 2 and fraction 0.
    const int back = static_cast<float>(whole) < d ? whole + 1 : whole;
    int i = writePos[static_cast<size_t>(r)] - back;
    while (i < 0)
        i += ringLength;
    return {i, static_cast<float>(back) - d};
}

// True when all four Hermite neighbours, i - 1 through i + 2, lie in the ring without wrapping, so
// readAt can index them directly.
bool GateDelayLine::inside(int i) const noexcept { return i >= 1 && i < ringLength - 2; }

float GateDelayLine::readAt(int r, RingPoint p) const noexcept
{
    const float* x = ring(r).data();
    const int i = p.i;
    if (inside(i))
        return dsp::hermite(x[i - 1], x[i], x[i + 1], x[i + 2], p.f);
    // Near either end the neighbours wrap: index 0 takes its left neighbour from the last slot,
    // and the two right neighbours step through nextIndex.
    const int i1 = dsp::nextIndex(i, ringLength);
    return dsp::hermite(x[i == 0 ? ringLength - 1 : i - 1], x[i], x[i1], x[dsp::nextIndex(i1, ringLength)], p.f);
}

float GateDelayLine::readRing(int r, float d) const noexcept { return readAt(r, locate(r, d)); }

void GateDelayLine::wetReadBoth(int c, float delay, std::array<float, 2>& wet,
                                std::array<float, 2>& firstTap) const noexcept
{
    // Lane 0 reads the channel's own ring, lane 1 the other one, each exactly as wetRead would. Where both
    // rings are read at the same point (the usual case: the rings advance together) the two cubic reads
    // run side by side.
    const CharacterSpec& spec = *activeSpec;
    const int o = 1 - c;
    // When the right channel reads the left ring, that ring's write index has already advanced
    // this sample, so its delay is one sample longer, matching the bump in tap.
    const float otherBump = o < c ? 1.0f : 0.0f;
#if defined(__SSE2__)
    const float* own = ring(c).data();
    const float* far = ring(o).data();
    const auto oi = static_cast<size_t>(o), ci = static_cast<size_t>(c);
    // The rings are in step when the other ring's write index sits exactly where this channel's
    // would be after that bump. Only then can both lanes share one RingPoint.
    const bool inStep = writePos[oi] == (o < c ? dsp::nextIndex(writePos[ci], ringLength) : writePos[ci]);
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < spec.tapCount; ++k)
    {
        const float td = spec.tapFraction[static_cast<size_t>(k)] * delay;
        const RingPoint a = locate(c, std::max(kMinDelaySamples, td + 0.0f));
        // With the rings in step, the other ring's point is this one whenever neither delay is raised to
        // the minimum and td + otherBump is exact (its ceiling and fraction then follow td's).
        const bool samePoint = inStep && td >= kMinDelaySamples && (td + otherBump) - otherBump == td;
        const RingPoint b = samePoint ? a : locate(o, std::max(kMinDelaySamples, td + otherBump));
        __m128 t;
        if (samePoint && inside(a.i))
        {
            const int i = a.i;
            const __m128 xm1 = _mm_unpacklo_ps(_mm_load_ss(own + i - 1), _mm_load_ss(far + i - 1));
            const __m128 x0 = _mm_unpacklo_ps(_mm_load_ss(own + i), _mm_load_ss(far + i));
            const __m128 x1 = _mm_unpacklo_ps(_mm_load_ss(own + i + 1), _mm_load_ss(far + i + 1));
            const __m128 x2 = _mm_unpacklo_ps(_mm_load_ss(own + i + 2), _mm_load_ss(far + i + 2));
            const __m128 f = _mm_set1_ps(a.f);
            const __m128 half = _mm_set1_ps(0.5f);
            // dsp::hermite, lane by lane
            const __m128 cc = _mm_mul_ps(_mm_sub_ps(x1, xm1), half);
            const __m128 v = _mm_sub_ps(x0, x1);
            const __m128 w = _mm_add_ps(cc, v);
            const __m128 aa = _mm_add_ps(_mm_add_ps(w, v), _mm_mul_ps(_mm_sub_ps(x2, x0), half));
            const __m128 bb = _mm_add_ps(w, aa);
            t = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(aa, f), bb), f), cc), f), x0);
        }
        else
        {
            // The vector path needs the shared point away from the ring ends. Otherwise each lane
            // falls back to readAt with its own point.
            t = _mm_setr_ps(readAt(c, a), readAt(o, b), 0.0f, 0.0f);
        }
        // Each lane's first tap is handed back, so feedbackRead can reuse it when the first tap
        // sits at the full delay.
        if (k == 0)
        {
            firstTap[0] = _mm_cvtss_f32(t);
            firstTap[1] = _mm_cvtss_f32(_mm_shuffle_ps(t, t, 1));
        }
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(spec.tapWeight[static_cast<size_t>(k)]), t));
    }
    // tapScale applies once, to the weighted sum, just as in wetRead.
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(spec.tapScale), sum);
    wet[0] = _mm_cvtss_f32(scaled);
    wet[1] = _mm_cvtss_f32(_mm_shuffle_ps(scaled, scaled, 1));
#else
    static_cast<void>(otherBump);
    // Without SSE2 each lane runs the scalar wetRead, where tap adds the same one-sample bump for
    // the other ring.
    wet[0] = wetRead(c, c, delay, firstTap[0]);
    wet[1] = wetRead(o, c, delay, firstTap[1]);
#endif
}

float GateDelayLine::tap(int r, int channel, float delay) const noexcept
{
    // A ring whose channel already ran in this sample has advanced its write index by one.
    return readRing(r, std::max(kMinDelaySamples, delay + (r < channel ? 1.0f : 0.0f)));
}

// Sums tapCount taps at fractions of the delay, each with its own weight, then scales the total.
// The first tap is returned through firstTap so the feedback can reuse it. Example: fractions 1,
// 0.75 and 0.5 on a 400-sample delay read at 400, 300 and 200 samples.
float GateDelayLine::wetRead(int r, int channel, float delay, float& firstTap) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    firstTap = tap(r, channel, spec.tapFraction[0] * delay);
    float sum = 0.0f;
    sum += spec.tapWeight[0] * firstTap;
    for (int k = 1; k < spec.tapCount; ++k)
        sum +=
            spec.tapWeight[static_cast<size_t>(k)] * tap(r, channel, spec.tapFraction[static_cast<size_t>(k)] * delay);
    return spec.tapScale * sum;
}

float GateDelayLine::feedbackRead(int r, int channel, float delay, float firstTap) const noexcept
{
    // The first wet tap sits at the full delay in every character; the feedback reads the same point.
    return firstTapAtDelay ? firstTap : tap(r, channel, delay);
}

// Returns a pure sine when the character's harmonic mix is zero or less. Otherwise it crossfades
// between that sine and a sine at wowHarmonicRatio times the angle, which stays within [-1, 1]
// while the mix is in [0, 1].
float GateDelayLine::wowValue(float phase) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    const float angle = dsp::kTwoPi * phase;
    const float s = std::sin(angle);
    if (spec.wowHarmonicMix <= 0.0f)
        return s;
    return (1.0f - spec.wowHarmonicMix) * s + spec.wowHarmonicMix * std::sin(spec.wowHarmonicRatio * angle);
}

float GateDelayLine::wowAt(float phase) noexcept
{
    // Routings that share the left's phase read each of its values twice (the right reads it after the
    // left advanced it, the left at the next sample), so the last value is kept.
    if (phase != wowPhase)
    {
        wowPhase = phase;
        wowLast = wowValue(phase);
    }
    return wowLast;
}

// Caches the sine of the shared motion phase. Both channels read it each sample, and it only
// advances after the right channel runs.
float GateDelayLine::motionSin() noexcept
{
    if (motionPhase != motionSinPhase)
    {
        motionSinPhase = motionPhase;
        motionSinLast = std::sin(dsp::kTwoPi * motionPhase);
    }
    return motionSinLast;
}

// Turns one channel's sample into the routing's four values: ring input, feedback gain, feedback
// tap and wet. The delay is the glided delay plus wow times modDepthSamples, widened by the
// smoothed stereo offset in the stereo routing, then clamped to the usable range. Stereo and
// ping-pong run each channel on its own wow phase; the other routings use the left's.
inline GateDelayLine::RouteValues GateDelayLine::route(int c, int R, float x) noexcept
{
    const bool ownPhase = R == stereo || R == pingPong;
    const float m = wowAt(ownPhase ? modPhase[static_cast<size_t>(c)] : modPhase[0]);

    const auto ch = static_cast<size_t>(c);
    float d = currentDelay[ch] + m * modDepthSamples;
    if (R == stereo)
    {
        const float offset = stereoOffsetSamples * widthSmoothed[ch];
        // Left shortens and right lengthens by the same amount, so at width 1 the two delays
        // differ by twice stereoOffsetSamples.
        d += c == 0 ? -offset : offset;
    }
    d = dsp::clampf(d, kMinDelaySamples, maxDelaySamples);

    const int other = 1 - c;
    const float w = widthSmoothed[ch];
    float own = 0.0f;
    switch (R)
    {
    case pingPong:
    {
        // Width sets how much of each channel's wet comes from its own ring: width 0 gives 75
        // percent own and 25 percent from the other ring, width 1 gives only its own.
        const float p = 0.75f + 0.25f * w;
        std::array<float, 2> wets{}, firsts{};
        wetReadBoth(c, d, wets, firsts);
        const float wet = p * wets[0] + (1.0f - p) * wets[1];
        // Feedback is read from the other ring, so echoes alternate between the two rings.
        const float fbTap = feedbackRead(other, c, d, firsts[1]);
        if (c == 0)
            return {(x + lastInput[1]) * 0.5f, feedback, fbTap, wet};
        return {0.0f, activeSpec->pingPongReturn, fbTap, wet};
    }
    case dualMono:
    {
        // Each channel feeds back on its own ring with its own gain; the right uses feedbackR.
        const float wet = wetRead(c, c, d, own);
        return {x, c == 0 ? feedback : feedbackR, feedbackRead(c, c, d, own), wet};
    }
    case motion:
    {
        float q = motionSin();
        if (c == 1)
            q = -q;
        // The motion sine pans each wet between the channel's own ring and the other ring. The
        // right gets the negated sine, so the two swing in opposite directions. Example at width
        // 1: q = 0 gives a = b = 0.5, q = 1 gives a = b = 1, and q = -1 gives a = b = 0. Width 0
        // gives only the own ring.
        const float a = 1.0f - 0.5f * w * (1.0f - q);
        const float b = 0.5f * w * (1.0f + q);
        std::array<float, 2> wets{}, firsts{};
        wetReadBoth(c, d, wets, firsts);
        const float wet = a * wets[0] + b * wets[1];
        return {x, feedback, feedbackRead(c, c, d, firsts[0]), wet};
    }
    case stereo:
    default:
    {
        const float wet = wetRead(c, c, d, own);
        return {x, feedback, feedbackRead(c, c, d, own), wet};
    }
    }
}

// Applies the character's curve to the filtered echo. The options are a scaled fast tanh, a
// rational soft clip v / (1 + drive |v|) whose magnitude stays below 1 / drive, or no change.
inline float GateDelayLine::saturate(float v) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    switch (spec.saturation)
    {
    case Saturation::tanhCurve:
        return spec.satOutGain * dsp::fastTanh(spec.satDrive * v);
    case Saturation::rational:
        return v / (1.0f + spec.satDrive * std::fabs(v));
    case Saturation::none:
    default:
        return v;
    }
}

// Runs one path through the character's tone low-pass, its high-pass (input minus a low-pass) and
// saturation, unless the character bypasses them. The user low-pass and high-pass follow. The
// feedback and wet paths each keep their own PathState, so they never share filter memory.
inline float GateDelayLine::filterPath(float v, PathState& s) const noexcept
{
    if (!activeSpec->bypassCharacterFilters)
    {
        dsp::onePole(s.toneLp, v, toneCoef);
        v = s.toneLp;
        dsp::onePole(s.charHp, v, charHpCoef);
        v = saturate(v - s.charHp);
    }
    dsp::onePole(s.userLp, v, lpfCoef);
    v = s.userLp;
    dsp::onePole(s.userHp, v, hpfCoef);
    return v - s.userHp;
}

// Drops filter, mix and ducking state and schedules a chunked clear from index 0. step keeps the
// channel dry until advanceClearing finishes, so stale echoes cannot return when the channel
// wakes.
void GateDelayLine::goIdle(int c) noexcept
{
    fbPath[static_cast<size_t>(c)] = {};
    wetPath[static_cast<size_t>(c)] = {};
    duckEnv[c] = mixSmoothed[c] = lastInput[c] = 0.0f;
    idle[c] = true;
    clearPos[c] = 0;
}

// Single-channel entry. It is skipped entirely when the delay is off and both channels rest, and
// channel indices outside 0 and 1 pass through unchanged.
float GateDelayLine::processSample(int c, float x, float duckKey) noexcept
{
    if (!enabled && idle[0] && idle[1])
        return x;
    if (ringLength <= 0 || c < 0 || c > 1)
        return x;
    // Mono buffers always run the Stereo routing, so there is nothing to crossfade.
    const int now = channelCount < 2 ? static_cast<int>(stereo) : routing;
    const int before = channelCount < 2 ? static_cast<int>(stereo) : previousRouting;
    return step(c, x, duckKey, now, before);
}

// Runs the frame's channels in order, left first. The one-sample bump in tap and the Ping Pong
// input both rely on that order.
void GateDelayLine::processFrame(float (&x)[2], const std::array<float, 2>& duckKeys, int nCh) noexcept
{
    if (ringLength <= 0)
        return;
    const int now = channelCount < 2 ? static_cast<int>(stereo) : routing;
    const int before = channelCount < 2 ? static_cast<int>(stereo) : previousRouting;
    for (int c = 0; c < nCh; ++c)
        // The left may have gone idle in this frame, which can leave the whole echo at rest for the right.
        if (enabled || !idle[0] || !idle[1])
            x[c] = step(c, x[c], duckKeys[static_cast<size_t>(c)], now, before);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float
GateDelayLine::step(int c, float x, float duckKey, int now, int before) noexcept
{
    // Non-finite input becomes 0 and the rest is clamped to ±kSignalLimit before it can reach the
    // ring.
    x = clampFinite(x, kSignalLimit);
    lastInput[c] = x; // the left's Ping Pong input reads the right's value of the previous sample

    // Mix and width share one glide speed. Width is smoothed per channel because route reads the
    // channel's own copy.
    glide(mixSmoothed[c], wetMix, mixGlideCoef);
    glide(widthSmoothed[c], widthAmount, mixGlideCoef);

    // Idle handling. With the target mix below kIdleMix, a channel keeps running until its
    // smoothed mix falls below kIdleFadeFloor, so the tail fades instead of cutting off. A waking
    // channel waits for its ring clear to finish, then jumps its delay to the target.
    if (wetMix < kIdleMix)
    {
        if (idle[c])
            return x;
        if (mixSmoothed[c] < kIdleFadeFloor)
        {
            goIdle(c);
            return x;
        }
    }
    else if (idle[c])
    {
        if (clearPos[c] >= 0)
            return x;
        idle[c] = false;
        currentDelay[c] = targetDelay[c];
    }

    glide(currentDelay[c], targetDelay[c], delayGlideCoef);

    RouteValues v = route(c, now, x);
    // During a routing change the old routing's four values are blended in by t, which falls from
    // 1 to 1/xfadeLength. Example: with xfadeLength 480, the first sample is all old routing and a
    // counter of 240 gives an even mix. The counter also runs down when both routings match.
    if (xfadeCounter[c] > 0)
    {
        if (before != now)
        {
            const RouteValues old = route(c, before, x);
            const float t = static_cast<float>(xfadeCounter[c]) / static_cast<float>(xfadeLength);
            v.ringInput += (old.ringInput - v.ringInput) * t;
            v.feedbackGain += (old.feedbackGain - v.feedbackGain) * t;
            v.feedbackTap += (old.feedbackTap - v.feedbackTap) * t;
            v.wet += (old.wet - v.wet) * t;
        }
        --xfadeCounter[c];
    }

    const float tapFiltered = filterPath(v.feedbackTap, fbPath[c]);
    const float wetFiltered = filterPath(v.wet, wetPath[c]);

    // The feedback sample is made finite and limited to ±kMaxFeedback before it joins the ring
    // input.
    const float fb = dsp::clampf(clampFinite(v.feedbackGain * tapFiltered, kSignalLimit), -kMaxFeedback, kMaxFeedback);
    auto& buf = ring(c);
    // Each ring is written once per sample by its own channel, then its write index wraps to 0 at
    // ringLength.
    buf[static_cast<size_t>(writePos[c])] = clampFinite(v.ringInput + fb, kSignalLimit);
    if (++writePos[c] >= ringLength)
        writePos[c] = 0;

    advancePhase(modPhase[c], modRatePerSample);
    // The shared motion phase advances once per frame, after the right channel, so both channels
    // read the same sine.
    if (c == 1)
        advancePhase(motionPhase, motionRatePerSample);

    float level = mixSmoothed[c];
    // Ducking follows the key clamped to [0, 1]. The envelope rises with the attack coefficient
    // and falls with the release coefficient, then cuts the wet level. Example: an envelope of 1
    // with ducking at 60 percent leaves 40 percent of the wet.
    if (duckAmount > kDuckThreshold)
    {
        const float k = dsp::clampf(std::isfinite(duckKey) ? duckKey : 0.0f, 0.0f, 1.0f);
        glide(duckEnv[c], k, k > duckEnv[c] ? duckAttackCoef : duckReleaseCoef);
        level *= 1.0f - duckEnv[c] * duckAmount;
    }

    return clampFinite(x + wetFiltered * level, kSignalLimit);
}
