#pragma once

// The recovery of a folder's takes after a crash. A take is written as a hidden partial file
// (".sordel_partial_<hex>.tmp", held with an exclusive flock while it is written) and renamed once whole; a
// process killed in between leaves the partial file. Here, for a partial file in the writer's layout
// (VaultStore::writeStereoWav: 24-bit PCM stereo, its chunks "JUNK" or "ds64", "fmt " and "data", nothing after the
// samples):
//  - a complete one (its header's sizes match the file: the writer had finished) becomes a take named as a capture
//    of its time, "SORDEL_Capture_<date>_<time>_recovered.wav" (or a free sibling);
//  - an incomplete one (sizes never patched, as the writer leaves them until it closes, or a file that ends inside
//    the samples its header claims) that holds whole frames gets its header fixed to the frames it holds and
//    becomes "SORDEL_Capture_<date>_<time>_recovered-incomplete.wav", with its modification time kept; one
//    without a whole frame (an empty file included) is removed;
//  - stale temporaries of the edits file (a name with the given prefix) are removed.
// A fix writes both header sizes in one pwrite, with a mark in the writer's JUNK chunk that holds the file's
// modification time, then cuts the file to its whole frames and sets the time back: a recovery stopped between
// these steps leaves a file the next one knows as its own and finishes under the same name and time. A header whose
// JUNK chunk has no room for the mark (none, or one shorter than the mark) is cut first and gets its sizes after: a
// stop between the steps leaves a file the next one makes the same bytes of, but under the time of the stop (and,
// once both sizes are written, named as complete). So are the
// states an older recovery left when stopped between its two size patches (one size says what the file holds, the
// other is still the writer's or claims more).
// What is done is decided from what was read before anything is written, and only to a regular file of the user's
// with one link (a hard link would carry a header patch, a cut or a rename to a file elsewhere). Anything else
// named like a partial file (a link, another user's file, a second link of a file, a layout the writer never
// makes) is left byte for byte and counted as what it is. A file is renamed or removed by its name only while the
// name gives the file opened and looked at (EntryActs.h: a file another program puts at the name meanwhile is left
// under it and counted as such; what no call can close is said there). Nothing younger than the age limit is touched, nor a
// partial file whose flock is held: another running instance may be writing it. Nothing is ever overwritten. Not for
// the audio thread or the message thread: it reads and patches files.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace TakeRecovery
{
inline constexpr std::int64_t kDefaultMinAgeMs = 5 * 60 * 1000;
// What juce::TemporaryFile names the edits file's temporaries: ".sordel_edits_temp<hex>.json".
inline constexpr const char* kDefaultEditsTempPrefix = ".sordel_edits_temp";
inline constexpr const char* kRecoveredSuffix = "_recovered";
inline constexpr const char* kIncompleteSuffix = "_recovered-incomplete";

struct Options
{
    std::int64_t minAgeMs = kDefaultMinAgeMs;              // younger files are left alone
    std::string editsTempPrefix = kDefaultEditsTempPrefix; // empty: no temporaries are removed
};

struct Report
{
    juce::Array<juce::File> recovered;  // complete takes, now under their names
    juce::Array<juce::File> incomplete; // the whole frames of takes a crash cut short, now under their names
    int removedPartials = 0;            // partial files without a whole frame of audio
    int removedTemporaries = 0;         // stale temporaries of the edits file
    int leftInUse = 0;                  // partial files younger than the limit or being written
    int keptUnreadable = 0; // partial files in the writer's layout that cannot be made a take (left as they are)
    int keptForeign = 0;    // entries named like partial files that are no take of the vault's (left as they are)
    // Files another program put at the name of a partial file or temporary between the recovery's check and its
    // rename or removal (left as they are, under the name they were put at).
    int replacedMeanwhile = 0;
    // When a file left in use may be looked at again: how long until the youngest one left for its age is old
    // enough, 0 when only locked ones were left, -1 when none was.
    std::int64_t lookAgainInMs = -1;

    bool anything() const; // anything to tell: recovered, removed or kept
    // A short notice of what was recovered, removed or kept ("AFTER A CRASH: 2 TAKES RECOVERED ..."), empty for
    // none; where, when given, is named as the folder it happened in.
    juce::String notice(const juce::String& where = {}) const;
};

// Recovers the folder as above. A missing or unreadable folder gives an empty report.
Report recover(const juce::File& folder, const Options& options = {});
} // namespace TakeRecovery
