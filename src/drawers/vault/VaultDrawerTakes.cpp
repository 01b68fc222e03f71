// The vault strip's take operations: loading the shown take through the vault's loader, the region and fades sent
// to the audition, export, rename, removal and the file handed to a host by a drag. The vault does every file
// operation; the strip asks and shows what it did.

#include "drawers/vault/VaultDrawer.h"

#include <cmath>

namespace
{
constexpr float kDragFadeEpsilon = 0.0001f;
constexpr double kFallbackExportRate = 44100.0;
constexpr int kDragWaitMs = 80; // the longest a drag waits for its file before the user is asked to drag again

// A fraction of the loaded length as a sample index, truncated toward zero.
int samplesOf(float fraction, float length) { return static_cast<int>(fraction * length); }
} // namespace

void VaultDrawer::exportAndList()
{
    if (exportInFlight || loadedLength <= 0)
        return;
    const auto request = exportRequest();
    if (request.numFrames <= 0)
        return;
    if (CaptureVault::exportsAtOnce(request.numFrames))
    {
        if (const auto file = exportTrimmed(true); file != juce::File())
            listExported(file);
        return;
    }
    // A long region is written on the vault's library thread; the strip lists and selects it when it is done.
    exportInFlight = true;
    juce::Component::SafePointer<VaultDrawer> self(this);
    processor.vault().exportRegionSoon(loadedSamples, request.start, request.numFrames, request.rate, request.fades,
                                       nameField.getText(), true,
                                       [self](const CaptureVault::Outcome& outcome)
                                       {
                                           if (self == nullptr)
                                               return;
                                           self->exportInFlight = false;
                                           if (outcome.ok())
                                               self->listExported(outcome.file);
                                           else
                                               self->showNotice(outcome.error);
                                       });
    processor.vaultFollowLibrary();
    repaint();
}

// The new take heads the list: it is selected and loaded, as after a written capture.
void VaultDrawer::listExported(const juce::File& file)
{
    {
        const juce::ScopedValueSetter<bool> quiet(quietSelection, true);
        takeList.updateContent();
    }
    const int row = rowOfFile(file);
    selectRowQuietly(row);
    if (row >= 0)
        loadSelected();
    repaint();
}

// ---- Take operations -------------------------------------------------------------------------------

void VaultDrawer::replaceLoadedSamples(std::shared_ptr<juce::AudioBuffer<float>> samples)
{
    auto old = std::exchange(loadedSamples, std::move(samples));
    processor.vault().freeSoon(std::move(old));
}

void VaultDrawer::clearLoadedTake()
{
    loadedLength = 0;
    replaceLoadedSamples(std::make_shared<juce::AudioBuffer<float>>());
    waveform.source = nullptr;
    waveform.numSamples = 0;
    waveform.live = false;
    waveform.repaint();
}

float VaultDrawer::loadProgress() const noexcept { return loader.progress(); }

void VaultDrawer::cancelLoad()
{
    loader.cancel();
    loadOverview.reset();
}

void VaultDrawer::startLoad(const juce::File& file, double rate)
{
    if (TakeLoader::loadsAtOnce(file, rate, processor.vaultAuditionLimit()))
    {
        auto loaded =
            std::make_shared<TakeLoader::Loaded>(TakeLoader::loadNow(file, rate, processor.vaultAuditionLimit()));
        applyLoad(*loaded, nullptr);
        processor.vault().freeSoon(std::move(loaded)); // it holds the audition it replaced
        return;
    }
    // The previous take goes before the next one is read.
    clearLoadedTake();
    loader.start(file, rate, processor.vaultAuditionLimit(), overviewExtra());
    repaint();
}

TakeLoader::Extra VaultDrawer::overviewExtra()
{
    auto overview = std::make_shared<WaveformView::Overview>();
    loadOverview = overview;
    return [overview](const juce::AudioBuffer<float>& samples, int n, const std::atomic<bool>& cancel)
    { *overview = WaveformView::Overview::of(samples, n, &cancel); };
}

