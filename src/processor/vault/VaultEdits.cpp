// The take list and its edits: the rescan of the captures folder, the edits each take carries and their saving,
// which runs on the vault's library thread (the edits file's lock may make a save wait), with its result taken in
// on the message thread.

#include "processor/vault/CaptureVault.h"

#include "processor/vault/VaultClock.h"
#include "vault/TakeRecovery.h"
#include "vault/VaultStore.h"

#include <dirent.h>

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <algorithm>

namespace
{
constexpr const char* kSavedElsewherePrefix = "SAVED OUTSIDE THE CAPTURES FOLDER: ";
// What a job of the library thread that ran out of memory tells.
constexpr const char* kNoMemoryReason = "not enough memory";
constexpr const char* kNoMemoryToListNotice = "NOT ENOUGH MEMORY TO READ THE CAPTURES FOLDER: THE LIST WAS NOT UPDATED";
constexpr const char* kNoMemoryToRecoverNotice =
    "NOT ENOUGH MEMORY TO LOOK FOR TAKES A CRASH LEFT: LOOKING AGAIN LATER";
constexpr int kRescanAtOnceEntries = 256; // a folder of more names is scanned on the library thread
// A look again waits this much longer than the youngest file left needs to be old enough.
constexpr std::int64_t kLookAgainMarginMs = 50;
constexpr int kMaxBackoffDoublings = 16;

// The full paths of the takes' files (those that have one).
std::unordered_set<juce::String> pathsOf(const std::vector<VaultCapture>& takes)
{
    std::unordered_set<juce::String> paths;
    paths.reserve(takes.size());
    for (const auto& take : takes)
        if (take.file != juce::File())
            paths.insert(take.file.getFullPathName());
    return paths;
}

} // namespace

// ---- The take list and its edits ---------------------------------------------------------------------------
// What this instance owes the edits files is the ledger's (EditsLedger.h holds the rules); here it is saved, on the
// library thread or at once, and the outcomes are taken in.

bool CaptureVault::editsPending() const { return ledger.pending() || ledger.unnoted(takeList); }

void CaptureVault::scheduleEditsSave()
{
    if (editsFailures > 0)
        journalSoon(); // the journal holds the changes as they are now
    if (editsFailures == 0 || editsDueMs < 0)
        editsDueMs = vaultNowMs() + kEditsSaveDelayMs;
}

void CaptureVault::noteEdited()
{
    ledger.sweep(listedFolder(), takeList);
    scheduleEditsSave();
}

void CaptureVault::noteEdited(const VaultCapture& take)
{
    ledger.edited(folderOf(take), take);
    scheduleEditsSave();
}

int CaptureVault::editsLockWaitMs() const
{
    if (!editsClosing.load())
        return VaultStore::kEditsLockTimeoutMs;
    // Closing: every wait for the lock shares one bound.
    return static_cast<int>(std::max<std::int64_t>(0, editsCloseDeadlineMs.load() - vaultNowMs()));
}

// A save's outcome for one folder, on the message thread (or the closing thread).
void CaptureVault::takeInEditsSave(const EditsLedger::Batch& batch, const VaultStore::SaveResult& result,
                                   const std::vector<VaultStore::EditOutcome>& outcomes)
{
    if (result.edits == VaultStore::EditsStatus::setAside)
        editsNoticeText =
            "EDITS FILE UNREADABLE: KEPT ASIDE AS " + result.editsSetAside.getFileName() + ", ITS TRIMS ARE NOT SHOWN";
    if (!result.ok)
    {
        editsSaveWhy = result.why;
        editsRefused = result.refusedForGood;
        return;
    }
    recordsChanged += ledger.saved(batch, outcomes, takeList);
}

// After a save of every batch: retried later after a failure (not when the folder refuses this user for good: then
// the changes stay where the strip shows them, said once, until the next edit or rescan tries again).
void CaptureVault::finishEditsSave(bool allSaved)
{
    if (!allSaved)
    {
        ++editsFailures;
        editsDueMs = editsRefused ? -1 : vaultNowMs() + retryDelayMs(editsFailures);
        journalSoon(); // what could not be saved survives a crash of the host meanwhile
        return;
    }
    editsFailures = 0;
    editsRefused = false;
    editsDueMs = ledger.pending() ? vaultNowMs() + kEditsSaveDelayMs : -1;
    if (!ledger.pending())
        journalSoon(); // nothing left to keep: the journal goes
}

