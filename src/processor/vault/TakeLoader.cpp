// The vault's loader of takes: at once for short work, on its own thread for long work.

#include "processor/vault/TakeLoader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>

namespace
{
constexpr int kCopyChunkFrames = 1 << 16;     // the audition copy looks at the cancel flag this often
constexpr int kResampleChunkFrames = 1 << 16; // and so does a refit
} // namespace

struct TakeLoader::Job
{
    // What the job fits: a take's file, or samples already loaded.
    using Produce = std::function<TakeFile::LoadResult(const std::atomic<bool>& cancel, std::atomic<float>& progress)>;

    Job(const juce::File& f, double rate, int limit, Extra e, Produce p)
        : file(f), targetRate(rate), auditionLimit(limit), extra(std::move(e)), produce(std::move(p))
    {
    }

    // On the loader's thread. A load cancelled before its turn came does nothing. A load that runs out of memory
    // (its caller's extra work included) lets go of what it made and lands as noMemory.
    void run()
    {
        try
        {
            if (!cancel.load())
                load();
        }
        catch (const std::bad_alloc&)
        {
            // A buffer whose allocation failed is in no state to use again: each is replaced by an empty one.
            loaded.audition = juce::AudioBuffer<float>();
            loaded.auditionReady = false;
            loaded.result.samples = juce::AudioBuffer<float>();
            loaded.result.numSamples = 0;
            loaded.result.status = TakeFile::LoadResult::Status::noMemory;
        }
        {
            const std::lock_guard<std::mutex> held(doneLock);
            done.store(true);
        }
        doneSignal.notify_all();
    }

    void waitUntilDone()
    {
        std::unique_lock<std::mutex> held(doneLock);
        doneSignal.wait(held, [this] { return done.load(); });
    }

    void load()
    {
        loaded.file = file;
        loaded.targetRate = targetRate;
        loaded.result = produce(cancel, progress);
        if (loaded.result.status == TakeFile::LoadResult::Status::ok && !cancel.load())
        {
            makeAuditionCopy(loaded, auditionLimit, cancel);
            if (extra)
                extra(loaded.result.samples, loaded.result.numSamples, cancel);
        }
    }

    const juce::File file;
    const double targetRate;
    const int auditionLimit;
    const Extra extra;
    const Produce produce;
    std::atomic<bool> cancel{false}, done{false};
    std::atomic<float> progress{0.0f};
    std::mutex doneLock;
    std::condition_variable doneSignal;
    Loaded loaded;
};

TakeLoader::TakeLoader() = default;

TakeLoader::~TakeLoader() { cancel(); }

std::int64_t TakeLoader::auditionBytes(std::int64_t fittedFrames, int auditionLimit)
{
    const auto frames = std::max<std::int64_t>(1, std::min<std::int64_t>(std::max(0, auditionLimit), fittedFrames));
    return 2 * frames * static_cast<std::int64_t>(sizeof(float));
}

namespace
{
// The fitted length as the loader makes it (the file's frames at its own rate, else scaled to the target), for a
// layout whose load bytes are not -1.
std::int64_t fittedFrames(const TakeFile::Layout& layout, double targetRate)
{
    auto fitted = static_cast<double>(layout.frames);
    if (targetRate > 0.0 && !juce::approximatelyEqual(targetRate, layout.sampleRate))
        fitted = std::max(1.0, std::floor(fitted / (layout.sampleRate / targetRate)));
    return static_cast<std::int64_t>(fitted);
}
} // namespace

std::int64_t TakeLoader::loadCost(const TakeFile::Layout& layout, double targetRate, int auditionLimit)
{
    const auto loading = TakeFile::loadBytes(layout, targetRate);
    if (loading < 0)
        return -1;
    return loading + auditionBytes(fittedFrames(layout, targetRate), auditionLimit);
}

TakeFile::LoadResult::Status TakeLoader::refusal(const TakeFile::Layout& layout, double targetRate, int auditionLimit)
{
    using Status = TakeFile::LoadResult::Status;
    if (!layout.readable)
        return Status::unreadable;
    if (!(layout.sampleRate >= kMinTakeRate && layout.sampleRate <= kMaxTakeRate))
        return Status::rateRefused;
    const auto cost = loadCost(layout, targetRate, auditionLimit);
    return cost < 0 || cost > TakeFile::kMaxLoadBytes ? Status::tooLarge : Status::ok;
}

