#include "dsp/FilterEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
constexpr float kPi = 3.14159265358979f;

constexpr double kRampSeconds = 0.02;
constexpr float kMinCutoffHz = 20.0f;
constexpr float kMaxCutoffHz = 20000.0f;
constexpr double kCutoffRateFraction = 0.45; // highest cutoff, of the sample rate: keeps every model below Nyquist
static_assert(kPi * kCutoffRateFraction < 0.99 * dsp::kFastTanLimit,
              "the corner's tangent within the fast tangent's range");
constexpr float kPercent = 0.01f;

constexpr float kMovementDepth = 0.25f; // cutoff swing at full movement and oscillator value 1

// Movement oscillator: rate = base + span x movement, in Hz.
enum class LfoShape
{
    sine,
    triangle,
    steppedSine
};

struct LfoDef
{
    float baseHz;
    float spanHz;
    LfoShape shape;
};

constexpr std::array<LfoDef, FilterEngine::kNumModels> kLfoDefs{{
    {0.25f, 1.5f, LfoShape::sine},       // Ladder
    {0.4f, 2.6f, LfoShape::triangle},    // Vintage
    {0.6f, 3.0f, LfoShape::steppedSine}, // Sampler
}};

// Sampler: the sine is quantised above this movement, into max(2, 16 - 12 m) steps per unit.
constexpr float kStepThreshold = 0.2f;
constexpr float kStepsAtZero = 16.0f;
constexpr float kStepsPerMovement = 12.0f;
constexpr float kMinSteps = 2.0f;

// Ladder.
constexpr float kLadderFeedback = 3.8f;
constexpr float kLadderInputGain = 0.5f;
constexpr float kLadderDriveGain = 4.0f;
constexpr float kLadderDriveTrim = 0.8f;
constexpr float kLadderOutBase = 2.0f;

// Vintage state-variable filter.
constexpr float kSvfQBase = 0.5f;
constexpr float kSvfQPerRes = 5.0f;
constexpr float kSvfOutGain = 2.5f;
constexpr float kSvfInputGain = 0.4f;
constexpr float kSvfDriveGain = 3.0f;
constexpr float kSvfDriveTrim = 0.6f;
constexpr float kSvfMinDenominator = 1e-10f;
constexpr float kSvfBandMix = 0.16f;
constexpr float kSvfLowMix = 0.78f;
constexpr float kSvfHighMix = 0.06f;
constexpr float kSvfResTrim = 2.5f;

// Sampler.
constexpr float kSamplerSecondPole = 0.55f; // second low-pass corner relative to the cutoff
constexpr float kSamplerMaxCoef = 0.9999f;
constexpr float kSamplerLpMix = 0.92f;
constexpr float kSamplerHist1Mix = 0.06f;
constexpr float kSamplerHist2Mix = 0.02f;
constexpr float kSamplerEdgeGain = 0.2f;
constexpr float kSamplerEdgeDriveBase = 1.5f;
constexpr float kSamplerEdgeDriveSpan = 5.0f;
constexpr float kSamplerEdgeLinear = 0.5f;

// Soft output limit.
constexpr float kLimitKnee = 0.6f;
constexpr float kLimitRange = 0.4f;

float softLimit(float x) noexcept
{
    const float mag = std::fabs(x);
    if (mag <= kLimitKnee)
        return x;
    return std::copysign(kLimitKnee + kLimitRange * dsp::fastTanh((mag - kLimitKnee) / kLimitRange), x);
}

float oscillatorValue(LfoShape shape, float phase, float movement) noexcept
{
    switch (shape)
    {
    case LfoShape::triangle:
        return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    case LfoShape::steppedSine:
    {
        const float s = std::sin(dsp::kTwoPi * phase);
        if (movement <= kStepThreshold)
            return s;
        const float steps = std::max(kMinSteps, kStepsAtZero - kStepsPerMovement * movement);
        return std::round(steps * s) / steps;
    }
    case LfoShape::sine:
    default:
        return std::sin(dsp::kTwoPi * phase);
    }
}

void setSmootherTarget(juce::LinearSmoothedValue<float>& smoother, float& field, float value) noexcept
{
    field = value;
    smoother.setTargetValue(value);
}
} // namespace

