/*
 * Generates a stereo noise floor. Each channel has its own random generator, which feeds one of
 * five colour paths: white; a six-section pink filter; pink through a one-pole low-pass; white
 * minus part of its own low-passed copy; or pink plus decaying clicks. A high-pass and then a
 * low-pass follow, with per-channel state, and scaleFloor applies the level, activity and gate
 * gains. prepare must run first, because setCutoffs limits against the sample rate it stores and
 * it derives the one-pole coefficients. The scalar path (colour, processSample) and the frame path
 * (colourFrame, audibleFloorFrame) share every state array, so running both for one sample would
 * advance the generators and filters twice.
 */
#include "dsp/NoiseEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cstring>

namespace
{
// Paul Kellet's pink filter: pole and input weight of each of the first six sections, each repeated for the two
// channels as the state holds them.
constexpr std::size_t kPinkLanes = 2 * NoiseEngine::kPinkSections;
// Lane 2k + c holds section k of channel c, as pinkState does. The 16-byte alignment lets
// pinkFrame load four lanes at a time with _mm_load_ps at k = 0, 4 and 8.
alignas(16) constexpr std::array<float, kPinkLanes> kPinkPole{
    0.99886f, 0.99886f, 0.99332f, 0.99332f, 0.969f, 0.969f, 0.8665f, 0.8665f, 0.55f, 0.55f, -0.7616f, -0.7616f};
alignas(16) constexpr std::array<float, kPinkLanes> kPinkWeight{0.0555179f, 0.0555179f, 0.0750759f, 0.0750759f,
                                                                0.153852f,  0.153852f,  0.3104856f, 0.3104856f,
                                                                0.5329522f, 0.5329522f, -0.016898f, -0.016898f};
// kPinkDirect weights the current white sample directly. kPinkLast is the final section, which
// pinkSample adds one sample late through pinkLast.
constexpr float kPinkDirect = 0.5362f;
constexpr float kPinkLast = 0.115926f;
constexpr float kPinkGain = 0.2f;

constexpr float kWhiteGain = 0.85f;
constexpr float kLadderGain = 1.7f;
constexpr float kVintageGain = 0.9f;
// Near DC the vintage low-pass tracks w, so w - 0.85 * lp leaves about 0.15 of the low end before
// kVintageGain.
constexpr float kVintageThinning = 0.85f;

// Vinyl: a click starts when a uniform 0..1 draw falls under this chance; it decays per sample.
constexpr float kCrackleChance = 0.0006f;
constexpr float kCrackleStart = 0.55f;
constexpr float kCrackleDecay = 0.55f;
constexpr float kCracklePink = 0.8f;
constexpr float kCrackleGain = 1.1f;
constexpr float kUnitFrom23Bits = 1.0f / 8388608.0f; // 2^-23
} // namespace

// sampleRateHz must be set before setCutoffs, which limits against it. Unlike reset(), this leaves
// the band filters' per-channel states as they are.
void NoiseEngine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    for (auto* f : {&highPass, &lowPass})
    {
        f->prepare(sampleRate);
        f->setResonance(kResonance);
    }
    // Starts with the widest band (20 Hz high-pass, 20 kHz low-pass) until setup() supplies
    // parameter values.
    setCutoffs(kMinHighPass, kMaxLowPass);

    ladderCoef = dsp::onePoleFromFreq(kLadderCorner, sampleRateHz);
    vintageCoef = dsp::onePoleFromFreq(kVintageCorner, sampleRateHz);
    seed = kSeeds;
    clearColourState();
}

void NoiseEngine::reset() noexcept
{
    seed = kSeeds;
    clearColourState();
    // Also zeroes the four band-filter state arrays, which clearColourState leaves alone.
    highState1 = highState2 = lowState1 = lowState2 = {};
}

void NoiseEngine::clearColourState() noexcept
{
    pinkState.fill(0.0f);
    pinkLast = {};
    ladderLowpass = {};
    vintageLowpass = {};
    crackleEnv = {};
}

void NoiseEngine::setCutoffs(float highPassHz, float lowPassHz) noexcept
{
    // Both corners stay under the host's Nyquist: at 22.05 and 32 kHz the low-pass range reaches above it.
    const float limit = dsp::maxFilterCutoff(sampleRateHz);
    // std::min only caps from above, so a 20 kHz low-pass at a 22.05 kHz host rate is pulled down
    // to maxFilterCutoff's value.
    const float hp = std::min(highPassHz, limit);
    const float lp = std::min(lowPassHz, limit);
    highPass.setCutoffFrequency(hp);
    lowPass.setCutoffFrequency(lp);
}

void NoiseEngine::setup(const ParamValues& params) noexcept
{
    // An out-of-range index becomes white or vinyl, so the default case of each colour switch is
    // reached only for vinyl.
    type = std::clamp(params.index(Param::noiseType), static_cast<int>(white), static_cast<int>(vinyl));
    setCutoffs(dsp::clampf(params[Param::noiseHP], kMinHighPass, kMaxHighPass),
               dsp::clampf(params[Param::noiseLP], kMinLowPass, kMaxLowPass));
}