TakeFile::LoadResult TakeLoader::loadWithinLimit(const juce::File& file, double targetRate, int auditionLimit,
                                                 const std::atomic<bool>& cancel,
                                                 const std::function<void(float)>& progress)
{
    const auto layout = TakeFile::readLayout(file);
    TakeFile::LoadResult refused;
    refused.sourceRate = layout.readable ? layout.sampleRate : 0.0;
    refused.status = refusal(layout, targetRate, auditionLimit);
    if (refused.status != TakeFile::LoadResult::Status::ok)
        return refused;
    // The audition copy's share is kept free of the fitted buffer (should the file change before it is read again,
    // the copy is left to the caller rather than go over the limit).
    return TakeFile::loadTake(file, targetRate,
                              TakeFile::kMaxLoadBytes - auditionBytes(fittedFrames(layout, targetRate), auditionLimit),
                              cancel, progress);
}

bool TakeLoader::loadsAtOnce(const juce::File& file, double targetRate, int auditionLimit)
{
    const auto layout = TakeFile::readLayout(file);
    if (refusal(layout, targetRate, auditionLimit) != TakeFile::LoadResult::Status::ok)
        return true; // refused at once, nothing is read
    const auto allocated = TakeFile::loadBytes(layout, targetRate);
    const auto dataBytes = layout.frames * layout.frameBytes();
    const bool resamples = targetRate > 0.0 && !juce::approximatelyEqual(targetRate, layout.sampleRate);
    const auto limit = resamples ? kInlineResampleBytes : kInlineWorkBytes;
    return allocated >= 0 && allocated <= limit && dataBytes <= kInlineWorkBytes;
}

void TakeLoader::makeAuditionCopy(Loaded& loaded, int auditionLimit, const std::atomic<bool>& cancel)
{
    const auto& samples = loaded.result.samples;
    const int count = std::min(auditionLimit, loaded.result.numSamples);
    const auto held =
        2 * static_cast<std::int64_t>(loaded.result.numSamples) * static_cast<std::int64_t>(sizeof(float));
    if (held + auditionBytes(count, auditionLimit) > TakeFile::kMaxLoadBytes)
    {
        loaded.auditionReady = false; // the load's limit covers the copy too: the caller copies, if memory gives it
        return;
    }
    try
    {
        loaded.audition.setSize(2, std::max(1, count));
        for (int start = 0; start < count; start += kCopyChunkFrames)
        {
            if (cancel.load())
            {
                loaded.audition.setSize(0, 0);
                loaded.auditionReady = false;
                return;
            }
            const int n = std::min(kCopyChunkFrames, count - start);
            for (int c = 0; c < 2; ++c)
                loaded.audition.copyFrom(c, start, samples, std::min(c, samples.getNumChannels() - 1), start, n);
        }
        loaded.auditionReady = count >= 1;
    }
    catch (const std::bad_alloc&)
    {
        loaded.audition = juce::AudioBuffer<float>(); // a failed allocation leaves it in no state to use
        loaded.auditionReady = false;
    }
}

TakeLoader::Loaded TakeLoader::loadNow(const juce::File& file, double targetRate, int auditionLimit)
{
    Loaded loaded;
    loaded.file = file;
    loaded.targetRate = targetRate;
    const std::atomic<bool> never{false};
    try
    {
        loaded.result = loadWithinLimit(file, targetRate, auditionLimit, never, {});
        if (loaded.result.status == TakeFile::LoadResult::Status::ok)
            makeAuditionCopy(loaded, auditionLimit, never);
    }
    catch (const std::bad_alloc&)
    {
        loaded.result.samples = juce::AudioBuffer<float>();
        loaded.result.numSamples = 0;
        loaded.result.status = TakeFile::LoadResult::Status::noMemory;
    }
    return loaded;
}