void FilterEngine::prepare(double sampleRate) noexcept
{
    sampleRateHz = sampleRate;
    invSampleRate = static_cast<float>(1.0 / sampleRate);
    maxCutoffHz = static_cast<float>(kCutoffRateFraction * sampleRateHz);
    const int rampSteps = static_cast<int>(std::floor(kRampSeconds * sampleRate));
    const std::array<std::pair<juce::LinearSmoothedValue<float>*, float>, 5> smoothers{{
        {&cutoffSmoother, targetCutoff},
        {&resSmoother, targetRes},
        {&driveSmoother, targetDrive},
        {&movementSmoother, targetMovement},
        {&mixSmoother, targetMix},
    }};
    for (const auto& [smoother, target] : smoothers)
    {
        smoother->reset(rampSteps);
        smoother->setCurrentAndTargetValue(target);
    }
    controlsMoving = true;
    reset();
    updateModelCoefficients();
}

void FilterEngine::reset() noexcept
{
    for (auto& stage : ladderState)
        stage[0] = stage[1] = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        svfState1[c] = svfState2[c] = 0.0f;
        samplerLp1[c] = samplerLp2[c] = 0.0f;
        samplerHist1[c] = samplerHist2[c] = 0.0f;
    }
    lfoPhase = 0.0f;
}

void FilterEngine::setup(const ParamValues& params) noexcept
{
    enabled = params.on(Param::filterEnabled);

    const int newModel = juce::jlimit(0, kNumModels - 1, params.index(Param::filterModel));
    if (newModel != model)
    {
        model = newModel;
        reset();
        updateModelCoefficients();
    }

    placement = params.index(Param::filterPosition);
    parallelMix = dsp::clampf(params[Param::filterMix] * kPercent, 0.0f, 1.0f);
    const bool parallel = placement == static_cast<int>(FilterPlacement::parallelBlend);

    setSmootherTarget(cutoffSmoother, targetCutoff,
                      dsp::clampf(params[Param::filterCutoff], kMinCutoffHz, kMaxCutoffHz));
    setSmootherTarget(resSmoother, targetRes, dsp::clampf(params[Param::filterRes] * kPercent, 0.0f, 1.0f));
    setSmootherTarget(driveSmoother, targetDrive, dsp::clampf(params[Param::filterDrive] * kPercent, 0.0f, 1.0f));
    setSmootherTarget(movementSmoother, targetMovement,
                      dsp::clampf(params[Param::filterMovement] * kPercent, 0.0f, 1.0f));
    setSmootherTarget(mixSmoother, targetMix, parallel ? 1.0f : parallelMix);
    controlsMoving = true;
    updateSlots();
}

void FilterEngine::updateSlots() noexcept
{
    for (const FilterSlot slot : {FilterSlot::beforeSordel, FilterSlot::afterDrift, FilterSlot::afterTone})
        slotActive[static_cast<int>(slot)] = slotFor(slot);
}

void FilterEngine::stepEnabledControls() noexcept
{
    if (controlsMoving)
    {
        // Once no smoother moves, each further step would give its target again: the values and the
        // coefficients made from them stay until the next block's setup.
        curCutoff = cutoffSmoother.getNextValue();
        curRes = resSmoother.getNextValue();
        curDrive = driveSmoother.getNextValue();
        curMovement = movementSmoother.getNextValue();
        curMix = mixSmoother.getNextValue();
        controlsMoving = cutoffSmoother.isSmoothing() || resSmoother.isSmoothing() || driveSmoother.isSmoothing() ||
                         movementSmoother.isSmoothing() || mixSmoother.isSmoothing();
        updateControlCoefficients();
        fillControlLanes();
    }
    const float v = advanceOscillator();
    modulatedCutoff = clampedCutoff(curCutoff * (1.0f + swing * v));
    if (!(modulatedCutoff == coefCutoff)) // clamped already: the coefficients' own clamp leaves it
        updateCutoffCoefficients(modulatedCutoff);
}

void FilterEngine::updateModelCoefficients() noexcept
{
    updateControlCoefficients();
    fillControlLanes();
    updateCutoffCoefficients(clampedCutoff(modulatedCutoff));
}

void FilterEngine::fillControlLanes() noexcept
{
    const float values[numControlLanes] = {coef.inputGain, coef.inputTrim, coef.resTrim,  coef.feedback,
                                           coef.outGain,   coef.edgeDrive, coef.edgeGain, curMix};
    for (int k = 0; k < numControlLanes; ++k)
        std::fill(std::begin(controlLanes[k]), std::end(controlLanes[k]), values[k]);
}

