#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sordelhost
{
// A few seconds of deterministic test material at a tempo: a drum pattern (kick, snare, hats) over a bass line
// and a chord pad, stereo, peaking at -3 dBFS.
juce::AudioBuffer<float> makeDemoSignal(double sampleRate, double seconds, double bpm);
} // namespace sordelhost
