// A host that restarts audio at another rate on a thread of its own while a capture runs and the vault strip draws
// the live waveform: each prepare at a new rate reallocates the capture buffer, and the strip's reads of it (the
// count it shows, the columns it draws) take the vault's lock that the prepare reallocates it under. Built with
// ThreadSanitizer (`ctest -L tsan`) a read the lock does not order is reported; in the other builds the test checks
// that the strip went on drawing the capture.

#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/VaultTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
constexpr int kRestarts = 16;
constexpr int kBlock = 256;
constexpr int kBlocksPerRestart = 16; // more than the samples the live view keeps behind the count

TEST(VaultLiveWaveformStress, APrepareAtANewRateNeverReallocatesTheCaptureBufferUnderTheLiveWaveform)
{
    testutil::TemporaryHome home;
    auto proc = vaulttest::preparedProcessor(48000.0, kBlock);
    VaultDrawer drawer(*proc);
    drawer.setBounds(0, 0, 900, 252);
    auto& waveform = testutil::internals(drawer).waveform();
    testutil::internals(drawer).captureButton().onClick();
    ASSERT_TRUE(proc->vaultCapturing.load());

    std::atomic<bool> hostDone{false};
    std::thread host(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            for (int restart = 0; restart < kRestarts; ++restart)
            {
                proc->prepareToPlay(restart % 2 == 0 ? 96000.0 : 48000.0, kBlock);
                for (int b = 0; b < kBlocksPerRestart; ++b)
                {
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample(0, i, 0.25f), buffer.setSample(1, i, -0.25f);
                    vaulttest::process(*proc, buffer);
                }
            }
            hostDone.store(true);
        });

    juce::Image picture(juce::Image::ARGB, waveform.getWidth(), waveform.getHeight(), true);
    int frames = 0;
    while (!hostDone.load())
    {
        drawer.timerCallback(); // shows the capture's count
        juce::Graphics g(picture);
        waveform.paint(g); // reads the samples that complete new columns
        ++frames;
    }
    host.join();
    // The last frame may have come while a prepare held the capture between its two parts: the strip's next one
    // sees it running again.
    drawer.timerCallback();
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(waveform.live);
    EXPECT_TRUE(proc->vaultCapturing.load()) << "the capture goes on at each new rate";
    testutil::internals(drawer).stopButton().onClick();
    ASSERT_TRUE(proc->vaultWaitForWriter(20000));
}
} // namespace