// While changes wait for a save that failed, they are also kept in files of their own in the kept-edits folder
// (one per captures folder), held by this instance (a flock, so no other instance claims them while it runs) and
// written again whenever the changes change: a host that crashes leaves them there, and the next start (or another
// instance's rescan) writes them as it writes what an exit kept. Written on the library thread.
void CaptureVault::journalSoon()
{
    if (library == nullptr || editsClosing.load())
        return;
    if (journalInFlight)
    {
        journalAgain = true;
        return;
    }
    journalInFlight = true;
    journalAgain = false;
    auto batches = ledger.batches();
    runOnLibrary(
        [this, batches = std::move(batches)]() -> std::function<void()>
        {
            std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>> written;
            for (const auto& batch : batches)
                if (auto claim = keepAndHold(batch))
                    written.push_back(std::move(claim));
            return [this, written = std::move(written)]() mutable
            {
                journalInFlight = false;
                for (auto& old : journal)
                    old->release(true);
                journal = std::move(written);
                if (journalAgain)
                    journalSoon();
            };
        },
        [this]
        {
            // The journal stays as it was written last; the next change writes it again.
            journalInFlight = false;
            if (journalAgain)
                journalSoon();
        });
}

// Keeps one folder's changes in a new kept file and holds it; null when it could not be kept.
std::shared_ptr<VaultStore::KeptEditsClaim> CaptureVault::keepAndHold(const EditsLedger::Batch& batch)
{
    for (const auto& usual : {keptEditsFolder(), keptEditsFallbackFolder()})
    {
        juce::String why;
        const auto keepFolder = VaultStore::privateFolder(usual, &why);
        if (keepFolder == juce::File())
            continue;
        const auto kept = VaultStore::keepEditChanges(keepFolder, batch.folder, batch.changes, why);
        if (kept == juce::File())
            continue;
        if (auto claim = VaultStore::holdKeptEdits(kept))
            return claim;
        return {};
    }
    return {};
}

bool CaptureVault::saveEditsNow(int lockWaitMs)
{
    bool all = true;
    for (const auto& batch : ledger.batches())
    {
        std::vector<VaultStore::EditOutcome> outcomes;
        const auto result = VaultStore::applyEditChanges(batch.folder, batch.changes, outcomes, lockWaitMs);
        takeInEditsSave(batch, result, outcomes);
        all = all && result.ok;
    }
    finishEditsSave(all);
    return all;
}

bool CaptureVault::saveEdits()
{
    ledger.sweep(listedFolder(), takeList);
    if (!ledger.pending())
    {
        editsDueMs = -1;
        editsFailures = 0;
        return true;
    }
    return saveEditsNow(VaultStore::kEditsLockTimeoutMs);
}

void CaptureVault::runOnLibrary(std::function<std::function<void()>()> work, std::function<void()> ifNoMemory)
{
    if (library == nullptr)
        return; // shut down: what is left is written on the destroying thread
    ++libraryJobs;
    library->post(
        [this, work = std::move(work), ifNoMemory = std::move(ifNoMemory)]() mutable
        {
            // A job that runs out of memory fails as a failed file operation does: what it tells its caller instead
            // (made on the message thread before it ran) is taken in by the next tick, and the thread goes on.
            std::function<void()> result;
            bool noMemory = false;
            try
            {
                result = work();
            }
            catch (const std::bad_alloc&)
            {
                result = std::move(ifNoMemory);
                noMemory = true;
            }
            work = nullptr; // what the job held goes now
            try
            {
                if (result)
                {
                    const std::lock_guard<std::mutex> held(libraryLock);
                    libraryResults.push_back(std::move(result));
                }
                if (noMemory)
                    followFromTheTimer(); // taken in whether or not a strip is open
            }
            catch (const std::bad_alloc&)
            {
            }
            --libraryJobs;
        });
}

void CaptureVault::freeSoon(std::shared_ptr<void> held)
{
    if (held == nullptr)
        return;
    if (library == nullptr)
        return; // shut down: freed here
    runOnLibrary(
        [this, held = std::move(held)]() mutable -> std::function<void()>
        {
            held.reset();
            if (onFreed)
                onFreed();
            return {};
        });
}

