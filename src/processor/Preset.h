/*
 * Plain record of one preset: its name and every stored control value, kept as floats and on/off
 * switches.
 */
#pragma once

#include <juce_core/juce_core.h>

struct Preset
{
    juce::String name;
    float bitDepth, sampleRate, drive, crunch, samplerSpeed, modernPitch, speedGlide, pitchGlide;
    bool snap, samplerLink, speedPitchLink;
    float hpf, lpf, tone, jitter, mix, output, noise, machineDrift, driftMotion, driftStereo, driftTone;
    float gateThreshold, gateRelease;
    bool gateNoiseSC;
};
