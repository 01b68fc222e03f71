// A host that releases and prepares on a thread of its own (LV2 deactivate/activate, a device restart) while the
// message thread writes waiting takes, retries and lists them. Meant to run under ThreadSanitizer as well: every
// captured sample must land in exactly one take, and no take may be written twice.

#include "vault/VaultTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int kCycles = 12;
constexpr int kBlocksPerCycle = 6;
constexpr int kBlock = 128;

TEST(VaultHostThreadStress, ReleaseAndPrepareOnAHostThreadWriteEveryTakeOnce)
{
    testutil::TemporaryHome home;
    auto proc = vaulttest::preparedProcessor(48000.0, kBlock);
    ASSERT_TRUE(proc->vaultStartCapture());

    std::vector<float> outputs; // the left channel of every block the host ran while capturing
    std::atomic<bool> hostDone{false};
    std::thread host(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            int phase = 0;
            for (int cycle = 0; cycle < kCycles; ++cycle)
            {
                proc->prepareToPlay(cycle % 3 == 2 ? 44100.0 : 48000.0, kBlock);
                for (int b = 0; b < kBlocksPerCycle; ++b)
                {
                    for (int i = 0; i < kBlock; ++i, ++phase)
                    {
                        buffer.setSample(0, i, 0.3f * std::sin(0.01f * static_cast<float>(phase)));
                        buffer.setSample(1, i, 0.2f);
                    }
                    vaulttest::process(*proc, buffer);
                    for (int i = 0; i < kBlock; ++i)
                        outputs.push_back(buffer.getSample(0, i));
                }
                proc->releaseResources();
            }
            hostDone.store(true);
        });

    while (!hostDone.load())
    {
        proc->vaultFinalizeCapture();
        proc->vaultTimerTick();
        proc->vaultRetryNow();
        (void)proc->vaultWaitingTakeCount();
        (void)proc->vaultWriteError();
        std::this_thread::yield();
    }
    host.join();
    proc->vaultStopCapture();
    ASSERT_TRUE(proc->vaultWaitForWriter(20000));
    proc->vaultFinalizeCapture();
    proc->vaultTimerTick();

    std::vector<float> captured;
    const auto& list = proc->vaultCaptures();
    juce::StringArray names;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        names.add(it->file.getFileName());
        const auto wav = vaulttest::readWav(it->file);
        ASSERT_TRUE(wav.read) << it->file.getFullPathName();
        for (int i = 0; i < wav.samples.getNumSamples(); ++i)
            captured.push_back(wav.samples.getSample(0, i));
    }
    EXPECT_EQ(list.size(), static_cast<size_t>(kCycles)) << names.joinIntoString(", ");
    ASSERT_EQ(captured.size(), outputs.size()) << "every captured sample in exactly one take";
    for (size_t k = 0; k < outputs.size(); ++k)
        ASSERT_NEAR(captured[k], outputs[k], 1.01 / 8388608.0) << "sample " << k;
    EXPECT_EQ(proc->vaultWaitingTakeCount(), 0);
}
} // namespace
