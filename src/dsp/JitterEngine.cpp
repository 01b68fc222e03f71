#include "dsp/JitterEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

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
                                            0.0f};
    for (int k = 0; k < numLaneConstants; ++k)
        std::fill(std::begin(laneConstants[k]), std::end(laneConstants[k]), values[k]);
    const float envelopeCoefs[4] = {fastCoef, fastCoef, slowCoef, slowCoef};
    std::copy(std::begin(envelopeCoefs), std::end(envelopeCoefs), laneConstants[envelopeCoefLane]);
    const float dryWeights[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    std::copy(std::begin(dryWeights), std::end(dryWeights), laneConstants[dryWeightLane]);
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
        using dsp::Ints2;
        using dsp::Lanes2;
        using dsp::Lanes4;
        const int old = writePos[0];
        // A constant's two channel lanes, or all four.
        const auto k = [this](LaneConstant c) { return Lanes2::loadAligned(laneConstants[c]); };
        const auto k4 = [this](LaneConstant c) { return Lanes4::loadAligned(laneConstants[c]); };
        float* r = ring.data();
        const Lanes2 in = Lanes2::load(x);
        in.store(r + 2 * old);
        in.store(r + 2 * (old + ringLength));
        const int next = dsp::nextIndex(old, ringLength);
        writePos[0] = next;
        writePos[1] = next;

        // Transient detector: a fast follower running ahead of a slow one.
        const Lanes2 magnitude = in.abs();
        const Lanes4 a = Lanes4::halves(magnitude, magnitude);
        Lanes4 env = Lanes4::loadAligned(envelopes.data());
        env = env + (a - env) * k4(envelopeCoefLane);
        env.storeAligned(envelopes.data());
        const Lanes2 t = min(max(k(sensitivityLane) * (env.low() - env.high()), Lanes2::zero()), k(oneLane));

        Lanes2 off = Lanes2::load(offset.data());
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
            off = off + Lanes2::load(offsetStep.data());
        }
        else
        {
            off = off + (Lanes2::zero() - off) * k(idleDecayLane);
        }
        off.store(offset.data());

        Lanes2 side = Lanes2::load(sideChainSmoothed.data());
        Lanes2 w = Lanes2::load(wetSmoothed.data());
        if (!followersSettled)
        {
            const Lanes2 nextSide = side + (k(sideChainTargetLane) - side) * k(sideChainCoefLane);
            const Lanes2 nextW = w + (k(blendLane) - w) * k(blendCoefLane);
            // A follower that a step leaves where it is stays there until its target moves.
            followersSettled = ((nextSide == side) & (nextW == w)).all();
            side = nextSide;
            w = nextW;
            side.store(sideChainSmoothed.data());
            w.store(wetSmoothed.data());
        }
        const Lanes2 mod = (k(oneLane) + k(transientGainLane) * t) * off * side;

        const float* dryTap = r + 2 * (old + ringLength - baseDelaySamples);
        const Lanes4 dryTerms = Lanes4::loadUnaligned(dryTap) * k4(dryWeightLane); // tap x 1, next x 0
        const Lanes2 dry = dryTerms.low() + dryTerms.high();

        // The wet taps: the delay clamped to 1..maxDelay (with maxDelay >= 1 this is the scalar clamp), split into
        // a whole and a fraction, each channel's two neighbours read in one load and weighted in place.
        const Lanes2 d = max(min(k(baseDelayLane) + mod, k(maxDelayLane)), k(oneLane));
        Lanes2 wet;
        if ((d != d).none()) // no lane is NaN, the one value unequal to itself
        {
            const Ints2 whole = d.truncated();
            const Lanes2 fraction = d - Lanes2::fromInts(whole);
            const Lanes2::Mask hasFraction = fraction > Lanes2::zero();
            const Lanes2 f = selectOrZero(hasFraction, k(oneLane) - fraction);
            // One frame further back where there is a fraction.
            const Ints2 at = minusOneWhere(Ints2::both(old + ringLength) - whole, hasFraction);
            const int at0 = at.lane0(), at1 = at.lane1();
            const Lanes4 weights = Lanes4::halves(k(oneLane) - f, f); // 1-f0 1-f1 f0 f1
            const Lanes4 left = Lanes4::loadUnaligned(r + 2 * at0) * weights;
            const Lanes4 right = Lanes4::loadUnaligned(r + 2 * at1) * weights;
            // Lanes 0 and 2 of left, 1 and 3 of right: each channel's two weighted neighbours.
            Lanes4 terms = dsp::shuffle<0, 2, 1, 3>(left, right);
            terms = dsp::shuffle<0, 2, 1, 3>(terms, terms);
            wet = terms.low() + terms.high();
        }
        else
        {
            float dryPair[2], wetPair[2], modPair[2];
            mod.store(modPair);
            for (std::size_t c = 0; c < 2; ++c)
                readTaps(c, old, modPair[c], dryPair[c], wetPair[c]);
            wet = Lanes2::load(wetPair);
        }
        (dry * (k(oneLane) - w) + wet * w).store(x);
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
