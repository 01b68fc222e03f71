// A host that restarts audio on a thread of its own (release, then prepare at another rate) while the message
// thread keeps the audition loaded as the strip does: whenever the audition is empty, it loads the take fitted to
// the rate the audio runs at now. Meant to run under ThreadSanitizer as well: the buffer is never filled while it
// is freed, and a take fitted to one rate is never left loaded at another.

#include "vault/VaultTestSupport.h"

#include <atomic>
#include <map>
#include <thread>

namespace
{
constexpr int kRestarts = 60;
constexpr int kBlock = 256;
constexpr double kRates[] = {48000.0, 44100.0, 8000.0, 96000.0};

TEST(VaultAuditionRestartStress, HostRestartsNeverMeetTheAuditionCopyAndNeverLeaveAStaleRate)
{
    testutil::TemporaryHome home;
    auto proc = vaulttest::preparedProcessor(48000.0, kBlock);
    // One take per rate, each as long as two seconds there (so a take of one rate has another length at another).
    std::map<double, juce::AudioBuffer<float>> takes;
    for (const double rate : kRates)
        takes[rate] = vaulttest::rampTake(2, static_cast<int>(2.0 * rate));

    std::atomic<bool> hostDone{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRestarts; ++i)
            {
                proc->releaseResources();
                proc->prepareToPlay(kRates[i % 4], kBlock);
                std::this_thread::yield();
            }
            hostDone.store(true);
        });

    int loads = 0;
    while (!hostDone.load())
    {
        if (proc->auditionLength.load() != 0)
        {
            std::this_thread::yield();
            continue;
        }
        const double rate = proc->vaultPreparedRate();
        if (proc->vaultLoadAuditionAt(takes[rate], rate))
            ++loads;
    }
    host.join();

    // The audio runs at the last rate now: a take fitted to another rate is refused, its own is loaded whole.
    const double last = kRates[(kRestarts - 1) % 4];
    const double other = last == 48000.0 ? 44100.0 : 48000.0;
    EXPECT_FALSE(proc->vaultLoadAuditionAt(takes[other], other));
    EXPECT_EQ(proc->auditionLength.load(), 0);
    ASSERT_TRUE(proc->vaultLoadAuditionAt(takes[last], last));
    EXPECT_EQ(proc->auditionLength.load(), takes[last].getNumSamples());
    EXPECT_GT(loads, 0);
}
} // namespace
