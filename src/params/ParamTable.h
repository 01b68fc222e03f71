/*
 * Builds the constant table of parameter rows through four helpers (cont, choice, divisions,
 * onOff). Each helper fills the fields its kind uses and puts fixed placeholders in the rest. Two
 * compile-time checks follow: the rows must follow layout order, and the three division parameters
 * must carry every SyncGear division. parameterTable(), paramSpec() and paramId() read the table
 * by Param position.
 */
#pragma once

// The parameter table in plain C++: each parameter's id, name, kind, range, default and choice labels, in layout
// order. Every floor may read it (the engines' tests take their defaults from it); processor/Parameters.cpp makes
// the framework's parameter objects from it.

#include "params/ParamIds.h"

#include <array>
#include <cstddef>

// The kind decides which row fields matter, and it matches how ParamValues reads a raw value: a
// choice as an index and an on/off parameter as true above 0.5.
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
    // Choice and on/off rows also fill these fields, with a range from 0 to the last index, step 1
    // and skew 1.
    float min, max, step, skew; // continuous only
    float defaultValue;         // continuous: value; choice: index; on/off: 0 or 1
    // Points at a static label array, so the row never owns its labels.
    const char* const* labels;  // choice only
    int numLabels;              // choice only
    // Every helper defaults this to 1, and a few rows pass 2, 3 or 4.
    int versionHint;
};

