#pragma once

// The vault's files: the take list read from the captures folder, the edits file, take file names and
// the writing of 24-bit stereo WAV takes. Any thread but the audio thread: the message thread, the vault's writer
// and its library thread call it. No vault file is ever overwritten: a name that is taken gets a free sibling name
// with a bracketed number, "(2)", "(3)" and so on.

#include "vault/EditsLock.h"
#include "vault/VaultTake.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VaultStore
{
using Take = VaultCapture;

inline constexpr const char* kVaultFolderName = "Sordel Vault";
inline constexpr const char* kCapturesFolderName = "Captures";
inline constexpr const char* kEditsFileName = ".sordel_edits.json";
inline constexpr const char* kDefaultTrimName = "SordelVault_Trim";
inline constexpr const char* kTakeExtension = ".wav";
inline constexpr int kWavBitsPerSample = 24;
inline constexpr int kWavStreamBufferBytes = 32768;
// The edits file is read only up to this size and this depth of nesting; a larger or deeper one is unreadable.
inline constexpr std::size_t kMaxEditsFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxEditsDepth = 16;
// The most of an edits file a scan reads at once (scanFolderNow, on the message thread): reading and parsing this
// much takes a few milliseconds; a larger file is read on the library thread.
inline constexpr std::size_t kAtOnceEditsBytes = 64 * 1024;
// An edits file that cannot be read is kept aside under its name with this suffix (or a free sibling of it).
inline constexpr const char* kUnreadableEditsSuffix = ".unreadable";
// A save writes the new edits file beside the old one under a name of this form, then renames it over the old
// one: the prefix, kEditsTemporaryDigits hexadecimal digits and the suffix. One left over is the debris of a
// save that stopped (a crash); removeEditsTemporaries removes such files.
inline constexpr const char* kEditsTemporaryPrefix = ".sordel_edits_saving_";
inline constexpr int kEditsTemporaryDigits = 16;
inline constexpr const char* kEditsTemporarySuffix = ".tmp";

// The captures folder, "Sordel Vault"/"Captures" in the user's Music folder. Creates nothing.
juce::File capturesFolder();
// Makes a folder with the parents it lacks, each one it makes open to the user alone (mode 0700): the folders the
// vault makes are no one else's to read or lock. Whether the folder is there.
bool makeFolder(const juce::File& folder);

// A new take record: the file, its name without extension, the length, the whole region, no fades,
// linear curves and no edits.
Take makeTake(const juce::File& file, double lengthSeconds);

// A regular file, or a symbolic link to one (never a FIFO, device, socket or folder).
bool isRegularFile(const juce::File& file);

// What a take's file really holds: its format as its header says, and the frames its file really
// contains (a header may claim more than the file holds), from the bounded chunk walk of TakeFile.h (headers
// only). Not readable when the file cannot be a take: not a regular file, not a PCM or float WAV, chunks that
// do not fit the file, no sample rate, no channels or no samples.
struct TakeInfo
{
    bool readable = false;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 frames = 0;
    double seconds() const { return readable ? static_cast<double>(frames) / sampleRate : 0.0; }
};
TakeInfo probeTake(const juce::File& file);

// A reader of a take's file (regular files only) and what it really holds; null when it cannot be a take. The
// reader is the vault's own (TakeFile::openReader): it gives floats read from the data chunk.
std::unique_ptr<juce::AudioFormatReader> openTake(const juce::File& file, TakeInfo& info);

// What reading a folder's edits file found.
enum class EditsStatus
{
    none,     // no edits file (or an empty one): no edits
    read,     // its entries were read
    setAside, // its content cannot be read (not JSON, not an object, UTF-16, too large, too deep, not a regular
              // file): it was moved aside, whole, to a free sibling name (editsSetAside); no edits
    ioError,  // it could not be read (it cannot be opened, a read error) or set aside: it was left as it is, no
              // edits were taken from it, and a save does not write over it; try again later
    deferred  // a scan at once did not read it (larger than kAtOnceEditsBytes, or content only a scan under the lock
              // may set aside): no edits; scan again with scanFolderReport
};

// The takes of a folder: its regular files ending in ".wav" in any letter case (hidden files too,
// symbolic links to regular files followed, no subfolders), listed by their raw names (VaultPaths::listTakes),
// newest first by modification time in milliseconds, each with its raw name, its shown name, the length its
// file really holds (0 and not readable when it cannot be a take) and the edits that the folder's edits file
// holds, read under the edits lock. A take whose name juce::File cannot carry (VaultPaths::juceKeeps) has an empty
// file and no edits: it is opened, renamed and trashed by its raw name (VaultPaths::OpenEntry,
// VaultPaths::renameEntry, DesktopServices::moveEntryToTrash). What became of the edits file comes with them:
// editsMessage says it in words for the user when the status is setAside or ioError. When the lock cannot be
// taken (another instance holds it past the wait) the file is still read (a save replaces it whole, so no reader
// sees half a file), but content that cannot be read is then not set aside (ioError).
struct ScanResult
{
    std::vector<Take> takes;
    EditsStatus edits = EditsStatus::none;
    juce::File editsSetAside; // where an unreadable edits file was moved (setAside)
    juce::String editsMessage;
};
ScanResult scanFolderReport(const juce::File& folder);
// The same for a scan that must not wait (the message thread's scan of a small folder): it takes no lock and reads
// an edits file of at most kAtOnceEditsBytes, without setting anything aside; anything else is deferred.
ScanResult scanFolderNow(const juce::File& folder);
// Whether scanFolderNow would read the folder's edits file (there is none, or it is a regular file of at most
// kAtOnceEditsBytes). Looks at the file's size only.
bool editsReadAtOnce(const juce::File& folder);
// The takes of scanFolderReport alone.
std::vector<Take> scanFolder(const juce::File& folder);

// Reads the text of an edits file (what the file held, at most kMaxEditsFileBytes; a UTF-8 byte-order mark is
// skipped): true with a BoundedJson::Object of entries in edits, or with edits void when the text is empty or
// only white space; false, with edits void, when it is unreadable: larger, nested deeper than kMaxEditsDepth,
// UTF-16, not strict JSON or not an object. When why is given, it then says why in words.
bool parseEditsText(const void* data, std::size_t size, juce::var& edits, juce::String* why = nullptr);

// The outcome of a save of the edits file. A failed save wrote nothing (the file is as it was): why says why (the
// lock was not taken, the file could not be read, the folder is missing, the new file could not be written
// whole); the caller keeps its edits pending and tries again. A save that succeeded may have set an unreadable
// file aside first (edits, editsSetAside and editsMessage as a scan gives them).
struct SaveResult
{
    bool ok = false;
    juce::String why;
    bool refusedForGood = false; // the folder refuses this user the new file (trying again will not help)
    EditsStatus edits = EditsStatus::none;
    juce::File editsSetAside;
    juce::String editsMessage;
    explicit operator bool() const { return ok; }
};

// Each entry a save of this version writes also says when the change it holds was made ("t": milliseconds since
// 1970, a JSON number that older readers ignore; an entry without it counts as made at time 0), so that of two
// instances that changed one take the change made last wins, whichever saves last. A rename leaves a forward at
// the old name, {"to": new name, "t": when}, which this version reads as no edits (older ones as edits of the
// whole take with no fades) and follows when it still has a change of the old name to write. Forwards older than
// kForwardKeepMs are dropped by the next save.
inline constexpr const char* kStampKey = "t";
inline constexpr const char* kForwardKey = "to";
inline constexpr std::int64_t kForwardKeepMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr int kMaxForwardHops = 16;

// The clock the changes are stamped with: the wall clock in milliseconds, never the same value twice in a process
// and never going back within it. Any thread.
std::int64_t editsClockMs();
namespace testhooks
{
// Set only by tests: the wall clock editsClockMs reads (null: the system's).
extern std::int64_t (*editsWallClock)();
} // namespace testhooks

// One change this instance made to a take's entry, to be merged into the edits file.
struct EditChange
{
    juce::String name;        // the take's file name now
    juce::String from;        // where the file held its entry when this instance last read it (name, unless renamed)
    std::int64_t basedOn = 0; // the stamp of what this instance last read at from (0: nothing, or no stamp)
    bool setsEdits = false;   // the edits themselves changed (else only the name: the entry moves as it is)
    Take edits;               // the edits made (hasEdits false: none), when setsEdits
    std::int64_t stamp = 0;   // when the edits were changed
    std::int64_t movedAt = 0; // when the take was renamed (from != name)
    bool renamed() const { return from != name; }
};

// What the edits file holds for one change's take once the change was merged.
struct EditOutcome
{
    juce::String name;       // where the take's entry is now
    Take edits;              // what it holds (hasEdits false: none)
    std::int64_t stamp = 0;  // when that was made
    bool superseded = false; // the file held a change made later than this one's, which stays
};

// Merges changes into a fresh read of the folder's edits file under the edits lock (waiting at most lockWaitMs),
// touching only the entries the changes name. The rule, for each change in order: the entry it is based on is the
// one at its from name, followed along forwards written after this instance read it (another instance renamed the
// take); the change's edits replace that entry unless the entry holds a change made later; a rename moves the
// entry (with the edits that won) to the new name and leaves a forward at the old one. Outcomes get one element
// per change when the save succeeded. The file is replaced only by a completely written new one.
SaveResult applyEditChanges(const juce::File& folder, const std::vector<EditChange>& changes,
                            std::vector<EditOutcome>& outcomes, int lockWaitMs = kEditsLockTimeoutMs);

// Writes the edits of the listed takes (for each file name given, or all listed takes when none are given) as changes
// made now: the first listed take of a name with edits gets its entry, a name with no listed take with edits loses
// its. Other entries are kept as the file holds them, in its order.
SaveResult saveEdits(const juce::File& folder, const std::vector<Take>& takes);
SaveResult saveEdits(const juce::File& folder, const std::vector<Take>& takes, const juce::StringArray& names);

// Changes a save could not write when the vault closed (the edits file's lock could not be taken, the folder refused
// the new file) are kept in a private folder of the user's (privateFolder) until a later start writes them into the
// edits file of the captures folder they belong to. Each is a file of its own, "edits-<hex>.json", mode 0600: a JSON
// object holding the captures folder's path ("folder") and the changes ("changes", each with its names, stamps and
// edits). Files of older versions ("edits": an entry or null by take name) are read as changes made when the file
// was written.
inline constexpr const char* kKeptEditsPrefix = "edits-";
inline constexpr const char* kKeptEditsExtension = ".json";

// Keeps the changes as a new kept file in keepFolder. The file, or an empty one with why.
juce::File keepEditChanges(const juce::File& keepFolder, const juce::File& folder,
                           const std::vector<EditChange>& changes, juce::String& why);

// A kept file this instance claimed: it holds a lock on it (flock) for as long as the claim lives, so that no other
// instance replays it too, and removes it when told it is written (release(true)). A claim dropped without that (a
// crash) leaves the file for the next start.
class KeptEditsClaim
{
public:
    KeptEditsClaim() = default;
    KeptEditsClaim(juce::File file, int fd, std::vector<EditChange> changes);
    ~KeptEditsClaim();
    KeptEditsClaim(KeptEditsClaim&& other) noexcept;
    KeptEditsClaim& operator=(KeptEditsClaim&& other) noexcept;
    KeptEditsClaim(const KeptEditsClaim&) = delete;
    KeptEditsClaim& operator=(const KeptEditsClaim&) = delete;

    const juce::File& file() const { return keptFile; }
    const std::vector<EditChange>& changes() const { return kept; }
    // Lets go of the file; removes it first when written is set (only while its name still gives the claimed file).
    void release(bool written);

private:
    juce::File keptFile;
    int fd = -1;
    std::vector<EditChange> kept;
};

// Holds a kept file this instance just wrote (its changes are its own pending ones, so it reads nothing): null when
// it cannot be opened and locked.
std::shared_ptr<KeptEditsClaim> holdKeptEdits(const juce::File& kept);

// What looking for kept files found: the ones claimed for the folder (oldest first), and the kept files of the folder
// that could not be read (left for the user, and said).
struct KeptEditsFound
{
    std::vector<std::shared_ptr<KeptEditsClaim>> claims;
    int unreadable = 0;
    juce::String why;
};
// Claims the kept files of a captures folder in keepFolders (folders that are not private folders of the user's
// are passed over). Files kept for other folders, or claimed by another running instance, are left alone.
KeptEditsFound claimKeptEdits(const juce::Array<juce::File>& keepFolders, const juce::File& folder);

// Whether a file name is one a save gives its temporary new edits file.
bool isEditsTemporaryName(const juce::String& fileName);
// Removes the leftover temporaries of stopped saves from the folder, under the edits lock (while it is held no
// save is writing one). Returns how many were removed; 0 when the lock could not be taken.
int removeEditsTemporaries(const juce::File& folder);

// Set only by tests: called by a save after it has written its new edits file whole, before that file replaces
// the old one (a test can hold a save there, with the lock held).
namespace testhooks
{
extern void (*beforeEditsReplace)();
// Set only by tests: when not 0, a save's new edits file fails to replace the old one with this error (EIO: a
// failure that may pass, EPERM: the folder refuses this user for good).
extern std::atomic<int> editsReplaceError;
} // namespace testhooks

// A take's edits as the edits file would hold them, as text to compare; empty when it has none (edits equal
// to the whole take with no fades and linear curves count as none).
juce::String editsKey(const Take& take);

// Last modification time in whole milliseconds (seconds * 1000 + nanoseconds / 1e6); 0 when unreadable.
std::int64_t modificationTimeMs(const juce::File& file);

// A file name without extension from a typed name: white space trimmed, characters that are not legal
// in file names removed; the fallback when nothing is left.
juce::String legalTakeName(const juce::String& typed, const juce::String& fallback = kDefaultTrimName);

// The name of a capture file written at a local time with the given parameter values.
juce::String captureFileName(const juce::Time& localTime, float bitDepth, float sampleRate, float samplerSpeed,
                             float modernPitch, const juce::String& instanceTag);

// The wanted file when nothing exists under its name, else its first free sibling ("name(2).wav", ...).
juce::File freeName(const juce::File& wanted);

// Moves a file to the wanted name, or to its free sibling when that name is taken; never replaces an
// existing file. Both must lie directly in the source's folder as resolved, the new name valid UTF-8
// (VaultPaths::isRenameTarget); anything else is refused. Returns the file's new place, the source itself when it is already there, or an empty
// file when the move failed (the source is then left where it was).
juce::File moveWithoutOverwrite(const juce::File& source, const juce::File& wanted);

// Fades applied to a written region: lengths in samples (limited to the region) and FadeCurve shapes.
struct Fades
{
    int fadeIn = 0;
    int fadeOut = 0;
    int inCurve = 0;
    int outCurve = 0;
};

// Writes numSamples samples from startSample of a buffer as a 24-bit stereo WAV file (a one-channel
// buffer fills both channels), with the fades, under the wanted name or its free sibling, creating the
// folder with its parents; a wanted file juce::File reads otherwise than its bytes is refused
// (VaultPaths::liesDirectlyIn). The file appears under its name only once it is written whole; on any failure
// (folder missing or not a folder, disk full, no writer) nothing is left behind and an empty file is
// returned.
// When error is given, a failure says there why. The file is readable by everyone (0644, less what the umask
// takes away), or only by the user (0600) when privateFile is set: it is created with that mode, so that it
// is never open to others while it is written, and keeps it when it gets its name. A private take belongs
// in a folder from privateFolder().
juce::File writeStereoWav(const juce::File& wanted, const juce::AudioBuffer<float>& source, int startSample,
                          int numSamples, double sampleRate, const Fades& fades = {}, juce::String* error = nullptr,
                          bool privateFile = false);

// A folder for takes that cannot go to the captures folder, open to the user alone. The usual folder when it
// is a directory of the user's (not a symbolic link to one), its mode made 0700 when it is anything else; when
// it does not exist, it is made with mode 0700 (its parents as usual), never through a symbolic link in its
// own name. Otherwise (a file, a symbolic link, a FIFO, another user's folder, a folder that cannot be made)
// a new folder of a unique name beside it, "<name>-XXXXXX" with mode 0700, is made and returned. Whatever is
// returned was opened without following a symbolic link and found to be a directory of the user's that no
// one else may open. An empty file when there is none; error then says why.
juce::File privateFolder(const juce::File& usual, juce::String* error = nullptr);

// The folders privateFolder() made for this usual path and kept for the user alone: the usual folder and the
// "<name>-XXXXXX" folders beside it that are directories (not symbolic links) of the user's own with mode 0700,
// the usual one first, at most kMaxPrivateFolders of them. Another user's folder of such a name, or one the user
// opened to others, is none of them. Of the parent folder at most kMaxListedEntries names are read.
inline constexpr int kMaxPrivateFolders = 8;
inline constexpr std::size_t kMaxListedEntries = 2048;
std::vector<juce::File> privateFoldersMadeFor(const juce::File& usual);

// The takes in a folder that are the user's: regular files of the user's own (not links) whose names end in ".wav"
// in any letter case. At most kMaxListedEntries names are read; more is set when the folder holds more (the count
// is then a least).
struct TakeCount
{
    int takes = 0;
    bool more = false;
};
TakeCount countOwnTakes(const juce::File& folder);

// The last folder for takes that cannot go anywhere else: "Sordel Vault" in the temporary folder ($TMPDIR,
// else /tmp), where other users may have put anything first. Creates nothing: pass it to privateFolder().
juce::File temporaryFallbackFolder();
} // namespace VaultStore
