#pragma once

// What the engines know of the parameter model: the layout positions, a block's snapshot of the raw values and
// the tempo-division tables. Plain C++: nothing here depends on the plug-in framework.

#include <array>
#include <cstddef>

// The parameter ids in layout order. Each entry becomes a `Param` enumerator and its string id, so the two
// cannot drift apart; the layout table is checked against this list at compile time.
// clang-format off
#define SORDEL_PARAMETER_IDS(X) \
    X(bitDepth) X(bitMode) X(sampleRate) X(drive) X(crunch) \
    X(samplerSpeed) X(modernPitch) X(speedGlide) X(pitchGlide) X(speedBlend) X(pitchBlend) X(sliderQualityMode) \
    X(pitchBody) X(antiThin) X(pitchSmooth) X(analogRecover) X(transientHold) \
    X(stutterEnable) X(stutterSync) X(stutterDivision) X(stutterRateMs) X(recycleBlend) X(recycleMode) \
    X(snap) X(samplerLink) X(speedPitchLink) \
    X(hpf) X(lpf) X(tone) \
    X(jitter) X(jitterRate) X(jitterTrans) X(jitterBlend) \
    X(noise) X(noiseType) X(noiseHP) X(noiseLP) \
    X(mix) X(output) X(autoGain) \
    X(machineDrift) X(driftMotion) X(driftStereo) X(driftTone) \
    X(gateEnable) X(gateBlend) X(gateDetectorSource) X(gateDetectorListen) X(gateThreshold) X(gateAutoThresh) \
    X(gateRange) X(gateAttack) X(gateHold) X(gateRelease) X(gateHysteresis) X(gateCurve) X(gateNoiseSC) \
    X(gateJitterSC) \
    X(gateDelayEnable) X(gateDelayMode) X(gateDelayRouting) X(gateDelayTime) X(gateDelayTimeR) X(gateDelayLink) \
    X(gateDelaySync) X(gateDelayDivision) X(gateDelayDivisionR) X(gateDelayFeedback) X(gateDelayFeedbackR) \
    X(gateDelayMix) X(gateDelayTone) X(gateDelayMod) X(gateDelayWidth) X(gateDelayDucking) X(gateDelayHPF) \
    X(gateDelayLPF) \
    X(deltaMode) \
    X(filterEnabled) X(filterModel) X(filterCutoff) X(filterRes) X(filterDrive) X(filterMovement) X(filterMix) \
    X(filterPosition) \
    X(toneModel) X(toneAmount)
// clang-format on

// Layout positions of the parameters; rawParams[k] belongs to the parameter at position k.
enum class Param : int
{
#define SORDEL_PARAM_ENUMERATOR(name) name,
    SORDEL_PARAMETER_IDS(SORDEL_PARAM_ENUMERATOR)
#undef SORDEL_PARAM_ENUMERATOR
        count
};

inline constexpr int kNumParams = static_cast<int>(Param::count);
// The count a host sees, pinned on purpose: a parameter added or removed changes what every host lists and saves.
// Everything else counts the parameters through kNumParams.
static_assert(kNumParams == 87, "the layout holds 87 parameters");

// The string id of each layout position, in layout order.
inline constexpr std::array<const char*, kNumParams> kParamIds{
#define SORDEL_PARAM_ID_TEXT(name) #name,
    SORDEL_PARAMETER_IDS(SORDEL_PARAM_ID_TEXT)
#undef SORDEL_PARAM_ID_TEXT
};

// A block's snapshot of every raw parameter value, read once per block on the audio thread: a continuous
// parameter's real value, a choice's index as a float, an on/off parameter's 0 or 1.
struct ParamValues
{
    std::array<float, kNumParams> v{};
    float operator[](Param p) const { return v[static_cast<std::size_t>(p)]; }
    float& operator[](Param p) { return v[static_cast<std::size_t>(p)]; }
    bool on(Param p) const { return (*this)[p] > 0.5f; }
    int index(Param p) const { return static_cast<int>((*this)[p]); }
};

// Tempo divisions shared by the stutter, the echo and the drawers' division knobs.
namespace SyncGear
{
inline constexpr int kNumDivisions = 13;
// Choice order of every division parameter (not the musical order: "1/64" comes last).
inline constexpr std::array<const char*, kNumDivisions> kNames{"1/32", "1/16", "1/16D", "1/16T", "1/8", "1/8D", "1/8T",
                                                               "1/4",  "1/4D", "1/4T",  "1/2",   "1/1", "1/64"};
// Knob order, shortest note first: entry p is the choice index shown at knob position p.
inline constexpr std::array<int, kNumDivisions> kMusicalOrder{12, 0, 3, 1, 6, 2, 4, 9, 5, 7, 8, 10, 11};
// Length of each division in quarter-note beats, in choice order: the echo's synced time and the drawers'
// displayed time are 60000 / tempo * mult[index] milliseconds.
inline constexpr std::array<float, kNumDivisions> mult{0.125f, 0.25f, 0.375f,  0.1667f, 0.5f, 0.75f,  0.3333f,
                                                       1.0f,   1.5f,  0.6667f, 2.0f,    4.0f, 0.0625f};

namespace detail
{
// The musical order names every division once, each note longer than the one before.
constexpr bool musicalOrderRisesThroughEveryDivision()
{
    std::array<bool, kNumDivisions> seen{};
    float previous = 0.0f;
    for (int index : kMusicalOrder)
    {
        if (index < 0 || index >= kNumDivisions || seen[static_cast<std::size_t>(index)])
            return false;
        seen[static_cast<std::size_t>(index)] = true;
        const float beats = mult[static_cast<std::size_t>(index)];
        if (!(beats > previous))
            return false;
        previous = beats;
    }
    return true;
}
} // namespace detail
static_assert(detail::musicalOrderRisesThroughEveryDivision(),
              "kMusicalOrder must list every division once, from the shortest note to the longest");

// True when a table of division lengths (another engine's, at its own precision) agrees with `mult` within
// `tolerance` beats, division by division.
template <std::size_t N>
constexpr bool agreesWithMult(const std::array<float, N>& beats, float tolerance)
{
    if (N != mult.size())
        return false;
    for (std::size_t i = 0; i < N; ++i)
    {
        const float d = beats[i] - mult[i];
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}
} // namespace SyncGear
