// The processor's capture: the tap on the audio thread, starting and stopping, writing the waiting
// take, the processor's write timer and the vault's steps of prepareToPlay and releaseResources.

#include "processor/PluginProcessor.h"
#include "processor/vault/VaultHandshake.h"
#include "vault/VaultStore.h"

namespace
{
constexpr int kTimerPeriodMs = 500;
// After each failed attempt the timer waits two ticks more before the next, up to 10 s between attempts.
constexpr int kRetryWaitStepTicks = 2;
constexpr int kMaxRetryWaitTicks = 20;

void freeBuffer(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 0 || buffer.getNumSamples() > 0)
        buffer.setSize(0, 0);
}

// The first numSamples samples of a capture buffer as a take of their own.
SordelProcessor::WaitingTake waitingCopy(const juce::AudioBuffer<float>& buffer, int numSamples, double rate)
{
    SordelProcessor::WaitingTake take;
    take.numSamples = numSamples;
    take.sampleRate = rate;
    take.samples.setSize(2, std::max(1, numSamples));
    for (int c = 0; c < 2; ++c)
        take.samples.copyFrom(c, 0, buffer, std::min(c, buffer.getNumChannels() - 1), 0, numSamples);
    return take;
}
} // namespace

// A new capture never discards a stopped one: that is written first, or queued with its samples when it
// cannot be written yet.
bool SordelProcessor::vaultStartCapture()
{
    vaultCapturing.exchange(false);
    if (!waitWhileBusy(captureWriteBusy))
        return false;
    if (vaultTakeWaiting())
        vaultFinalizeCapture();
    if (const int n = std::min(capturedSamples.load(), captureBuffer.getNumSamples()); n > 0)
    {
        vaultQueuedTakes.push_back(waitingCopy(captureBuffer, n, captureSampleRate));
        capturedSamples.exchange(0);
    }
    if (preparedSampleRate > 0.0)
        captureSampleRate = preparedSampleRate;
    captureBuffer.setSize(2, captureCapacity, false, false, true);
    captureBuffer.clear();
    capturedSamples.exchange(0);
    vaultCapturing.exchange(true);
    finalizeRetries = 0;
    finalizeRetryWait = 0;
    startTimer(kTimerPeriodMs);
    return true;
}

void SordelProcessor::vaultStopCapture()
{
    vaultCapturing.exchange(false);
    auditionPlaying.exchange(false);
}

bool SordelProcessor::vaultTakeWaiting() const { return vaultWaitingTakeCount() > 0; }

int SordelProcessor::vaultWaitingTakeCount() const
{
    const bool stopped = !vaultCapturing.load() && capturedSamples.load() > 0;
    return static_cast<int>(vaultQueuedTakes.size()) + (stopped ? 1 : 0);
}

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

juce::File SordelProcessor::vaultWriteTake(const juce::File& folder, const juce::AudioBuffer<float>& samples,
                                           int numSamples, double rate)
{
    const auto raw = [this](Param p) { return parameters.getRawParameterValue(paramId(p))->load(); };
    const auto name =
        VaultStore::captureFileName(juce::Time::getCurrentTime(), raw(Param::bitDepth), raw(Param::sampleRate),
                                    raw(Param::samplerSpeed), raw(Param::modernPitch), vaultInstanceTag);
    juce::String error;
    const auto file = VaultStore::writeStereoWav(folder.getChildFile(name), samples, 0, numSamples, rate, {}, &error);
    if (file == juce::File())
    {
        vaultWriteError = error;
        return {};
    }
    vaultWriteError.clear();
    return file;
}

juce::File SordelProcessor::vaultFinalizeCapture()
{
    // The file is listed only when it was written whole; otherwise the take keeps waiting, untouched.
    const auto list = [this](const juce::File& file, int numSamples, double rate)
    {
        vaultCaptures.insert(vaultCaptures.begin(), VaultStore::makeTake(file, numSamples / rate));
        vaultEditsBaseline[file.getFileName()] = {}; // a new take of this instance's, without edits
        vaultNotice.clear();                         // the captures folder takes files again
    };
    juce::File newest;
    while (!vaultQueuedTakes.empty())
    {
        const auto& queued = vaultQueuedTakes.front();
        const auto file = vaultWriteTake(vaultCapturesDir(), queued.samples, queued.numSamples, queued.sampleRate);
        if (file == juce::File())
            return newest; // the takes stay in their order
        list(file, queued.numSamples, queued.sampleRate);
        vaultQueuedTakes.erase(vaultQueuedTakes.begin());
        newest = file;
    }
    if (vaultCapturing.load())
        return newest; // a running capture is not written yet
    waitWhileBusy(captureWriteBusy);
    const int n = std::min(capturedSamples.load(std::memory_order_acquire), captureBuffer.getNumSamples());
    if (n < 1 || captureBuffer.getNumChannels() < 1)
        return newest;
    const auto file = vaultWriteTake(vaultCapturesDir(), captureBuffer, n, captureSampleRate);
    if (file == juce::File())
        return newest;
    list(file, n, captureSampleRate);
    capturedSamples.exchange(0);
    return file;
}

