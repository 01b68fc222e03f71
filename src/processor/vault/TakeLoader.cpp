// The vault's loader of takes: at once for short work, on its own thread for long work.

#include "processor/vault/TakeLoader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

struct TakeLoader::Job
{
    Job(const juce::File& f, double rate, int limit, Extra e)
        : file(f), targetRate(rate), auditionLimit(limit), extra(std::move(e))
    {
    }

    // On the loader's thread. A load cancelled before its turn came does nothing.
    void run()
    {
        if (!cancel.load())
            load();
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
        loaded.result = TakeFile::loadTake(file, targetRate, TakeFile::kMaxLoadBytes, cancel,
                                           [this](float p) { progress.store(p); });
        if (loaded.result.status == TakeFile::LoadResult::Status::ok && !cancel.load())
        {
            makeAuditionCopy(loaded, auditionLimit);
            if (extra)
                extra(loaded.result.samples, loaded.result.numSamples);
        }
    }

    const juce::File file;
    const double targetRate;
    const int auditionLimit;
    const Extra extra;
    std::atomic<bool> cancel{false}, done{false};
    std::atomic<float> progress{0.0f};
    std::mutex doneLock;
    std::condition_variable doneSignal;
    Loaded loaded;
};

TakeLoader::TakeLoader() = default;

TakeLoader::~TakeLoader() { cancel(); }

bool TakeLoader::loadsAtOnce(const juce::File& file, double targetRate)
{
    const auto layout = TakeFile::readLayout(file);
    if (!layout.readable)
        return true; // refused at once, nothing is read
    const auto allocated = TakeFile::loadBytes(layout, targetRate);
    const auto dataBytes = layout.frames * layout.frameBytes();
    return allocated >= 0 && allocated <= kInlineWorkBytes && dataBytes <= kInlineWorkBytes;
}

void TakeLoader::makeAuditionCopy(Loaded& loaded, int auditionLimit)
{
    const auto& samples = loaded.result.samples;
    const int count = std::min(auditionLimit, loaded.result.numSamples);
    try
    {
        loaded.audition.setSize(2, std::max(1, count));
        for (int c = 0; c < 2; ++c)
            loaded.audition.copyFrom(c, 0, samples, std::min(c, samples.getNumChannels() - 1), 0, count);
        loaded.auditionReady = count >= 1;
    }
    catch (const std::bad_alloc&)
    {
        loaded.audition.setSize(0, 0);
        loaded.auditionReady = false;
    }
}

TakeLoader::Loaded TakeLoader::loadNow(const juce::File& file, double targetRate, int auditionLimit)
{
    Loaded loaded;
    loaded.file = file;
    loaded.targetRate = targetRate;
    const std::atomic<bool> never{false};
    loaded.result = TakeFile::loadTake(file, targetRate, TakeFile::kMaxLoadBytes, never, {});
    if (loaded.result.status == TakeFile::LoadResult::Status::ok)
        makeAuditionCopy(loaded, auditionLimit);
    return loaded;
}

void TakeLoader::start(const juce::File& file, double targetRate, int auditionLimit, Extra extra)
{
    cancel();
    job = std::make_shared<Job>(file, targetRate, auditionLimit, std::move(extra));
    worker.post([running = job] { running->run(); });
}

void TakeLoader::cancel()
{
    if (job == nullptr)
        return;
    job->cancel.store(true);
    job->waitUntilDone(); // the load stops within one chunk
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
    job.reset();
    renamedTo = juce::File();
    return finished;
}

void TakeLoader::waitUntilFinished()
{
    if (job != nullptr)
        job->waitUntilDone();
}
