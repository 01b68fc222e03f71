// The capture vault's owner: the hand-over of the capture buffer at the host's calls, the queue of waiting
// takes and its writer thread, the take list and its edits.

#include "processor/vault/CaptureVault.h"

#include "processor/PluginProcessor.h"
#include "processor/vault/VaultClock.h"
#include "processor/vault/VaultHandshake.h"
#include "vault/Environment.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <new>

namespace
{
constexpr int kRetryStepMs = 1000;
constexpr int kMaxRetryDelayMs = 10000;
constexpr int kCapturePollMs = 100; // how often the writer looks for a capture the audio thread ended
constexpr const char* kSplitNotice = "THE HOST RESTARTED AUDIO: THE CAPTURE GOES ON IN A NEW TAKE";
constexpr const char* kNoMemoryToQueue = "not enough memory to set the take aside";
constexpr const char* kNoMemorySplitNotice =
    "THE HOST RESTARTED AUDIO AND MEMORY RAN SHORT: THE CAPTURE STOPPED, ITS TAKE IS KEPT";
constexpr const char* kNoMemoryToCapture = "NOT ENOUGH MEMORY TO START A CAPTURE";
constexpr int kNoMemoryRetryMs = 1000; // the writer's wait after a step that ran out of memory

void freeBuffer(juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 0 || buffer.getNumSamples() > 0)
        buffer.setSize(0, 0);
}
} // namespace

// Writes the queue, oldest first, and waits until there is something to write or to look at again.
class CaptureVault::Writer : public juce::Thread
{
public:
    explicit Writer(CaptureVault& v) : juce::Thread("Sordel vault writer"), vault(v) {}

    void run() override
    {
        while (!threadShouldExit())
        {
            int waitMs = kNoMemoryRetryMs;
            try
            {
                waitMs = vault.writerStep();
            }
            catch (const std::bad_alloc&)
            {
                // What waits stays where it was (the queue, the capture buffer) and is tried again after a while.
            }
            if (waitMs != 0)
                wait(waitMs);
        }
    }

    std::atomic<bool> idle{false}; // the last step found nothing to do now

private:
    CaptureVault& vault;
};

int CaptureVault::retryDelayMs(int failures)
{
    return std::min(kMaxRetryDelayMs, kRetryStepMs * std::max(1, failures));
}

CaptureVault::CaptureVault(SordelProcessor& owner)
    : processor(owner), captureRate(owner.captureSampleRate),
      library(std::make_unique<SerialWorker>("Sordel vault library")), writer(std::make_unique<Writer>(*this))
{
    recoverFolder();
    writer->startThread();
}

CaptureVault::~CaptureVault() { shutdown(); }

juce::File CaptureVault::fallbackFolder()
{
    return Environment::configFolder() // HOME and user-dirs.dirs checked by their bytes
        .getChildFile("Vantrel Sordel")
        .getChildFile("Unsaved Takes");
}

// ---- The queue ---------------------------------------------------------------------------------------------

juce::String CaptureVault::captureFileName() const
{
    const auto raw = [this](Param p) { return processor.rawParams[static_cast<size_t>(p)]->load(); };
    return VaultStore::captureFileName(juce::Time::getCurrentTime(), raw(Param::bitDepth), raw(Param::sampleRate),
                                       raw(Param::samplerSpeed), raw(Param::modernPitch), processor.vaultInstanceTag);
}

