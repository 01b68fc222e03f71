#pragma once

#include "params/ParamIds.h"
#include "params/Preset.h"

#include <array>
#include <vector>

// The 15 factory presets, in program order.
std::vector<Preset> makeFactoryPresets();

// The parameters a factory preset sets, in the order they are set: its 25 stored values, then full speed and
// pitch blends, the gate's detector on the input and no jitter side-chain.
inline constexpr std::array<Param, 29> kPresetParams{
    Param::bitDepth,       Param::sampleRate,  Param::drive,       Param::crunch,
    Param::samplerSpeed,   Param::modernPitch, Param::speedGlide,  Param::pitchGlide,
    Param::speedBlend,     Param::pitchBlend,  Param::snap,        Param::samplerLink,
    Param::speedPitchLink, Param::hpf,         Param::lpf,         Param::tone,
    Param::jitter,         Param::mix,         Param::output,      Param::noise,
    Param::machineDrift,   Param::driftMotion, Param::driftStereo, Param::driftTone,
    Param::gateThreshold,  Param::gateRelease, Param::gateNoiseSC, Param::gateDetectorSource,
    Param::gateJitterSC};

// The value a preset gives each of kPresetParams, in that order and in the parameter's own units (an on/off
// parameter 0 or 1).
std::array<float, kPresetParams.size()> presetValues(const Preset& preset);