float NoiseEngine::pinkSample(int channel, float w) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    float sum = 0.0f;
    // k starts at the channel and steps by 2, visiting lanes c, c + 2, ..., c + 10: that channel's
    // six sections.
    for (std::size_t k = ch; k < kPinkLanes; k += 2)
    {
        pinkState[k] = kPinkPole[k] * pinkState[k] + kPinkWeight[k] * w;
        sum += pinkState[k];
    }
    // pinkLast holds kPinkLast times the previous white sample, so it is read before it is
    // overwritten.
    const float p = kPinkGain * (sum + pinkLast[ch] + kPinkDirect * w); // the previous last section
    pinkLast[ch] = kPinkLast * w;
    return p;
}

// pinkSample of both channels, each lane as the scalar step gives it.
dsp::Lanes2 NoiseEngine::pinkFrame(dsp::Lanes2 w) noexcept
{
    using dsp::Lanes2;
#if SORDEL_SSE2
    // w4 = {w0, w1, w0, w1}, which matches two interleaved sections per 128-bit load.
    const __m128 w4 = _mm_movelh_ps(w.v, w.v);
    Lanes2 sum = Lanes2::both(0.0f);
    for (std::size_t k = 0; k < kPinkLanes; k += 4)
    {
        const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(&kPinkPole[k]), _mm_load_ps(&pinkState[k])),
                                    _mm_mul_ps(_mm_load_ps(&kPinkWeight[k]), w4));
        _mm_store_ps(&pinkState[k], b);
        // Adds the low pair and then the high pair of b, so each lane collects its own channel's
        // two sections per iteration.
        sum = sum + Lanes2{b};
        sum = sum + Lanes2{_mm_movehl_ps(b, b)};
    }
#else
    Lanes2 sum = Lanes2::both(0.0f);
    for (std::size_t k = 0; k < kPinkLanes; k += 2)
    {
        const Lanes2 b = Lanes2::load(&kPinkPole[k]) * Lanes2::load(&pinkState[k]) + Lanes2::load(&kPinkWeight[k]) * w;
        b.store(&pinkState[k]);
        sum = sum + b;
    }
#endif
    // The same formula as pinkSample on both lanes; pinkLast is loaded before the store that
    // follows, which keeps the one-sample lag.
    const Lanes2 p = Lanes2::both(kPinkGain) * (sum + Lanes2::load(pinkLast.data()) + Lanes2::both(kPinkDirect) * w);
    (Lanes2::both(kPinkLast) * w).store(pinkLast.data());
    return p;
}

// colour of both channels (each channel draws from its own generator, so the order is free).
dsp::Lanes2 NoiseEngine::colourFrame() noexcept
{
    using dsp::Lanes2;
    // Both draws happen before the switch, so each generator moves once per frame for every
    // colour. Vinyl moves each one twice more in vinylCrackle.
    const Lanes2 w = Lanes2::of(dsp::nextRandom(seed[0]), dsp::nextRandom(seed[1]));
    switch (type)
    {
    case white:
        return Lanes2::both(kWhiteGain) * w;
    case pink:
        return pinkFrame(w);
    case ladder:
    {
        Lanes2 lp = Lanes2::load(ladderLowpass.data());
        // A one-pole low-pass of the pink frame with ladderCoef, with its state kept per channel
        // in ladderLowpass.
        lp = lp + (pinkFrame(w) - lp) * Lanes2::both(ladderCoef);
        lp.store(ladderLowpass.data());
        return Lanes2::both(kLadderGain) * lp;
    }
    case vintage:
    {
        Lanes2 lp = Lanes2::load(vintageLowpass.data());
        lp = lp + (w - lp) * Lanes2::both(vintageCoef);
        lp.store(vintageLowpass.data());
        return Lanes2::both(kVintageGain) * (w - Lanes2::both(kVintageThinning) * lp);
    }
    default:
    {
        // Vinyl falls back to one channel at a time, because each channel's click decision
        // branches on its own draw.
        float p[2];
        pinkFrame(w).store(p);
        for (std::size_t ch = 0; ch < 2; ++ch)
            p[ch] = vinylCrackle(ch, p[ch]);
        return Lanes2::load(p);
    }
    }
}

float NoiseEngine::colour(int channel) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    const float w = dsp::nextRandom(seed[ch]);
    switch (type)
    {
    case white:
        return kWhiteGain * w;
    case pink:
        return pinkSample(channel, w);
    case ladder:
        dsp::onePole(ladderLowpass[ch], pinkSample(channel, w), ladderCoef);
        return kLadderGain * ladderLowpass[ch];
    case vintage:
        dsp::onePole(vintageLowpass[ch], w, vintageCoef);
        return kVintageGain * (w - kVintageThinning * vintageLowpass[ch]);
    default:
        return vinylCrackle(ch, pinkSample(channel, w));
    }
}