void CaptureVault::takeInLibraryResults()
{
    std::vector<std::function<void()>> results, saves;
    {
        const std::lock_guard<std::mutex> held(libraryLock);
        results.swap(libraryResults);
        saves.swap(editsResults);
    }
    for (auto& result : results)
        if (result)
            result();
    for (auto& save : saves)
        save();
}

bool CaptureVault::waitForLibrary(int timeoutMs)
{
    // What is taken in may hand the library more work (a save of changes a look claimed): that is waited for too.
    const auto end = vaultNowMs() + timeoutMs;
    for (;;)
    {
        while (libraryJobs.load() > 0 && vaultNowMs() < end)
            juce::Thread::sleep(1);
        takeInLibraryResults();
        bool resultsWaiting = false;
        {
            const std::lock_guard<std::mutex> held(libraryLock);
            resultsWaiting = !libraryResults.empty() || !editsResults.empty();
        }
        if ((libraryJobs.load() == 0 && !resultsWaiting) || vaultNowMs() >= end)
            return libraryJobs.load() == 0;
    }
}

void CaptureVault::saveEditsSoon()
{
    if (editsSaveInFlight || library == nullptr)
        return;
    if (!ledger.pending())
    {
        editsDueMs = -1;
        editsFailures = 0;
        return;
    }
    // What is saved is a copy of the changes as they are now; changes made while it is saved stay pending and are
    // saved after it.
    auto batches = std::make_shared<std::vector<EditsLedger::Batch>>(ledger.batches());
    editsSaveInFlight = true;
    editsDueMs = -1;
    ++libraryJobs;
    library->post(
        [this, batches]
        {
            auto results = std::make_shared<std::vector<VaultStore::SaveResult>>();
            auto outcomes = std::make_shared<std::vector<std::vector<VaultStore::EditOutcome>>>();
            try
            {
                outcomes->resize(batches->size());
                for (std::size_t i = 0; i < batches->size(); ++i)
                {
                    const auto& batch = (*batches)[i];
                    results->push_back(
                        VaultStore::applyEditChanges(batch.folder, batch.changes, (*outcomes)[i], editsLockWaitMs()));
                }
            }
            catch (const std::bad_alloc&)
            {
                // Nothing is taken as saved: the same changes are tried again, as after a failed write.
                results->clear();
                outcomes->clear();
                try
                {
                    const std::lock_guard<std::mutex> held(libraryLock);
                    editsResults.push_back(
                        [this]
                        {
                            editsSaveInFlight = false;
                            editsSaveWhy = kNoMemoryReason;
                            finishEditsSave(false);
                        });
                }
                catch (const std::bad_alloc&)
                {
                }
                followFromTheTimer();
                --libraryJobs;
                return;
            }
            {
                // Taken in by the next tick, or by the closing thread once the library has stopped.
                const std::lock_guard<std::mutex> held(libraryLock);
                editsResults.push_back(
                    [this, batches, results, outcomes]
                    {
                        editsSaveInFlight = false;
                        bool all = true;
                        for (std::size_t i = 0; i < batches->size(); ++i)
                        {
                            takeInEditsSave((*batches)[i], (*results)[i], (*outcomes)[i]);
                            all = all && (*results)[i].ok;
                        }
                        finishEditsSave(all);
                    });
            }
            --libraryJobs;
        });
}

void CaptureVault::rescan()
{
    const auto folder = VaultStore::capturesFolder();
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return;
    beginRescan(folder);
    // No lock and no large read here: what the scan cannot read at once is read on the library thread next.
    takeInScan(folder, VaultStore::scanFolderNow(folder), {});
}

bool CaptureVault::rescansAtOnce(const juce::File& folder)
{
    // Counting the names is quick; reading every take's header, or a large edits file, is what takes long.
    if (!VaultStore::editsReadAtOnce(folder))
        return false;
    int entries = 0;
    if (auto* dir = ::opendir(folder.getFullPathName().toRawUTF8()))
    {
        while (entries <= kRescanAtOnceEntries && ::readdir(dir) != nullptr)
            ++entries;
        ::closedir(dir);
    }
    return entries <= kRescanAtOnceEntries;
}

