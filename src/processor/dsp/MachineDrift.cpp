/*
 * Builds a wandering delay time from two sines, one slow (wow) and one faster (flutter), for a
 * drifting-machine effect. prepare derives the base delay, sizes the per-channel rings from the
 * sample rate and must run first. setup maps the parameters to rates, depth targets and a tone
 * target. advance runs once per frame: it steps both phases, glides depths and tone toward their
 * targets, and publishes frameDelay and frameOffset for every channel.
 */
#include "processor/dsp/MachineDrift.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"

#include <algorithm>

void MachineDrift::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    // Rounded to a whole sample so the resting delay needs no fractional read.
    baseDelay = std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRate));
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRate);
    // Room for the longest clamped delay plus padding for the interpolation neighbours.
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRate) + kRingPadding;
    for (auto& r : ring)
        r.assign(static_cast<size_t>(ringLength), 0.0f);
    toneCoef = dsp::onePoleFromTime(kToneTimeSeconds, sampleRate);
    rateHz = static_cast<float>(sampleRate);
    // Half the spacing of the floats just below baseDelay, halved again for the second sine's share.
    restDepth = (baseDelay - std::nextafter(baseDelay, 0.0f)) * 0.25f;
    // Recomputes the phase steps for the new rate using whatever rates setup last set.
    updateSteps();
    reset();
}

void MachineDrift::reset()
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    writePos.fill(0);
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    delayOffset.fill(0.0f);
    frameDelay = baseDelay;
    frameOffset = 0.0f;
    toneMod = 0.0f;
    wowDepth = 0.0f;
    flutterDepth = 0.0f;
}

void MachineDrift::setup(const ParamValues& params)
{
    const float amount = dsp::clampf(params[Param::machineDrift] / 100.0f, 0.0f, 1.0f);
    const float motion = dsp::clampf(params[Param::driftMotion] / 100.0f, 0.0f, 1.0f);
    // Squaring makes depth and tone grow gently: half the amount gives a quarter of the depth.
    const float amountSquared = amount * amount;
    wowRate = kMinWowHz + kWowSpanHz * motion;
    flutterRate = kMinFlutterHz + kFlutterSpanHz * motion;
    updateSteps();
    // Depth is in samples: seconds of swing times the sample rate, scaled by amountSquared.
    wowDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kWowDepthSeconds);
    flutterDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kFlutterDepthSeconds);
    toneTarget = dsp::clampf(params[Param::driftTone] / 100.0f, 0.0f, 1.0f) * amountSquared;
}

void MachineDrift::updateSteps() noexcept
{
    wowStep = dsp::kTwoPi * wowRate / rateHz;
    flutterStep = dsp::kTwoPi * flutterRate / rateHz;
}

void MachineDrift::advance() noexcept
{
    wowPhase += wowStep;
    // One subtraction is enough while a step stays below 2π.
    if (wowPhase >= dsp::kTwoPi)
        wowPhase -= dsp::kTwoPi;
    flutterPhase += flutterStep;
    if (flutterPhase >= dsp::kTwoPi)
        flutterPhase -= dsp::kTwoPi;

    toneMod += (toneTarget - toneMod) * toneCoef;
    // Once the target is zero and the glide falls under the floor, it is set to exactly zero
    // instead of decaying forever.
    if (toneMod < kToneFloor && toneTarget <= 0.0f)
        toneMod = 0.0f;

    wowDepth += (wowDepthTarget - wowDepth) * kDepthCoef;
    flutterDepth += (flutterDepthTarget - flutterDepth) * kDepthCoef;

    // Both channels share the phases, so one delay serves both. Depths this small (the settled remains of a
    // zero target) cannot move baseDelay by a rounding step: the sines are skipped.
    float d = baseDelay;
    if (!(std::fabs(wowDepth) + std::fabs(flutterDepth) < restDepth))
    {
        float sines[2] = {wowPhase, flutterPhase};
        dsp::fastSinPair(sines);
        d = baseDelay + sines[0] * wowDepth + sines[1] * flutterDepth;
    }
    // Keeps the read inside the ring above and at least kMinDelaySamples below.
    d = std::min(d, maxDelay);
    if (d < kMinDelaySamples)
        d = kMinDelaySamples;
    frameDelay = d;
    // The swing around the resting delay, zero when the sines are skipped.
    frameOffset = d - baseDelay;
}
