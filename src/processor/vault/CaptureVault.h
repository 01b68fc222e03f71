#pragma once

// The capture vault's owner: the one object that holds the takes waiting to be written, the take list, the
// pending edits and every retry. The processor holds one; its vault functions and the vault strip (through the
// processor's vault()) reach it.
//
// Threads:
// - the audio thread never enters here: it touches only the capture tap and the audition buffer, through the
//   processor's atomics and busy flags;
// - the host's prepare, release and destruction (any thread the host likes) hand the capture buffer over under
//   the owner's lock, and never write a file themselves, except at destruction;
// - the owner's writer thread writes the waiting takes, oldest first, and retries a failed write for as long as
//   the take waits, whether or not an editor is open;
// - the message thread starts and stops captures, lists what the writer wrote (the take list is the message
//   thread's alone) and saves the take edits, retrying a failed save the same way.

#include "processor/vault/EditsLedger.h"
#include "processor/vault/SerialWorker.h"
#include "vault/VaultStore.h"
#include "vault/VaultTake.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class SordelProcessor;

// How recovery waits for partial take files a crash may have left (in the captures folder and the private
// fallback folders): one younger than minAgeMs, or one whose writer's lock is held, may be another instance's
// write under way and is left; the folders are then looked at again, lookAgainMs after the first such look and
// twice as long after each one more, at most maxLookAgainMs, or when the youngest file left is old enough, if
// that is later.
// What a start found of the changes earlier exits kept: the kept files it claimed (their changes not written yet)
// and what to tell about those it could not read.
struct KeptEditsLook
{
    std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>> claims;
    juce::String notice;
};

struct VaultRecoveryTiming
{
    std::int64_t minAgeMs = 10000;
    int lookAgainMs = 1000;
    int maxLookAgainMs = 30000;
};

class CaptureVault
{
public:
    // A finished take not written yet: its samples at their own rate and the file name it was given when it ended.
    struct WaitingTake
    {
        juce::AudioBuffer<float> samples;
        int numSamples = 0;
        double sampleRate = 44100.0;
        juce::String fileName;
    };

    // The wait before the next attempt after this many failures in a row: 1 s more after each, at most 10 s.
    static int retryDelayMs(int failures);
    static constexpr int kEditsSaveDelayMs = 500; // the edits file is written this long after the last edit

    explicit CaptureVault(SordelProcessor& owner);
    ~CaptureVault();

    // ---- Host calls (any thread, never while a block is processed) ----
    void prepare(double sampleRate);
    void release();
    // Stops the writer and writes everything that waits, a running capture included; a take the captures folder
    // will not take goes to a private fallback folder. Called first by the processor's destructor.
    void shutdown();

    // ---- Message thread ----
    bool startCapture(); // false when the audio thread did not leave the capture buffer
    void stopCapture();
    // Hands a stopped capture to the queue and writes the queue now, on this thread; lists what was written. The
    // newest file written, or an empty file.
    juce::File writeWaitingNow();
    // Lists the takes the writer wrote (at the head of the list, newest first) and saves the edits when due.
    // Returns the files listed by this call, oldest first.
    juce::Array<juce::File> tick();
    // The takes tick() listed since the last call, oldest first, whichever timer ticked: the strip selects and
    // loads the newest after a STOP. At most kJustWrittenKept of the newest are kept while no strip takes them.
    juce::Array<juce::File> takeJustWritten();
    static constexpr int kJustWrittenKept = 16;
    bool needsTicks() const; // something waits: a capture runs, takes wait or are unlisted, edits are pending
    // Lets the writer try a waiting take at once (a rescan, a reopen, CAPTURE).
    void retryNow();