bool CaptureVault::rescanSoon(std::function<void()> done)
{
    const auto folder = VaultStore::capturesFolder();
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return false;
    beginRescan(folder);
    // Listed before the scan: takes written or exported while it runs are kept when it is taken in. The message
    // thread only copies the files; the library thread makes the sets the take-in looks them up in.
    auto listedBefore = std::make_shared<std::vector<juce::File>>();
    listedBefore->reserve(takeList.size());
    for (const auto& take : takeList)
        listedBefore->push_back(take.file);
    runOnLibrary(
        [this, folder, listedBefore, done]() -> std::function<void()>
        {
            if (editsClosing.load())
                return {}; // closing: nothing would take the scan in
            auto scanned = VaultStore::scanFolderReport(folder);
            auto known = pathsOf(scanned.takes);
            for (const auto& file : *listedBefore)
                known.insert(file.getFullPathName());
            listedBefore->clear(); // freed here, not on the message thread
            return [this, folder, scanned = std::move(scanned), known = std::move(known), done]() mutable
            {
                std::vector<VaultCapture> newer;
                for (const auto& take : takeList)
                    if (take.file != juce::File() && known.count(take.file.getFullPathName()) == 0)
                        newer.push_back(take);
                takeInScan(folder, std::move(scanned), newer);
                {
                    const std::lock_guard<std::mutex> held(lock);
                    if (ownerNotice == kNoMemoryToListNotice)
                        ownerNotice.clear();
                }
                if (done)
                    done();
            };
        },
        [this, done]
        {
            // The list stays as it was, and the strip says why it did not change.
            {
                const std::lock_guard<std::mutex> held(lock);
                ownerNotice = kNoMemoryToListNotice;
            }
            if (done)
                done();
        });
    return true;
}

// Before a scan: pending edits are saved as they are now (a take the scan no longer finds keeps them in the file;
// the library thread saves before it scans), and a new Music folder starts a new list.
void CaptureVault::beginRescan(const juce::File& folder)
{
    claimKeptEditsSoon(folder); // another instance may have exited with changes it could not write
    ledger.sweep(listedFolder(), takeList);
    if (ledger.pending())
        saveEditsSoon();
    if (folder != listedFolder())
    {
        // The Music folder moved: the list and what is known of its edits are those of the new folder from now on;
        // what the old folder's takes still had pending is saved there.
        takeList.clear();
        ledger.forgetKnown();
    }
    listFolder = folder;
}

void CaptureVault::takeInScan(const juce::File& folder, VaultStore::ScanResult scanned,
                              const std::vector<VaultCapture>& newer)
{
    if (folder != listedFolder())
        return; // the Music folder moved again meanwhile: a later scan lists the new one
    noteEditsRead(scanned);
    // Every take shows what the file holds, except those this instance changed and has not saved yet: they stay as
    // it holds them and are saved after the scan.
    const bool editsRead = scanned.edits == VaultStore::EditsStatus::read ||
                           scanned.edits == VaultStore::EditsStatus::none ||
                           scanned.edits == VaultStore::EditsStatus::setAside;
    ledger.adopt(scanned.takes, takeList, editsRead);
    takeList = std::move(scanned.takes);
    takeList.insert(takeList.begin(), newer.begin(), newer.end());
    ++listChanges;
    noteTakesSavedElsewhere();
    if (!ledger.pending())
        return;
    editsRefused = false; // a rescan tries a save the folder refused again
    if (editsDueMs < 0)
        editsDueMs = vaultNowMs() + retryDelayMs(std::max(1, editsFailures));
    saveEditsSoon();
}

// What became of the edits file at a scan: content that cannot be read was set aside (said until a scan reads the
// file again); a file that could not be read at all (an I/O error, not bad content) is read again later, and
// said meanwhile.
void CaptureVault::noteEditsRead(const VaultStore::ScanResult& scanned)
{
    if (scanned.edits == VaultStore::EditsStatus::deferred)
    {
        editsReadDueMs = vaultNowMs(); // read on the library thread from the next tick on
        return;
    }
    if (scanned.edits == VaultStore::EditsStatus::ioError)
    {
        ++editsReadFailures;
        editsReadDueMs = vaultNowMs() + retryDelayMs(editsReadFailures);
        editsNoticeText = "EDITS FILE NOT READ (" + scanned.editsMessage.toUpperCase() + ") - RETRYING";
        return;
    }
    editsReadFailures = 0;
    editsReadDueMs = -1;
    if (scanned.edits == VaultStore::EditsStatus::setAside)
        editsNoticeText =
            "EDITS FILE UNREADABLE: KEPT ASIDE AS " + scanned.editsSetAside.getFileName() + ", ITS TRIMS ARE NOT SHOWN";
    else
        editsNoticeText.clear();
}

