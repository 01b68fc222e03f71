/*
 * Runs one of three filter models (ladder, vintage state-variable or sampler) on a channel's
 * samples, with its own movement oscillator swinging the cutoff. Once per block, setBlock reads
 * the parameters into 20 ms linear smoothers and decides which chain slot is active. Each
 * stepControls call advances the smoothers and the oscillator, then rebuilds the shared coef
 * struct for the current model only. Per sample, processStage runs processSample and applies the
 * parallel blend. prepare must run first, because it sets the sample rate that every coefficient
 * and phase increment uses.
 */
#include "processor/dsp/FilterEngine.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"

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

// advanceOscillator indexes this array by model, so the entry order must follow the model
// numbering.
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

// Magnitudes up to 0.6 pass unchanged. Above that, tanh bends the curve toward 1.0 with slope 1 at
// the knee. For example, x = 1.0 gives 0.6 + 0.4·tanh(1) ≈ 0.905.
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
        // Rises from -1 at phase 0 to +1 at phase 0.5, then falls back to -1 at phase 1.
        return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    case LfoShape::steppedSine:
    {
        const float s = std::sin(dsp::kTwoPi * phase);
        if (movement <= kStepThreshold)
            return s;
        // At movement 0.5 this gives 10 steps, so s = 0.34 becomes round(3.4)/10 = 0.3. Because
        // setBlock clamps movement to 1, there are at least 4 steps.
        const float steps = std::max(kMinSteps, kStepsAtZero - kStepsPerMovement * movement);
        return std::round(steps * s) / steps;
    }
    case LfoShape::sine:
    default:
        return std::sin(dsp::kTwoPi * phase);
    }
}

// The target is also kept in its field so prepare can set each smoother straight onto it.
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
    // At 48 kHz this is 960 steps. setCurrentAndTargetValue then jumps to the target, so no ramp
    // follows a prepare.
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
    reset();
    // Uses the modulated cutoff, drive and resonance as last stepped, not the restored targets.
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

void FilterEngine::setBlock(const ParamValues& params) noexcept
{
    enabled = params.on(Param::filterEnabled);

    // A change of model clears every state, so one model's memory never feeds another, and the
    // coefficients are rebuilt before the next sample.
    const int newModel = juce::jlimit(0, kNumModels - 1, params.index(Param::filterModel));
    if (newModel != model)
    {
        model = newModel;
        reset();
        updateModelCoefficients();
    }

    placement = params.index(Param::filterPosition);
    // The parameters are percentages: for example, 50 becomes 0.5 after scaling by 0.01 and
    // clamping.
    parallelMix = dsp::clampf(params[Param::filterMix] * kPercent, 0.0f, 1.0f);
    const bool parallel = placement == static_cast<int>(FilterPlacement::parallelBlend);

    setSmootherTarget(cutoffSmoother, targetCutoff,
                      dsp::clampf(params[Param::filterCutoff], kMinCutoffHz, kMaxCutoffHz));
    setSmootherTarget(resSmoother, targetRes, dsp::clampf(params[Param::filterRes] * kPercent, 0.0f, 1.0f));
    setSmootherTarget(driveSmoother, targetDrive, dsp::clampf(params[Param::filterDrive] * kPercent, 0.0f, 1.0f));
    setSmootherTarget(movementSmoother, targetMovement,
                      dsp::clampf(params[Param::filterMovement] * kPercent, 0.0f, 1.0f));
    // In parallel blend the internal mix is held at 1, so processSample returns the full wet
    // signal. processStage then blends that with the unsmoothed parallelMix.
    setSmootherTarget(mixSmoother, targetMix, parallel ? 1.0f : parallelMix);
    updateSlots();
}

void FilterEngine::updateSlots() noexcept
{
    // A slot is active only while the filter is enabled and the placement maps to it. Three
    // placements share afterDrift.
    for (const FilterSlot slot : {FilterSlot::beforeSordel, FilterSlot::afterDrift, FilterSlot::afterTone})
        slotActive[static_cast<int>(slot)] = slotFor(slot);
}

void FilterEngine::stepControls() noexcept
{
    // While disabled the smoothers do not advance, so they resume from their old values when the
    // filter is re-enabled.
    if (!enabled)
        return;
    curCutoff = cutoffSmoother.getNextValue();
    curRes = resSmoother.getNextValue();
    curDrive = driveSmoother.getNextValue();
    curMovement = movementSmoother.getNextValue();
    curMix = mixSmoother.getNextValue();
    const float v = advanceOscillator();
    // With cutoff 1000 Hz, movement 1 and v = ±1, the cutoff swings between 750 and 1250 Hz.
    modulatedCutoff = clampedCutoff(curCutoff * (1.0f + kMovementDepth * curMovement * v));
    updateModelCoefficients();
}