    std::vector<VaultCapture>& takes() { return takeList; }
    const std::vector<VaultCapture>& takes() const { return takeList; }
    void rescan(); // now, on this thread
    // The same on the library thread: the next tick() takes the scan in and then calls done. False when there is no
    // folder to scan (the list stays as it is).
    bool rescanSoon(std::function<void()> done);
    // Whether the folder is small enough to scan at once on the message thread.
    static bool rescansAtOnce(const juce::File& folder);
    // Records changed (found by comparing every record with what is known of it): saved kEditsSaveDelayMs later.
    void noteEdited();
    // The user changed this take's edits now: saved kEditsSaveDelayMs later.
    void noteEdited(const VaultCapture& take);
    bool saveEdits(); // now, on this thread; false (and still pending) when the file could not be written
    // Saves the pending edits on the library thread (the edits file's lock may make a save wait); tick() takes the
    // result in. A save under way is not started twice: what changes meanwhile is saved after it.
    void saveEditsSoon();
    // Lets go of memory on the library thread: a large take's buffers take long to free (the pages go back to the
    // system), and the library thread outlives every strip. Freed where it is called once the vault is shut down.
    void freeSoon(std::shared_ptr<void> held);
    // Test hook: called on the thread that freed what freeSoon was given, after it was freed.
    std::function<void()> onFreed;
    // Waits until the library thread has done its work and takes the results in (tests and tools, and a drag
    // that waits a moment for the file it hands over).
    bool waitForLibrary(int timeoutMs);
    bool libraryBusy() const noexcept { return libraryJobs.load() > 0; } // work of the library thread under way
    bool editsPending() const;
    bool editsSaveFailed() const { return editsFailures > 0; }
    juce::String editsSaveReason() const { return editsSaveWhy; } // why the last save failed
    // The last save failed in a way trying again will not mend (the folder refuses this user the file): the edits
    // stay as the strip shows them and are kept at exit; the next edit or rescan tries again.
    bool editsSaveRefused() const { return editsRefused && editsFailures > 0; }
    // What the strip should say about the edits file (unreadable content kept aside, a file that could not be
    // read); empty when all is well. Message thread.
    juce::String editsNotice() const { return editsNoticeText.isNotEmpty() ? editsNoticeText : keptNoticeText; }
    // The take moved from oldFile to its record's file: its entry moves in the edits file, read fresh under the
    // lock, and the record takes the entry as the file held it.
    bool renameEdits(const juce::File& oldFile, VaultCapture& take);

    // ---- The take library (message thread): every file operation the strip asks for ----
    // What an operation did: the take's file (empty when it failed) and, on failure, what to tell the user.
    struct Outcome
    {
        juce::File file;
        juce::String error;
        bool ok() const { return file != juce::File(); }
    };
    // Writes samples [start, start + n) of a loaded take, with the fades, as a new 24-bit take in the captures
    // folder, named from the typed name (or the default trim name), never over another file. When listed, the new
    // take heads the list.
    Outcome exportRegion(const juce::AudioBuffer<float>& source, int start, int n, double rate,
                         const VaultStore::Fades& fades, const juce::String& typedName, bool listed);
    // The same on the library thread, for a long region: done (if given) is called with the outcome on the
    // message thread by a later tick(), after the take was listed. The source stays alive until then.
    void exportRegionSoon(std::shared_ptr<const juce::AudioBuffer<float>> source, int start, int n, double rate,
                          const VaultStore::Fades& fades, const juce::String& typedName, bool listed,
                          std::function<void(const Outcome&)> done);
    // Removes a drag file the strip made and no host was given (it was never listed). Only such a file, directly
    // in the captures folder.
    void discardDragFile(const juce::File& file);
    // Whether writing n frames is short enough to do at once on the message thread.
    static bool exportsAtOnce(int numFrames);
    // Renames the take's file (the name trimmed and made legal, never over another file) and moves its edits with
    // it; the record gets the new file and name and the edits as saved. The file unchanged when the name is the
    // take's own; empty with a reason when it failed (the record is left as it was).
    Outcome renameTake(const juce::File& takeFile, const juce::String& newName);
    // The same for the take at a place in the list (a take whose name is not text has no juce::File).
    Outcome renameTakeAt(int index, const juce::String& newName);
    // What a removal did: whether the take left the list, and what the strip says about it (empty: nothing).
    struct Removal
    {
        bool removed = false;
        juce::String notice;
    };
    // Takes the take off the list, moving its file to the Trash when asked. A file that will not go to the Trash
    // keeps its record, with the reason. A take no longer there (its name gone, or something other than a file
    // standing at it, which is left alone) leaves the list, and the notice says so.
    Removal removeTake(const juce::File& takeFile, bool moveToTrash);
    Removal removeTakeAt(int index, bool moveToTrash);
    // Counts the times the vault changed the list on its own (a scan or a recovery taken in, an export listed), so
    // that the strip shows it.
    int listChangesCount() const { return listChanges; }
    // The captures folder, made when missing; empty when it cannot be made.
    juce::File makeCapturesFolder();
    // Counts the times a record's edits were changed by the vault itself (an entry read back after a rename), so
    // that the strip shows them.
    int recordsChangedCount() const { return recordsChanged; }
    // The record of the take with this file, or null.
    VaultCapture* findTake(const juce::File& takeFile);
    // The folder the list was read from (the captures folder as it was at the last rescan).
    juce::File listedFolder() const;

