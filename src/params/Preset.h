#pragma once

// One factory preset: the values it stores, in each parameter's own units.
struct Preset
{
    const char* name;
    float bitDepth, sampleRate, drive, crunch, samplerSpeed, modernPitch, speedGlide, pitchGlide;
    bool snap, samplerLink, speedPitchLink;
    float hpf, lpf, tone, jitter, mix, output, noise, machineDrift, driftMotion, driftStereo, driftTone;
    float gateThreshold, gateRelease;
    bool gateNoiseSC;
};
