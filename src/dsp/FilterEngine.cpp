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
    const __m128 vy = dsp::loadPair(y);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), vy);
    if ((_mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(dsp::kStageLimit))) & 3) == 3)
    {
        if (placement == static_cast<int>(FilterPlacement::parallelBlend))
        {
            const __m128 vx = dsp::loadPair(x);
            dsp::storePair(x, _mm_add_ps(vx, _mm_mul_ps(_mm_sub_ps(vy, vx), _mm_set1_ps(parallelMix))));
        }
        else
        {
            dsp::storePair(x, vy);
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
__m128 splat(float v) noexcept { return _mm_set1_ps(v); }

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

const float* fixedLanes() noexcept
{
    const float* p = kFixedLanes[0].lane;
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
}

// softLimit of each lane, bit for bit.
__m128 softLimitLanes(__m128 x, const float* fixed) noexcept
{
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128 mag = _mm_andnot_ps(signMask, x);
    const __m128 knee = _mm_load_ps(fixed + 4 * limitKneeLane);
    const __m128 inside = _mm_cmple_ps(mag, knee);
    if (_mm_movemask_ps(inside) == 0xf)
        return x;
    const __m128 range = _mm_load_ps(fixed + 4 * limitRangeLane);
    const __m128 bent =
        _mm_add_ps(knee, _mm_mul_ps(range, dsp::fastTanhLanes(_mm_div_ps(_mm_sub_ps(mag, knee), range))));
    const __m128 limited = _mm_or_ps(_mm_andnot_ps(signMask, bent), _mm_and_ps(signMask, x));
    return _mm_or_ps(_mm_and_ps(inside, x), _mm_andnot_ps(inside, limited));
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
    const __m128 vx = dsp::loadPair(x);
    const float* fixedTable = fixedLanes();
    const auto fixed = [fixedTable](FixedLane k) { return _mm_load_ps(fixedTable + 4 * k); };
    const auto control = [this](ControlLane k) { return _mm_load_ps(controlLanes[k]); };
    __m128 out;
    switch (model)
    {
    case vintage:
    {
        const __m128 g = splat(coef.g);
        const __m128 s1 = dsp::loadPair(svfState1);
        const __m128 s2 = dsp::loadPair(svfState2);
        const __m128 u =
            _mm_div_ps(_mm_mul_ps(fixed(svfOutGainLane), dsp::fastTanhLanes(_mm_mul_ps(control(inputGainLane), vx))),
                       control(inputTrimLane));
        const __m128 hp = _mm_div_ps(_mm_sub_ps(_mm_sub_ps(u, _mm_mul_ps(splat(coef.dampingPlusG), s1)), s2),
                                     splat(coef.hpDenominator));
        const __m128 bp = _mm_add_ps(s1, _mm_mul_ps(g, hp));
        const __m128 newS1 = _mm_add_ps(bp, _mm_mul_ps(g, hp));
        const __m128 lp = _mm_add_ps(s2, _mm_mul_ps(g, bp));
        const __m128 newS2 = _mm_add_ps(lp, _mm_mul_ps(g, bp));
        out = _mm_div_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(fixed(svfBandMixLane), bp), _mm_mul_ps(fixed(svfLowMixLane), lp)),
                       _mm_mul_ps(fixed(svfHighMixLane), hp)),
            control(resTrimLane));
        if (_mm_movemask_ps(_mm_cmpord_ps(_mm_sub_ps(out, out), _mm_setzero_ps())) != 0xf)
            return false;
        dsp::storePair(svfState1, newS1);
        dsp::storePair(svfState2, newS2);
        break;
    }
    case sampler:
    {
        const __m128 h1 = dsp::loadPair(samplerHist1);
        const __m128 h2 = dsp::loadPair(samplerHist2);
        __m128 lp1 = dsp::loadPair(samplerLp1);
        __m128 lp2 = dsp::loadPair(samplerLp2);
        lp1 = _mm_add_ps(lp1, _mm_mul_ps(_mm_sub_ps(vx, lp1), splat(coef.pole1)));
        lp2 = _mm_add_ps(lp2, _mm_mul_ps(_mm_sub_ps(lp1, lp2), splat(coef.pole2)));
        const __m128 e = _mm_sub_ps(vx, lp1);
        const __m128 edge = _mm_sub_ps(dsp::fastTanhLanes(_mm_mul_ps(control(edgeDriveLane), e)),
                                       _mm_mul_ps(fixed(samplerEdgeLinearLane), e));
        out = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(fixed(samplerLpMixLane), lp2), _mm_mul_ps(fixed(samplerHist1MixLane), h1)),
                       _mm_mul_ps(fixed(samplerHist2MixLane), h2)),
            _mm_mul_ps(control(edgeGainLane), edge));
        if (_mm_movemask_ps(_mm_cmpord_ps(_mm_sub_ps(out, out), _mm_setzero_ps())) != 0xf)
            return false;
        dsp::storePair(samplerLp1, lp1);
        dsp::storePair(samplerLp2, lp2);
        dsp::storePair(samplerHist2, h1);
        dsp::storePair(samplerHist1, lp2);
        break;
    }
    case ladder:
    default:
    {
        const __m128 G = splat(coef.ladderG);
        __m128 stage[4];
        for (int k = 0; k < 4; ++k)
            stage[k] = dsp::loadPair(ladderState[k]);
        __m128 in = _mm_div_ps(dsp::fastTanhLanes(_mm_sub_ps(_mm_mul_ps(control(inputGainLane), vx),
                                                             _mm_mul_ps(control(feedbackLane), stage[3]))),
                               control(inputTrimLane));
        for (auto& s : stage)
        {
            const __m128 v = _mm_mul_ps(_mm_sub_ps(in, s), G);
            const __m128 y = _mm_add_ps(s, v);
            s = _mm_add_ps(y, v);
            in = y;
        }
        out = _mm_mul_ps(control(outGainLane), in);
        if (_mm_movemask_ps(_mm_cmpord_ps(_mm_sub_ps(out, out), _mm_setzero_ps())) != 0xf)
            return false;
        for (int k = 0; k < 4; ++k)
            dsp::storePair(ladderState[k], stage[k]);
        break;
    }
    }
    dsp::storePair(x, _mm_add_ps(vx, _mm_mul_ps(_mm_sub_ps(softLimitLanes(out, fixedTable), vx), control(mixLane))));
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