    // ---- The audition buffer (message thread; sized, filled and freed only under the owner's lock) ----
    // Copies a take of at most the audition limit into the audition buffer, stopped, its region all of it. A take
    // fitted to a rate (rate > 0) other than the one the audio runs at now is refused: the audition is then empty
    // and the caller fits the take again. False when refused or when the audio thread did not leave the buffer.
    bool loadAudition(const juce::AudioBuffer<float>& take, double rate);
    // The same for a two-channel copy made elsewhere (a take loaded in the background): handed over, not copied.
    bool handOverAudition(juce::AudioBuffer<float>&& copy, double rate);
    double preparedRate() const; // the rate the audio runs at (0 before the first prepare), read under the lock
    int auditionLimit() const;   // the most frames an audition holds at that rate
    // Runs a read of the capture buffer (the live waveform's) under the lock the host's prepare and release resize and
    // free it under, so the memory stays while it is read. The audio thread may still be writing past the
    // published count meanwhile. Message thread; the read is short.
    void readCaptureBuffer(const std::function<void()>& read) const;

    // ---- Any thread ----
    int waitingTakeCount() const;    // takes not written yet, a stopped capture included
    double capturedSeconds() const;  // how long the capture's samples so far last at its rate; takes no lock
    juce::String writeError() const; // why the last write failed while a take still waits; empty otherwise
    juce::String notice() const;     // what the owner has to tell (a split capture, takes saved elsewhere)
    // Test hook: waits until the writer has nothing it could do now (or the time is up).
    bool waitUntilWriterIdle(int timeoutMs);
    // Test hook: the vault ends as a crash would end it for its edits: nothing pending is saved or kept at shutdown,
    // and the kept files it claimed stay for the next start.
    void endLikeACrashForTests() { endLikeACrash = true; }

    static juce::File fallbackFolder();
    // Where edits that could not be saved at exit are kept until the next start writes them (a private folder), and
    // the one in the temporary folder used when that one cannot be made.
    static juce::File keptEditsFolder();
    static juce::File keptEditsFallbackFolder();
    static juce::Array<juce::File> keptEditsFolders();

    using RecoveryTiming = VaultRecoveryTiming;
    // Changed only by tests, before a vault is made: the timing each new vault keeps.
    static inline RecoveryTiming recoveryTiming{};

private:
    class Writer;

    bool queueStoppedCapture(std::unique_lock<std::mutex>& held);
    bool queueCapturedPart(int numSamples, double rate, bool takeBufferIfNeeded);
    bool resizeCaptureBuffer(double rate); // with the lock held
    juce::String captureFileName() const;
    bool writeOne(const juce::File& folder, bool privateFile);
    void writeQueue(const juce::File& folder, bool privateFile);
    int writerStep(); // the writer's next step; how long it then waits (-1: until woken)
    void writeAtShutdown();
    void freeIdleCaptureBuffer();
    void setCaptureRate(double rate);                     // with the lock held
    void stopAndFreeAudition(bool clearPositionWhenBusy); // with the lock held
    void publishAuditionLength(int count);                // a newly loaded audition of count frames
    bool rateIsCurrent(double rate) const;                // with the lock held
    void beginRescan(const juce::File& folder);
    void takeInScan(const juce::File& folder, VaultStore::ScanResult scanned, const std::vector<VaultCapture>& newer);
    void noteEditsRead(const VaultStore::ScanResult& scanned);
    // Runs work on the library thread; what it returns is run on the message thread by the next tick(). When work
    // runs out of memory, ifNoMemory (if given) is run there instead: it tells the caller, as a failure of the work.
    void runOnLibrary(std::function<std::function<void()>()> work, std::function<void()> ifNoMemory = {});
    void takeInLibraryResults();
    void renameEditsSoon(const juce::File& oldFile, const VaultCapture& take);
    void scheduleEditsSave();
    // How long a save may wait for the edits lock: the usual wait, or while closing what is left of closing's one.
    int editsLockWaitMs() const;
    bool saveEditsNow(int lockWaitMs);
    void takeInEditsSave(const EditsLedger::Batch& batch, const VaultStore::SaveResult& result,
                         const std::vector<VaultStore::EditOutcome>& outcomes);
    void finishEditsSave(bool allSaved);
    void saveOrKeepEditsAtShutdown();
    static KeptEditsLook claimKeptEdits(const juce::File& folder);
    void claimKeptEditsSoon(const juce::File& folder);
    void journalSoon();
    static std::shared_ptr<VaultStore::KeptEditsClaim> keepAndHold(const EditsLedger::Batch& batch);
    bool writeClaimedNow(const juce::File& folder, KeptEditsLook& look);
    void takeInKeptEdits(const juce::File& folder, const KeptEditsLook& look);
    Outcome renameRecord(VaultCapture* take, const juce::String& newName);
    juce::File folderOf(const VaultCapture& take) const; // the folder a record's file is worked on in
    void listNewTake(const juce::File& file, double seconds);
    // What one look for what a crash left found: what to tell, whether the captures folder got takes, and how many
    // partial files were left for another look (and when one of them is old enough).
    struct RecoveryLook
    {
        juce::String notice;
        bool capturesChanged = false;
        int leftInUse = 0;
        std::int64_t lookAgainInMs = -1;
    };
    // Looks at the captures folder and the private folders made for the usual fallback folders (any thread).
    static RecoveryLook lookForCrashDebris(const juce::File& captures, const std::vector<juce::File>& fallbacks,
                                           std::int64_t minAgeMs);
    // What a crash left, looked at on the library thread when the vault starts, and again while a look left a
    // partial file that may be another instance's write.
    void recoverFolder();
    void takeInRecovery(const juce::File& captures, const RecoveryLook& look);
    int lookAgainDelayMs(std::int64_t oldEnoughInMs) const;
    void followFromTheTimer(); // any thread: the processor's timer ticks until the look asked for is taken in
    void noteTakesSavedElsewhere();
    friend class Writer;

