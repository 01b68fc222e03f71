#include "dsp/JitterEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void JitterEngine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    baseDelaySamples = latencyFor(sampleRateHz);
    baseDelay = static_cast<float>(baseDelaySamples);
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRateHz);
    restTapIsDry = baseDelay >= 1.0f && baseDelay <= maxDelay;
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRateHz) + kRingPadding;
    ring.assign(static_cast<std::size_t>(4 * ringLength), 0.0f);
    tapsInLanes = restTapIsDry && maxDelay >= 1.0f;

    blendCoef = dsp::onePoleFromTime(kBlendTime, sampleRateHz);
    fastCoef = dsp::onePoleFromTime(kFastEnvTime, sampleRateHz);
    slowCoef = dsp::onePoleFromTime(kSlowEnvTime, sampleRateHz);
    sideChainCoef = dsp::onePoleFromTime(kSideChainTime, sampleRateHz);

    seed = kSeeds;
    computeInterval();
    clearState();
    fillLaneConstants();
}

void JitterEngine::reset() noexcept
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    computeInterval();
    clearState();
}

void JitterEngine::clearState() noexcept
{
    writePos = {};
    offset = {};
    offsetTarget = {};
    offsetStep = {};
    envelopes = {};
    countdown = kFirstCountdown;
    wetSmoothed = {blend, blend};
    sideChainSmoothed = {sideChainTarget, sideChainTarget};
    followersSettled = false;
}

void JitterEngine::computeInterval() noexcept
{
    const float rn = dsp::clampf(rateParam / 100.0f, 0.0f, 1.0f);
    const float rateScale = static_cast<float>(sampleRateHz / kIntervalReferenceRate);
    interval = std::max(kShortestInterval, static_cast<int>(rateScale * (kSlowestInterval - kIntervalSpan * rn)));
}

void JitterEngine::setup(const ParamValues& params, float gateOpenness0, float gateOpenness1) noexcept
{
    const float j = dsp::clampf(params[Param::jitter] / 100.0f, 0.0f, 1.0f);
    depth = static_cast<float>(sampleRateHz * kMaxDepthSeconds) * (j * j);
    active = depth > kActiveDepth;

    rateParam = params[Param::jitterRate];
    computeInterval();

    transientAmount = dsp::clampf(params[Param::jitterTrans] / 100.0f, 0.0f, 1.0f);
    transientGain = kTransientBoost * transientAmount;
    blend = dsp::clampf(params[Param::jitterBlend] / 100.0f, 0.0f, 1.0f);
    sideChainTarget =
        params.on(Param::gateJitterSC) ? dsp::clampf(std::max(gateOpenness0, gateOpenness1), 0.0f, 1.0f) : 1.0f;
    followersSettled = false;
    fillLaneConstants();
}