// Takes that an earlier shutdown saved outside the captures folder are not listed; the strip says where they are.
// Only the folders the vault made for them count (the user's own, open to the user alone), and in them only the
// user's own takes: another user's folder of such a name in a shared temporary folder is none of this user's.
void CaptureVault::noteTakesSavedElsewhere()
{
    int count = 0, folders = 0;
    bool more = false;
    juce::File where;
    for (const auto& usual : {fallbackFolder(), VaultStore::temporaryFallbackFolder()})
        for (const auto& folder : VaultStore::privateFoldersMadeFor(usual))
        {
            const auto here = VaultStore::countOwnTakes(folder);
            if (here.takes == 0)
                continue;
            if (where == juce::File())
                where = folder;
            count += here.takes;
            more = more || here.more;
            ++folders;
        }
    const std::lock_guard<std::mutex> held(lock);
    if (count == 0)
    {
        if (ownerNotice.startsWith(kSavedElsewherePrefix))
            ownerNotice.clear();
        return;
    }
    if (ownerNotice.isEmpty() || ownerNotice.startsWith(kSavedElsewherePrefix))
        ownerNotice = juce::String(kSavedElsewherePrefix) + (more ? "AT LEAST " : "") + juce::String(count) +
                      (count == 1 ? " TAKE" : " TAKES") + " IN " + where.getFullPathName() +
                      (folders > 1 ? " AND BESIDE IT" : "");
}

bool CaptureVault::renameEdits(const juce::File& oldFile, VaultCapture& take)
{
    ledger.renamed(folderOf(take), oldFile.getFileName(), take);
    return saveEditsNow(VaultStore::kEditsLockTimeoutMs);
}

// The take moved from oldFile to its record's file: its entry moves with the next save, read fresh under the lock,
// and the record takes the entry as the file then holds it, unless it was edited meanwhile.
void CaptureVault::renameEditsSoon(const juce::File& oldFile, const VaultCapture& take)
{
    ledger.renamed(folderOf(take), oldFile.getFileName(), take);
    editsDueMs = vaultNowMs();
    saveEditsSoon();
}

juce::File CaptureVault::keptEditsFolder() { return fallbackFolder().getSiblingFile("Unsaved Edits"); }

juce::File CaptureVault::keptEditsFallbackFolder()
{
    return VaultStore::temporaryFallbackFolder().getSiblingFile("Sordel Unsaved Edits");
}

// The folders kept edits may be in: the usual one and the one in the temporary folder, each with the folders of
// unique names privateFolder() made beside it.
juce::Array<juce::File> CaptureVault::keptEditsFolders()
{
    juce::Array<juce::File> folders;
    for (const auto& usual : {keptEditsFolder(), keptEditsFallbackFolder()})
        for (const auto& folder : VaultStore::privateFoldersMadeFor(usual))
            folders.add(folder);
    return folders;
}

// At shutdown, on the destroying thread: the last save of what is pending, within what is left of the one wait
// closing may spend on the lock; what the folders will not take is kept in the user's private folder (or, when that
// cannot be made, in one in the temporary folder), where the next start claims it.
void CaptureVault::saveOrKeepEditsAtShutdown()
{
    ledger.sweep(listedFolder(), takeList);
    if (!ledger.pending())
    {
        ledger.releaseClaims(true);
        for (auto& held : journal)
            held->release(true);
        journal.clear();
        return;
    }
    saveEditsNow(editsLockWaitMs());
    if (!ledger.pending())
    {
        ledger.releaseClaims(true);
        for (auto& held : journal)
            held->release(true);
        journal.clear();
        return;
    }
    bool allKept = true;
    for (const auto& batch : ledger.batches())
    {
        juce::String why;
        juce::File kept;
        for (const auto& usual : {keptEditsFolder(), keptEditsFallbackFolder()})
        {
            juce::String folderWhy;
            const auto keepFolder = VaultStore::privateFolder(usual, &folderWhy);
            kept = keepFolder == juce::File()
                       ? juce::File()
                       : VaultStore::keepEditChanges(keepFolder, batch.folder, batch.changes, folderWhy);
            if (kept != juce::File())
                break;
            why += (why.isEmpty() ? "" : "; ") + folderWhy;
        }
        allKept = allKept && kept != juce::File();
        juce::Logger::writeToLog("Vantrel Sordel: the edits of " + juce::String(batch.changes.size()) + " takes in " +
                                 batch.folder.getFullPathName() + " could not be saved (" + editsSaveWhy + ")" +
                                 (kept != juce::File()
                                      ? "; they are kept in " + kept.getFullPathName() + " until the next start"
                                      : " and could not be kept (" + why + ")"));
    }
    // Kept files claimed at the start, and the journal, are now in the new ones (or stay for the next start when
    // those failed).
    ledger.releaseClaims(allKept);
    for (auto& held : journal)
        held->release(allKept);
    journal.clear();
}