void VaultDrawer::pollLoad()
{
    if (!loader.busy())
        return;
    std::shared_ptr<TakeLoader::Loaded> finished = loader.takeFinished();
    if (finished == nullptr)
    {
        repaint(); // the progress
        return;
    }
    // Whatever the load brought that is not kept (a stale take, the audition it replaced) is freed off this thread.
    const juce::ScopeGuard freed{[this, &finished] { processor.vault().freeSoon(std::move(finished)); }};
    const auto overview = std::move(loadOverview);
    if (finished->file != currentFile)
        return;
    const double rate = processor.vaultPreparedRate();
    const bool ok = finished->result.status == TakeFile::LoadResult::Status::ok;
    if (ok && rate > 0.0 && !juce::approximatelyEqual(finished->targetRate, rate))
    {
        startLoad(currentFile, rate); // the audio's rate changed during the load: fitted again, the same way
        return;
    }
    if (!ok && finished->renamed && finished->result.status != TakeFile::LoadResult::Status::cancelled)
    {
        startLoad(currentFile, rate); // renamed before the load could open it: read under its new name
        return;
    }
    applyLoad(*finished, overview.get());
}

void VaultDrawer::finishLoading()
{
    // A load that lands stale (the rate changed, the take was renamed before it was opened) starts once more.
    constexpr int kMaxRestarts = 4;
    for (int i = 0; i < kMaxRestarts && loader.busy(); ++i)
    {
        loader.waitUntilFinished();
        pollLoad();
    }
}

juce::String VaultDrawer::loadFailureText(const juce::File& file, TakeFile::LoadResult::Status status,
                                          double sourceRate)
{
    using Status = TakeFile::LoadResult::Status;
    switch (status)
    {
    case Status::rateRefused:
        return "TAKE'S SAMPLE RATE (" + juce::String(static_cast<juce::int64>(sourceRate)) +
               " HZ) CANNOT BE PLAYED: " + file.getFileName();
    case Status::tooLarge:
        return "TAKE TOO LONG TO LOAD: " + file.getFileName();
    case Status::noMemory:
        return "NOT ENOUGH MEMORY TO LOAD: " + file.getFileName();
    case Status::readFailed:
        return "TAKE COULD NOT BE READ: " + file.getFileName();
    default:
        return "NOT A READABLE TAKE: " + file.getFileName();
    }
}

void VaultDrawer::loadSelected()
{
    cancelLoad();
    const int row = selectedRow();
    if (row < 0)
    {
        currentFile = juce::File();
        clearLoadedTake();
        return;
    }
    const auto take = processor.vaultCaptures()[static_cast<size_t>(row)];
    currentFile = take.file;
    nameField.setText(take.name, juce::dontSendNotification);

    processor.auditionPlaying.store(false);
    if (take.file == juce::File())
    {
        // Another program named it with bytes that are not text: it is shown and may be renamed, not read.
        clearLoadedTake();
        showNotice("THIS TAKE'S FILE NAME IS NOT VALID TEXT: RENAME IT TO LOAD IT");
        return;
    }
    if (!take.readable)
    {
        clearLoadedTake();
        showNotice("NOT A READABLE TAKE: " + take.file.getFileName(), take.file);
        return;
    }
    startLoad(take.file, processor.vaultPreparedRate());
}

void VaultDrawer::applyLoad(TakeLoader::Loaded& loaded, WaveformView::Overview* overview)
{
    auto& result = loaded.result;
    if (result.status != TakeFile::LoadResult::Status::ok)
    {
        clearLoadedTake();
        if (result.status != TakeFile::LoadResult::Status::cancelled)
            showNotice(loadFailureText(loaded.file, result.status, result.sourceRate), loaded.file);
        return;
    }
    if (notice.isNotEmpty())
        showNotice({});
    keepLoaded(result);

    waveform.source = &loadedBuffer();
    waveform.numSamples = loadedLength;
    if (overview != nullptr && overview->samples == loadedLength)
        waveform.takeOverview(std::move(*overview));
    else
        waveform.sourceChanged();
    waveform.regionStart = 0.0f;
    waveform.regionEnd = 1.0f;
    waveform.fadeIn = 0.0f;
    waveform.fadeOut = 0.0f;
    waveform.live = false;
    if (const auto* take = currentTake(); take != nullptr && take->hasEdits)
        showEditsOf(*take);
    fadeInCurveBox.setSelectedId(waveform.fadeInCurve + 1, juce::dontSendNotification);
    fadeOutCurveBox.setSelectedId(waveform.fadeOutCurve + 1, juce::dontSendNotification);
    waveform.playhead = -1.0f;
    waveform.repaint();

    // The vault refuses a take fitted to a rate the audio no longer runs at: the next tick fits it again.
    const bool fits = loaded.auditionReady &&
                      loaded.audition.getNumSamples() == std::min(processor.vaultAuditionLimit(), loadedLength);
    const bool handed = fits ? processor.vaultHandOverAudition(std::move(loaded.audition), loaded.targetRate)
                             : processor.vaultLoadAuditionAt(loadedBuffer(), loadedSampleRate);
    if (handed)
        pushRegion(false);
}

