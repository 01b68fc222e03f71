#pragma once

// The start-up recovery of a captures folder after a crash. A take is written as a hidden partial file
// (".sordel_partial_<hex>.tmp", held with an exclusive flock while it is written) and renamed once whole; a
// process killed in between leaves the partial file. Here:
//  - a complete partial file (its header's sizes match the file: the writer had finished) becomes a take named
//    as a capture of its time, "SORDEL_Capture_<date>_<time>_recovered.wav" (or a free sibling);
//  - an incomplete one (the writer patches the header's sizes only when it closes) that holds whole frames gets
//    its header fixed to the frames it holds and becomes "SORDEL_Capture_<date>_<time>_recovered-incomplete.wav",
//    with its modification time kept; one without a whole frame is removed;
//  - stale temporaries of the edits file (a name with the given prefix) are removed.
// Nothing younger than the age limit is touched, nor a partial file whose flock is held: another running instance
// may be writing it. Nothing is ever overwritten; only entries named as above are touched. Not for the audio
// thread or the message thread: it reads and patches files.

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
    int keptUnreadable = 0;             // partial files that cannot be made a take (left as they are)

    bool anything() const;
    // A short notice of what was recovered or removed ("2 TAKES RECOVERED AFTER A CRASH ..."), empty for none.
    juce::String notice() const;
};

// Recovers the folder as above. A missing or unreadable folder gives an empty report.
Report recover(const juce::File& folder, const Options& options = {});
} // namespace TakeRecovery
