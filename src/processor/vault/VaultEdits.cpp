// The take list and its edits: the rescan of the captures folder, the edits each take carries and their saving,
// which runs on the vault's library thread (the edits file's lock may make a save wait), with its result taken in
// on the message thread.

#include "processor/vault/CaptureVault.h"

#include "processor/vault/VaultClock.h"
#include "vault/TakeRecovery.h"
#include "vault/VaultStore.h"

#include <dirent.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <algorithm>

namespace
{
constexpr const char* kSavedElsewherePrefix = "SAVED OUTSIDE THE CAPTURES FOLDER: ";
constexpr int kRescanAtOnceEntries = 256; // a folder of more names is scanned on the library thread
// A look again waits this much longer than the youngest file left needs to be old enough.
constexpr std::int64_t kLookAgainMarginMs = 50;
constexpr int kMaxBackoffDoublings = 16;

// The names as a set, for lookups that stay constant-time however many takes there are.
std::unordered_set<juce::String> setOf(const juce::StringArray& names)
{
    std::unordered_set<juce::String> set;
    set.reserve(static_cast<size_t>(names.size()));
    for (const auto& name : names)
        set.insert(name);
    return set;
}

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

juce::StringArray CaptureVault::changedEditNames() const
{
    juce::StringArray names(editsRemoved);
    auto seen = setOf(editsRemoved);
    for (const auto& take : takeList)
    {
        const auto name = take.file.getFileName();
        const auto known = editsBaseline.find(name);
        // A take whose entry this instance never read, wrote or made is its own to write.
        if ((known == editsBaseline.end() || known->second != VaultStore::editsKey(take)) && seen.insert(name).second)
            names.add(name);
    }
    return names;
}

bool CaptureVault::editsPending() const { return !pendingEditMoves.empty() || !changedEditNames().isEmpty(); }

void CaptureVault::noteEdited()
{
    if (editsFailures == 0 || editsDueMs < 0)
        editsDueMs = vaultNowMs() + kEditsSaveDelayMs;
}

std::map<juce::String, juce::StringArray> CaptureVault::editsFolders(const juce::StringArray& names) const
{
    // Each take's edits go to the edits file of the folder its file lies in (the Music folder may have moved since
    // the list was read); names given up go to the folder the list was read from. Only that folder or the captures
    // folder as it is now: a record never names another folder to write into.
    std::map<juce::String, juce::StringArray> byFolder;
    const auto current = VaultStore::capturesFolder();
    std::unordered_map<juce::String, const VaultCapture*> byName;
    byName.reserve(takeList.size());
    for (const auto& take : takeList)
        byName.emplace(take.file.getFileName(), &take); // the first of a name, as a search from the head finds
    for (const auto& name : names)
    {
        const auto take = byName.find(name);
        const auto parent = take != byName.end() ? take->second->file.getParentDirectory() : juce::File();
        const auto folder = parent == current ? parent : listedFolder();
        byFolder[folder.getFullPathName()].add(name);
    }
    return byFolder;
}

bool CaptureVault::saveEdits()
{
    const auto names = changedEditNames();
    if (names.isEmpty())
    {
        editsDueMs = -1;
        editsFailures = 0;
        return true;
    }
    bool saved = true;
    for (const auto& [folder, folderNames] : editsFolders(names))
        if (const auto result = VaultStore::saveEdits(juce::File(folder), takeList, folderNames); !result.ok)
        {
            saved = false;
            editsSaveWhy = result.why;
        }
    if (!saved)
    {
        // Nothing is taken as saved: the same changes are tried again, later after each failure.
        ++editsFailures;
        editsDueMs = vaultNowMs() + retryDelayMs(editsFailures);
        return false;
    }
    const auto savedNames = setOf(names);
    for (const auto& take : takeList)
        if (savedNames.count(take.file.getFileName()) > 0)
            editsBaseline[take.file.getFileName()] = VaultStore::editsKey(take);
    editsRemoved.clear();
    editsFailures = 0;
    editsDueMs = -1;
    return true;
}

void CaptureVault::runOnLibrary(std::function<std::function<void()>()> work)
{
    if (library == nullptr)
        return; // shut down: what is left is written on the destroying thread
    ++libraryJobs;
    library->post(
        [this, work = std::move(work)]
        {
            if (auto result = work())
            {
                const std::lock_guard<std::mutex> held(libraryLock);
                libraryResults.push_back(std::move(result));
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
    std::vector<std::function<void()>> results;
    {
        const std::lock_guard<std::mutex> held(libraryLock);
        results.swap(libraryResults);
    }
    for (auto& result : results)
        if (result)
            result();
}

bool CaptureVault::waitForLibrary(int timeoutMs)
{
    const auto end = vaultNowMs() + timeoutMs;
    while (libraryJobs.load() > 0 && vaultNowMs() < end)
        juce::Thread::sleep(1);
    takeInLibraryResults();
    return libraryJobs.load() == 0;
}

void CaptureVault::saveEditsSoon()
{
    if (editsSaveInFlight)
        return;
    // Moves of renamed takes' entries that failed go first (the library thread runs its work in order).
    if (!pendingEditMoves.empty())
    {
        auto moves = std::move(pendingEditMoves);
        pendingEditMoves.clear();
        for (const auto& move : moves)
            startEditsMove(move);
    }
    const auto names = changedEditNames();
    if (names.isEmpty())
    {
        editsDueMs = -1;
        editsFailures = 0;
        return;
    }
    // What is saved is a copy of the records as they are now; edits made while it is saved differ from the keys
    // recorded here, so they stay pending and are saved after it.
    std::vector<VaultCapture> snapshot;
    std::map<juce::String, juce::String> keys;
    const auto changed = setOf(names);
    for (const auto& take : takeList)
        if (changed.count(take.file.getFileName()) > 0)
        {
            snapshot.push_back(take);
            keys[take.file.getFileName()] = VaultStore::editsKey(take);
        }
    const auto removed = editsRemoved;
    const auto folders = editsFolders(names);
    editsSaveInFlight = true;
    editsDueMs = -1;
    runOnLibrary(
        [this, snapshot, folders, keys, removed]() -> std::function<void()>
        {
            bool saved = true;
            juce::String why;
            for (const auto& [folder, folderNames] : folders)
                if (const auto result = VaultStore::saveEdits(juce::File(folder), snapshot, folderNames); !result.ok)
                {
                    saved = false;
                    why = result.why;
                }
            return [this, saved, why, keys, removed]
            {
                editsSaveInFlight = false;
                if (!saved)
                {
                    editsSaveWhy = why;
                    ++editsFailures;
                    editsDueMs = vaultNowMs() + retryDelayMs(editsFailures);
                    return;
                }
                for (const auto& [name, key] : keys)
                    editsBaseline[name] = key;
                const auto gone = setOf(removed);
                editsRemoved.strings.removeIf([&gone](const juce::String& name) { return gone.count(name) > 0; });
                editsFailures = 0;
                editsDueMs = editsPending() ? vaultNowMs() + kEditsSaveDelayMs : -1;
            };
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
                if (done)
                    done();
            };
        });
    return true;
}

// Before a scan: pending edits are saved as they are now (a take the scan no longer finds keeps them in the file;
// the library thread saves before it scans), and a new Music folder starts a new list.
void CaptureVault::beginRescan(const juce::File& folder)
{
    if (editsPending())
        saveEditsSoon();
    if (folder != listedFolder())
    {
        // The Music folder moved: the list and its edits are those of the new folder from now on; what the old
        // folder's takes still had pending is being saved there.
        takeList.clear();
        editsBaseline.clear();
        editsRemoved.clear();
    }
    listFolder = folder;
}

void CaptureVault::takeInScan(const juce::File& folder, VaultStore::ScanResult scanned,
                              const std::vector<VaultCapture>& newer)
{
    if (folder != listedFolder())
        return; // the Music folder moved again meanwhile: a later scan lists the new one
    noteEditsRead(scanned);
    // Edits not saved yet stay as this instance holds them (the merge keeps them) and are saved after the scan.
    mergeRescan(std::move(scanned.takes));
    takeList.insert(takeList.begin(), newer.begin(), newer.end());
    ++listChanges;
    noteTakesSavedElsewhere();
    // One look at what is pending (it walks every take): due now, or later after failures while a save is under way.
    if (!editsPending())
        return;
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

// The scan's takes with the file's edits, except where this instance holds edits it has not saved yet: those stay
// as they are and stay pending.
void CaptureVault::mergeRescan(std::vector<VaultCapture> scanned)
{
    const auto pending = setOf(changedEditNames());
    std::unordered_map<juce::String, const VaultCapture*> current;
    current.reserve(takeList.size());
    for (const auto& take : takeList)
        current[take.file.getFileName()] = &take;
    EditsKeys baseline;
    baseline.reserve(scanned.size());
    for (auto& take : scanned)
    {
        const auto name = take.file.getFileName();
        const auto own = current.find(name);
        if (pending.count(name) > 0 && own != current.end())
        {
            const bool readable = take.readable;
            const double length = take.lengthSeconds;
            take = *own->second;
            take.readable = readable;
            take.lengthSeconds = length;
            if (const auto known = editsBaseline.find(name); known != editsBaseline.end())
                baseline[name] = known->second;
            continue;
        }
        baseline[name] = VaultStore::editsKey(take);
    }
    for (const auto& [name, key] : editsBaseline)
        if (baseline.count(name) == 0)
            baseline[name] = key; // names no longer listed keep theirs
    takeList = std::move(scanned);
    editsBaseline = std::move(baseline);
}

bool CaptureVault::renameEdits(const juce::File& oldFile, VaultCapture& take)
{
    const auto oldName = oldFile.getFileName();
    const auto newName = take.file.getFileName();
    const auto known = editsBaseline.find(oldName);
    VaultCapture own = take;
    const bool ownPending = known == editsBaseline.end() ? take.hasEdits : known->second != VaultStore::editsKey(take);
    if (VaultStore::moveEditsEntry(listedFolder(), oldName, newName, ownPending ? &own : nullptr, take).ok)
    {
        editsBaseline.erase(oldName);
        editsBaseline[newName] = VaultStore::editsKey(take);
        editsRemoved.removeString(oldName);
        return true;
    }
    // Not saved: the old name's entry goes and the new one is written at the next save.
    editsRemoved.addIfNotAlreadyThere(oldName);
    editsBaseline.erase(oldName);
    editsBaseline.erase(newName);
    ++editsFailures;
    editsDueMs = vaultNowMs() + retryDelayMs(editsFailures);
    return false;
}

// The take moved from oldFile to its record's file: its entry moves on the library thread, read fresh under the
// lock. The record takes the entry as the file held it, unless it was edited meanwhile (those edits are saved
// later under the new name).
void CaptureVault::renameEditsSoon(const juce::File& oldFile, const VaultCapture& take)
{
    EditsMove move;
    move.folder = listedFolder();
    move.oldName = oldFile.getFileName();
    move.newName = take.file.getFileName();
    move.take = take;
    move.keyAtStart = VaultStore::editsKey(take);
    const auto known = editsBaseline.find(move.oldName);
    move.ownPending = known == editsBaseline.end() ? take.hasEdits : known->second != move.keyAtStart;
    // Until the move is done, the new name counts as written: no save writes it before the move has.
    editsBaseline.erase(move.oldName);
    editsBaseline[move.newName] = move.keyAtStart;
    editsRemoved.removeString(move.oldName);
    startEditsMove(move);
}

void CaptureVault::startEditsMove(const EditsMove& move)
{
    runOnLibrary(
        [this, move]() -> std::function<void()>
        {
            auto moved = move.take;
            const bool saved = VaultStore::moveEditsEntry(move.folder, move.oldName, move.newName,
                                                          move.ownPending ? &move.take : nullptr, moved)
                                   .ok;
            return [this, saved, moved, move]
            {
                if (!saved)
                {
                    // Not moved (the lock was busy, the file could not be read or written): the entry stays under
                    // its old name, as another instance may have changed it, and the move is tried again.
                    pendingEditMoves.push_back(move);
                    ++editsFailures;
                    editsDueMs = vaultNowMs() + retryDelayMs(editsFailures);
                    return;
                }
                editsBaseline[move.newName] = VaultStore::editsKey(moved);
                auto* record = findTake(moved.file);
                if (record != nullptr && VaultStore::editsKey(*record) == move.keyAtStart)
                {
                    copyEdits(moved, *record);
                    ++recordsChanged;
                }
            };
        });
}

// At shutdown, on the destroying thread: moves that failed are tried once more, before the last save.
void CaptureVault::movePendingEditsNow()
{
    auto moves = std::move(pendingEditMoves);
    pendingEditMoves.clear();
    for (const auto& move : moves)
    {
        auto moved = move.take;
        if (VaultStore::moveEditsEntry(move.folder, move.oldName, move.newName, move.ownPending ? &move.take : nullptr,
                                       moved))
            continue;
        // Still not moved: the record's edits go under the new name and the old name's entry goes, with the last
        // save (or kept for the next start with the rest).
        editsBaseline.erase(move.newName);
        editsRemoved.addIfNotAlreadyThere(move.oldName);
    }
}

juce::File CaptureVault::keptEditsFolder() { return fallbackFolder().getSiblingFile("Unsaved Edits"); }

// At shutdown, on the destroying thread: the last save of each folder's edits; what a folder will not take is kept
// in the user's private folder, where the next start writes it into the edits file, and said in the log.
void CaptureVault::saveOrKeepEditsAtShutdown()
{
    const auto names = changedEditNames();
    for (const auto& [path, folderNames] : editsFolders(names))
    {
        const juce::File folder(path);
        const auto saved = VaultStore::saveEdits(folder, takeList, folderNames);
        if (saved.ok)
            continue;
        juce::String why;
        const auto keepFolder = VaultStore::privateFolder(keptEditsFolder(), &why);
        const auto kept = keepFolder == juce::File()
                              ? juce::File()
                              : VaultStore::keepEdits(keepFolder, folder, takeList, folderNames, why);
        juce::Logger::writeToLog("Vantrel Sordel: the edits of " + juce::String(folderNames.size()) + " takes in " +
                                 path + " could not be saved (" + saved.why + ")" +
                                 (kept != juce::File()
                                      ? "; they are kept in " + kept.getFullPathName() + " until the next start"
                                      : " and could not be kept (" + why + "): they are lost"));
    }
}

// At start, on the library thread: edits an earlier exit kept are written into the captures folder's edits file.
// The strip's text when some could not be written; whether any were.
bool CaptureVault::writeKeptEdits(const juce::File& folder, juce::String& notice)
{
    juce::Array<juce::File> keepFolders{keptEditsFolder()};
    const auto usual = keptEditsFolder();
    if (usual.getParentDirectory().isDirectory())
        keepFolders.addArray(usual.getParentDirectory().findChildFiles(
            juce::File::findDirectories, false, usual.getFileName() + "-*", juce::File::FollowSymlinks::no));
    const auto result = VaultStore::writeKeptEdits(keepFolders, folder);
    if (result.waiting > 0)
        notice = "EDITS KEPT AT AN EARLIER EXIT NOT WRITTEN YET (" + result.why.toUpperCase() + "): KEPT IN " +
                 usual.getFullPathName();
    return result.written > 0;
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
    runOnLibrary(
        [this, captures, fallbacks, minAgeMs]() -> std::function<void()>
        {
            auto look = lookForCrashDebris(captures, fallbacks, minAgeMs);
            // Edits an earlier exit had to keep elsewhere are written into the captures folder's edits file.
            juce::String keptNotice;
            if (captures.getFullPathName().isNotEmpty() && captures.isDirectory() &&
                writeKeptEdits(captures, keptNotice))
                look.capturesChanged = true;
            if (keptNotice.isNotEmpty())
                look.notice = keptNotice;
            // A look that found nothing needs no tick; one that did has the processor's timer take it in.
            if (look.leftInUse > 0 || look.capturesChanged || look.notice.isNotEmpty())
                followFromTheTimer();
            --recoveryLooksRunning;
            return [this, captures, look = std::move(look)] { takeInRecovery(captures, look); };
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
