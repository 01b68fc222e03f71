// The processor's capture: the tap on the audio thread, starting and stopping, writing the waiting
// take, the processor's write timer and the vault's steps of prepareToPlay and releaseResources.

#include "processor/PluginProcessor.h"
#include "vault/VaultHandshake.h"
#include "vault/VaultStore.h"

namespace
{
constexpr int kTimerPeriodMs = 500;
constexpr int kMaxFinalizeRetries = 4; // the timer gives up after the fifth failed attempt

void freeBuffer(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 0 || buffer.getNumSamples() > 0)
        buffer.setSize(0, 0);
}
} // namespace

bool SordelProcessor::vaultStartCapture()
{
    vaultCapturing.exchange(false);
    if (!waitWhileBusy(captureWriteBusy))
        return false;
    if (preparedSampleRate > 0.0)
        captureSampleRate = preparedSampleRate;
    captureBuffer.setSize(2, captureCapacity, false, false, true);
    captureBuffer.clear();
    capturedSamples.exchange(0);
    vaultCapturing.exchange(true);
    finalizeRetries = 0;
    startTimer(kTimerPeriodMs);
    return true;
}

void SordelProcessor::vaultStopCapture()
{
    vaultCapturing.exchange(false);
    auditionPlaying.exchange(false);
}

bool SordelProcessor::vaultTakeWaiting() const { return !vaultCapturing.load() && capturedSamples.load() > 0; }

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

juce::File SordelProcessor::vaultFinalizeCapture()
{
    if (vaultCapturing.load())
        return {}; // nothing waits while a capture runs
    waitWhileBusy(captureWriteBusy);
    const int n = std::min(capturedSamples.load(std::memory_order_acquire), captureBuffer.getNumSamples());
    if (n < 1 || captureBuffer.getNumChannels() < 1)
        return {};

    const auto raw = [this](Param p) { return parameters.getRawParameterValue(paramId(p))->load(); };
    const auto name =
        VaultStore::captureFileName(juce::Time::getCurrentTime(), raw(Param::bitDepth), raw(Param::sampleRate),
                                    raw(Param::samplerSpeed), raw(Param::modernPitch), vaultInstanceTag);
    // The file is listed only when it was written whole; otherwise the take keeps waiting, untouched.
    const auto file =
        VaultStore::writeStereoWav(vaultCapturesDir().getChildFile(name), captureBuffer, 0, n, captureSampleRate);
    if (file == juce::File())
        return {};
    vaultCaptures.insert(vaultCaptures.begin(), VaultStore::makeTake(file, n / captureSampleRate));
    capturedSamples.exchange(0);
    return file;
}

void SordelProcessor::timerCallback() { vaultTimerTick(); }

bool SordelProcessor::isVaultTimerRunning() const { return isTimerRunning(); }

void SordelProcessor::vaultTimerTick()
{
    if (vaultCapturing.load())
        return;
    if (capturedSamples.load() <= 0)
    {
        stopTimer();
        return;
    }
    if (getActiveEditor() != nullptr)
        return; // the vault drawer writes the take
    vaultFinalizeCapture();
    if (capturedSamples.load() > 0)
    {
        if (finalizeRetries++ >= kMaxFinalizeRetries)
            stopTimer();
    }
    else
    {
        stopTimer();
    }
}

void SordelProcessor::stopAndFreeAudition(bool clearPositionWhenBusy)
{
    auditionPlaying.exchange(false);
    const bool idle = waitWhileBusy(auditionRendering);
    if (idle)
        freeBuffer(auditionBuffer);
    if (idle || clearPositionWhenBusy)
    {
        auditionLength.exchange(0);
        auditionRegionStart.exchange(0);
        auditionRegionEnd.exchange(0);
        auditionPosition.exchange(0);
    }
}

// Runs while no block is processed.
void SordelProcessor::prepareVault(double sampleRate)
{
    auditionRendering.store(false);
    if (juce::approximatelyEqual(sampleRate, preparedSampleRate))
        return;
    preparedSampleRate = sampleRate;
    const int capacity = vaultCapacityFor(sampleRate);
    if (vaultCapturing.load())
    {
        // The running capture goes on in its buffer and is written at the new rate.
        captureCapacity = capacity;
        captureSampleRate = sampleRate;
    }
    else if (capturedSamples.load() > 0)
    {
        // A take waiting to be written keeps its samples and its rate until it is written or a new
        // capture starts.
        captureCapacity = capacity;
    }
    else
    {
        captureSampleRate = sampleRate;
        if (captureCapacity != capacity)
        {
            captureCapacity = capacity;
            freeBuffer(captureBuffer);
            capturedSamples.exchange(0);
        }
    }
    stopAndFreeAudition(true);
}

// Runs while no block is processed.
void SordelProcessor::releaseVault()
{
    stopAndFreeAudition(false);
    auditionRendering.store(false);
    if (!vaultCapturing.load() && capturedSamples.load() <= 0)
        freeBuffer(captureBuffer);
}