// With the lock held and the capture tap out of the buffer: the first numSamples samples become a take of their own.
// When memory will not give the copy, the capture buffer itself joins the queue if takeBufferIfNeeded (the capture
// has stopped: its buffer is not written to again, and a new capture sizes a new one); else the samples stay in the
// capture buffer. False when nothing was queued (with the reason kept for the strip) though samples were there.
bool CaptureVault::queueCapturedPart(int numSamples, double rate, bool takeBufferIfNeeded)
{
    auto& buffer = processor.captureBuffer;
    const int n = std::min(numSamples, buffer.getNumSamples());
    if (n < 1 || buffer.getNumChannels() < 1)
        return true;
    try
    {
        WaitingTake take;
        take.numSamples = n;
        take.sampleRate = rate;
        take.fileName = captureFileName();
        try
        {
            take.samples.setSize(2, n);
            for (int c = 0; c < 2; ++c)
                take.samples.copyFrom(c, 0, buffer, std::min(c, buffer.getNumChannels() - 1), 0, n);
        }
        catch (const std::bad_alloc&)
        {
            // A buffer whose allocation failed is left in no state to use again: it is replaced by an empty one.
            take.samples = juce::AudioBuffer<float>();
            if (!takeBufferIfNeeded)
                throw;
            std::swap(take.samples, buffer); // written from where it was captured; no copy needed
        }
        try
        {
            queue.push_back(std::move(take));
        }
        catch (const std::bad_alloc&)
        {
            if (buffer.getNumSamples() == 0 && take.samples.getNumSamples() > 0)
                std::swap(take.samples, buffer); // the samples go back where the capture left them
            throw;
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        lastWriteError = kNoMemoryToQueue;
        return false;
    }
}

// With the lock held and the capture tap out of the buffer: the capture buffer sized for a new capture at this rate,
// empty. False when memory would not give it: the buffer is then freed and no capture may run in it.
bool CaptureVault::resizeCaptureBuffer(double rate)
{
    try
    {
        processor.captureBuffer.setSize(2, processor.captureCapacity, false, false, true);
    }
    catch (const std::bad_alloc&)
    {
        processor.captureBuffer = juce::AudioBuffer<float>(); // a failed allocation leaves it in no state to use
        processor.capturedSamples.exchange(0);
        return false;
    }
    processor.captureBuffer.clear();
    processor.capturedSamples.exchange(0);
    setCaptureRate(rate);
    return true;
}

// With the lock held: a capture that stopped (STOP, or the audio thread at a full buffer) joins the queue. False
// when it could not (memory would not give it): it stays in the capture buffer, is tried again by the writer's next
// step, and a new capture does not start over it.
bool CaptureVault::queueStoppedCapture(std::unique_lock<std::mutex>&)
{
    if (processor.vaultCapturing.load() || processor.capturedSamples.load() <= 0)
        return true;
    if (!waitWhileBusy(processor.captureWriteBusy))
        return true;
    if (!queueCapturedPart(processor.capturedSamples.load(std::memory_order_acquire), processor.captureSampleRate,
                           true))
        return false;
    processor.capturedSamples.exchange(0);
    return true;
}

// Writes the oldest waiting take; false when none waits or its write failed (it then heads the queue again).
bool CaptureVault::writeOne(const juce::File& folder, bool privateFile)
{
    WaitingTake take;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (queue.empty())
            return false;
        take = std::move(queue.front());
        queue.pop_front();
        ++writesInFlight;
    }
    juce::String error;
    juce::File file;
    try
    {
        file = VaultStore::writeStereoWav(folder.getChildFile(take.fileName), take.samples, 0, take.numSamples,
                                          take.sampleRate, {}, &error, privateFile);
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory";
    }
    const std::lock_guard<std::mutex> held(lock);
    --writesInFlight;
    if (file == juce::File())
    {
        lastWriteError = error;
        queue.push_front(std::move(take));
        return false;
    }
    lastWriteError.clear();
    written.push_back({file, take.numSamples / take.sampleRate});
    return true;
}

void CaptureVault::writeQueue(const juce::File& folder, bool privateFile)
{
    const std::lock_guard<std::mutex> oneWriter(writeLock);
    while (writeOne(folder, privateFile))
        ;
    const std::lock_guard<std::mutex> held(lock);
    if (queue.empty())
    {
        writeFailures = 0;
        return;
    }
    ++writeFailures;
    nextAttemptMs = vaultNowMs() + retryDelayMs(writeFailures);
}

