#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sordelhost
{
// A host transport for offline rendering: a steady tempo in 4/4, playing or stopped.
class HostPlayHead : public juce::AudioPlayHead
{
public:
    HostPlayHead(double sampleRate, double bpm, bool playing);

    juce::Optional<PositionInfo> getPosition() const override;
    // Moves the transport on by one block (it stays at zero while stopped).
    void advance(int numSamples);

private:
    double rate;
    double tempo;
    bool isPlaying;
    juce::int64 samplePosition = 0;
};

struct RenderSettings
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    double bpm = 120.0;
    bool playing = true;
    // Seconds rendered after the input ends; negative: the tail the plug-in reports.
    double tailSeconds = -1.0;
    // Drop the first `latency` output samples so that the output lines up with the input.
    bool compensateLatency = true;
};

struct RenderResult
{
    juce::AudioBuffer<float> output; // stereo, input length plus tail
    int latencySamples = 0;          // as the host sees it after preparing
    double reportedTailSeconds = 0.0;
    double renderedTailSeconds = 0.0;
};

// Prepares the plug-in non-realtime at the settings, renders a stereo input through it block by block with a
// host play head, and releases it. The first block is a silent priming block that delivers pending parameter
// changes; the plug-in is then prepared again so that it starts from the requested state.
RenderResult renderOffline(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings);

struct Levels
{
    float peak = 0.0f;  // largest absolute finite sample
    float rms = 0.0f;   // over all channels and samples (non-finite samples count as 0)
    bool finite = true; // no sample is NaN or infinite
};

Levels measureLevels(const juce::AudioBuffer<float>& buffer);
juce::String describeLevels(const Levels& levels);
} // namespace sordelhost