// The vinyl colour of one channel from its pink sample p: two more draws, a click's start and its decay.
float NoiseEngine::vinylCrackle(std::size_t ch, float p) noexcept
{
    // The float this draw returns is discarded. The advanced raw state is read instead for the
    // click test.
    dsp::nextRandom(seed[ch]);
    const std::uint32_t u = seed[ch];
    // u >> 9 keeps the top 23 bits (at most 2^23 - 1), so the product lies in 0..1 exclusive. If
    // those bits are uniform, about one sample in 1,667 starts a click.
    if (static_cast<float>(u >> 9) * kUnitFrom23Bits < kCrackleChance)
        crackleEnv[ch] = kCrackleStart;
    else
        crackleEnv[ch] *= kCrackleDecay;
    // A third draw scales the click, so the crackle's sign and size change every sample while the
    // envelope decays.
    const float v = dsp::nextRandom(seed[ch]);
    return kCracklePink * p + v * crackleEnv[ch] * kCrackleGain;
}

float NoiseEngine::processSample(int channel) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    const float n = colour(channel);
    // The colour goes through the high-pass first, keeping its .high output, and that feeds the
    // low-pass, whose .low output is returned.
    const float high = highPass.stepState(n, highState1[ch], highState2[ch]).high;
    return lowPass.stepState(high, lowState1[ch], lowState2[ch]).low;
}

NoiseEngine::FloorSample NoiseEngine::scaleFloor(float filtered, float level, float activityGain, float gateGain,
                                                 float gateNoiseRamp) const noexcept
{
    FloorSample out;
    // For example, filtered 1.0 at level 0.5 gives 1.0 * 0.5 * 0.03 = 0.015 before the activity
    // gain.
    float noise = filtered * level * kFloorLevel;
    noise *= activityGain;
    // The key is taken before the gate factor, so it does not depend on the gate gain.
    // kDetectorScale * kFloorLevel is about 1, so detector ≈ filtered * level * activityGain.
    out.detector = noise * kDetectorScale;
    // The factor runs from 1 at ramp 0 to gateGain at ramp 1. For example, gateGain 0.2 at ramp
    // 0.5 gives 1 + (-0.8 * 0.5) = 0.6.
    if (gateNoiseRamp > 0.0f)
        noise *= 1.0f + (gateGain - 1.0f) * gateNoiseRamp;
    out.noise = noise;
    return out;
}

NoiseEngine::FloorSample NoiseEngine::audibleFloorSample(int channel, float level, float activityGain, float gateGain,
                                                         float gateNoiseRamp) noexcept
{
    return scaleFloor(processSample(channel), level, activityGain, gateGain, gateNoiseRamp);
}

void NoiseEngine::audibleFloorFrame(float level, float activityGain, const std::array<float, 2>& gateGains,
                                    float gateNoiseRamp, FloorSample (&out)[2]) noexcept
{
    using dsp::Lanes2;
    // Both channels' states are loaded into lanes and stored back around each stepLanes call, so
    // they stay in the per-channel arrays that processSample uses.
    const Lanes2 n = colourFrame();
    Lanes2 s1 = Lanes2::load(highState1.data()), s2 = Lanes2::load(highState2.data()), low, high;
    highPass.stepLanes(n, s1, s2, low, high);
    s1.store(highState1.data());
    s2.store(highState2.data());
    s1 = Lanes2::load(lowState1.data());
    s2 = Lanes2::load(lowState2.data());
    // low and high are reused as outputs; the low-pass's low output becomes the filtered frame.
    lowPass.stepLanes(high, s1, s2, low, high);
    s1.store(lowState1.data());
    s2.store(lowState2.data());
#if SORDEL_SSE2
    // scaleFloor of both lanes.
    Lanes2 noise = low * Lanes2::both(level) * Lanes2::both(kFloorLevel);
    noise = noise * Lanes2::both(activityGain);
    const Lanes2 detector = noise * Lanes2::both(kDetectorScale);
    if (gateNoiseRamp > 0.0f)
        noise = noise * (Lanes2::both(1.0f) +
                         (Lanes2::load(gateGains.data()) - Lanes2::both(1.0f)) * Lanes2::both(gateNoiseRamp));
    float packed[4]; // noise and detector of each channel, in the order of out
    // unpacklo gives {noise0, det0, noise1, det1}, which is the memory order of two FloorSample
    // {noise, detector} values.
    _mm_storeu_ps(packed, _mm_unpacklo_ps(noise.v, detector.v));
    static_assert(sizeof out == sizeof packed, "two floats per floor sample");
    std::memcpy(out, packed, sizeof out);
#else
    out[0] = scaleFloor(low.lane0(), level, activityGain, gateGains[0], gateNoiseRamp);
    out[1] = scaleFloor(low.lane1(), level, activityGain, gateGains[1], gateNoiseRamp);
#endif
}