void JitterEngine::fillLaneConstants() noexcept
{
    const float values[numLaneConstants] = {0.0f,
                                            kTransientSensitivity,
                                            transientGain,
                                            kIdleDecay,
                                            sideChainTarget,
                                            sideChainCoef,
                                            blend,
                                            blendCoef,
                                            baseDelay,
                                            maxDelay,
                                            1.0f,
                                            0.0f,
                                            0.0f};
    for (int k = 0; k < numLaneConstants; ++k)
        std::fill(std::begin(laneConstants[k]), std::end(laneConstants[k]), values[k]);
    const float envelopeCoefs[4] = {fastCoef, fastCoef, slowCoef, slowCoef};
    std::copy(std::begin(envelopeCoefs), std::end(envelopeCoefs), laneConstants[envelopeCoefLane]);
    const float dryWeights[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    std::copy(std::begin(dryWeights), std::end(dryWeights), laneConstants[dryWeightLane]);
    constexpr std::uint32_t kMagnitudeBits = 0x7fffffffu;
    for (float& lane : laneConstants[magnitudeLane])
        std::memcpy(&lane, &kMagnitudeBits, sizeof lane);
}

void JitterEngine::advanceOffset(std::size_t ch) noexcept
{
    if (active)
    {
        // The offset glides linearly to a new random target once per interval.
        if (countdown[ch]-- <= 1)
        {
            countdown[ch] = interval;
            offsetTarget[ch] = dsp::nextRandom(seed[ch]) * depth;
            offsetStep[ch] = (offsetTarget[ch] - offset[ch]) / static_cast<float>(interval);
        }
        offset[ch] += offsetStep[ch];
    }
    else
    {
        offset[ch] += (0.0f - offset[ch]) * kIdleDecay;
    }
}

float JitterEngine::processSample(int channel, float x) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    if (ring.empty())
        return x;

    const int old = writePos[ch];
    float* r = ring.data() + ch;
    r[2 * old] = x;
    r[2 * (old + ringLength)] = x;
    writePos[ch] = dsp::nextIndex(old, ringLength);

    // Transient detector: a fast follower running ahead of a slow one.
    const float a = std::fabs(x);
    float& fast = envelopes[ch];
    float& slow = envelopes[2 + ch];
    fast += (a - fast) * fastCoef;
    slow += (a - slow) * slowCoef;
    const float t = dsp::clampf(kTransientSensitivity * (fast - slow), 0.0f, 1.0f);

    advanceOffset(ch);

    sideChainSmoothed[ch] += (sideChainTarget - sideChainSmoothed[ch]) * sideChainCoef;
    const float mod = (1.0f + transientGain * t) * offset[ch] * sideChainSmoothed[ch];
    wetSmoothed[ch] += (blend - wetSmoothed[ch]) * blendCoef;

    float dry, wet;
    readTaps(ch, old, mod, dry, wet);
    return dry * (1.0f - wetSmoothed[ch]) + wet * wetSmoothed[ch];
}

