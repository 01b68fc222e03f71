/*
 * Colours a signal per sample: the input goes through an asymmetric tanh shaper, gets hiss for the
 * "Sordel" model, runs through three biquad sections in series, and the result times the model's
 * makeup is blended into the input by a smoothed amount and clamped to plus or minus 1.5. prepare
 * sets the rate and the coefficients and must come first; setup picks the model and amount target
 * each block and sets the resting and settled flags that processFrame reads. updateCoeffs and
 * updateShapeLanes keep the scalar coefficients used by channelStep and the four-lane tables used
 * by the SSE2 frame step in step.
 */
#include "dsp/ToneEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kRampSeconds = 0.02;
constexpr float kPercent = 0.01f;
constexpr float kAmountThreshold = 0.001f; // below it the stage passes its input untouched
constexpr float kHissLevel = 0.0008f;      // "Sordel" hiss before the sections, at full amount
// dsp::nextRandom's scale folded into the hiss level: a power of two, so the product is rounded just as the two
// steps are.
constexpr float kHissPerStep = 4.656612873077393e-10f * kHissLevel; // 2^-31 x level
constexpr float kOutputLimit = 1.5f;
constexpr float kMinA0 = 1e-10f;
constexpr float kShelfAlphaDivisor = 1.41421356f; // sqrt(2): shelf slope 1
// Section frequencies are kept below this fraction of the sample rate; above Nyquist a section is unstable.
constexpr float kMaxSectionFraction = 0.45f;

enum class SectionType
{
    peaking,
    lowShelf,
    highShelf
};

// q is read only for peaking sections; gainDb is the section's gain in decibels.
struct SectionDef
{
    SectionType type;
    float freqHz;
    float q; // peaking only
    float gainDb;
};

struct ToneModelDef
{
    std::array<SectionDef, ToneEngine::kNumSections> sections;
    float drive;
    float asymmetry;
    float makeup;
};

// Rows are picked by the model value in updateCoeffs, each holding three sections in series, then
// the shaper's drive, asymmetry and makeup.
constexpr std::array<ToneModelDef, ToneEngine::kNumModels> kToneModels{{
    // Punch
    {{{{SectionType::peaking, 65.0f, 1.1f, 4.5f},
       {SectionType::peaking, 300.0f, 0.9f, -2.5f},
       {SectionType::peaking, 3500.0f, 1.3f, 6.5f}}},
     1.1f,
     0.12f,
     0.91f},
    // British
    {{{{SectionType::lowShelf, 250.0f, 0.0f, 5.5f},
       {SectionType::highShelf, 8000.0f, 0.0f, -2.5f},
       {SectionType::peaking, 1200.0f, 0.7f, 1.5f}}},
     1.0f,
     0.35f,
     0.74f},
    // Console
    {{{{SectionType::peaking, 600.0f, 0.6f, 2.5f},
       {SectionType::peaking, 4500.0f, 1.0f, 3.5f},
       {SectionType::highShelf, 14000.0f, 0.0f, -1.5f}}},
     0.75f,
     0.05f,
     0.92f},
    // Ladder
    {{{{SectionType::lowShelf, 120.0f, 0.0f, 6.5f},
       {SectionType::highShelf, 7000.0f, 0.0f, -6.0f},
       {SectionType::peaking, 220.0f, 0.8f, 2.0f}}},
     1.05f,
     0.28f,
     0.72f},
    // "Sordel"
    {{{{SectionType::peaking, 650.0f, 2.2f, 5.0f},
       {SectionType::highShelf, 8000.0f, 0.0f, -6.5f},
       {SectionType::lowShelf, 90.0f, 0.0f, -3.0f}}},
     1.25f,
     0.08f,
     1.13f},
}};

// Raw coefficients; updateCoeffs divides them by a0.
struct Biquad
{
    float b0, b1, b2, a0, a1, a2;
};

