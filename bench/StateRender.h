#pragma once

// What the state renderers share (sordel_frame_cost through the processor, sordel_chain_digest through the chain
// alone): one second of the demo signal at 48 kHz in 512-sample blocks, a digest of the output's bits, and the
// command line
//   TOOL --list        prints the state names
//   TOOL NAME          renders that state and prints the number of frames rendered
//   TOOL NAME --digest also prints a digest of the output's bits (an exact change keeps it)

#include "host/DemoSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace staterender
{
constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kBlocks = 94; // about one second
constexpr double kInputTempo = 120.0;

// FNV-1a over the bits of every output sample.
struct Digest
{
    std::uint64_t value = 14695981039346656037ull;
    void add(const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                std::uint32_t bits;
                const float x = block.getSample(ch, i);
                std::memcpy(&bits, &x, sizeof bits);
                value = (value ^ bits) * 1099511628211ull;
            }
    }
};

// Feeds the demo signal block by block to process(block), adding each processed block to the digest when there
// is one; the number of frames rendered.
template <typename Process>
int renderDemo(Process&& process, Digest* digest)
{
    const auto input = sordelhost::makeDemoSignal(kRate, kBlocks * kBlockSize / kRate + 0.1, kInputTempo);
    juce::AudioBuffer<float> block(2, kBlockSize);
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, b * kBlockSize, kBlockSize);
        process(block);
        if (digest != nullptr)
            digest->add(block);
    }
    return kBlocks * kBlockSize;
}

// The command line over the states' names; render(index, digest) renders one state and returns its frames.
template <typename Render>
int runCommand(int argc, char** argv, const std::vector<std::string>& names, Render&& render)
{
    const std::string arg = argc > 1 ? argv[1] : "--list";
    if (arg == "--list")
    {
        for (const auto& name : names)
            std::cout << name << "\n";
        return 0;
    }
    for (std::size_t index = 0; index < names.size(); ++index)
        if (arg == names[index])
        {
            Digest digest;
            const bool wantDigest = argc > 2 && std::string(argv[2]) == "--digest";
            std::cout << render(index, wantDigest ? &digest : nullptr);
            if (wantDigest)
                std::cout << " " << std::hex << std::setw(16) << std::setfill('0') << digest.value;
            std::cout << "\n";
            return 0;
        }
    std::cerr << "unknown state: " << arg << "\n";
    return 1;
}
} // namespace staterender