int CaptureVault::writerStep()
{
    {
        std::unique_lock<std::mutex> held(lock);
        if (shutDown)
            return -1;
        queueStoppedCapture(held);
        const bool capturing = processor.vaultCapturing.load();
        const int poll = capturing || processor.capturedSamples.load() > 0 ? kCapturePollMs : -1;
        if (queue.empty())
        {
            writer->idle.store(true);
            return poll;
        }
        if (const auto wait = nextAttemptMs - vaultNowMs(); wait > 0)
        {
            writer->idle.store(true);
            return static_cast<int>(poll < 0 ? wait : std::min<std::int64_t>(wait, poll));
        }
        writer->idle.store(false);
    }
    writeQueue(VaultStore::capturesFolder(), false);
    return 0;
}

void CaptureVault::retryNow()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        nextAttemptMs = 0;
    }
    writer->idle.store(false);
    writer->notify();
}

// From the library thread: the processor's timer ticks the vault (and takes in the work asked for) whether or not a
// strip is open. Not once the vault shuts down: the processor's destructor has stopped its timer by then.
void CaptureVault::followFromTheTimer()
{
    const std::lock_guard<std::mutex> held(lock);
    if (!shutDown)
        processor.vaultFollowLibrary();
}

bool CaptureVault::waitUntilWriterIdle(int timeoutMs)
{
    const auto end = vaultNowMs() + timeoutMs;
    while (vaultNowMs() < end)
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            const bool due = !queue.empty() && nextAttemptMs <= vaultNowMs();
            const bool stopped = !processor.vaultCapturing.load() && processor.capturedSamples.load() > 0;
            if (!due && !stopped && writesInFlight == 0 && writer->idle.load())
                return true;
        }
        writer->notify();
        juce::Thread::sleep(2);
    }
    return false;
}

int CaptureVault::waitingTakeCount() const
{
    const std::lock_guard<std::mutex> held(lock);
    const bool stopped = !processor.vaultCapturing.load() && processor.capturedSamples.load() > 0;
    return static_cast<int>(queue.size()) + writesInFlight + (stopped ? 1 : 0);
}

double CaptureVault::capturedSeconds() const { return processor.capturedSamples.load() / captureRate.load(); }

void CaptureVault::setCaptureRate(double rate)
{
    processor.captureSampleRate = rate;
    captureRate.store(rate);
}

juce::String CaptureVault::writeError() const
{
    const std::lock_guard<std::mutex> held(lock);
    const bool stopped = !processor.vaultCapturing.load() && processor.capturedSamples.load() > 0;
    return queue.empty() && writesInFlight == 0 && !stopped ? juce::String() : lastWriteError;
}

juce::String CaptureVault::notice() const
{
    const std::lock_guard<std::mutex> held(lock);
    return ownerNotice;
}

// ---- Host calls --------------------------------------------------------------------------------------------

void CaptureVault::stopAndFreeAudition(bool clearPositionWhenBusy)
{
    processor.auditionPlaying.exchange(false);
    const bool idle = waitWhileBusy(processor.auditionRendering);
    if (idle)
        freeBuffer(processor.auditionBuffer);
    if (idle || clearPositionWhenBusy)
    {
        processor.auditionLength.exchange(0);
        processor.auditionRegionStart.exchange(0);
        processor.auditionRegionEnd.exchange(0);
        processor.auditionPosition.exchange(0);
    }
}

void CaptureVault::freeIdleCaptureBuffer()
{
    if (!processor.vaultCapturing.load() && processor.capturedSamples.load() <= 0)
        freeBuffer(processor.captureBuffer);
}