// Both channels in the lanes of one register, the taps included, where the channels' rings are in step and the
// delay range reaches 1 sample; else the channels one after the other. The lane form stays beside the channel step
// for speed: the ring holds the channels interleaved so that a tap reads both at once, and the fast and slow
// followers of both channels share one register.
void JitterEngine::processFrame(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    if (tapsInLanes && writePos[1] == writePos[0])
    {
        const int old = writePos[0];
        const auto k = [this](LaneConstant c) { return _mm_load_ps(laneConstants[c]); };
        float* r = ring.data();
        const __m128 in = dsp::loadPair(x);
        dsp::storePair(r + 2 * old, in);
        dsp::storePair(r + 2 * (old + ringLength), in);
        const int next = dsp::nextIndex(old, ringLength);
        writePos[0] = next;
        writePos[1] = next;

        // Transient detector: a fast follower running ahead of a slow one.
        const __m128 a = _mm_and_ps(k(magnitudeLane), _mm_movelh_ps(in, in));
        __m128 env = _mm_load_ps(envelopes.data());
        env = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(a, env), k(envelopeCoefLane)));
        _mm_store_ps(envelopes.data(), env);
        const __m128 t = _mm_min_ps(
            k(oneLane),
            _mm_max_ps(_mm_setzero_ps(), _mm_mul_ps(k(sensitivityLane), _mm_sub_ps(env, _mm_movehl_ps(env, env)))));

        __m128 off = dsp::loadPair(offset.data());
        if (active)
        {
            // The offset glides linearly to a new random target once per interval.
            for (std::size_t c = 0; c < 2; ++c)
                if (countdown[c]-- <= 1)
                {
                    countdown[c] = interval;
                    offsetTarget[c] = dsp::nextRandom(seed[c]) * depth;
                    offsetStep[c] = (offsetTarget[c] - offset[c]) / static_cast<float>(interval);
                }
            off = _mm_add_ps(off, dsp::loadPair(offsetStep.data()));
        }
        else
        {
            off = _mm_add_ps(off, _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), off), k(idleDecayLane)));
        }
        dsp::storePair(offset.data(), off);

        __m128 side = dsp::loadPair(sideChainSmoothed.data());
        __m128 w = dsp::loadPair(wetSmoothed.data());
        if (!followersSettled)
        {
            const __m128 nextSide =
                _mm_add_ps(side, _mm_mul_ps(_mm_sub_ps(k(sideChainTargetLane), side), k(sideChainCoefLane)));
            const __m128 nextW = _mm_add_ps(w, _mm_mul_ps(_mm_sub_ps(k(blendLane), w), k(blendCoefLane)));
            // A follower that a step leaves where it is stays there until its target moves.
            followersSettled =
                (_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(nextSide, side), _mm_cmpeq_ps(nextW, w))) & 3) == 3;
            side = nextSide;
            w = nextW;
            dsp::storePair(sideChainSmoothed.data(), side);
            dsp::storePair(wetSmoothed.data(), w);
        }
        const __m128 mod =
            _mm_mul_ps(_mm_mul_ps(_mm_add_ps(k(oneLane), _mm_mul_ps(k(transientGainLane), t)), off), side);

        const float* dryTap = r + 2 * (old + ringLength - baseDelaySamples);
        const __m128 dryTerms = _mm_mul_ps(_mm_loadu_ps(dryTap), k(dryWeightLane)); // tap x 1, next x 0
        const __m128 dry = _mm_add_ps(dryTerms, _mm_movehl_ps(dryTerms, dryTerms));

        // The wet taps: the delay clamped to 1..maxDelay (with maxDelay >= 1 this is the scalar clamp), split into
        // a whole and a fraction, each channel's two neighbours read in one load and weighted in place.
        const __m128 d = _mm_max_ps(k(oneLane), _mm_min_ps(k(maxDelayLane), _mm_add_ps(k(baseDelayLane), mod)));
        __m128 wet;
        if ((_mm_movemask_ps(_mm_cmpunord_ps(d, d)) & 3) == 0)
        {
            const __m128i whole = _mm_cvttps_epi32(d);
            const __m128 fraction = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
            const __m128 hasFraction = _mm_cmpgt_ps(fraction, _mm_setzero_ps());
            const __m128 f = _mm_and_ps(hasFraction, _mm_sub_ps(k(oneLane), fraction));
            // One frame further back where there is a fraction (the mask is -1 there).
            const __m128i at =
                _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(old + ringLength), whole), _mm_castps_si128(hasFraction));
            const int at0 = _mm_cvtsi128_si32(at), at1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1));
            const __m128 weights = _mm_movelh_ps(_mm_sub_ps(k(oneLane), f), f); // 1-f0 1-f1 f0 f1
            const __m128 left = _mm_mul_ps(_mm_loadu_ps(r + 2 * at0), weights);
            const __m128 right = _mm_mul_ps(_mm_loadu_ps(r + 2 * at1), weights);
            // Lanes 0 and 2 of left, 1 and 3 of right: each channel's two weighted neighbours.
            __m128 terms = _mm_shuffle_ps(left, right, _MM_SHUFFLE(3, 1, 2, 0));
            terms = _mm_shuffle_ps(terms, terms, _MM_SHUFFLE(3, 1, 2, 0));
            wet = _mm_add_ps(terms, _mm_movehl_ps(terms, terms));
        }
        else
        {
            float dryPair[2], wetPair[2], modPair[2];
            dsp::storePair(modPair, mod);
            for (std::size_t c = 0; c < 2; ++c)
                readTaps(c, old, modPair[c], dryPair[c], wetPair[c]);
            wet = dsp::loadPair(wetPair);
        }
        dsp::storePair(x, _mm_add_ps(_mm_mul_ps(dry, _mm_sub_ps(k(oneLane), w)), _mm_mul_ps(wet, w)));
        return;
    }
#endif
    processChannels(x);
}

void JitterEngine::processChannels(float (&x)[2]) noexcept
{
    x[0] = processSample(0, x[0]);
    x[1] = processSample(1, x[1]);
}
