#pragma once

// Where the six folder drawers (noise, jitter, filter, tone, quality, stutter) put their controls, as plain data:
// the panel's size, each control's rectangle relative to the panel origin, each knob's caption and parameter, and
// the look of the glow-style knobs. The drawers lay themselves out from these tables, the artwork generator paints
// the panel pictures around the same rectangles, and the tests read them, so a control and the picture under it
// cannot drift apart. Plain C++: no framework type, no component.

#include "params/ParamIds.h"

namespace DrawerLayout
{
// A control's rectangle in panel units, relative to the panel origin.
struct Box
{
    int x, y, w, h;
};

// A knob: its component's rectangle, the caption its picture prints under it and the parameter it moves.
struct Knob
{
    Box box;
    const char* caption;
    Param param;
};

// The glow-style knob look: pointer length, ring radius and ring stroke as fractions of the knob's radius, and the
// ring centre's offset from the rotary area's centre, in the same fractions.
struct Glow
{
    float pointerLength, ringRadius, ringWidth;
    float centreX = 0.0f, centreY = 0.0f;
};

struct Noise
{
    int panelWidth = 860, panelHeight = 490;
    Box close{740, 24, 77, 45};
    Box type{49, 139, 254, 40};
    Knob amount{{80, 194, 133, 164}, "AMOUNT", Param::noise};
    Knob highPass{{281, 194, 133, 164}, "HIGH PASS", Param::noiseHP};
    Knob lowPass{{479, 194, 133, 164}, "LOW PASS", Param::noiseLP};
    Glow glow{0.40f, 0.68f, 0.20f, -0.09f, -0.24f};
};

struct Jitter
{
    int panelWidth = 860, panelHeight = 422;
    Box close{748, 42, 86, 36};
    Knob depth{{86, 134, 116, 223}, "DEPTH", Param::jitter};
    Knob rate{{271, 134, 116, 223}, "RATE", Param::jitterRate};
    Knob transient{{459, 134, 116, 223}, "TRANSIENT", Param::jitterTrans};
    Knob blend{{649, 134, 116, 223}, "BLEND", Param::jitterBlend};
};

struct Filter
{
    int panelWidth = 860, panelHeight = 422;
    Box close{759, 48, 77, 28};
    Box model{52, 143, 264, 34};
    Box position{349, 143, 268, 34};
    Box enable{709, 133, 127, 31};
    Knob cutoff{{48, 162, 116, 200}, "CUTOFF", Param::filterCutoff};
    Knob res{{214, 164, 116, 197}, "RES", Param::filterRes};
    Knob drive{{371, 161, 116, 200}, "DRIVE", Param::filterDrive};
    Knob movement{{533, 161, 116, 201}, "MOVEMENT", Param::filterMovement};
    Knob mix{{703, 159, 116, 203}, "MIX", Param::filterMix};
};

struct Tone
{
    int panelWidth = 860, panelHeight = 422;
    Box close{714, 36, 107, 38};
    Box model{70, 153, 251, 41};
    Knob amount{{101, 202, 130, 182}, "AMOUNT", Param::toneAmount};
    Glow glow{0.58f, 0.80f, 0.17f};
    // The level meter's needle: its pivot below the meter window and its length, in panel units.
    float needlePivotX = 559.0f, needlePivotY = 297.932f;
    float needleLength = 183.57f;
};

struct Quality
{
    int panelWidth = 860, panelHeight = 422;
    Box close{753, 46, 83, 28};
    Box mode{48, 157, 281, 34};
    Knob body{{43, 191, 116, 177}, "BODY", Param::pitchBody};
    Knob antiThin{{210, 191, 116, 177}, "ANTI-THIN", Param::antiThin};
    Knob smooth{{378, 191, 116, 177}, "SMOOTH", Param::pitchSmooth};
    Knob recover{{545, 191, 116, 177}, "RECOVER", Param::analogRecover};
    Knob transient{{717, 191, 116, 177}, "TRANSIENT", Param::transientHold};
    Glow glow{0.48f, 0.70f, 0.18f};
};

struct Stutter
{
    int panelWidth = 600, panelHeight = 607;
    Box close{480, 20, 103, 40};
    Box stutter{35, 112, 113, 40};
    Box sync{168, 112, 100, 40};
    Box mode{35, 288, 230, 43};
    // RATE moves the time parameter, or the division while sync is on (its binding switches between them).
    Knob rate{{298, 125, 123, 174}, "RATE (ms)", Param::stutterRateMs};
    Knob blend{{444, 125, 123, 174}, "BLEND", Param::recycleBlend};
    Glow glow{0.46f, 0.66f, 0.18f};
};
} // namespace DrawerLayout

inline constexpr DrawerLayout::Noise kNoiseLayout{};
inline constexpr DrawerLayout::Jitter kJitterLayout{};
inline constexpr DrawerLayout::Filter kFilterLayout{};
inline constexpr DrawerLayout::Tone kToneLayout{};
inline constexpr DrawerLayout::Quality kQualityLayout{};
inline constexpr DrawerLayout::Stutter kStutterLayout{};