TakeFile::LoadResult TakeLoader::resample(const juce::AudioBuffer<float>& in, int length, double fromRate,
                                          double toRate, const std::atomic<bool>& cancel, std::int64_t maxBytes)
{
    using Status = TakeFile::LoadResult::Status;
    TakeFile::LoadResult result;
    length = std::min(length, in.getNumSamples());
    const int channels = in.getNumChannels();
    if (length < 1 || channels < 1 || !(fromRate > 0.0) || !(toRate > 0.0))
        return result; // unreadable: nothing to fit, or no rate to fit it at
    const double ratio = fromRate / toRate;
    const double fitted = std::max(1.0, std::floor(length / ratio));
    const double most = static_cast<double>(std::min<std::int64_t>(maxBytes, TakeFile::kMaxLoadBytes)) /
                        (channels * static_cast<double>(sizeof(float)));
    if (!(fitted <= most))
    {
        result.status = Status::tooLarge;
        return result;
    }
    const auto n = static_cast<std::int64_t>(fitted);
    try
    {
        result.samples.setSize(channels, static_cast<int>(n));
    }
    catch (const std::bad_alloc&)
    {
        result.samples = juce::AudioBuffer<float>(); // a failed allocation leaves it in no state to use
        result.status = Status::noMemory;
        return result;
    }
    for (int c = 0; c < channels; ++c)
    {
        juce::LagrangeInterpolator interpolator;
        const float* from = in.getReadPointer(c);
        int left = length;
        for (int done = 0; done < static_cast<int>(n); done += kResampleChunkFrames)
        {
            if (cancel.load())
            {
                result.samples.setSize(0, 0);
                result.status = Status::cancelled;
                return result;
            }
            const int count = std::min(kResampleChunkFrames, static_cast<int>(n) - done);
            const int used = interpolator.process(ratio, from, result.samples.getWritePointer(c, done), count, left, 0);
            from += used;
            left = std::max(0, left - used);
        }
    }
    result.status = Status::ok;
    result.numSamples = static_cast<int>(n);
    result.sampleRate = toRate;
    result.sourceRate = fromRate;
    return result;
}

void TakeLoader::start(const juce::File& file, double targetRate, int auditionLimit, Extra extra)
{
    startJob(std::make_unique<Job>(
        file, targetRate, auditionLimit, std::move(extra),
        [file, targetRate, auditionLimit](const std::atomic<bool>& stop, std::atomic<float>& progress) {
            return loadWithinLimit(file, targetRate, auditionLimit, stop, [&progress](float p) { progress.store(p); });
        }));
}

void TakeLoader::startRefit(const juce::File& file, std::shared_ptr<const juce::AudioBuffer<float>> samples, int length,
                            double fromRate, double toRate, int auditionLimit, Extra extra)
{
    startJob(std::make_unique<Job>(
        file, toRate, auditionLimit, std::move(extra),
        [samples = std::move(samples), length, fromRate, toRate, auditionLimit](const std::atomic<bool>& stop,
                                                                                std::atomic<float>&) mutable
        {
            // The fitted samples and their audition copy within the load's limit.
            const double scaled =
                fromRate > 0.0 && toRate > 0.0 ? static_cast<double>(length) * toRate / fromRate : 1.0;
            const auto frames =
                static_cast<std::int64_t>(std::clamp(scaled, 1.0, static_cast<double>(std::max(1, auditionLimit))));
            auto fitted = resample(*samples, length, fromRate, toRate, stop,
                                   TakeFile::kMaxLoadBytes - auditionBytes(frames, auditionLimit));
            samples.reset(); // the samples it was fitted from go here, when last held
            return fitted;
        }));
}

void TakeLoader::startJob(std::unique_ptr<Job> next)
{
    cancel();
    job = std::move(next);
    worker.post([running = job] { running->run(); });
}

void TakeLoader::dispose(std::shared_ptr<Job> done)
{
    if (disposer && done != nullptr)
        disposer(std::move(done));
}

void TakeLoader::cancel()
{
    if (job == nullptr)
        return;
    job->cancel.store(true);
    job->waitUntilDone(); // the load, its audition copy and its extra work stop within one chunk
    dispose(std::move(job));
    job.reset();
    renamedTo = juce::File();
}

float TakeLoader::progress() const noexcept { return job != nullptr ? job->progress.load() : 0.0f; }

juce::File TakeLoader::file() const
{
    if (job == nullptr)
        return {};
    return renamedTo != juce::File() ? renamedTo : job->file;
}

void TakeLoader::followRename(const juce::File& from, const juce::File& to)
{
    if (job != nullptr && file() == from)
        renamedTo = to;
}

std::unique_ptr<TakeLoader::Loaded> TakeLoader::takeFinished()
{
    if (job == nullptr || !job->done.load())
        return nullptr;
    auto finished = std::make_unique<Loaded>(std::move(job->loaded));
    finished->file = file();
    finished->renamed = renamedTo != juce::File();
    dispose(std::move(job));
    job.reset();
    renamedTo = juce::File();
    return finished;
}

void TakeLoader::waitUntilFinished()
{
    if (job != nullptr)
        job->waitUntilDone();
}
