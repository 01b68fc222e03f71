// The processor's capture: the tap on the audio thread, and the processor's face of the vault's owner for
// starting and stopping captures, writing waiting takes and its timer.

#include "processor/PluginProcessor.h"
#include "vault/VaultStore.h"

bool SordelProcessor::vaultStartCapture()
{
    if (!vaultOwner.startCapture())
        return false;
    startTimer(kVaultTimerMs);
    return true;
}

void SordelProcessor::vaultStopCapture() { vaultOwner.stopCapture(); }

bool SordelProcessor::vaultTakeWaiting() const { return vaultWaitingTakeCount() > 0; }

int SordelProcessor::vaultWaitingTakeCount() const { return vaultOwner.waitingTakeCount(); }

double SordelProcessor::vaultCapturedSeconds() const { return vaultOwner.capturedSeconds(); }

juce::String SordelProcessor::vaultWriteError() const { return vaultOwner.writeError(); }

juce::String SordelProcessor::vaultNotice() const { return vaultOwner.notice(); }

// Audio thread. The busy flag is raised before the run flag is read again, and the buffer's size is only
// read after that, so the message thread never resizes the buffer under the copy.
void SordelProcessor::captureTap(const juce::AudioBuffer<float>& buffer, int nCh, int n)
{
    if (!vaultCapturing.load())
        return;
    captureWriteBusy.exchange(true);
    if (vaultCapturing.load() && captureBuffer.getNumSamples() > 0)
    {
        const int p = capturedSamples.load(std::memory_order_acquire);
        const int free = std::max(std::min(captureBuffer.getNumSamples(), captureCapacity), p) - p;
        const int count = std::min(free, n);
        if (count > 0)
        {
            captureBuffer.copyFrom(0, p, buffer, 0, 0, count);
            captureBuffer.copyFrom(1, p, buffer, nCh > 1 ? 1 : 0, 0, count);
        }
        if (free < n)
            vaultCapturing.exchange(false);
        capturedSamples.store(p + count, std::memory_order_release);
    }
    captureWriteBusy.store(false, std::memory_order_release);
}

juce::File SordelProcessor::vaultFinalizeCapture() { return vaultOwner.writeWaitingNow(); }

juce::File SordelProcessor::vaultFallbackDir() { return CaptureVault::fallbackFolder(); }

void SordelProcessor::timerCallback() { vaultTimerTick(); }

bool SordelProcessor::isVaultTimerRunning() const { return isTimerRunning(); }

juce::Array<juce::File> SordelProcessor::vaultTimerTick()
{
    auto listed = vaultOwner.tick();
    if (!vaultOwner.needsTicks())
        stopTimer();
    return listed;
}

void SordelProcessor::vaultRetryNow() { vaultOwner.retryNow(); }

bool SordelProcessor::vaultWaitForWriter(int timeoutMs) { return vaultOwner.waitUntilWriterIdle(timeoutMs); }