// The selected model's constants that follow resonance and drive.
void FilterEngine::updateControlCoefficients() noexcept
{
    const float d = curDrive;
    const float r = curRes;
    const LfoDef& def = kLfoDefs[static_cast<std::size_t>(model)];
    phaseStep = (def.baseHz + def.spanHz * curMovement) * invSampleRate;
    swing = kMovementDepth * curMovement;
    switch (model)
    {
    case vintage:
        coef.damping = 1.0f / (kSvfQBase + kSvfQPerRes * r);
        coef.inputGain = kSvfInputGain * (1.0f + kSvfDriveGain * d);
        coef.inputTrim = 1.0f + kSvfDriveTrim * d;
        coef.resTrim = 1.0f + kSvfResTrim * r * r;
        break;
    case sampler:
        coef.edgeDrive = kSamplerEdgeDriveBase + kSamplerEdgeDriveSpan * d;
        coef.edgeGain = kSamplerEdgeGain * d;
        break;
    case ladder:
    default:
        coef.feedback = kLadderFeedback * r;
        coef.inputGain = kLadderInputGain * (1.0f + kLadderDriveGain * d);
        coef.inputTrim = 1.0f + kLadderDriveTrim * d;
        coef.outGain = kLadderOutBase + coef.feedback;
        break;
    }
    coefCutoff = -1.0f; // the vintage terms that mix damping and cutoff follow on the next cutoff update
}

// The selected model's constants that follow the (clamped) cutoff fc, the control constants given.
void FilterEngine::updateCutoffCoefficients(float fc) noexcept
{
    coefCutoff = fc;
    switch (model)
    {
    case vintage:
        coef.g = dsp::fastTan(kPi * fc * invSampleRate); // the corner stays below 0.45 of the rate
        coef.dampingPlusG = coef.damping + coef.g;
        coef.hpDenominator = std::max(kSvfMinDenominator, 1.0f + coef.damping * coef.g + coef.g * coef.g);
        break;
    case sampler:
    {
        const float w = dsp::kTwoPi * fc * invSampleRate;
        coef.pole1 = dsp::clampf(1.0f - std::exp(-w), 0.0f, kSamplerMaxCoef);
        coef.pole2 = dsp::clampf(1.0f - std::exp(-kSamplerSecondPole * w), 0.0f, kSamplerMaxCoef);
        break;
    }
    case ladder:
    default:
        coef.g = dsp::fastTan(kPi * fc * invSampleRate);
        coef.ladderG = coef.g / (1.0f + coef.g);
        break;
    }
}

float FilterEngine::advanceOscillator() noexcept
{
    lfoPhase += phaseStep;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    return oscillatorValue(kLfoDefs[static_cast<std::size_t>(model)].shape, lfoPhase, curMovement);
}

float FilterEngine::clampedCutoff(float hz) const noexcept { return dsp::clampf(hz, kMinCutoffHz, maxCutoffHz); }

bool FilterEngine::slotFor(FilterSlot slot) const noexcept
{
    if (!enabled)
        return false;
    switch (static_cast<FilterPlacement>(placement))
    {
    case FilterPlacement::beforeSordel:
        return slot == FilterSlot::beforeSordel;
    case FilterPlacement::afterSordel:
    case FilterPlacement::beforeTone:
    case FilterPlacement::parallelBlend:
        return slot == FilterSlot::afterDrift;
    case FilterPlacement::afterTone:
        return slot == FilterSlot::afterTone;
    default:
        return false;
    }
}

float FilterEngine::processStage(int channel, float x, std::atomic<int>& faultCount) noexcept
{
    if (!enabled)
        return x;
    return blendStage(x, processSample(channel, x), faultCount);
}

// The stage output for input x and the filter's output y.
float FilterEngine::blendStage(float x, float y, std::atomic<int>& faultCount) const noexcept
{
    y = dsp::sanitise(y, faultCount);
    if (placement == static_cast<int>(FilterPlacement::parallelBlend))
        return x + (y - x) * parallelMix;
    return y;
}

void FilterEngine::processStageFrame(float (&x)[2], int numChannels, std::atomic<int>& faultCount) noexcept
{
    if (!enabled)
        return;
    if (numChannels < 2)
    {
        if (numChannels == 1)
            x[0] = processStage(0, x[0], faultCount);
        return;
    }
    float y[2] = {x[0], x[1]};
    if (!modelFrame(y))
    {
        // A channel's output is not finite: the sequential form resets between the channels.
        for (int c = 0; c < 2; ++c)
            x[c] = processStage(c, x[c], faultCount);
        return;
    }
#if SORDEL_SSE2
    // Both outputs within the stage limit (the sanitiser's common case): the blend of both lanes at once.
    using dsp::Lanes2;
    const Lanes2 vy = Lanes2::load(y);
    if ((vy.abs() <= Lanes2::both(dsp::kStageLimit)).all())
    {
        if (placement == static_cast<int>(FilterPlacement::parallelBlend))
        {
            const Lanes2 vx = Lanes2::load(x);
            (vx + (vy - vx) * Lanes2::both(parallelMix)).store(x);
        }
        else
        {
            vy.store(x);
        }
        return;
    }
#endif
    for (int c = 0; c < 2; ++c)
        x[c] = blendStage(x[c], y[c], faultCount);
}

