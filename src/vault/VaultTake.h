#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// One take of the vault list. Region and fades are fractions 0..1 of the whole take; the curves
// are FadeCurve values; hasEdits: the take's entry belongs in the vault's edits file.
struct VaultCapture
{
    juce::File file;     // empty when the file's name is not valid UTF-8: it is then reached by rawName alone
    std::string rawName; // the file's name as the folder holds its bytes (VaultPaths reaches it by this name)
    juce::String name;   // the name shown: the file name without extension, invalid bytes shown as U+FFFD
    double lengthSeconds = 0.0;
    float regionStart = 0.0f;
    float regionEnd = 1.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    int fadeInCurve = 0;
    int fadeOutCurve = 0;
    bool hasEdits = false;
    std::int64_t editsStamp = 0; // when the edits the record holds were made, as the edits file says (0: unknown)
    bool readable = true;        // false: the file cannot be a take (not a PCM or float WAV, no rate, no samples)
};

// Gives a record the region, fades, curves and edits flag of another.
inline void copyEdits(const VaultCapture& from, VaultCapture& to)
{
    to.regionStart = from.regionStart;
    to.regionEnd = from.regionEnd;
    to.fadeIn = from.fadeIn;
    to.fadeOut = from.fadeOut;
    to.fadeInCurve = from.fadeInCurve;
    to.fadeOutCurve = from.fadeOutCurve;
    to.hasEdits = from.hasEdits;
}