namespace ParamRows
{
inline constexpr const char* kBitModes[] = {"Warm", "Hard"};
inline constexpr const char* kQualityModes[] = {"Vintage", "Smooth", "High"};
inline constexpr const char* kRecycleModes[] = {"Depth", "Mix"};
inline constexpr const char* kNoiseTypes[] = {"White", "Pink", "Ladder", "Vintage", "Vinyl"};
inline constexpr const char* kDetectorSources[] = {"Input", "Post Sordel", "Post Tone", "Post Filter", "Noise"};
inline constexpr const char* kEchoModes[] = {"Drum", "Tape", "Rack", "Modern"};
inline constexpr const char* kEchoRoutings[] = {"Stereo", "Ping Pong", "Dual Mono", "Motion"};
inline constexpr const char* kFilterModels[] = {"Ladder", "Vintage", "Sampler"};
inline constexpr const char* kFilterPositions[] = {"Before Sordel", "After Sordel", "Before Tone", "After Tone",
                                                   "Parallel Blend"};
inline constexpr const char* kToneModels[] = {"Punch", "British", "Console", "Ladder", "Sordel"};
// Division labels reuse SyncGear::kNames, so a division knob's text always matches the division
// table.
inline constexpr const char* const* kDivisions = SyncGear::kNames.data();

constexpr ParamSpec cont(const char* id, const char* name, float lo, float hi, float step, float skew, float def,
                         int hint = 1)
{
    // Continuous rows carry no labels: a null pointer and a count of 0.
    return {id, name, ParamKind::continuous, lo, hi, step, skew, def, nullptr, 0, hint};
}

template <int N>
constexpr ParamSpec choice(const char* id, const char* name, const char* const (&labels)[N], int def, int hint = 1)
{
    // N comes from the label array's own size, so the range and numLabels cannot disagree with the
    // labels. For example, kBitModes gives N = 2, a range of 0 to 1 and 2 labels. The default
    // index is stored as a float and is not checked against N.
    return {id, name, ParamKind::choice, 0, N - 1, 1, 1, static_cast<float>(def), labels, N, hint};
}

constexpr ParamSpec divisions(const char* id, const char* name, int def, int hint = 1)
{
    // kDivisions is a bare pointer with no array size to deduce, so the count comes from
    // SyncGear::kNumDivisions. A default of 4 selects "1/8", the fifth name in choice order.
    return {id,  name, ParamKind::choice,       0,          SyncGear::kNumDivisions - 1,
            1,   1,    static_cast<float>(def), kDivisions, SyncGear::kNumDivisions,
            hint};
}

constexpr ParamSpec onOff(const char* id, const char* name, bool def, int hint = 1)
{
    // The default is stored as 1.0 or 0.0, the same values ParamValues::on() compares against 0.5.
    return {id, name, ParamKind::onOff, 0, 1, 1, 1, def ? 1.0f : 0.0f, nullptr, 0, hint};
}

// clang-format off
inline constexpr std::array<ParamSpec, kNumParams> kTable{{
    cont("bitDepth", "Bit Depth", 2, 16, 0.01f, 1, 12),
    choice("bitMode", "Bit Mode", kBitModes, 0, 2),
    cont("sampleRate", "Sample Rate", 4000, 44100, 1, 1, 26040),
    cont("drive", "Drive", -12, 24, 0.1f, 1, 0),
    cont("crunch", "Crunch", 0, 100, 0.1f, 1, 20),
    cont("samplerSpeed", "Sampler Speed", -24, 24, 0.01f, 1, 0),
    cont("modernPitch", "Pitch", -24, 24, 0.01f, 1, 0),
    cont("speedGlide", "Speed Glide", 0, 1000, 1, 1, 50),
    cont("pitchGlide", "Pitch Glide", 0, 500, 1, 1, 40),
    cont("speedBlend", "Speed Blend", 0, 100, 1, 1, 100),
    cont("pitchBlend", "Pitch Blend", 0, 100, 1, 1, 100),
    choice("sliderQualityMode", "Quality", kQualityModes, 1),
    cont("pitchBody", "Body", 0, 100, 0.1f, 1, 35),
    cont("antiThin", "Anti-Thin", 0, 100, 0.1f, 1, 40),
    cont("pitchSmooth", "Smooth", 0, 100, 0.1f, 1, 35),
    cont("analogRecover", "Recover", 0, 100, 0.1f, 1, 20),
    cont("transientHold", "Transient", 0, 100, 0.1f, 1, 30),
    onOff("stutterEnable", "Stutter", false),
    onOff("stutterSync", "Stutter Sync", true),
    divisions("stutterDivision", "Stutter Division", 4),
    cont("stutterRateMs", "Stutter Rate", 20, 2000, 1, 0.4f, 250),
    cont("recycleBlend", "Blend", 0, 100, 0.1f, 1, 100),
    choice("recycleMode", "Blend Mode", kRecycleModes, 0),
    onOff("snap", "Snap", true),
    onOff("samplerLink", "Sampler Link", true),
    onOff("speedPitchLink", "Speed/Pitch Link", false),
    cont("hpf", "HPF", 20, 500, 1, 0.5f, 20),
    cont("lpf", "LPF", 3000, 20000, 1, 0.4f, 12000),
    cont("tone", "Tone", -100, 100, 0.1f, 1, 0),
    cont("jitter", "Jitter", 0, 100, 0.1f, 1, 5),
    cont("jitterRate", "Jitter Rate", 0, 100, 0.1f, 1, 50),
    cont("jitterTrans", "Jitter Transient", 0, 100, 0.1f, 1, 0),
    cont("jitterBlend", "Jitter Blend", 0, 100, 0.1f, 1, 100),
    cont("noise", "Noise", 0, 100, 0.1f, 1, 0),
    choice("noiseType", "Noise Type", kNoiseTypes, 1),
    cont("noiseHP", "Noise HP", 20, 2000, 1, 0.5f, 20),
    cont("noiseLP", "Noise LP", 500, 20000, 1, 0.4f, 20000),
    cont("mix", "Mix", 0, 100, 0.1f, 1, 100),
    cont("output", "Output", -24, 12, 0.1f, 1, 0),
    onOff("autoGain", "Gain Match", true, 2),
    cont("machineDrift", "Machine Drift", 0, 100, 0.1f, 1, 15),
    cont("driftMotion", "Drift Motion", 0, 100, 0.1f, 1, 25),
    cont("driftStereo", "Stereo Width", 0, 100, 0.1f, 1, 50),
    cont("driftTone", "Drift Tone", 0, 100, 0.1f, 1, 0),
    onOff("gateEnable", "Gate Enable", true),
    cont("gateBlend", "Gate Blend", 0, 100, 0.1f, 1, 100, 3),
    choice("gateDetectorSource", "Gate Detector Source", kDetectorSources, 0),
    onOff("gateDetectorListen", "Gate Detector Listen", false),
    cont("gateThreshold", "Gate Threshold", -80, 0, 0.1f, 1, -80),
    onOff("gateAutoThresh", "Gate Auto Threshold", false),
    cont("gateRange", "Gate Range", 0, 80, 0.1f, 1, 60),
    cont("gateAttack", "Gate Attack", 0.1f, 50, 0.1f, 1, 2),
    cont("gateHold", "Gate Hold", 0, 500, 1, 1, 120),
    cont("gateRelease", "Gate Release", 5, 1000, 1, 0.4f, 120),
    cont("gateHysteresis", "Gate Hysteresis", 0, 12, 0.1f, 1, 3),
    cont("gateCurve", "Gate Curve", 0, 100, 0.1f, 1, 50),
    onOff("gateNoiseSC", "Gate Noise Sidechain", false),
    onOff("gateJitterSC", "Gate Jitter Sidechain", false, 4),
    onOff("gateDelayEnable", "Echo Enable", false),
    choice("gateDelayMode", "Echo Character", kEchoModes, 1),
    choice("gateDelayRouting", "Echo Mode", kEchoRoutings, 0, 2),
    cont("gateDelayTime", "Echo Time", 20, 2000, 1, 1, 350),
    cont("gateDelayTimeR", "Echo Time R", 20, 2000, 1, 1, 350, 2),
    onOff("gateDelayLink", "Echo Time Link", true, 2),
    onOff("gateDelaySync", "Echo Sync", false),
    divisions("gateDelayDivision", "Echo Division", 4),
    divisions("gateDelayDivisionR", "Echo Division R", 4, 2),
    cont("gateDelayFeedback", "Echo Feedback", 0, 100, 0.1f, 1, 35),
    cont("gateDelayFeedbackR", "Echo Feedback R", 0, 100, 0.1f, 1, 35, 2),
    cont("gateDelayMix", "Echo Mix", 0, 100, 0.1f, 1, 0),
    cont("gateDelayTone", "Echo Tone", -100, 100, 0.1f, 1, 0),
    cont("gateDelayMod", "Echo Mod", 0, 100, 0.1f, 1, 25),
    cont("gateDelayWidth", "Echo Width", 0, 100, 0.1f, 1, 30),
    cont("gateDelayDucking", "Echo Ducking", 0, 100, 0.1f, 1, 0),
    cont("gateDelayHPF", "Echo HPF", 20, 2000, 1, 0.35f, 20),
    cont("gateDelayLPF", "Echo LPF", 500, 20000, 1, 0.35f, 20000),
    onOff("deltaMode", "Delta Mode", false),
    onOff("filterEnabled", "Filter Enable", false),
    choice("filterModel", "Filter Model", kFilterModels, 0),
    cont("filterCutoff", "Filter Cutoff", 20, 20000, 1, 0.25f, 2000),
    cont("filterRes", "Filter Resonance", 0, 100, 0.1f, 1, 12),
    cont("filterDrive", "Filter Drive", 0, 100, 0.1f, 1, 15),
    cont("filterMovement", "Filter Movement", 0, 100, 0.1f, 1, 8),
    cont("filterMix", "Filter Mix", 0, 100, 0.1f, 1, 100),
    choice("filterPosition", "Filter Position", kFilterPositions, 1),
    choice("toneModel", "Tone Model", kToneModels, 4),
    cont("toneAmount", "Tone Amount", 0, 100, 0.1f, 1, 0),
}};
// clang-format on

constexpr bool sameText(const char* a, const char* b)
{
    // Steps through both strings while they match, up to a's terminator. The strings are equal
    // only if both end at the same place: "hpf" against "hpfx" stops at a's end with 'x' still in
    // b, giving false. A hand-written loop is used because std::strcmp is not constexpr.
    while (*a != '\0' && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Row k of the table is the parameter at layout position k: rawParams, ParamValues and every engine index the
// values by `Param`, so a row out of place would feed one parameter's value to another's stage.
constexpr bool tableFollowsLayoutOrder()
{
    // Compares each row's id with the string id at the same layout position in kParamIds.
    for (std::size_t k = 0; k < kTable.size(); ++k)
        if (!sameText(kTable[k].id, kParamIds[k]))
            return false;
    return true;
}

// The division parameters offer the SyncGear divisions.
constexpr bool divisionParametersHaveEveryDivision()
{
    // Checks only that each of the three rows is a choice with kNumDivisions labels.
    for (Param p : {Param::stutterDivision, Param::gateDelayDivision, Param::gateDelayDivisionR})
    {
        // Looking a row up by Param position is only meaningful once the row order matches the
        // layout, which the first static_assert below also checks.
        const auto& spec = kTable[static_cast<std::size_t>(p)];
        if (spec.kind != ParamKind::choice || spec.numLabels != SyncGear::kNumDivisions)
            return false;
    }
    return true;
}
} // namespace ParamRows

// Both checks run wherever this header is compiled, so a misplaced or mislabelled row stops the
// build rather than misrouting values at run time.
static_assert(ParamRows::tableFollowsLayoutOrder(),
              "the parameter table's rows must follow the order of SORDEL_PARAMETER_IDS");
static_assert(ParamRows::divisionParametersHaveEveryDivision(),
              "the division parameters must offer the SyncGear divisions");

// The whole table, in layout order.
inline const std::array<ParamSpec, kNumParams>& parameterTable() { return ParamRows::kTable; }
// The Param value is used directly as an index, so p must be a real parameter: Param::count would
// read past the table's end.
inline const ParamSpec& paramSpec(Param p) { return parameterTable()[static_cast<std::size_t>(p)]; }
// Returns the row's string literal, which has static storage and stays valid for the whole
// program.
inline const char* paramId(Param p) { return paramSpec(p).id; }
