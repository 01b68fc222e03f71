#pragma once

// The lock that serialises every read and write of a captures folder's edits file: among the instances of one
// process (a mutex per folder, keyed by its resolved path) and among processes (an exclusive flock on a lock
// file of the user's beside the edits file). A lock file that is not a regular file of the user's (another
// user's file, a symbolic link, a FIFO) is replaced by a new one of the user's rather than trusted or followed,
// and a lock is taken on the file only while it is still the one at the lock file's name. A lock that could not
// be taken within the wait is never reported as taken. Message thread (any thread but the audio thread).

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace VaultStore
{
inline constexpr const char* kEditsLockFileName = ".sordel_edits.lock";
// How long a lock waits for another holder (polling the file lock without blocking).
inline constexpr int kEditsLockTimeoutMs = 500;

class EditsLock
{
public:
    // Takes the lock of the folder's edits file, waiting at most timeoutMs for other holders.
    explicit EditsLock(const juce::File& folder, int timeoutMs = kEditsLockTimeoutMs);
    ~EditsLock();
    EditsLock(const EditsLock&) = delete;
    EditsLock& operator=(const EditsLock&) = delete;

    bool held() const { return fd >= 0; }
    // Why the lock is not held (empty when it is).
    const juce::String& why() const { return failure; }

private:
    std::shared_ptr<std::timed_mutex> folderMutex; // held while fd is, and only then
    int fd = -1;
    juce::String failure;
};
} // namespace VaultStore