// Audio EQ Cookbook sections (peaking, low shelf and high shelf with slope 1), not yet normalised.
Biquad designSection(const SectionDef& def, float invSampleRate, float sampleRate) noexcept
{
    // At an 8 kHz rate a 14 kHz shelf is pulled down to 0.45 x 8000 = 3600 Hz.
    const float freq = std::min(def.freqHz, kMaxSectionFraction * sampleRate);
    const float omega = dsp::kTwoPi * freq * invSampleRate;
    const float cw = std::cos(omega);
    const float sw = std::sin(omega);
    // Square root of the linear gain: 6 dB gives A of about 1.41.
    const float A = std::pow(10.0f, def.gainDb / 40.0f);
    switch (def.type)
    {
    case SectionType::lowShelf:
    case SectionType::highShelf:
    {
        const float alpha = sw / kShelfAlphaDivisor;
        const float rootTerm = 2.0f * std::sqrt(A) * alpha;
        // The sign turns the low-shelf expressions into the high-shelf ones, so one return serves
        // both.
        const float sign = def.type == SectionType::lowShelf ? 1.0f : -1.0f; // which end the gain sits at
        return {A * ((A + 1.0f) - sign * (A - 1.0f) * cw + rootTerm),
                sign * 2.0f * A * ((A - 1.0f) - sign * (A + 1.0f) * cw),
                A * ((A + 1.0f) - sign * (A - 1.0f) * cw - rootTerm),
                (A + 1.0f) + sign * (A - 1.0f) * cw + rootTerm,
                -sign * 2.0f * ((A - 1.0f) + sign * (A + 1.0f) * cw),
                (A + 1.0f) + sign * (A - 1.0f) * cw - rootTerm};
    }
    case SectionType::peaking:
    default:
    {
        const float alpha = sw / (2.0f * def.q);
        return {1.0f + alpha * A, -2.0f * cw, 1.0f - alpha * A, 1.0f + alpha / A, -2.0f * cw, 1.0f - alpha / A};
    }
    }
}

// The waveshaper: a tanh with a different slope on each side, gain-compensated for the drive. w is drive x x.
float shape(float w, float drive, float positiveSlope, float negativeSlope) noexcept
{
    // Zero input takes the positive slope; dividing by drive keeps the small-signal gain near the
    // slope, so raising the drive mainly adds saturation.
    const float y = w >= 0.0f ? dsp::fastTanh(w * positiveSlope) : dsp::fastTanh(w * negativeSlope);
    return y / drive;
}
} // namespace

void ToneEngine::prepare(double sampleRate) noexcept
{
    sampleRateHz = sampleRate;
    // Set before updateCoeffs, which designs the sections from it.
    invSampleRate = static_cast<float>(1.0 / sampleRate);
    amountSmoother.reset(static_cast<int>(std::floor(kRampSeconds * sampleRate)));
    amountSmoother.setCurrentAndTargetValue(targetAmount);
    updateCoeffs();
    reset();
    // Restarting the seeds makes the hiss repeat the same sequence after every prepare.
    noiseSeed[0] = kNoiseSeedLeft;
    noiseSeed[1] = kNoiseSeedRight;
}

void ToneEngine::reset() noexcept { hist = History{}; }

void ToneEngine::setup(const ParamValues& params) noexcept
{
    // A changed model clears the histories so the new sections start from silence rather than from
    // the old model's state.
    const int newModel = juce::jlimit(0, kNumModels - 1, params.index(Param::toneModel));
    if (newModel != model)
    {
        model = newModel;
        updateCoeffs();
        reset();
    }
    // The bright half of the main tone control also drives this stage.
    const float amount = (params[Param::toneAmount] + std::max(params[Param::tone], 0.0f)) * kPercent;
    targetAmount = dsp::clampf(amount, 0.0f, 1.0f);
    amountSmoother.setTargetValue(targetAmount);
    updateFrameMode();
}

void ToneEngine::updateFrameMode() noexcept
{
    const float target = amountSmoother.getTargetValue();
    const bool moving = amountSmoother.isSmoothing();
    // Resting: the target is below 0.001 and the smoother has arrived. Settled needs numSections
    // at 3, which only updateCoeffs sets.
    resting = !moving && target < kAmountThreshold;
    // Not before the first model is set (the identity).
    settled = !moving && !resting && numSections == kNumSections;
    if (settled)
    {
        const float amounts[2] = {target, target};
        // The shaper lanes are rebuilt only when the settled amount differs from the one they were
        // built for.
        if (!(shapeLaneAmounts[0] == target && shapeLaneAmounts[1] == target))
            updateShapeLanes(amounts);
        std::fill(std::begin(frameLanes[amountLane]), std::end(frameLanes[amountLane]), target);
    }
}

