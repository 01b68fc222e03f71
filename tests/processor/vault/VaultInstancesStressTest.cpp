// Instances as a validator drives them: made, prepared, processed, asked for their parameters' text and their
// state, and destroyed, each call from one of several host threads in an order that changes from run to run.
// Every instance starts the vault's threads; each must end before what it uses goes (the sanitizer builds run it).

#include "vault/VaultTestSupport.h"

#include <atomic>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kInstances = 10;
constexpr int kCallsPerInstance = 24;
constexpr int kBlock = 256;

// One host call on an instance, picked at random among the calls of one host thread's role: the audio thread
// processes, releases and prepares; another thread reads the parameters' text (a host's interface); a third saves
// and loads the state and picks programs.
enum class Role
{
    audio,
    parameterText,
    stateAndPrograms
};
constexpr Role kRoles[] = {Role::audio, Role::parameterText, Role::stateAndPrograms};

void hostCall(SordelProcessor& proc, Role role, std::mt19937& random)
{
    switch (role)
    {
    case Role::audio:
        if (random() % 4 == 0)
        {
            proc.releaseResources();
            proc.prepareToPlay(random() % 2 == 0 ? 48000.0 : 44100.0, kBlock);
        }
        else
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            buffer.clear();
            vaulttest::process(proc, buffer);
        }
        break;
    case Role::parameterText:
        for (auto* parameter : proc.getParameters())
            (void)parameter->getText(parameter->getValue(), 64);
        break;
    case Role::stateAndPrograms:
        if (random() % 2 == 0)
        {
            juce::MemoryBlock state;
            proc.getStateInformation(state);
            proc.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        else
        {
            proc.setCurrentProgram(static_cast<int>(random() % static_cast<unsigned>(proc.getNumPrograms())));
        }
        break;
    }
}

TEST(VaultInstancesStress, InstancesDrivenFromSeveralHostThreadsEndCleanly)
{
    testutil::TemporaryHome home;
    std::random_device seedSource;
    const auto seed = seedSource();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (int instance = 0; instance < kInstances; ++instance)
    {
        auto proc = vaulttest::preparedProcessor(48000.0, kBlock);
        std::vector<std::thread> hosts;
        for (int t = 0; t < static_cast<int>(std::size(kRoles)); ++t)
            hosts.emplace_back(
                [&, t]
                {
                    std::mt19937 random(seed + static_cast<unsigned>(instance * 3 + t));
                    for (int call = 0; call < kCallsPerInstance; ++call)
                    {
                        hostCall(*proc, kRoles[t], random);
                        if (random() % 3 == 0)
                            std::this_thread::yield();
                    }
                });
        for (auto& host : hosts)
            host.join();
        // Destroyed on a thread of its own, as hosts do, right after the last call.
        std::thread destroyer([&proc] { proc.reset(); });
        destroyer.join();
        EXPECT_EQ(proc, nullptr);
    }
}
} // namespace