void CaptureVault::prepare(double sampleRate)
{
    processor.auditionRendering.store(false);
    const bool rateChanged = !juce::approximatelyEqual(sampleRate, processor.preparedSampleRate);
    {
        std::unique_lock<std::mutex> held(lock);
        const bool wasPrepared = processor.preparedSampleRate > 0.0;
        if (rateChanged)
        {
            processor.preparedSampleRate = sampleRate;
            processor.captureCapacity = vaultCapacityFor(sampleRate);
        }
        if (processor.vaultCapturing.exchange(false))
        {
            // A capture runs on: the part recorded at the old rate is a take of its own; what follows goes into a
            // new take at the new rate. A buffer handed over at a release, or never sized, is sized now.
            waitWhileBusy(processor.captureWriteBusy);
            bool goesOn = true;
            if (rateChanged && wasPrepared &&
                !queueCapturedPart(processor.capturedSamples.load(), processor.captureSampleRate, false))
                goesOn = false; // memory would not give a copy: the part captured so far ends the capture
            else if (rateChanged && wasPrepared)
                processor.capturedSamples.exchange(0);
            if (goesOn && (rateChanged || processor.captureBuffer.getNumSamples() < processor.captureCapacity))
                goesOn = resizeCaptureBuffer(sampleRate);
            if (goesOn)
                processor.vaultCapturing.exchange(true);
            else
            {
                ownerNotice = kNoMemorySplitNotice;
                queueStoppedCapture(held);
            }
        }
        else if (rateChanged)
        {
            // A stopped take keeps its samples and rate in the queue (or, when memory would not give that, in the
            // capture buffer at its rate).
            if (queueStoppedCapture(held))
            {
                setCaptureRate(sampleRate);
                freeIdleCaptureBuffer();
            }
        }
        if (rateChanged)
            stopAndFreeAudition(true);
    }
    writer->notify();
}

void CaptureVault::release()
{
    {
        std::unique_lock<std::mutex> held(lock);
        stopAndFreeAudition(false);
        processor.auditionRendering.store(false);
        if (processor.vaultCapturing.exchange(false))
        {
            // The capture the user started goes on after the next prepare; what it holds now is a take of its own.
            waitWhileBusy(processor.captureWriteBusy);
            if (processor.capturedSamples.load() <= 0)
                processor.vaultCapturing.exchange(true);
            else if (queueCapturedPart(processor.capturedSamples.load(), processor.captureSampleRate, false))
            {
                processor.capturedSamples.exchange(0);
                ownerNotice = kSplitNotice;
                processor.vaultCapturing.exchange(true);
            }
            else
            {
                // Memory would not give a copy: the capture ends here, its take kept as a stopped capture's.
                ownerNotice = kNoMemorySplitNotice;
                queueStoppedCapture(held);
            }
        }
        else
        {
            queueStoppedCapture(held);
            freeIdleCaptureBuffer();
        }
    }
    writer->notify();
}

void CaptureVault::shutdown()
{
    if (writer == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> held(lock);
        shutDown = true;
    }
    writer->signalThreadShouldExit();
    writer->notify();
    // Closing waits for other holders of the edits lock once, for at most the usual wait in all: a save the library
    // starts from now on, and the last save below, wait only for what is left of it.
    editsCloseDeadlineMs = vaultNowMs() + VaultStore::kEditsLockTimeoutMs;
    editsClosing = true;
    writer->stopThread(-1); // a write under way ends first: the thread is never killed
    writer.reset();
    // The file work asked for is done before the library goes; of its results, the saves' outcomes are taken in
    // (what they wrote is no longer pending), the rest are dropped.
    library.reset();
    {
        std::vector<std::function<void()>> saves;
        {
            const std::lock_guard<std::mutex> held(libraryLock);
            saves.swap(editsResults);
            libraryResults.clear();
        }
        for (auto& save : saves)
            save();
    }
    {
        std::unique_lock<std::mutex> held(lock);
        // No block runs now: a running capture ends here and is written with the rest.
        processor.vaultCapturing.exchange(false);
        queueStoppedCapture(held);
    }
    writeAtShutdown();
    // Edits not saved yet (the folder refused the last save) get one more try, as waiting takes do; what the
    // folder still refuses is kept for the next start.
    if (endLikeACrash)
    {
        ledger.releaseClaims(false);
        for (auto& held : journal)
            held->release(false);
        journal.clear();
    }
    else
        saveOrKeepEditsAtShutdown();
}