void ToneEngine::setIdentity() noexcept
{
    for (int s = 0; s < kNumSections; ++s)
    {
        b0[s] = 1.0f;
        b1[s] = b2[s] = a1[s] = a2[s] = 0.0f;
    }
    // With no sections channelStep skips the filter loop; the -1 amounts force the next
    // updateShape and updateShapeLanes to recompute.
    numSections = 0;
    shapeAmount = -1.0f;
    shapeLaneAmounts[0] = shapeLaneAmounts[1] = -1.0f;
    modelDrive = 1.0f;
    modelAsymmetry = 0.0f;
    modelMakeup = 1.0f;
}

void ToneEngine::updateCoeffs() noexcept
{
    setIdentity();
    const ToneModelDef& def = kToneModels[static_cast<std::size_t>(juce::jlimit(0, kNumModels - 1, model))];
    const float rate = static_cast<float>(sampleRateHz);
    for (int s = 0; s < kNumSections; ++s)
    {
        const Biquad q = designSection(def.sections[static_cast<std::size_t>(s)], invSampleRate, rate);
        // An a0 smaller than 1e-10 in magnitude is replaced by +1e-10 so the division stays
        // finite.
        const float a0 = std::fabs(q.a0) < kMinA0 ? kMinA0 : q.a0;
        b0[s] = q.b0 / a0;
        b1[s] = q.b1 / a0;
        b2[s] = q.b2 / a0;
        a1[s] = q.a1 / a0;
        a2[s] = q.a2 / a0;
    }
    numSections = kNumSections;
    modelDrive = def.drive;
    modelAsymmetry = def.asymmetry;
    modelMakeup = def.makeup;
    // Per-model values are written to all four lanes.
    const float splats[][2] = {{makeupLane, modelMakeup},
                               {upperLimitLane, kOutputLimit},
                               {lowerLimitLane, -kOutputLimit},
                               {hissStepLane, kHissPerStep}};
    for (const auto& [lane, value] : splats)
        std::fill(std::begin(frameLanes[static_cast<int>(lane)]), std::end(frameLanes[static_cast<int>(lane)]), value);
    for (int s = 0; s < kNumSections; ++s)
    {
        const float lanes[3][4] = {
            {b0[s], b0[s], b0[s], b0[s]}, {b1[s], b1[s], b2[s], b2[s]}, {a1[s], a1[s], a2[s], a2[s]}};
        for (int k = 0; k < 3; ++k)
            std::copy(std::begin(lanes[k]), std::end(lanes[k]), sectionLanes[s][k]);
    }
    updateFrameMode(); // the settled lanes follow the model
}

void ToneEngine::updateShape(float amount) noexcept
{
    if (amount == shapeAmount)
        return;
    shapeAmount = amount;
    // Example: drive 1.25 and asymmetry 0.08 at amount 0.5 give drive 1.125, positive slope 1.04
    // and negative slope 0.96.
    shapeDrive = 1.0f + (modelDrive - 1.0f) * amount;
    const float asymmetry = modelAsymmetry * amount;
    shapePositive = 1.0f + asymmetry;
    shapeNegative = 1.0f - asymmetry;
}

void ToneEngine::updateShapeLanes(const float (&amounts)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        updateShape(amounts[c]);
        frameLanes[driveLane][c] = shapeDrive;
        frameLanes[negativeLane][c] = shapeNegative;
        frameLanes[positiveLane][c] = shapePositive;
        shapeLaneAmounts[c] = amounts[c];
    }
    for (int c = 2; c < 4; ++c)
    {
        frameLanes[driveLane][c] = frameLanes[negativeLane][c] = frameLanes[positiveLane][c] = 1.0f;
    }
}

float ToneEngine::hissFor(int channel, float amount) noexcept
{
    // Only the "Sordel" model draws; for the others the seed does not advance.
    return model == sordel ? dsp::nextRandom(noiseSeed[channel]) * kHissLevel * amount : 0.0f;
}

