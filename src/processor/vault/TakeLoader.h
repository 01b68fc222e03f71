#pragma once

// The vault's loader of takes: reads a take's file, fits it to the rate the audio runs at and makes its audition
// copy, on a thread of its own when that is long work (a long take, or a short file of a long take at a low rate
// that grows when it is fitted), at once when it is short. One load at a time; a new one cancels the last.
//
// Message thread, except the work it runs on its own thread. The load follows the take's file through a rename
// made while it runs; a load that lands after the audio's rate changed is reported as stale, so the caller loads
// again at the new rate.
//
// Every load stays within TakeFile::kMaxLoadBytes with all it allocates (see loadCost), decided from the take's
// header before it allocates; a load or refit that runs out of memory all the same ends as noMemory, and the
// loader's thread goes on with the next one.

#include "processor/vault/SerialWorker.h"
#include "vault/TakeFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TakeLoader
{
public:
    // A load is done at once when it allocates at most this much and its file holds at most this much sample
    // data (a minute of 48 kHz stereo takes a few milliseconds); anything more loads on the loader's thread.
    static constexpr std::int64_t kInlineWorkBytes = std::int64_t{24} * 1024 * 1024;
    // Fitting samples to another rate costs far more per byte than reading them: a load that resamples, and a refit
    // of loaded samples, is done at once only up to this many bytes of fitted samples.
    static constexpr std::int64_t kInlineResampleBytes = std::int64_t{2} * 1024 * 1024;
    // A take whose header claims a rate outside these is refused: no recorder writes one, and fitting a take of a
    // few hertz to the audio's rate would make gigabytes of a file of kilobytes.
    static constexpr double kMinTakeRate = 1000.0;
    static constexpr double kMaxTakeRate = 768000.0;

    // What a load of a take of this layout, fitted to targetRate, allocates in all, to be within
    // TakeFile::kMaxLoadBytes: the fitted buffer, the working chunk and the audition copy of at most auditionLimit
    // frames; -1 when no buffer can hold the fitted take.
    static std::int64_t loadCost(const TakeFile::Layout& layout, double targetRate, int auditionLimit);
    // Why a take of this layout is not loaded at targetRate, decided from its header before anything is allocated
    // (unreadable, rateRefused or tooLarge); ok when it is loaded.
    static TakeFile::LoadResult::Status refusal(const TakeFile::Layout& layout, double targetRate, int auditionLimit);

    // What a load gives: the take fitted to targetRate, and a two-channel copy for the audition of at most the
    // audition limit frames (empty when memory would not give it: the caller copies then).
    struct Loaded
    {
        juce::File file;      // the take's file as it is named now (a rename during the load is followed)
        bool renamed = false; // the take was renamed while it loaded
        double targetRate = 0.0;
        TakeFile::LoadResult result;
        juce::AudioBuffer<float> audition;
        bool auditionReady = false;
    };

    // Work the caller wants done on the loader's thread with the fitted samples (e.g. a waveform overview); it looks
    // at cancel at least once a chunk and stops early when it is raised.
    using Extra =
        std::function<void(const juce::AudioBuffer<float>& samples, int numSamples, const std::atomic<bool>& cancel)>;
    // Takes what the loader lets go of (a cancelled or finished load's buffers) to free it off this thread; without
    // one it is freed here.
    using Disposer = std::function<void(std::shared_ptr<void> held)>;

    TakeLoader();
    ~TakeLoader();

    // Whether loading this file at this rate is short enough to do at once (a load refused from the header is).
    static bool loadsAtOnce(const juce::File& file, double targetRate, int auditionLimit = 0);
    // Loads at once on this thread.
    static Loaded loadNow(const juce::File& file, double targetRate, int auditionLimit);

    // Starts a load on the loader's thread (cancelling one under way).
    void start(const juce::File& file, double targetRate, int auditionLimit, Extra extra = {});
    // Fits samples already loaded (length frames of them at fromRate) to toRate on the loader's thread, for a take
    // whose file can no longer be read; it lands as a load of file would (cancelling one under way).
    void startRefit(const juce::File& file, std::shared_ptr<const juce::AudioBuffer<float>> samples, int length,
                    double fromRate, double toRate, int auditionLimit, Extra extra = {});
    // The samples fitted from one rate to another with a 5-point Lagrange interpolator, chunk by chunk, looking at
    // cancel before each; the status says why not (more than maxBytes of fitted samples, no memory, cancelled).
    static TakeFile::LoadResult resample(const juce::AudioBuffer<float>& in, int length, double fromRate, double toRate,
                                         const std::atomic<bool>& cancel,
                                         std::int64_t maxBytes = TakeFile::kMaxLoadBytes);
    // The bytes an audition copy of a take of this many fitted frames takes, at most auditionLimit frames.
    static std::int64_t auditionBytes(std::int64_t fittedFrames, int auditionLimit);
    void setDisposer(Disposer d) { disposer = std::move(d); }
    // Stops a load under way and waits for its thread to leave it (within one chunk of reading).
    void cancel();
    bool busy() const noexcept { return job != nullptr; }
    float progress() const noexcept;
    // The file of the load under way, as it is named now; empty when none runs.
    juce::File file() const;
    // The take being loaded was renamed: the load goes on and lands under the new name.
    void followRename(const juce::File& from, const juce::File& to);
    // The finished load, once; null while it runs or when none was started.
    std::unique_ptr<Loaded> takeFinished();
    // Waits until the load under way has finished (for tests and tools).
    void waitUntilFinished();

private:
    struct Job;
    static void makeAuditionCopy(Loaded& loaded, int auditionLimit, const std::atomic<bool>& cancel);
    // Reads the header, refuses what the loader refuses, and loads the rest within the limit.
    static TakeFile::LoadResult loadWithinLimit(const juce::File& file, double targetRate, int auditionLimit,
                                                const std::atomic<bool>& cancel,
                                                const std::function<void(float)>& progress);
    void startJob(std::unique_ptr<Job> next);
    void dispose(std::shared_ptr<Job> done);

    std::shared_ptr<Job> job; // shared with the loader's thread while it runs
    juce::File renamedTo;     // the name the take under load has now, when it was renamed meanwhile
    Disposer disposer;
    SerialWorker worker{"Sordel take load"}; // last: its thread starts once the rest is built

    JUCE_DECLARE_NON_COPYABLE(TakeLoader)
};
