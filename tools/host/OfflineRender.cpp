/*
 * Runs a plug-in offline over an input buffer and measures the result. renderOffline primes the
 * plug-in with one silent block, prepares it again, then feeds the input block by block while a
 * HostPlayHead reports tempo and position. It renders a tail after the input and can drop the
 * plug-in's reported latency from the front so output lines up with input. measureLevels and
 * describeLevels summarise a buffer as peak and RMS in dBFS.
 */
#include "host/OfflineRender.h"

#include <algorithm>
#include <cmath>

namespace sordelhost
{
namespace
{
constexpr int kBeatsPerBar = 4;
// A plug-in that reports an endless tail is rendered for this long after the input.
constexpr double kLongestTailSeconds = 60.0;

// Fills the two main channels of a block with the input from `inputPos` on (silence past its end).
void fillBlock(juce::AudioBuffer<float>& block, int numSamples, const juce::AudioBuffer<float>& input,
               juce::int64 inputPos)
{
    // Every channel of the block is cleared, including any beyond the two main ones, so extra
    // plug-in inputs receive silence.
    block.clear();
    const int inChannels = input.getNumChannels();
    if (inChannels == 0)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        // A mono input feeds both main channels through min(ch, inChannels - 1).
        const auto* src = input.getReadPointer(std::min(ch, inChannels - 1));
        auto* dst = block.getWritePointer(ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto pos = inputPos + i;
            dst[i] = pos >= 0 && pos < input.getNumSamples() ? src[pos] : 0.0f;
        }
    }
}
} // namespace

HostPlayHead::HostPlayHead(double sampleRate, double bpm, bool playing)
    : rate(sampleRate), tempo(bpm), isPlaying(playing)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostPlayHead::getPosition() const
{
    // At 48 kHz and 120 bpm, sample 96000 is 2 s, ppq 4, and the last bar started at ppq 4.
    PositionInfo info;
    const double seconds = static_cast<double>(samplePosition) / rate;
    const double ppq = seconds * tempo / 60.0;
    info.setBpm(tempo);
    info.setTimeSignature(TimeSignature{kBeatsPerBar, 4});
    info.setIsPlaying(isPlaying);
    info.setIsRecording(false);
    info.setIsLooping(false);
    info.setTimeInSamples(samplePosition);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(std::floor(ppq / kBeatsPerBar) * kBeatsPerBar);
    return info;
}

// A stopped play head stays at sample 0 for the whole render.
void HostPlayHead::advance(int numSamples)
{
    if (isPlaying)
        samplePosition += numSamples;
}

RenderResult renderOffline(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                           const RenderSettings& settings)
{
    RenderResult result;
    const int blockSize = std::max(1, settings.blockSize);
    // At least two channels, and enough for whichever of the plug-in's input or output counts is
    // larger.
    const int numChannels = std::max({2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()});
    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::MidiBuffer midi;

    // One silent block on a throwaway play head, then release and prepare again. Latency and tail
    // are read only after this second prepare.
    HostPlayHead primingHead(settings.sampleRate, settings.bpm, settings.playing);
    plugin.setPlayHead(&primingHead);
    plugin.setNonRealtime(true);
    plugin.prepareToPlay(settings.sampleRate, blockSize);
    block.clear();
    plugin.processBlock(block, midi);
    plugin.releaseResources();

    HostPlayHead playHead(settings.sampleRate, settings.bpm, settings.playing);
    plugin.setPlayHead(&playHead);
    plugin.prepareToPlay(settings.sampleRate, blockSize);

    result.latencySamples = plugin.getLatencySamples();
    result.reportedTailSeconds = plugin.getTailLengthSeconds();
    // A negative tailSeconds setting means the plug-in's own report is used; the chosen tail is
    // then limited to the range 0 to kLongestTailSeconds.
    const double tail = settings.tailSeconds >= 0.0 ? settings.tailSeconds : result.reportedTailSeconds;
    result.renderedTailSeconds = juce::jlimit(0.0, kLongestTailSeconds, std::isfinite(tail) ? tail : 0.0);

    const auto tailSamples = static_cast<int>(std::lround(result.renderedTailSeconds * settings.sampleRate));
    const int outputLength = input.getNumSamples() + tailSamples;
    const int skip = settings.compensateLatency ? std::max(0, result.latencySamples) : 0;
    result.output.setSize(2, outputLength);
    result.output.clear();

    // Processing runs skip samples longer than the output. With 256 latency, 48000 input samples
    // and a 0.5 s tail at 48 kHz, outputLength is 72000 and total is 72256; output sample 0 comes
    // from processed sample 256.
    const juce::int64 total = static_cast<juce::int64>(skip) + outputLength;
    for (juce::int64 pos = 0; pos < total;)
    {
        const int n = static_cast<int>(std::min<juce::int64>(blockSize, total - pos));
        fillBlock(block, n, input, pos);
        // This view shares the block's channel pointers but reports n samples, so a short final
        // block needs no reallocation.
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), numChannels, n);
        plugin.processBlock(view, midi);
        // Advanced after processing, so the next block's position starts where this one ended.
        playHead.advance(n);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* src = block.getReadPointer(ch);
            auto* dst = result.output.getWritePointer(ch);
            for (int i = 0; i < n; ++i)
            {
                const auto out = pos + i - skip;
                if (out >= 0 && out < outputLength)
                    dst[out] = src[i];
            }
        }
        pos += n;
    }

    plugin.releaseResources();
    // Detaches the local play head, which is destroyed on return, from the plug-in.
    plugin.setPlayHead(nullptr);
    return result;
}

Levels measureLevels(const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    double sumSquares = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer(ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = data[i];
            // Non-finite samples set the flag and are left out of the peak and the sum, but they
            // still count in the RMS divisor below.
            if (!std::isfinite(x))
            {
                levels.finite = false;
                continue;
            }
            levels.peak = std::max(levels.peak, std::abs(x));
            sumSquares += static_cast<double>(x) * x;
        }
    }
    const auto count = static_cast<double>(buffer.getNumChannels()) * buffer.getNumSamples();
    // RMS is taken over every sample of every channel together; an empty buffer gives 0.
    levels.rms = count > 0.0 ? static_cast<float>(std::sqrt(sumSquares / count)) : 0.0f;
    return levels;
}

juce::String describeLevels(const Levels& levels)
{
    const auto db = [](float gain)
    {
        // Zero or negative gain prints "-inf dBFS"; 0.5 prints -6.02 dBFS.
        return gain > 0.0f ? juce::String(juce::Decibels::gainToDecibels(gain, -400.0f), 2) + " dBFS"
                           : juce::String("-inf dBFS");
    };
    return "peak " + db(levels.peak) + ", RMS " + db(levels.rms) + (levels.finite ? "" : " (NON-FINITE SAMPLES)");
}
} // namespace sordelhost
