// Renders one benchmarked state through the chain alone, with no processor, framework parameters or GUI code, as
// sordel_frame_cost renders it through the processor (StateRender.h: the same signal, blocks, states and command
// line): the build with SORDEL_SIMD off links only the engines' library for it, and bench/same-digests.sh
// compares the digests of both builds, and of both renderers.

#include "StateRender.h"
#include "processor/PlainStates.h"

#include <memory>

namespace
{
int render(const ParamValues& values, staterender::Digest* digest)
{
    ChainMeters meters;
    testutil::QuietHost host;
    auto chain = std::make_unique<SordelChain>(meters);
    chain->prepare(staterender::kRate, staterender::kBlockSize, values);
    constexpr int kChannels = 2;
    return staterender::renderDemo(
        [&](juce::AudioBuffer<float>& block)
        { chain->process(block, kChannels, kChannels, block.getNumSamples(), values, host, true); },
        digest);
}
} // namespace

int main(int argc, char** argv)
{
    const auto states = testutil::plainBenchStates();
    std::vector<std::string> names;
    for (const auto& state : states)
        names.push_back(state.name);
    return staterender::runCommand(argc, argv, names,
                                   [&](std::size_t index, staterender::Digest* digest)
                                   { return render(states[index].values, digest); });
}