#if SORDEL_SSE2
namespace
{
using dsp::Lanes2;

Lanes2 splat(float v) noexcept { return Lanes2::both(v); }

// The models' fixed weights over four lanes, read through a pointer the compiler cannot see into so that each stays
// one aligned memory operand instead of being rebuilt from a scalar.
enum FixedLane
{
    svfOutGainLane,
    svfBandMixLane,
    svfLowMixLane,
    svfHighMixLane,
    samplerLpMixLane,
    samplerHist1MixLane,
    samplerHist2MixLane,
    samplerEdgeLinearLane,
    limitKneeLane,
    limitRangeLane,
    numFixedLanes
};
struct alignas(16) FixedSplat
{
    float lane[4];
};
constexpr FixedSplat fixedSplat(float v) { return {{v, v, v, v}}; }
alignas(16) constexpr FixedSplat kFixedLanes[numFixedLanes] = {
    fixedSplat(kSvfOutGain),      fixedSplat(kSvfBandMix),        fixedSplat(kSvfLowMix),
    fixedSplat(kSvfHighMix),      fixedSplat(kSamplerLpMix),      fixedSplat(kSamplerHist1Mix),
    fixedSplat(kSamplerHist2Mix), fixedSplat(kSamplerEdgeLinear), fixedSplat(kLimitKnee),
    fixedSplat(kLimitRange)};

const FixedSplat* fixedLanes() noexcept
{
    const FixedSplat* p = kFixedLanes;
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
}

// softLimit of each lane, bit for bit.
Lanes2 softLimitLanes(Lanes2 x, const FixedSplat* fixed) noexcept
{
    const Lanes2 mag = x.abs();
    const Lanes2 knee = Lanes2::loadAligned(fixed[limitKneeLane].lane);
    const Lanes2::Mask inside = mag <= knee;
    if (inside.all())
        return x;
    const Lanes2 range = Lanes2::loadAligned(fixed[limitRangeLane].lane);
    const Lanes2 bent = knee + range * dsp::fastTanh((mag - knee) / range);
    return select(inside, x, copySign(bent, x));
}
} // namespace
#endif

// The selected model for both channels, mixed by curMix, in place. Commits the states and returns true only when
// both outputs are finite; otherwise leaves every state as it was. It stays beside the per-channel models
// (processLadder, processVintage, processSampler) rather than being written once over the lane types: both
// channels run as two lanes of one register with the coefficients read as table rows, and the states are
// committed together only after both outputs are known finite, which is what lets a fault fall back to the
// sequential form from the states as they were.
bool FilterEngine::modelFrame(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    const Lanes2 vx = Lanes2::load(x);
    const FixedSplat* fixedTable = fixedLanes();
    const auto fixed = [fixedTable](FixedLane k) { return Lanes2::loadAligned(fixedTable[k].lane); };
    const auto control = [this](ControlLane k) { return Lanes2::loadAligned(controlLanes[k]); };
    // Whether both lanes are finite: a finite value less itself is 0, any other NaN.
    const auto finite = [](Lanes2 v) { return ((v - v) == Lanes2::zero()).all(); };
    Lanes2 out;
    switch (model)
    {
    case vintage:
    {
        const Lanes2 g = splat(coef.g);
        const Lanes2 s1 = Lanes2::load(svfState1);
        const Lanes2 s2 = Lanes2::load(svfState2);
        const Lanes2 u = fixed(svfOutGainLane) * dsp::fastTanh(control(inputGainLane) * vx) / control(inputTrimLane);
        const Lanes2 hp = (u - splat(coef.dampingPlusG) * s1 - s2) / splat(coef.hpDenominator);
        const Lanes2 bp = s1 + g * hp;
        const Lanes2 newS1 = bp + g * hp;
        const Lanes2 lp = s2 + g * bp;
        const Lanes2 newS2 = lp + g * bp;
        out = (fixed(svfBandMixLane) * bp + fixed(svfLowMixLane) * lp + fixed(svfHighMixLane) * hp) /
              control(resTrimLane);
        if (!finite(out))
            return false;
        newS1.store(svfState1);
        newS2.store(svfState2);
        break;
    }
    case sampler:
    {
        const Lanes2 h1 = Lanes2::load(samplerHist1);
        const Lanes2 h2 = Lanes2::load(samplerHist2);
        Lanes2 lp1 = Lanes2::load(samplerLp1);
        Lanes2 lp2 = Lanes2::load(samplerLp2);
        lp1 = lp1 + (vx - lp1) * splat(coef.pole1);
        lp2 = lp2 + (lp1 - lp2) * splat(coef.pole2);
        const Lanes2 e = vx - lp1;
        const Lanes2 edge = dsp::fastTanh(control(edgeDriveLane) * e) - fixed(samplerEdgeLinearLane) * e;
        out = fixed(samplerLpMixLane) * lp2 + fixed(samplerHist1MixLane) * h1 + fixed(samplerHist2MixLane) * h2 +
              control(edgeGainLane) * edge;
        if (!finite(out))
            return false;
        lp1.store(samplerLp1);
        lp2.store(samplerLp2);
        h1.store(samplerHist2);
        lp2.store(samplerHist1);
        break;
    }
    case ladder:
    default:
    {
        const Lanes2 G = splat(coef.ladderG);
        Lanes2 stage[4];
        for (int k = 0; k < 4; ++k)
            stage[k] = Lanes2::load(ladderState[k]);
        Lanes2 in =
            dsp::fastTanh(control(inputGainLane) * vx - control(feedbackLane) * stage[3]) / control(inputTrimLane);
        for (auto& s : stage)
        {
            const Lanes2 v = (in - s) * G;
            const Lanes2 y = s + v;
            s = y + v;
            in = y;
        }
        out = control(outGainLane) * in;
        if (!finite(out))
            return false;
        for (int k = 0; k < 4; ++k)
            stage[k].store(ladderState[k]);
        break;
    }
    }
    (vx + (softLimitLanes(out, fixedTable) - vx) * control(mixLane)).store(x);
    return true;
#else
    (void)x;
    return false; // the channels one after the other
#endif
}

