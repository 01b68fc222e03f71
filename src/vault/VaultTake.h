#pragma once

#include <juce_core/juce_core.h>

// One take of the vault list. Region and fades are fractions 0..1 of the whole take; the curves
// are FadeCurve values; hasEdits: the take's entry belongs in the vault's edits file.
struct VaultCapture
{
    juce::File file;
    juce::String name; // the file name without extension
    double lengthSeconds = 0.0;
    float regionStart = 0.0f;
    float regionEnd = 1.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    int fadeInCurve = 0;
    int fadeOutCurve = 0;
    bool hasEdits = false;
    bool readable = true; // false: the file cannot be a take (not a PCM or float WAV, no rate, no samples)
};