// The waveform and the curve boxes show a take's edits (each fade no longer than the region).
void VaultDrawer::showEditsOf(const SordelProcessor::VaultCapture& take)
{
    const float span = take.regionEnd - take.regionStart;
    waveform.regionStart = take.regionStart;
    waveform.regionEnd = take.regionEnd;
    waveform.fadeIn = take.fadeIn >= 0.0f ? std::min(take.fadeIn, span) : 0.0f;
    waveform.fadeOut = take.fadeOut >= 0.0f ? std::min(take.fadeOut, span) : 0.0f;
    waveform.fadeInCurve = take.fadeInCurve;
    waveform.fadeOutCurve = take.fadeOutCurve;
    fadeInCurveBox.setSelectedId(waveform.fadeInCurve + 1, juce::dontSendNotification);
    fadeOutCurveBox.setSelectedId(waveform.fadeOutCurve + 1, juce::dontSendNotification);
}

void VaultDrawer::keepLoaded(TakeFile::LoadResult& result)
{
    replaceLoadedSamples(std::make_shared<juce::AudioBuffer<float>>(std::move(result.samples)));
    loadedLength = result.numSamples;
    loadedSampleRate = result.sampleRate;
}

void VaultDrawer::showLoadedSamples()
{
    if (waveform.live)
        return;
    waveform.source = &loadedBuffer();
    waveform.numSamples = loadedLength;
    waveform.sourceChanged();
    waveform.repaint();
}

// The audio runs at a new rate: the shown take is read again and fitted to it, the same way as a new selection (at
// once for short work, else in the background); when its file can no longer be read, its loaded samples are fitted
// when that is short work.
void VaultDrawer::refitToRate(double rate)
{
    if (currentFile == juce::File())
        return;
    if (!TakeLoader::loadsAtOnce(currentFile, rate, processor.vaultAuditionLimit()))
    {
        startLoad(currentFile, rate);
        return;
    }
    auto loaded =
        std::make_shared<TakeLoader::Loaded>(TakeLoader::loadNow(currentFile, rate, processor.vaultAuditionLimit()));
    const juce::ScopeGuard freed{[this, &loaded] { processor.vault().freeSoon(std::move(loaded)); }};
    if (loaded->result.status == TakeFile::LoadResult::Status::ok)
    {
        applyLoad(*loaded, nullptr);
        return;
    }
    if (loadedLength <= 0)
    {
        clearLoadedTake();
        showNotice(loadFailureText(currentFile, loaded->result.status, loaded->result.sourceRate), currentFile);
        return;
    }
    const auto fittedBytes =
        static_cast<juce::int64>(static_cast<double>(loadedLength) * rate / std::max(1.0, loadedSampleRate)) * 2 *
        static_cast<juce::int64>(sizeof(float));
    if (fittedBytes > TakeLoader::kInlineResampleBytes)
    {
        // Long work: the loaded samples are fitted on the loader's thread and land as a load does.
        const auto samples = loadedSamples;
        const int length = loadedLength;
        const double from = loadedSampleRate;
        clearLoadedTake();
        loader.startRefit(currentFile, samples, length, from, rate, processor.vaultAuditionLimit(), overviewExtra());
        repaint();
        return;
    }
    const std::atomic<bool> never{false};
    auto fitted = TakeLoader::resample(loadedBuffer(), loadedLength, loadedSampleRate, rate, never);
    if (fitted.status != TakeFile::LoadResult::Status::ok)
    {
        clearLoadedTake();
        showNotice(loadFailureText(currentFile, fitted.status), currentFile);
        return;
    }
    replaceLoadedSamples(std::make_shared<juce::AudioBuffer<float>>(std::move(fitted.samples)));
    loadedLength = loadedBuffer().getNumSamples();
    loadedSampleRate = rate;
    showLoadedSamples();
    if (processor.vaultLoadAuditionAt(loadedBuffer(), loadedSampleRate))
        pushRegion(false);
}

VaultDrawer::Edits VaultDrawer::currentEdits() const
{
    if (waveform.live)
        return loadedEdits; // the waveform shows a capture, not the take
    return {waveform.regionStart, waveform.regionEnd,   waveform.fadeIn,
            waveform.fadeOut,     waveform.fadeInCurve, waveform.fadeOutCurve};
}