void FilterEngine::updateModelCoefficients() noexcept
{
    // Clamped again because the current sample rate may differ from the one used when
    // modulatedCutoff was computed.
    const float fc = clampedCutoff(modulatedCutoff);
    const float d = curDrive;
    const float r = curRes;
    switch (model)
    {
    case vintage:
        // Prewarped integrator gain: fc = 1 kHz at 48 kHz gives tan(0.0654) ≈ 0.0655.
        coef.g = std::tan(kPi * fc * invSampleRate);
        // Damping is 1/Q, from 2 at r = 0 down to 1/5.5 ≈ 0.18 at r = 1.
        coef.damping = 1.0f / (kSvfQBase + kSvfQPerRes * r);
        coef.inputGain = kSvfInputGain * (1.0f + kSvfDriveGain * d);
        coef.inputTrim = 1.0f + kSvfDriveTrim * d;
        coef.dampingPlusG = coef.damping + coef.g;
        coef.hpDenominator = std::max(kSvfMinDenominator, 1.0f + coef.damping * coef.g + coef.g * coef.g);
        coef.resTrim = 1.0f + kSvfResTrim * r * r;
        break;
    case sampler:
    {
        const float w = dsp::kTwoPi * fc * invSampleRate;
        // One-pole smoothing coefficient, capped at 0.9999 so the pole never reaches 1.
        coef.pole1 = dsp::clampf(1.0f - std::exp(-w), 0.0f, kSamplerMaxCoef);
        coef.pole2 = dsp::clampf(1.0f - std::exp(-kSamplerSecondPole * w), 0.0f, kSamplerMaxCoef);
        coef.edgeDrive = kSamplerEdgeDriveBase + kSamplerEdgeDriveSpan * d;
        coef.edgeGain = kSamplerEdgeGain * d;
        break;
    }
    case ladder:
    default:
        coef.g = std::tan(kPi * fc * invSampleRate);
        // g / (1 + g) is the trapezoidal one-pole gain shared by all ladder stages.
        coef.ladderG = coef.g / (1.0f + coef.g);
        coef.feedback = kLadderFeedback * r;
        coef.inputGain = kLadderInputGain * (1.0f + kLadderDriveGain * d);
        coef.inputTrim = 1.0f + kLadderDriveTrim * d;
        // The output gain grows with the feedback (2 up to 5.8) to offset the level that resonance
        // takes away.
        coef.outGain = kLadderOutBase + coef.feedback;
        break;
    }
}

float FilterEngine::advanceOscillator() noexcept
{
    const LfoDef& def = kLfoDefs[static_cast<std::size_t>(model)];
    // The phase moves by rate / sample rate per call. For example, the ladder at movement 0.5 runs
    // at 0.25 + 0.75 = 1 Hz when this is called once per sample. One subtraction wraps the phase
    // because each increment is far below 1.
    lfoPhase += (def.baseHz + def.spanHz * curMovement) * invSampleRate;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    return oscillatorValue(def.shape, lfoPhase, curMovement);
}

float FilterEngine::clampedCutoff(float hz) const noexcept
{
    // At 44.1 kHz the upper bound is 19845 Hz, so it is stricter than the 20 kHz parameter limit.
    return dsp::clampf(hz, kMinCutoffHz, static_cast<float>(kCutoffRateFraction * sampleRateHz));
}

bool FilterEngine::slotFor(FilterSlot slot) const noexcept
{
    if (!enabled)
        return false;
    // Any placement value not listed here activates no slot.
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
    const float y = dsp::sanitise(processSample(channel, x), faultCount);
    // For example, a parallelMix of 0.25 keeps 75% dry and adds 25% wet.
    if (placement == static_cast<int>(FilterPlacement::parallelBlend))
        return x + (y - x) * parallelMix;
    return y;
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
    // A non-finite result clears the state of both channels and the oscillator phase, and returns
    // the dry sample.
    if (!std::isfinite(out))
    {
        reset();
        return x;
    }
    // Crossfades from dry to the soft-limited wet signal by the smoothed mix.
    return x + (softLimit(out) - x) * curMix;
}

float FilterEngine::processLadder(int channel, float x) noexcept
{
    const float G = coef.ladderG;
    // The input is driven through tanh against feedback from this channel's ladderState[3].
    // Dividing by inputTrim offsets part of the drive gain.
    float in = dsp::fastTanh(coef.inputGain * x - coef.feedback * ladderState[3][channel]) / coef.inputTrim;
    for (auto& stage : ladderState)
    {
        float& s = stage[channel];
        // Trapezoidal one-pole: the output is s + v, and the state moves to y + v for the next
        // sample.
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
    // The input is driven, saturated and scaled by 2.5 before the loop.
    const float u = kSvfOutGain * dsp::fastTanh(coef.inputGain * x) / coef.inputTrim;
    float& s1 = svfState1[channel];
    float& s2 = svfState2[channel];
    // The integrator's own g x s1 term belongs in the feedback: without it the loop is unstable above a few kHz.
    const float hp = (u - coef.dampingPlusG * s1 - s2) / coef.hpDenominator;
    // The band-pass and then the low-pass integrators each update their state by twice the step,
    // in trapezoidal form.
    const float bp = s1 + g * hp;
    s1 = bp + g * hp;
    const float lp = s2 + g * bp;
    s2 = lp + g * bp;
    // The mix is mostly low-pass. Dividing by resTrim (1 up to 3.5 at full resonance) holds back
    // the resonant peak.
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
    // e is the high band that the first pole removes. At drive 0 the edge gain is zero, so no edge
    // is added.
    const float e = x - lp1;
    const float edge = dsp::fastTanh(coef.edgeDrive * e) - kSamplerEdgeLinear * e;
    const float out = kSamplerLpMix * lp2 + kSamplerHist1Mix * h1 + kSamplerHist2Mix * h2 + coef.edgeGain * edge;
    // The history shifts after the output is formed, so h1 and h2 hold lp2 from one and two
    // samples earlier.
    h2 = h1;
    h1 = lp2;
    return out;
}