// At start, on the library thread: claims the changes an earlier exit kept for the captures folder. The strip's text
// when some could not be read.
KeptEditsLook CaptureVault::claimKeptEdits(const juce::File& folder)
{
    KeptEditsLook look;
    auto found = VaultStore::claimKeptEdits(keptEditsFolders(), folder);
    look.claims = std::move(found.claims);
    if (found.unreadable > 0)
        look.notice = "EDITS KEPT AT AN EARLIER EXIT CANNOT BE READ: " + found.why;
    return look;
}

// Kept files of the folder that appeared since the start (another instance exited with changes it could not write)
// are claimed on the library thread and written like those a start finds.
void CaptureVault::claimKeptEditsSoon(const juce::File& folder)
{
    runOnLibrary(
        [this, folder]() -> std::function<void()>
        {
            if (editsClosing.load())
                return {};
            auto kept = claimKeptEdits(folder);
            if (kept.claims.empty() && kept.notice.isEmpty())
                return {};
            const bool written = writeClaimedNow(folder, kept);
            followFromTheTimer();
            return [this, folder, written, kept = std::move(kept)]
            {
                takeInKeptEdits(folder, kept);
                if (written && listFolder == folder)
                    rescanSoon({});
            };
        });
}

// On the library thread: the claimed changes written at once, as one save; the claims written go. True when some
// were; those left stay in look, for the message thread.
bool CaptureVault::writeClaimedNow(const juce::File& folder, KeptEditsLook& look)
{
    std::vector<VaultStore::EditChange> changes;
    for (const auto& claim : look.claims)
        changes.insert(changes.end(), claim->changes().begin(), claim->changes().end());
    std::vector<VaultStore::EditOutcome> outcomes;
    if (!VaultStore::applyEditChanges(folder, changes, outcomes, editsLockWaitMs()).ok)
        return false;
    for (const auto& claim : look.claims)
        claim->release(true);
    look.claims.clear();
    return true;
}

// On the message thread: the claimed changes are pending changes of this instance's, saved soon.
void CaptureVault::takeInKeptEdits(const juce::File& folder, const KeptEditsLook& look)
{
    if (look.notice.isNotEmpty())
        keptNoticeText = look.notice;
    if (look.claims.empty())
        return;
    ledger.addKept(folder, look.claims);
    if (folder == listedFolder())
    {
        ledger.showPendingIn(takeList);
        ++recordsChanged;
    }
    editsDueMs = vaultNowMs();
    saveEditsSoon();
}

// A take fully written before a crash stopped its rename is listed again; the whole frames of one cut short are
// kept as a take of their own; debris goes; what is no take of the vault's is left as it is. In the captures folder
// and in the private folders the vault made for takes that could not go there (as the captures folder, but with no
// edits file beside them). On the library thread; what it did is told in the strip.
CaptureVault::RecoveryLook CaptureVault::lookForCrashDebris(const juce::File& captures,
                                                            const std::vector<juce::File>& fallbacks,
                                                            std::int64_t minAgeMs)
{
    RecoveryLook look;
    const auto add = [&look](const TakeRecovery::Report& report, const juce::String& where)
    {
        if (const auto notice = report.notice(where); notice.isNotEmpty())
            look.notice += (look.notice.isEmpty() ? "" : "; ") + notice;
        look.leftInUse += report.leftInUse;
        if (report.lookAgainInMs >= 0)
            look.lookAgainInMs =
                look.lookAgainInMs < 0 ? report.lookAgainInMs : std::min(look.lookAgainInMs, report.lookAgainInMs);
    };
    TakeRecovery::Options options;
    options.minAgeMs = minAgeMs;
    if (captures.getFullPathName().isNotEmpty() && captures.isDirectory())
    {
        auto report = TakeRecovery::recover(captures, options);
        report.removedTemporaries += VaultStore::removeEditsTemporaries(captures); // a save a crash stopped
        look.capturesChanged = !report.recovered.isEmpty() || !report.incomplete.isEmpty();
        add(report, {});
    }
    options.editsTempPrefix.clear();
    for (const auto& usual : fallbacks)
        for (const auto& folder : VaultStore::privateFoldersMadeFor(usual))
            add(TakeRecovery::recover(folder, options), folder.getFullPathName());
    return look;
}

