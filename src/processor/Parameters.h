#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>

// Tempo divisions shared by the stutter, the echo and the drawers' division knobs.
namespace SyncGear
{
inline constexpr int kNumDivisions = 13;
// Choice order of every division parameter (not the musical order: "1/64" comes last).
inline constexpr std::array<const char*, kNumDivisions> kNames{"1/32", "1/16", "1/16D", "1/16T", "1/8", "1/8D", "1/8T",
                                                               "1/4",  "1/4D", "1/4T",  "1/2",   "1/1", "1/64"};
// Knob order, shortest note first: entry p is the choice index shown at knob position p.
inline constexpr std::array<int, kNumDivisions> kMusicalOrder{12, 0, 3, 1, 6, 2, 4, 9, 5, 7, 8, 10, 11};
} // namespace SyncGear

// The on/off parameter type: reads exactly 0 or 1 whatever normalised value a host stored.
class QuantisedBool : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    ~QuantisedBool() override = default;
    float getValue() const override;
};

// Layout positions of the 87 parameters; rawParams[k] belongs to the parameter at position k.
// clang-format off
enum class Param : int
{
    bitDepth, bitMode, sampleRate, drive, crunch,
    samplerSpeed, modernPitch, speedGlide, pitchGlide, speedBlend, pitchBlend, sliderQualityMode,
    pitchBody, antiThin, pitchSmooth, analogRecover, transientHold,
    stutterEnable, stutterSync, stutterDivision, stutterRateMs, recycleBlend, recycleMode,
    snap, samplerLink, speedPitchLink,
    hpf, lpf, tone,
    jitter, jitterRate, jitterTrans, jitterBlend,
    noise, noiseType, noiseHP, noiseLP,
    mix, output, autoGain,
    machineDrift, driftMotion, driftStereo, driftTone,
    gateEnable, gateBlend, gateDetectorSource, gateDetectorListen, gateThreshold, gateAutoThresh,
    gateRange, gateAttack, gateHold, gateRelease, gateHysteresis, gateCurve, gateNoiseSC, gateJitterSC,
    gateDelayEnable, gateDelayMode, gateDelayRouting, gateDelayTime, gateDelayTimeR, gateDelayLink,
    gateDelaySync, gateDelayDivision, gateDelayDivisionR, gateDelayFeedback, gateDelayFeedbackR,
    gateDelayMix, gateDelayTone, gateDelayMod, gateDelayWidth, gateDelayDucking, gateDelayHPF,
    gateDelayLPF,
    deltaMode,
    filterEnabled, filterModel, filterCutoff, filterRes, filterDrive, filterMovement, filterMix,
    filterPosition,
    toneModel, toneAmount,
    count
};
// clang-format on

inline constexpr int kNumParams = static_cast<int>(Param::count);
static_assert(kNumParams == 87, "the layout holds 87 parameters");

enum class ParamKind
{
    continuous,
    choice,
    onOff
};

// One row of the parameter table.
struct ParamSpec
{
    const char* id;
    const char* name;
    ParamKind kind;
    float min, max, step, skew; // continuous only
    float defaultValue;         // continuous: value; choice: index; on/off: 0 or 1
    const char* const* labels;  // choice only
    int numLabels;              // choice only
    int versionHint;
};

// The whole table, in layout order.
const std::array<ParamSpec, kNumParams>& parameterTable();
inline const ParamSpec& paramSpec(Param p) { return parameterTable()[static_cast<std::size_t>(p)]; }
inline const char* paramId(Param p) { return paramSpec(p).id; }

// A block's snapshot of every raw parameter value, read once per block on the audio thread.
struct ParamValues
{
    std::array<float, kNumParams> v{};
    float operator[](Param p) const { return v[static_cast<std::size_t>(p)]; }
    float& operator[](Param p) { return v[static_cast<std::size_t>(p)]; }
    bool on(Param p) const { return (*this)[p] > 0.5f; }
    int index(Param p) const { return static_cast<int>((*this)[p]); }
};

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
