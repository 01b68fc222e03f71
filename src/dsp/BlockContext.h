#pragma once

// What every engine's block setup may know about the current block besides the parameters.
struct BlockContext
{
    double sampleRate = 44100.0;
    int numSamples = 0;
    int numChannels = 2;
    float tempoBpm = 120.0f; // the block tempo: the host's (at least 20 bpm) or 120 without one
    bool hostTempoKnown = false;
};