VaultDrawer::Span VaultDrawer::regionSamples(const Edits& e) const
{
    const float length = static_cast<float>(loadedLength);
    return {juce::jlimit(0, loadedLength, samplesOf(e.regionStart, length)),
            juce::jlimit(0, loadedLength, samplesOf(e.regionEnd, length))};
}

void VaultDrawer::pushRegion(bool edited)
{
    if (loadedLength <= 0)
        return;
    // While the waveform shows a capture its fields are not the take's: the audition keeps the take's edits as
    // last sent and the take's record (and so the edits file) is left alone.
    loadedEdits = currentEdits();
    const auto& e = loadedEdits;
    const float length = static_cast<float>(loadedLength);
    const int available = processor.auditionLength.load();
    const int s = juce::jlimit(0, std::max(0, available), samplesOf(e.regionStart, length));
    const int end = juce::jlimit(0, std::max(0, available), samplesOf(e.regionEnd, length));
    processor.auditionRegionStart.store(std::min(s, end));
    processor.auditionRegionEnd.store(std::max(s, end));
    processor.auditionFadeInSamples.store(std::max(0, samplesOf(e.fadeIn, length)));
    processor.auditionFadeOutSamples.store(std::max(0, samplesOf(e.fadeOut, length)));
    processor.auditionFadeInCurve.store(e.fadeInCurve);
    processor.auditionFadeOutCurve.store(e.fadeOutCurve);

    if (waveform.live || !edited)
        return;
    auto* take = currentTake();
    if (take == nullptr)
        return;
    take->regionStart = e.regionStart;
    take->regionEnd = e.regionEnd;
    take->fadeIn = e.fadeIn;
    take->fadeOut = e.fadeOut;
    take->fadeInCurve = e.fadeInCurve;
    take->fadeOutCurve = e.fadeOutCurve;
    take->hasEdits = true;
    processor.vaultNoteEdited(*take);
}

juce::File VaultDrawer::exportTrimmed() { return exportTrimmed(false); }

VaultDrawer::ExportRequest VaultDrawer::exportRequest() const
{
    ExportRequest request;
    if (loadedLength <= 0)
        return request;
    const auto e = currentEdits();
    const auto region = regionSamples(e);
    request.start = region.start;
    request.numFrames = std::max(0, region.end - region.start);
    const float length = static_cast<float>(loadedLength);
    request.fades.fadeIn = juce::jlimit(0, request.numFrames, samplesOf(e.fadeIn, length));
    request.fades.fadeOut = juce::jlimit(0, request.numFrames, samplesOf(e.fadeOut, length));
    request.fades.inCurve = e.fadeInCurve;
    request.fades.outCurve = e.fadeOutCurve;
    request.rate = loadedSampleRate > 0.0 ? loadedSampleRate : kFallbackExportRate;
    return request;
}

juce::File VaultDrawer::exportTrimmed(bool listed)
{
    const auto request = exportRequest();
    if (request.numFrames <= 0)
        return {};
    const auto outcome = processor.vault().exportRegion(loadedBuffer(), request.start, request.numFrames, request.rate,
                                                        request.fades, nameField.getText(), listed);
    if (!outcome.ok())
        showNotice(outcome.error);
    return outcome.file;
}

void VaultDrawer::renameRow(int row, const juce::String& newName)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto source = processor.vaultCaptures()[static_cast<size_t>(row)].file;
    // A take whose name is not text has no file path: it is renamed by its place in the list.
    const auto outcome = source == juce::File() ? processor.vault().renameTakeAt(row, newName)
                                                : processor.vault().renameTake(source, newName);
    auto* take = processor.vault().findTake(outcome.ok() ? outcome.file : source);
    if (!outcome.ok())
    {
        // A failed rename leaves the take's name where it shows, and says so.
        if (currentFile == source && take != nullptr)
            nameField.setText(take->name, juce::dontSendNotification);
        showNotice(outcome.error, source);
        return;
    }
    const auto moved = outcome.file;
    loader.followRename(source, moved); // a load under way lands under the new name
    if (notice.isNotEmpty())
        showNotice({});
    if (currentFile == source && take != nullptr)
    {
        currentFile = moved;
        nameField.setText(take->name, juce::dontSendNotification);
        if (loadedLength > 0 && !waveform.live && moved != source)
        {
            showEditsOf(*take);
            waveform.repaint();
        }
    }
    listChanged();
    repaint();
}

