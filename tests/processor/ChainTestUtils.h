#pragma once

#include "ProcessorTestUtils.h"
#include "TestSignals.h"

#include <functional>
#include <vector>

namespace testutil
{
// A host play head with a fixed transport state.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    bool playing = true;
    bool hasPosition = true;
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (bpm > 0.0)
            info.setBpm(bpm);
        return info;
    }
};

// Sets every stage to a setting that leaves the signal alone as far as it can, with gain match off.
inline void neutralise(SordelProcessor& p)
{
    const std::pair<const char*, float> settings[] = {
        {"bitDepth", 16},  {"sampleRate", 44100}, {"crunch", 0},       {"drive", 0},           {"jitter", 0},
        {"noise", 0},      {"machineDrift", 0},   {"driftTone", 0},    {"lpf", 20000},         {"hpf", 20},
        {"tone", 0},       {"autoGain", 0},       {"gateEnable", 0},   {"gateDelayEnable", 0}, {"filterEnabled", 0},
        {"toneAmount", 0}, {"samplerLink", 0},    {"driftStereo", 50},
    };
    for (const auto& [id, v] : settings)
        setParam(p, id, v);
}

// Runs the input through the processor in blocks of the given sizes (cycled); returns the output.
inline std::vector<std::vector<float>> runBlocks(SordelProcessor& p, const std::vector<std::vector<float>>& input,
                                                 const std::vector<int>& blockSizes, bool bypassed = false)
{
    const int channels = static_cast<int>(input.size());
    const int total = static_cast<int>(input[0].size());
    std::vector<std::vector<float>> out(input.size(), std::vector<float>(input[0].size()));
    juce::MidiBuffer midi;
    int pos = 0;
    std::size_t b = 0;
    while (pos < total)
    {
        const int n = std::min(blockSizes[b++ % blockSizes.size()], total - pos);
        juce::AudioBuffer<float> buffer(channels, n);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + pos, n);
        if (bypassed)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      out[static_cast<std::size_t>(c)].begin() + pos);
        pos += n;
    }
    return out;
}
} // namespace testutil