float FilterEngine::processSample(int channel, float x) noexcept
{
    if (!enabled)
        return x;
    float out = 0.0f;
    switch (model)
    {
    case vintage:
        out = processVintage(channel, x);
        break;
    case sampler:
        out = processSampler(channel, x);
        break;
    case ladder:
    default:
        out = processLadder(channel, x);
        break;
    }
    if (!std::isfinite(out))
    {
        reset();
        return x;
    }
    return x + (softLimit(out) - x) * curMix;
}

float FilterEngine::processLadder(int channel, float x) noexcept
{
    const float G = coef.ladderG;
    float in = dsp::fastTanh(coef.inputGain * x - coef.feedback * ladderState[3][channel]) / coef.inputTrim;
    for (auto& stage : ladderState)
    {
        float& s = stage[channel];
        const float v = (in - s) * G;
        const float y = s + v;
        s = y + v;
        in = y;
    }
    return coef.outGain * in;
}

// Topology-preserving state-variable filter with damping R = 1 / Q, Q = 0.5 + 5 r.
float FilterEngine::processVintage(int channel, float x) noexcept
{
    const float g = coef.g;
    const float u = kSvfOutGain * dsp::fastTanh(coef.inputGain * x) / coef.inputTrim;
    float& s1 = svfState1[channel];
    float& s2 = svfState2[channel];
    // The integrator's own g x s1 term belongs in the feedback: without it the loop is unstable above a few kHz.
    const float hp = (u - coef.dampingPlusG * s1 - s2) / coef.hpDenominator;
    const float bp = s1 + g * hp;
    s1 = bp + g * hp;
    const float lp = s2 + g * bp;
    s2 = lp + g * bp;
    return (kSvfBandMix * bp + kSvfLowMix * lp + kSvfHighMix * hp) / coef.resTrim;
}

// Two one-pole low-passes with a short history smear and a driven edge from what the first pole removes.
float FilterEngine::processSampler(int channel, float x) noexcept
{
    float& lp1 = samplerLp1[channel];
    float& lp2 = samplerLp2[channel];
    float& h1 = samplerHist1[channel];
    float& h2 = samplerHist2[channel];
    lp1 += (x - lp1) * coef.pole1;
    lp2 += (lp1 - lp2) * coef.pole2;
    const float e = x - lp1;
    const float edge = dsp::fastTanh(coef.edgeDrive * e) - kSamplerEdgeLinear * e;
    const float out = kSamplerLpMix * lp2 + kSamplerHist1Mix * h1 + kSamplerHist2Mix * h2 + coef.edgeGain * edge;
    h2 = h1;
    h1 = lp2;
    return out;
}