    SordelProcessor& processor;

    // Shared with host threads and the writer.
    mutable std::mutex lock;
    std::mutex writeLock; // one write at a time, whoever writes
    std::deque<WaitingTake> queue;
    int writesInFlight = 0;
    struct Written
    {
        juce::File file;
        double seconds = 0.0;
    };
    std::vector<Written> written; // written, not listed yet
    juce::String lastWriteError;
    juce::String ownerNotice;
    int writeFailures = 0;
    std::int64_t nextAttemptMs = 0;
    bool shutDown = false;
    // The capture's rate as captureSampleRate holds it (written with it, under the lock), for readers that take no
    // lock: the strip shows the running capture's length while a host's prepare on its own thread changes the rate.
    std::atomic<double> captureRate{44100.0};

    // Message thread only.
    std::vector<VaultCapture> takeList;
    juce::Array<juce::File> justWritten; // listed by tick(), not taken by the strip yet
    juce::File listFolder;               // the folder takeList was read from; edits of its takes are saved there
    EditsLedger ledger;                  // what this instance owes the edits files
    std::int64_t editsDueMs = -1;        // when the pending edits are saved; -1: none due
    int editsFailures = 0;
    bool editsRefused = false; // the last failure was the folder refusing this user for good
    juce::String editsSaveWhy;
    juce::String editsNoticeText;
    juce::String keptNoticeText; // kept edits of an earlier exit that cannot be read
    int editsReadFailures = 0;
    std::int64_t editsReadDueMs = -1; // when a file that could not be read is read again; -1: none due

    // The library thread: the take library's long file work (saving and moving edits). Its results wait in
    // libraryResults until the message thread takes them in.
    mutable std::mutex libraryLock;
    std::vector<std::function<void()>> libraryResults;
    std::vector<std::function<void()>> editsResults; // saves' outcomes, taken in by the closing thread too
    // Closing: the library's saves wait for the edits lock only until editsCloseDeadlineMs.
    std::atomic<bool> editsClosing{false};
    bool endLikeACrash = false; // message thread, then the closing thread
    // The kept files this instance holds its changes in while saves fail (message thread), and whether a write of
    // them is under way or asked for again.
    std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>> journal;
    bool journalInFlight = false;
    bool journalAgain = false;
    std::atomic<std::int64_t> editsCloseDeadlineMs{0};
    std::atomic<int> libraryJobs{0};
    bool editsSaveInFlight = false; // message thread
    int recordsChanged = 0;         // message thread
    int listChanges = 0;            // message thread
    const RecoveryTiming recoveryWaits = recoveryTiming;
    std::int64_t recoveryDueMs = -1; // message thread: when what a crash left is looked at again; -1: not due
    int recoveryLooks = 0;           // message thread: the looks in a row that left a partial file
    juce::String recoveryNotice;     // message thread: the last notice of a look, while it is shown
    // Looks under way on the library thread: they ask for ticks themselves when they find something.
    std::atomic<int> recoveryLooksRunning{0};
    std::unique_ptr<SerialWorker> library;

    std::unique_ptr<Writer> writer;

    JUCE_DECLARE_NON_COPYABLE(CaptureVault)
};