// The captures folder first; what it will not take goes to a folder private to the user.
void CaptureVault::writeAtShutdown()
{
    writeQueue(VaultStore::capturesFolder(), false);
    if (waitingTakeCount() == 0)
        return;
    const auto reason = writeError();
    juce::String folderError;
    for (const auto& usual : {fallbackFolder(), VaultStore::temporaryFallbackFolder()})
    {
        const auto folder = VaultStore::privateFolder(usual, &folderError);
        if (folder == juce::File())
            continue;
        writeQueue(folder, true);
        if (waitingTakeCount() == 0)
        {
            const std::lock_guard<std::mutex> held(lock);
            ownerNotice = "CAPTURES FOLDER FAILED (" + reason + "): TAKES SAVED IN " + folder.getFullPathName();
            juce::Logger::writeToLog("Vantrel Sordel: " + ownerNotice);
            return;
        }
    }
    const std::lock_guard<std::mutex> held(lock);
    ownerNotice = "TAKES COULD NOT BE SAVED: " + (lastWriteError.isNotEmpty() ? lastWriteError : folderError);
    juce::Logger::writeToLog("Vantrel Sordel: " + ownerNotice);
}

// ---- The audition buffer ------------------------------------------------------------------------------------
// The host's prepare and release free the buffer on a thread of their own, the strip fills it on the message
// thread: both do it under the lock, so a fill never runs into a buffer being freed, and a take fitted to the
// rate before a restart is never played at the rate after it.

bool CaptureVault::rateIsCurrent(double rate) const
{
    return !(rate > 0.0) || juce::approximatelyEqual(rate, processor.preparedSampleRate);
}

void CaptureVault::publishAuditionLength(int count)
{
    processor.auditionLength.exchange(count);
    processor.auditionRegionStart.exchange(0);
    processor.auditionRegionEnd.exchange(count);
    processor.auditionPosition.exchange(0);
}

bool CaptureVault::loadAudition(const juce::AudioBuffer<float>& take, double rate)
{
    const std::lock_guard<std::mutex> held(lock);
    processor.auditionPlaying.store(false);
    int count = 0;
    const bool loaded = rateIsCurrent(rate) && waitWhileBusy(processor.auditionRendering);
    if (loaded)
    {
        auto& buffer = processor.auditionBuffer;
        count =
            std::min(std::max(0, vaultCapacityFor(processor.preparedSampleRate)), std::max(0, take.getNumSamples()));
        if (buffer.getNumSamples() < count || buffer.getNumChannels() != 2)
            buffer.setSize(2, std::max(1, count), false, false, true);
        if (take.getNumChannels() > 0)
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, take, take.getNumChannels() > 1 ? c : 0, 0, count);
        else
            buffer.clear(0, count);
        buffer.clear(count, buffer.getNumSamples() - count);
    }
    publishAuditionLength(count);
    return loaded;
}

bool CaptureVault::handOverAudition(juce::AudioBuffer<float>&& copy, double rate)
{
    const std::lock_guard<std::mutex> held(lock);
    processor.auditionPlaying.store(false);
    int count = 0;
    const bool loaded = rateIsCurrent(rate) && copy.getNumChannels() == 2 &&
                        copy.getNumSamples() <= vaultCapacityFor(processor.preparedSampleRate) &&
                        waitWhileBusy(processor.auditionRendering);
    if (loaded)
    {
        std::swap(processor.auditionBuffer, copy);
        count = processor.auditionBuffer.getNumSamples();
    }
    publishAuditionLength(count);
    return loaded;
}

