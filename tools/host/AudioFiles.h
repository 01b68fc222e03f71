#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace sordelhost
{
// Reads a WAV (or AIFF) file into a stereo buffer: a mono file feeds both channels. Files with more than two
// channels are refused. Returns false with a message on failure. `bitsPerSample`, when given, receives the file's
// sample size.
bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error,
                   int* bitsPerSample = nullptr);

// Writes a stereo buffer as a 24-bit WAV. The data goes to a temporary sibling first and replaces the target
// only once complete, so a failed write leaves no output file behind.
bool writeWav24(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);
} // namespace sordelhost
