// The edits file's lock: a mutex per folder within the process and a flock on a private lock file.

#include "vault/EditsLock.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace VaultStore
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;
constexpr mode_t kLockFileMode = 0600;
// Replacing a lock file that is not ours, or opening it again after another process replaced it: a few rounds
// at most, since each round finds a file of ours unless something keeps swapping it.
constexpr int kMaxOpenRounds = 8;
constexpr const char* kReplacementSuffix = ".new-XXXXXX"; // mkstemp's pattern

juce::String systemError(int error) { return std::strerror(error); }

// The folder's path with every link resolved, so that two names of one folder share one mutex; empty when the
// folder cannot be resolved.
std::string resolvedPath(const juce::File& folder)
{
    char resolved[PATH_MAX];
    if (::realpath(folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return resolved;
}

// The in-process mutex of a resolved folder path, shared by every lock of that folder while any holds it.
std::shared_ptr<std::timed_mutex> mutexFor(const std::string& path)
{
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<std::timed_mutex>> registry;
    const std::lock_guard<std::mutex> held(registryLock);
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto& slot = registry[path];
    auto shared = slot.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<std::timed_mutex>();
        slot = shared;
    }
    return shared;
}

bool isOurRegularFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == ::getuid(); }

// Puts a new empty lock file of ours in the lock file's place (rename replaces a link or another user's file
// itself, never what a link points to). Returns its descriptor, or -1 with the error.
int replaceLockFile(const std::string& path, int& error)
{
    std::string pattern = path + kReplacementSuffix;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mode 0600, a new regular file
    if (fd < 0)
    {
        error = errno;
        return -1;
    }
    if (::fchmod(fd, kLockFileMode) != 0 || ::rename(pattern.c_str(), path.c_str()) != 0)
    {
        error = errno;
        ::unlink(pattern.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the lock file of ours at path, replacing whatever else is there. -1 with why when it cannot.
int openLockFile(const std::string& path, juce::String& why)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode);
    if (fd >= 0)
    {
        struct stat info;
        if (::fstat(fd, &info) == 0 && isOurRegularFile(info))
            return fd;
        ::close(fd);
    }
    else if (errno != ELOOP && errno != EACCES && errno != EPERM && errno != ENXIO && errno != EOPNOTSUPP)
    {
        why = "the lock file cannot be opened (" + systemError(errno) + ")";
        return -1;
    }
    int error = 0;
    const int replaced = replaceLockFile(path, error);
    if (replaced < 0)
        why = "the lock file is not the user's own and cannot be replaced (" + systemError(error) + ")";
    return replaced;
}

// Whether the file open at fd is still the one at path (another process may have replaced a bad lock file
// between our open and our lock).
bool stillInPlace(int fd, const std::string& path)
{
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && isOurRegularFile(there) &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}
} // namespace

EditsLock::EditsLock(const juce::File& folder, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const auto folderPath = resolvedPath(folder);
    if (folderPath.empty())
    {
        failure = "the captures folder cannot be found (" + systemError(errno) + ")";
        return;
    }
    auto shared = mutexFor(folderPath);
    if (!shared->try_lock_until(deadline))
    {
        failure = "another instance in this program holds the edits file's lock";
        return;
    }
    const auto path = folderPath + "/" + kEditsLockFileName;
    int candidate = -1;
    for (int round = 0; round < kMaxOpenRounds && failure.isEmpty(); ++round)
    {
        candidate = openLockFile(path, failure);
        if (candidate < 0)
            break;
        while (::flock(candidate, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                failure = "the lock file cannot be locked (" + systemError(errno) + ")";
            else if (Clock::now() >= deadline)
                failure = "another program holds the edits file's lock";
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                continue;
            }
            break;
        }
        if (failure.isEmpty() && stillInPlace(candidate, path))
        {
            fd = candidate;
            folderMutex = std::move(shared);
            return;
        }
        ::close(candidate); // releases a lock taken on a file that is no longer in place
        candidate = -1;
    }
    if (failure.isEmpty())
        failure = "the lock file keeps being replaced";
    shared->unlock();
}

EditsLock::~EditsLock()
{
    if (fd < 0)
        return;
    ::close(fd); // drops the flock
    folderMutex->unlock();
}
} // namespace VaultStore