// Another instance's write in progress is locked and young, and left alone: it is looked at again later, while the
// vault runs, from the processor's timer (whether or not a strip is open) and the strip's.
void CaptureVault::recoverFolder()
{
    recoveryDueMs = -1;
    const auto captures = VaultStore::capturesFolder();
    const std::vector<juce::File> fallbacks{fallbackFolder(), VaultStore::temporaryFallbackFolder()};
    const auto minAgeMs = recoveryWaits.minAgeMs;
    ++recoveryLooksRunning;
    auto counted = std::make_shared<bool>(true); // the look still counts as running (read after the job ended)
    runOnLibrary(
        [this, captures, fallbacks, minAgeMs, counted]() -> std::function<void()>
        {
            auto look = lookForCrashDebris(captures, fallbacks, minAgeMs);
            // Changes an earlier exit had to keep elsewhere are claimed and written into the captures folder's
            // edits file; what cannot be written yet stays pending with this instance, which retries it.
            KeptEditsLook kept;
            if (captures.getFullPathName().isNotEmpty() && captures.isDirectory())
                kept = claimKeptEdits(captures);
            if (!kept.claims.empty() && writeClaimedNow(captures, kept))
                look.capturesChanged = true;
            // A look that found nothing needs no tick; one that did has the processor's timer take it in.
            if (look.leftInUse > 0 || look.capturesChanged || look.notice.isNotEmpty() || !kept.claims.empty() ||
                kept.notice.isNotEmpty())
                followFromTheTimer();
            *counted = false;
            --recoveryLooksRunning;
            return [this, captures, look = std::move(look), kept = std::move(kept)]
            {
                takeInKeptEdits(captures, kept);
                takeInRecovery(captures, look);
            };
        },
        [this, counted]
        {
            // Nothing was looked at to the end: the look is tried again later, and the strip says why.
            if (*counted)
                --recoveryLooksRunning;
            {
                const std::lock_guard<std::mutex> held(lock);
                ownerNotice = kNoMemoryToRecoverNotice;
                recoveryNotice = ownerNotice; // the next look's notice takes its place
            }
            ++recoveryLooks;
            recoveryDueMs = vaultNowMs() + lookAgainDelayMs(-1);
        });
}

void CaptureVault::takeInRecovery(const juce::File& captures, const RecoveryLook& look)
{
    if (look.notice.isNotEmpty())
    {
        const std::lock_guard<std::mutex> held(lock);
        // It takes the place of the notice of takes saved elsewhere or of an earlier look's, never of a failure's.
        if (ownerNotice.isEmpty() || ownerNotice.startsWith(kSavedElsewherePrefix) || ownerNotice == recoveryNotice)
        {
            ownerNotice = look.notice;
            recoveryNotice = look.notice;
        }
    }
    if (look.capturesChanged && listFolder == captures)
        rescanSoon({});
    if (look.leftInUse == 0)
    {
        recoveryLooks = 0;
        return;
    }
    ++recoveryLooks;
    recoveryDueMs = vaultNowMs() + lookAgainDelayMs(look.lookAgainInMs);
}

int CaptureVault::lookAgainDelayMs(std::int64_t oldEnoughInMs) const
{
    const auto most = static_cast<std::int64_t>(recoveryWaits.maxLookAgainMs);
    const auto doublings = juce::jlimit(0, kMaxBackoffDoublings, recoveryLooks - 1);
    const auto backoff = std::min(most, static_cast<std::int64_t>(recoveryWaits.lookAgainMs) << doublings);
    const auto oldEnough = oldEnoughInMs > 0 ? std::min(most, oldEnoughInMs + kLookAgainMarginMs) : 0;
    return static_cast<int>(std::max(backoff, oldEnough));
}
