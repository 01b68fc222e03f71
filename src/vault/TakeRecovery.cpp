// The start-up recovery of partial take files and edits temporaries a crash left in a captures folder.

#include "vault/TakeRecovery.h"

#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TakeRecovery
{
namespace
{
// A take's name as VaultStore::captureFileName begins it, with the time of the capture.
constexpr const char* kCapturePrefix = "SORDEL_Capture_";
constexpr const char* kCaptureTimeFormat = "%Y-%m-%d_%H%M%S";
constexpr const char* kTakeExtension = ".wav";
constexpr std::size_t kMaxHexDigits = 16; // a 64-bit random number
constexpr int kRiffHeaderBytes = 12;
constexpr int kChunkHeaderBytes = 8;
constexpr int kMinFmtBytes = 16;
constexpr int kMaxBitsPerSample = 64;
constexpr std::int64_t kMaxRiffBytes = 0xFFFFFFFFLL;
constexpr int kRf64RiffSizeAt = 20; // after "RF64", its size, "WAVE" and the ds64 chunk's header
constexpr int kRf64DataSizeAt = 28;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const char* suffix)
{
    const auto n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isPartialName(const std::string& name)
{
    const auto prefix = std::strlen(VaultPaths::kPartialPrefix), suffix = std::strlen(VaultPaths::kPartialExtension);
    if (!startsWith(name, VaultPaths::kPartialPrefix) || !endsWith(name, VaultPaths::kPartialExtension) ||
        name.size() <= prefix + suffix || name.size() > prefix + suffix + kMaxHexDigits)
        return false;
    for (auto i = prefix; i < name.size() - suffix; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool isTakeName(const std::string& name)
{
    const auto n = std::strlen(kTakeExtension);
    if (name.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != kTakeExtension[i])
            return false;
    return true;
}

std::int64_t millisecondsOf(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool readAt(int fd, std::int64_t offset, void* dest, std::size_t bytes)
{
    auto* out = static_cast<char*>(dest);
    while (bytes > 0)
    {
        const auto n = ::pread(fd, out, bytes, static_cast<off_t>(offset));
        if (n > 0)
        {
            out += n;
            offset += n;
            bytes -= static_cast<std::size_t>(n);
        }
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

bool writeAt(int fd, std::int64_t offset, const void* data, std::size_t bytes)
{
    const auto* in = static_cast<const char*>(data);
    while (bytes > 0)
    {
        const auto n = ::pwrite(fd, in, bytes, static_cast<off_t>(offset));
        if (n > 0)
        {
            in += n;
            offset += n;
            bytes -= static_cast<std::size_t>(n);
        }
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
bool writeLe32(int fd, std::int64_t offset, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return writeAt(fd, offset, bytes, sizeof(bytes));
}

// True when the header's sizes are those of the file: the writer closed it (its RIFF or RF64 sizes and its data
// size patched to the samples the file holds).
bool isComplete(int fd, const TakeFile::Layout& layout, std::int64_t fileBytes)
{
    if (!layout.readable)
        return false;
    const auto dataBytes = layout.frames * layout.frameBytes();
    const auto end = layout.dataOffset + dataBytes;
    if (fileBytes != end + (dataBytes & 1) && fileBytes != end)
        return false;
    unsigned char riff[kRiffHeaderBytes], dataSize[4];
    if (!readAt(fd, 0, riff, sizeof(riff)) || !readAt(fd, layout.dataOffset - 4, dataSize, sizeof(dataSize)))
        return false;
    if (std::memcmp(riff, "RIFF", 4) == 0)
        return le32(riff + 4) == static_cast<std::uint64_t>(fileBytes - kChunkHeaderBytes) &&
               le32(dataSize) == static_cast<std::uint64_t>(dataBytes);
    unsigned char ds64[16];
    return readAt(fd, kRf64RiffSizeAt, ds64, sizeof(ds64)) &&
           le64(ds64) == static_cast<std::uint64_t>(fileBytes - kChunkHeaderBytes) &&
           le64(ds64 + (kRf64DataSizeAt - kRf64RiffSizeAt)) == static_cast<std::uint64_t>(dataBytes);
}

// Where the samples of a RIFF file whose sizes were never patched begin, and how wide a frame is: the chunks
// before "data" must fit the file and hold a "fmt " chunk; the data chunk's own size is not read.
struct Unpatched
{
    bool found = false;
    std::int64_t dataOffset = 0;
    std::int64_t frameBytes = 0;
};

Unpatched findSamples(int fd, std::int64_t fileBytes)
{
    Unpatched result;
    unsigned char riff[kRiffHeaderBytes];
    if (fileBytes < kRiffHeaderBytes || !readAt(fd, 0, riff, sizeof(riff)) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return result;
    std::int64_t pos = kRiffHeaderBytes;
    for (int chunk = 0; chunk < TakeFile::kMaxChunks && fileBytes - pos >= kChunkHeaderBytes; ++chunk)
    {
        unsigned char head[kChunkHeaderBytes];
        if (!readAt(fd, pos, head, sizeof(head)))
            return result;
        const std::int64_t body = pos + kChunkHeaderBytes, size = le32(head + 4);
        if (std::memcmp(head, "data", 4) == 0)
        {
            result.dataOffset = body;
            result.found = result.frameBytes > 0;
            return result;
        }
        if (size > fileBytes - body)
            return result;
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= kMinFmtBytes && result.frameBytes == 0)
        {
            unsigned char fmt[kMinFmtBytes];
            if (!readAt(fd, body, fmt, sizeof(fmt)))
                return result;
            const int channels = fmt[2] | (fmt[3] << 8), bits = fmt[14] | (fmt[15] << 8);
            if (channels >= 1 && bits >= 8 && bits <= kMaxBitsPerSample && bits % 8 == 0)
                result.frameBytes = static_cast<std::int64_t>(channels) * (bits / 8);
        }
        pos = body + size + (size & 1);
    }
    return result;
}

// Fixes an unpatched header to the whole frames the file holds (cutting a partial last frame), keeping the file's
// modification time. The frames kept, 0 when there is none, -1 when the file cannot be fixed.
std::int64_t patchToWholeFrames(int fd, const struct stat& info)
{
    const auto where = findSamples(fd, info.st_size);
    if (!where.found)
        return 0;
    const auto frames = (info.st_size - where.dataOffset) / where.frameBytes;
    const auto dataBytes = frames * where.frameBytes;
    const auto fileBytes = where.dataOffset + dataBytes + (dataBytes & 1);
    if (frames <= 0)
        return 0;
    if (fileBytes - kChunkHeaderBytes > kMaxRiffBytes)
        return -1;
    if (::ftruncate(fd, static_cast<off_t>(fileBytes)) != 0 ||
        !writeLe32(fd, where.dataOffset - 4, static_cast<std::uint32_t>(dataBytes)) ||
        !writeLe32(fd, 4, static_cast<std::uint32_t>(fileBytes - kChunkHeaderBytes)))
        return -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::futimens(fd, times);
    return frames;
}

juce::File recoveredName(const juce::File& folder, const struct stat& info, const char* suffix)
{
    const auto time = juce::Time(millisecondsOf(info.st_mtim));
    return folder.getChildFile(kCapturePrefix + time.formatted(kCaptureTimeFormat) + suffix + kTakeExtension);
}

// A partial file opened for reading and writing without following a link, locked against a live writer.
class LockedPartial
{
public:
    LockedPartial(int folder, const std::string& name)
    {
        fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            close();
        else
            locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockedPartial() { close(); }
    LockedPartial(const LockedPartial&) = delete;
    LockedPartial& operator=(const LockedPartial&) = delete;

    bool isOpen() const { return fd >= 0; }
    bool isLocked() const { return locked; }
    int descriptor() const { return fd; }
    const struct stat& status() const { return info; }
    juce::File path() const
    {
#if defined(__linux__)
        return juce::File("/proc/self/fd/" + juce::String(fd));
#else
        return juce::File("/dev/fd/" + juce::String(fd));
#endif
    }

private:
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd = -1;
    bool locked = false;
    struct stat info = {};
};

void recoverPartial(const juce::File& folder, int folderFd, const std::string& name, const Options& options,
                    std::int64_t nowMs, Report& report)
{
    const LockedPartial partial(folderFd, name);
    if (!partial.isOpen())
        return;
    const auto& info = partial.status();
    if (!partial.isLocked() || nowMs - millisecondsOf(info.st_mtim) < options.minAgeMs)
    {
        ++report.leftInUse;
        return;
    }
    if (isComplete(partial.descriptor(), TakeFile::readLayout(partial.path()), info.st_size))
    {
        const auto take = VaultPaths::renameEntry(folder, name, recoveredName(folder, info, kRecoveredSuffix));
        if (take != juce::File())
            report.recovered.add(take);
        else
            ++report.keptUnreadable;
        return;
    }
    const auto frames = patchToWholeFrames(partial.descriptor(), info);
    if (frames == 0)
    {
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++report.removedPartials;
        return;
    }
    const auto fixed = TakeFile::readLayout(partial.path());
    if (frames < 0 || !fixed.readable || fixed.frames != frames)
    {
        ++report.keptUnreadable;
        return;
    }
    const auto take = VaultPaths::renameEntry(folder, name, recoveredName(folder, info, kIncompleteSuffix));
    if (take != juce::File())
        report.incomplete.add(take);
    else
        ++report.keptUnreadable;
}

void removeTemporary(int folderFd, const std::string& name, const Options& options, std::int64_t nowMs, Report& report)
{
    struct stat info;
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        nowMs - millisecondsOf(info.st_mtim) < options.minAgeMs)
        return;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0)
        ++report.removedTemporaries;
}

// The names of the folder's entries, read before any is renamed or removed.
std::vector<std::string> entryNames(int folderFd)
{
    std::vector<std::string> names;
    const int listing = ::dup(folderFd);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (stream == nullptr)
    {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(stream))
        if (VaultPaths::isPlainName(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(stream);
    return names;
}
} // namespace

bool Report::anything() const
{
    return !recovered.isEmpty() || !incomplete.isEmpty() || removedPartials > 0 || removedTemporaries > 0;
}

juce::String Report::notice() const
{
    const auto count = [](int n, const char* one, const char* many)
    { return juce::String(n) + " " + (n == 1 ? one : many); };
    juce::StringArray parts;
    if (!recovered.isEmpty())
        parts.add(count(recovered.size(), "TAKE RECOVERED", "TAKES RECOVERED"));
    if (!incomplete.isEmpty())
        parts.add(count(incomplete.size(), "TAKE RECOVERED CUT SHORT", "TAKES RECOVERED CUT SHORT"));
    if (removedPartials > 0)
        parts.add(count(removedPartials, "EMPTY PARTIAL TAKE REMOVED", "EMPTY PARTIAL TAKES REMOVED"));
    if (parts.isEmpty())
        return {};
    return "AFTER A CRASH: " + parts.joinIntoString(", ");
}

Report recover(const juce::File& folder, const Options& options)
{
    Report report;
    const VaultPaths::OpenFolder dir(folder);
    if (!dir.isOpen())
        return report;
    const auto nowMs = juce::Time::currentTimeMillis();
    for (const auto& name : entryNames(dir.descriptor()))
    {
        if (isPartialName(name))
            recoverPartial(folder, dir.descriptor(), name, options, nowMs, report);
        else if (!options.editsTempPrefix.empty() && startsWith(name, options.editsTempPrefix.c_str()) &&
                 !isTakeName(name))
            removeTemporary(dir.descriptor(), name, options, nowMs, report);
    }
    return report;
}
} // namespace TakeRecovery