void CaptureVault::readCaptureBuffer(const std::function<void()>& read) const
{
    const std::lock_guard<std::mutex> held(lock);
    read();
}

double CaptureVault::preparedRate() const
{
    const std::lock_guard<std::mutex> held(lock);
    return processor.preparedSampleRate;
}

int CaptureVault::auditionLimit() const
{
    const std::lock_guard<std::mutex> held(lock);
    return std::max(0, vaultCapacityFor(processor.preparedSampleRate));
}

// ---- Message thread ----------------------------------------------------------------------------------------

bool CaptureVault::startCapture()
{
    {
        std::unique_lock<std::mutex> held(lock);
        processor.vaultCapturing.exchange(false);
        if (!waitWhileBusy(processor.captureWriteBusy))
            return false;
        // A stopped take is never discarded by a new one: while it cannot be set aside, no capture starts.
        if (!queueStoppedCapture(held))
            return false;
        if (!resizeCaptureBuffer(processor.preparedSampleRate > 0.0 ? processor.preparedSampleRate
                                                                    : processor.captureSampleRate))
        {
            ownerNotice = kNoMemoryToCapture;
            return false;
        }
        processor.vaultCapturing.exchange(true);
        writeFailures = 0;
        nextAttemptMs = 0;
        if (ownerNotice == kSplitNotice)
            ownerNotice.clear();
    }
    writer->idle.store(false);
    writer->notify();
    return true;
}

void CaptureVault::stopCapture()
{
    processor.vaultCapturing.exchange(false);
    processor.auditionPlaying.exchange(false);
    writer->idle.store(false);
    writer->notify();
}

juce::File CaptureVault::writeWaitingNow()
{
    {
        std::unique_lock<std::mutex> held(lock);
        queueStoppedCapture(held);
    }
    writeQueue(VaultStore::capturesFolder(), false);
    const auto listed = tick();
    return listed.isEmpty() ? juce::File() : listed.getLast();
}

juce::Array<juce::File> CaptureVault::tick()
{
    // Only the captures folder is written to before shutdown, so every take written here belongs in the list.
    std::vector<Written> fresh;
    {
        const std::lock_guard<std::mutex> held(lock);
        fresh.swap(written);
    }
    juce::Array<juce::File> listed;
    for (const auto& w : fresh)
    {
        // A rescan that read the folder after the writer put the file in place listed it already: it is still the
        // take just written, which the strip selects.
        if (std::none_of(takeList.begin(), takeList.end(), [&w](const VaultCapture& t) { return t.file == w.file; }))
            listNewTake(w.file, w.seconds);
        listed.add(w.file);
    }
    justWritten.addArray(listed);
    if (const int over = justWritten.size() - kJustWrittenKept; over > 0)
        justWritten.removeRange(0, over);
    takeInLibraryResults();
    if (recoveryDueMs >= 0 && vaultNowMs() >= recoveryDueMs)
        recoverFolder(); // a partial file was left for its age or its lock
    if (editsDueMs >= 0 && vaultNowMs() >= editsDueMs)
        saveEditsSoon();
    if (editsReadDueMs >= 0 && vaultNowMs() >= editsReadDueMs)
    {
        editsReadDueMs = -1;
        rescanSoon({}); // the edits file could not be read: read again
    }
    return listed;
}

juce::Array<juce::File> CaptureVault::takeJustWritten()
{
    juce::Array<juce::File> taken;
    taken.swapWith(justWritten);
    return taken;
}

bool CaptureVault::needsTicks() const
{
    if (processor.vaultCapturing.load() || waitingTakeCount() > 0 || editsDueMs >= 0 || editsReadDueMs >= 0 ||
        recoveryDueMs >= 0 || libraryJobs.load() > recoveryLooksRunning.load())
        return true;
    {
        const std::lock_guard<std::mutex> held(libraryLock);
        if (!libraryResults.empty())
            return true;
    }
    const std::lock_guard<std::mutex> held(lock);
    return !written.empty();
}