// One channel at an active amount, with the hiss already drawn for it.
float ToneEngine::channelStep(int channel, float x, float a, float hiss) noexcept
{
    updateShape(a);
    float in = shape(shapeDrive * x, shapeDrive, shapePositive, shapeNegative);
    if (model == sordel)
        in += hiss;

    // A non-finite section output makes every later one non-finite too, so one check after the last will do.
    // Each section's last inputs are the first section's, then the last outputs of the section before.
    float x1 = hist.x[channel], x2 = hist.x[2 + channel];
    for (int s = 0; s < numSections; ++s)
    {
        float* ys = hist.y[s];
        const float y1 = ys[channel], y2 = ys[2 + channel];
        const float out = b0[s] * in + b1[s] * x1 + b2[s] * x2 - a1[s] * y1 - a2[s] * y2;
        if (s == 0)
        {
            hist.x[2 + channel] = x1;
            hist.x[channel] = in;
        }
        ys[2 + channel] = y1;
        ys[channel] = out;
        x1 = y1;
        x2 = y2;
        in = out;
    }
    // A non-finite result clears both channels' histories and returns the input unchanged and
    // unclamped.
    if (numSections > 0 && !std::isfinite(in))
    {
        reset();
        return x;
    }
    // Amount 1 gives the filtered signal times the makeup; amount 0.5 lies halfway between it and
    // the input.
    return dsp::clampf(x + (in * modelMakeup - x) * a, -kOutputLimit, kOutputLimit);
}

float ToneEngine::processSample(int channel, float x) noexcept
{
    // The smoother steps even when the sample is passed through, so a mono stream spends one step
    // per sample.
    const float a = amountSmoother.getNextValue();
    if (a < kAmountThreshold)
        return x;
    return channelStep(channel, x, a, hissFor(channel, a));
}

void ToneEngine::processActiveFrame(float (&x)[2], int numChannels) noexcept
{
    stepFrame(x, numChannels);
    // Rechecked after each frame, so once the smoother arrives the next frame takes the resting or
    // settled path.
    updateFrameMode();
}

void ToneEngine::stepFrame(float (&x)[2], int numChannels) noexcept
{
    if (numChannels < 2)
    {
        if (numChannels == 1)
            x[0] = processSample(0, x[0]);
        return;
    }
    // A settled smoother's step gives its target.
    const bool moving = amountSmoother.isSmoothing();
    // Left takes the first step and right the second, as two processSample calls would; a settled
    // smoother is not stepped at all.
    const float first = moving ? amountSmoother.getNextValue() : amountSmoother.getTargetValue();
    const float a[2] = {first, moving ? amountSmoother.getNextValue() : first};
    const bool on[2] = {!(a[0] < kAmountThreshold), !(a[1] < kAmountThreshold)};
    if (!on[0] && !on[1])
        return;
#if SORDEL_SSE2
    // Only when both channels are above the threshold and the model's sections are set.
    if (on[0] && on[1] && numSections == kNumSections)
    {
        if (!(a[0] == shapeLaneAmounts[0] && a[1] == shapeLaneAmounts[1]))
            updateShapeLanes(a);
        laneFrame(x, dsp::Lanes2::load(a));
        return;
    }
#endif
    // One channel below the threshold, or the identity before the first model is set.
    const float hiss[2] = {on[0] ? hissFor(0, a[0]) : 0.0f, on[1] ? hissFor(1, a[1]) : 0.0f};
    for (int c = 0; c < 2; ++c)
        if (on[c])
            x[c] = channelStep(c, x[c], a[c], hiss[c]);
}

#if SORDEL_SSE2
// Called from the lane step on a non-finite result; it reuses the amounts and hiss already drawn,
// so neither the smoother nor the seeds advance twice, and the histories are still the ones from
// before the frame.
void ToneEngine::fallbackFrame(float (&x)[2], dsp::Lanes2 amounts, dsp::Lanes2 hiss) noexcept
{
    const float a[2] = {amounts.lane0(), amounts.lane1()}, h[2] = {hiss.lane0(), hiss.lane1()};
    for (int c = 0; c < 2; ++c)
        x[c] = channelStep(c, x[c], a[c], h[c]);
}
#endif
