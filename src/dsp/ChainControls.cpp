/*
 * Drives every chain smoother from one table that gives each control a function from the parameter
 * snapshot to its target, plus a ramp length. prepare snaps each smoother to its target at the
 * given rate, and setTargets retargets them once per block. Both loops use the same k to index the
 * smoothers and the table, so the table must follow the enum order, which a compile-time check
 * enforces.
 */
#include "dsp/ChainControls.h"

#include "dsp/DspHelpers.h"

namespace
{
constexpr double kSmootherSeconds = 0.02;
// On/off side-chain switches ramp faster than the other controls.
constexpr double kSidechainRampSeconds = 0.01;
constexpr float kPercent = 0.01f;

// A parameter's raw value, and a percentage parameter's as a fraction.
template <Param id>
float plain(const ParamValues& p)
{
    return p[id];
}
template <Param id>
float percent(const ParamValues& p)
{
    // Percentage parameters become fractions: 50 gives 0.5.
    return p[id] * kPercent;
}
// The gate's side-chain from the noise or the jitter, and from the noise alone: 1 while on, else 0.
float gateSidechainOn(const ParamValues& p)
{
    // Returning 1 or 0 lets the smoother fade the side-chain in or out over its ramp instead of
    // switching it.
    return p.on(Param::gateNoiseSC) || p.on(Param::gateJitterSC) ? 1.0f : 0.0f;
}
float gateNoiseSidechainOn(const ParamValues& p) { return p.on(Param::gateNoiseSC) ? 1.0f : 0.0f; }

struct ControlDef
{
    ChainControl control;
    float (*target)(const ParamValues&); // what the control moves to in a block
    double rampSeconds;
};

constexpr ControlDef kControls[ChainControls::kNumControls] = {
    {ChainControl::drive, plain<Param::drive>, kSmootherSeconds},
    {ChainControl::crunch, percent<Param::crunch>, kSmootherSeconds},
    {ChainControl::reducedRate, plain<Param::sampleRate>, kSmootherSeconds},
    {ChainControl::lpf, plain<Param::lpf>, kSmootherSeconds},
    {ChainControl::hpf, plain<Param::hpf>, kSmootherSeconds},
    {ChainControl::tone, percent<Param::tone>, kSmootherSeconds},
    {ChainControl::mix, percent<Param::mix>, kSmootherSeconds},
    {ChainControl::output, plain<Param::output>, kSmootherSeconds},
    {ChainControl::noise, percent<Param::noise>, kSmootherSeconds},
    {ChainControl::gateBlend, percent<Param::gateBlend>, kSmootherSeconds},
    {ChainControl::gateSidechain, gateSidechainOn, kSidechainRampSeconds},
    {ChainControl::gateNoiseSidechain, gateNoiseSidechainOn, kSidechainRampSeconds},
    {ChainControl::bitDepth, plain<Param::bitDepth>, kSmootherSeconds},
};

constexpr bool inControlOrder()
{
    for (int k = 0; k < ChainControls::kNumControls; ++k)
        if (kControls[k].control != static_cast<ChainControl>(k))
            return false;
    return true;
}
// A misordered entry would make a smoother follow another control's parameter.
static_assert(inControlOrder(), "the table lists each control at its own place");
} // namespace

void ChainControls::prepare(double sampleRate, const ParamValues& p) noexcept
{
    for (int k = 0; k < kNumControls; ++k)
    {
        auto& smoother = smoothers[static_cast<std::size_t>(k)];
        smoother.reset(dsp::rampSteps(kControls[k].rampSeconds, sampleRate));
        // Snapping at prepare keeps the first block from ramping away from a stale value.
        smoother.setCurrentAndTargetValue(kControls[k].target(p));
    }
}

void ChainControls::setTargets(const ParamValues& p) noexcept
{
    for (int k = 0; k < kNumControls; ++k)
        smoothers[static_cast<std::size_t>(k)].setTargetValue(kControls[k].target(p));
}
