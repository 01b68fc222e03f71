#pragma once

// The lock that serialises every read and write of a captures folder's edits file: among the instances of one
// process (a mutex per folder, keyed by its resolved path) and among processes and users (an exclusive flock on
// the captures folder itself, which every user who may write the folder can open and lock, whoever made it).
// Older instances lock a lock file beside the edits file instead: it is taken too when it is a regular file that
// can be opened, made when missing, and never replaced, renamed or followed (anything else at its name, a link, a
// FIFO, a folder, a file that cannot be opened, is left alone). On a file system that cannot lock a folder (NFS)
// the lock file alone is the lock, and must then be taken. A lock that could not be taken within the wait is never
// reported as taken. Once taken, the lock checks that the folder's path still names the folder it locked (a folder
// put in its place meanwhile is another one, which other programs may lock): the edits file is then read and written
// only through the locked folder's descriptor (folderDescriptor), never by path. Any thread but the audio thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace VaultStore
{
inline constexpr const char* kEditsLockFileName = ".sordel_edits.lock";
// How long a lock waits for another holder (polling the file locks without blocking).
inline constexpr int kEditsLockTimeoutMs = 500;

namespace testhooks
{
// Set only by tests: when not negative, no lock waits longer than this for another holder.
extern std::atomic<int> lockWaitCapMs;
} // namespace testhooks

class EditsLock
{
public:
    // Takes the lock of the folder's edits file, waiting at most timeoutMs for other holders.
    explicit EditsLock(const juce::File& folder, int timeoutMs = kEditsLockTimeoutMs);
    ~EditsLock();
    EditsLock(const EditsLock&) = delete;
    EditsLock& operator=(const EditsLock&) = delete;

    bool held() const { return folderFd >= 0; }
    // The locked folder, open for the *at() calls that read and replace its edits file; -1 when not held.
    int folderDescriptor() const { return folderFd; }
    // Whether the folder's path still names the locked folder (false once another folder was put in its place).
    bool stillNamed() const;
    // Why the lock is not held (empty when it is).
    const juce::String& why() const { return failure; }

private:
    void release();

    // A plain mutex, taken by polling try_lock: the sanitizers see every lock and unlock of it (a timed mutex's
    // timed wait goes through a call ThreadSanitizer does not intercept).
    std::shared_ptr<std::mutex> folderMutex; // held while folderFd is, and only then
    int folderFd = -1;                       // the folder, flocked
    std::string folderPath;                  // the path it was opened by, every link resolved
    int olderFd = -1;                        // the older instances' lock file, flocked (-1: none usable)
    juce::String failure;
};
} // namespace VaultStore