juce::File SordelProcessor::vaultFallbackDir()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Vantrel Sordel")
        .getChildFile("Unsaved Takes");
}

void SordelProcessor::vaultWriteBeforeRelease()
{
    vaultCapturing.exchange(false); // no block runs now: a running capture ends here and is written
    waitWhileBusy(captureWriteBusy);
    if (!vaultTakeWaiting())
        return;
    vaultFinalizeCapture();
    if (!vaultTakeWaiting())
        return;

    // The captures folder will not take them: the fallback folder, then the temporary folder.
    const auto reason = vaultWriteError;
    for (const auto& folder :
         {vaultFallbackDir(), juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Sordel Vault")})
    {
        while (!vaultQueuedTakes.empty() &&
               vaultWriteTake(folder, vaultQueuedTakes.front().samples, vaultQueuedTakes.front().numSamples,
                              vaultQueuedTakes.front().sampleRate) != juce::File())
            vaultQueuedTakes.erase(vaultQueuedTakes.begin());
        const int n = std::min(capturedSamples.load(), captureBuffer.getNumSamples());
        if (vaultQueuedTakes.empty() && n > 0 &&
            vaultWriteTake(folder, captureBuffer, n, captureSampleRate) != juce::File())
            capturedSamples.exchange(0);
        if (!vaultTakeWaiting())
        {
            vaultNotice = "CAPTURES FOLDER FAILED (" + reason + "): TAKES SAVED IN " + folder.getFullPathName();
            juce::Logger::writeToLog("Vantrel Sordel: " + vaultNotice);
            return;
        }
    }
    vaultNotice = "TAKES COULD NOT BE SAVED: " + vaultWriteError;
    juce::Logger::writeToLog("Vantrel Sordel: " + vaultNotice);
}

void SordelProcessor::timerCallback() { vaultTimerTick(); }

bool SordelProcessor::isVaultTimerRunning() const { return isTimerRunning(); }

// Retries go on, slower after each failure, for as long as a take waits.
void SordelProcessor::vaultTimerTick()
{
    if (!vaultTakeWaiting())
    {
        if (!vaultCapturing.load())
            stopTimer();
        return;
    }
    if (getActiveEditor() != nullptr)
        return; // the vault drawer writes the take
    if (finalizeRetryWait > 0)
    {
        --finalizeRetryWait;
        return;
    }
    vaultFinalizeCapture();
    if (vaultTakeWaiting())
    {
        ++finalizeRetries;
        finalizeRetryWait = std::min(kMaxRetryWaitTicks, kRetryWaitStepTicks * finalizeRetries);
        return;
    }
    finalizeRetries = 0;
    if (!vaultCapturing.load())
        stopTimer();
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
    const bool rateChanged = preparedSampleRate > 0.0;
    preparedSampleRate = sampleRate;
    const int capacity = vaultCapacityFor(sampleRate);
    if (vaultCapturing.load() && !rateChanged)
    {
        // A capture started before the first prepare runs on with its empty buffer.
        captureCapacity = capacity;
        captureSampleRate = sampleRate;
    }
    else if (vaultCapturing.load())
    {
        // The part captured at the old rate becomes a take of its own, at that rate; the capture goes on
        // into a new take at the new rate.
        if (const int n = std::min(capturedSamples.load(), captureBuffer.getNumSamples()); n > 0)
            vaultQueuedTakes.push_back(waitingCopy(captureBuffer, n, captureSampleRate));
        captureCapacity = capacity;
        captureSampleRate = sampleRate;
        captureBuffer.setSize(2, capacity, false, false, true);
        captureBuffer.clear();
        capturedSamples.exchange(0);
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
    vaultWriteBeforeRelease();
    if (!vaultCapturing.load() && capturedSamples.load() <= 0)
        freeBuffer(captureBuffer);
}