void VaultDrawer::removeRow(int row, bool moveToTrash)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto file = processor.vaultCaptures()[static_cast<size_t>(row)].file;
    const bool shown = file == currentFile || selectedRow() == row;
    const auto removal = file == juce::File() ? processor.vault().removeTakeAt(row, moveToTrash)
                                              : processor.vault().removeTake(file, moveToTrash);
    if (!removal.removed)
    {
        showNotice(removal.notice, file); // a file that will not go to the Trash keeps its row
        return;
    }
    if (shown)
    {
        cancelLoad(); // a load of the take under way goes with it
        processor.auditionPlaying.store(false);
        currentFile = juce::File();
        clearLoadedTake();
        nameField.setText({}, juce::dontSendNotification);
        selectRowQuietly(-1); // no row stays lit that is not loaded
    }
    if (removal.notice.isNotEmpty())
        showNotice(removal.notice); // the take was no longer there: it leaves the list, and the strip says so
    listChanged();
}

juce::String VaultDrawer::dragSignature() const
{
    const auto request = exportRequest();
    return currentFile.getFullPathName() + "|" + juce::String(request.start) + "|" + juce::String(request.numFrames) +
           "|" + juce::String(request.fades.fadeIn) + "|" + juce::String(request.fades.fadeOut) + "|" +
           juce::String(request.fades.inCurve) + "|" + juce::String(request.fades.outCurve) + "|" +
           nameField.getText() + "|" + juce::String(request.rate);
}

bool VaultDrawer::dragsOwnFile() const
{
    if (loadedLength <= 0)
        return true;
    const auto e = currentEdits();
    const float length = static_cast<float>(loadedLength);
    const int s = std::min(loadedLength, samplesOf(e.regionStart, length));
    const int end = juce::jlimit(0, loadedLength, samplesOf(e.regionEnd, length));
    return s <= 0 && end == loadedLength && e.fadeIn <= kDragFadeEpsilon && e.fadeOut <= kDragFadeEpsilon;
}

// A drag file made for a press that never became a drag, or for a region that has changed since, goes again: the
// folder keeps only the drag files handed to a host.
void VaultDrawer::dropUnusedDragFile()
{
    if (dragFile->writing)
    {
        dragFile = std::make_shared<DragFile>(); // the one being written is dropped when it lands
        return;
    }
    if (!dragFile->dragged && dragFile->file != juce::File())
        processor.vault().discardDragFile(dragFile->file);
    *dragFile = DragFile();
}

void VaultDrawer::prepareDragFile()
{
    if (shownRow() < 0 || dragsOwnFile())
        return;
    const auto request = exportRequest();
    if (request.numFrames <= 0 || CaptureVault::exportsAtOnce(request.numFrames))
        return; // short work is written at the drag
    const auto signature = dragSignature();
    if (dragFile->signature == signature && (dragFile->writing || dragFile->file.existsAsFile()))
        return;
    dropUnusedDragFile();
    auto pending = dragFile;
    pending->signature = signature;
    pending->writing = true;
    auto& vault = processor.vault();
    vault.exportRegionSoon(
        loadedSamples, request.start, request.numFrames, request.rate, request.fades, nameField.getText(), false,
        [pending, &vault, self = juce::Component::SafePointer<VaultDrawer>(this)](const CaptureVault::Outcome& outcome)
        {
            pending->writing = false;
            pending->file = outcome.file;
            const bool current = self != nullptr && self->dragFile == pending;
            if (!current && outcome.ok())
                vault.discardDragFile(outcome.file); // its press or region has gone meanwhile
        });
    processor.vaultFollowLibrary();
}

juce::File VaultDrawer::fileToDrag()
{
    const int row = shownRow();
    if (row < 0)
        return {};
    const auto file = processor.vaultCaptures()[static_cast<size_t>(row)].file;
    if (loadedLength <= 0 || file != currentFile || dragsOwnFile())
        return file;
    const auto request = exportRequest();
    if (CaptureVault::exportsAtOnce(request.numFrames))
        return exportTrimmed();
    // A long region: the file the press started, when it is ready within a moment; else the user drags again.
    if (dragFile->signature != dragSignature())
        prepareDragFile();
    if (dragFile->writing)
        processor.vault().waitForLibrary(kDragWaitMs);
    if (!dragFile->writing && dragFile->file.existsAsFile() && dragFile->signature == dragSignature())
    {
        dragFile->dragged = true;
        const auto ready = dragFile->file;
        dragFile = std::make_shared<DragFile>(); // the next drag gets a file of its own
        return ready;
    }
    showNotice("PREPARING THE TRIMMED TAKE FOR THE DRAG - DRAG AGAIN IN A MOMENT");
    return {};
}
