// The start-up recovery of partial take files and edits temporaries a crash left in a captures folder.

#include "vault/TakeRecovery.h"

#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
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
constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFFULL;
constexpr std::int64_t kRf64Marker = 0xFFFFFFFFLL; // an RF64 file's RIFF and data sizes: see its ds64 chunk
constexpr std::int64_t kDs64Bytes = 28;
// The writer's header: "RIFF" or "RF64", a "JUNK" or "ds64" chunk, "fmt " and the data chunk's header, 104 bytes;
// a little more is read, and a header of more chunks than these is not the writer's.
constexpr int kHeaderReadBytes = 256;
constexpr int kMaxHeaderChunks = 3;
constexpr int kTakeChannels = 2;
constexpr int kTakeBits = 24;
constexpr std::int64_t kTakeFrameBytes = kTakeChannels * kTakeBits / 8;
constexpr int kFormatPcm = 1;
constexpr int kFormatExtensible = 0xFFFE;
constexpr std::int64_t kExtensibleFmtBytes = 40;
constexpr int kExtensionBytes = 22; // the extensible format's own fields after the plain ones
constexpr int kSubformatAt = 24;    // in the fmt chunk's body
constexpr unsigned char kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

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

// What the first bytes of a file say, read before anything is written: whether they are the header the writer
// writes (see TakeRecovery.h), where its samples begin and the sizes it claims.
struct Header
{
    bool writers = false;
    bool rf64 = false;
    std::int64_t dataOffset = 0;
    std::uint64_t riffBytes = 0; // the RIFF size, or the ds64 one of an RF64 file
    std::uint64_t dataBytes = 0; // the data chunk's size, or the ds64 one of an RF64 file
};

// The format the writer gives its takes: 24-bit PCM stereo, plain or as WAVE_FORMAT_EXTENSIBLE with the PCM
// subformat, whole frames of six bytes.
bool isWritersFormat(const unsigned char* fmt, std::int64_t size)
{
    const int tag = fmt[0] | (fmt[1] << 8), channels = fmt[2] | (fmt[3] << 8);
    const int blockAlign = fmt[12] | (fmt[13] << 8), bits = fmt[14] | (fmt[15] << 8);
    if (channels != kTakeChannels || bits != kTakeBits || blockAlign != kTakeFrameBytes || le32(fmt + 4) == 0)
        return false;
    if (tag == kFormatPcm)
        return true;
    return tag == kFormatExtensible && size >= kExtensibleFmtBytes && (fmt[16] | (fmt[17] << 8)) >= kExtensionBytes &&
           std::memcmp(fmt + kSubformatAt, kPcmSubformat, sizeof(kPcmSubformat)) == 0;
}

Header readHeader(int fd, std::int64_t fileBytes)
{
    Header header;
    unsigned char bytes[kHeaderReadBytes];
    const auto n = static_cast<std::int64_t>(std::min<std::int64_t>(fileBytes, kHeaderReadBytes));
    if (n < kRiffHeaderBytes || !readAt(fd, 0, bytes, static_cast<std::size_t>(n)))
        return header;
    header.rf64 = std::memcmp(bytes, "RF64", 4) == 0;
    if ((!header.rf64 && std::memcmp(bytes, "RIFF", 4) != 0) || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return header;
    if (header.rf64 && le32(bytes + 4) != kRf64Marker)
        return header;
    header.riffBytes = le32(bytes + 4);
    bool formatSeen = false, ds64Seen = false;
    std::int64_t pos = kRiffHeaderBytes;
    for (int chunk = 0; chunk < kMaxHeaderChunks && n - pos >= kChunkHeaderBytes; ++chunk)
    {
        const unsigned char* head = bytes + pos;
        const std::int64_t body = pos + kChunkHeaderBytes, size = le32(head + 4);
        if (std::memcmp(head, "data", 4) == 0)
        {
            if (!formatSeen || header.rf64 != ds64Seen || (header.rf64 && size != kRf64Marker))
                return header;
            header.dataOffset = body;
            if (!header.rf64)
                header.dataBytes = static_cast<std::uint64_t>(size);
            header.writers = true;
            return header;
        }
        if (size > n - body)
            return header; // a chunk before the samples that the header bytes do not hold: not the writer's
        if (std::memcmp(head, "ds64", 4) == 0 && chunk == 0 && header.rf64 && size >= kDs64Bytes)
        {
            header.riffBytes = le64(bytes + body);
            header.dataBytes = le64(bytes + body + 8);
            ds64Seen = true;
        }
        else if (std::memcmp(head, "fmt ", 4) == 0 && !formatSeen && size >= kMinFmtBytes)
        {
            if (!isWritersFormat(bytes + body, size))
                return header;
            formatSeen = true;
        }
        else if (std::memcmp(head, "JUNK", 4) != 0 || chunk != 0 || header.rf64)
            return header;
        pos = body + size + (size & 1);
    }
    return header;
}

// What recovery does with a partial file, decided from its status and its header alone.
enum class Plan
{
    rename,     // complete: it becomes a take as it is
    fix,        // cut short: its header is fixed to its whole frames, then it becomes a take
    remove,     // the writer's, without a whole frame of audio
    unreadable, // the writer's layout, but it cannot be made a take here (an RF64 file cut short, too large)
    foreign     // not a file of the writer's: left as it is
};

Plan planFor(const Header& header, std::int64_t fileBytes)
{
    if (fileBytes == 0)
        return Plan::remove; // the writer made it and was stopped before its header reached the file
    if (!header.writers)
        return Plan::foreign;
    const auto dataBytes = header.dataBytes, pad = dataBytes & 1;
    const auto held = static_cast<std::uint64_t>(fileBytes - header.dataOffset);
    if (dataBytes > 0 && dataBytes % kTakeFrameBytes == 0 && held == dataBytes + pad &&
        header.riffBytes == static_cast<std::uint64_t>(fileBytes - kChunkHeaderBytes))
        return Plan::rename;
    // Sizes never patched (the data size the writer starts with, 0) or a file that ends inside the samples its
    // header claims: nothing but samples follows the data chunk's start. Its RIFF size is the one the writer gives
    // that data size.
    const bool endsInSamples = dataBytes == 0 || dataBytes >= held;
    const auto riffForData = static_cast<std::uint64_t>(header.dataOffset - kChunkHeaderBytes) + dataBytes + pad;
    if (!endsInSamples || (!header.rf64 && header.riffBytes != riffForData))
        return Plan::foreign;
    if (held < static_cast<std::uint64_t>(kTakeFrameBytes))
        return Plan::remove;
    const auto kept = held / kTakeFrameBytes * kTakeFrameBytes;
    if (header.rf64 || static_cast<std::uint64_t>(header.dataOffset - kChunkHeaderBytes) + kept > kMaxRiffBytes)
        return Plan::unreadable;
    return Plan::fix;
}

// Fixes a cut-short header to the whole frames the file holds (cutting a partial last frame), keeping the file's
// modification time. The frames kept, or -1 when the file could not be fixed.
std::int64_t patchToWholeFrames(int fd, const Header& header, const struct stat& info)
{
    const auto frames = (info.st_size - header.dataOffset) / kTakeFrameBytes;
    const auto dataBytes = frames * kTakeFrameBytes;
    const auto fileBytes = header.dataOffset + dataBytes + (dataBytes & 1);
    if (::ftruncate(fd, static_cast<off_t>(fileBytes)) != 0 ||
        !writeLe32(fd, header.dataOffset - 4, static_cast<std::uint32_t>(dataBytes)) ||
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

#if defined(__linux__)
constexpr const char* kOpenFilesFolder = "/proc/self/fd/";
#else
constexpr const char* kOpenFilesFolder = "/dev/fd/";
#endif

// A partial file opened for reading without following a link and without blocking, locked against a live writer.
// Nothing is written through it: a file recovery fixes is opened again for writing (reopenForWriting).
class LockedPartial
{
public:
    LockedPartial(int folder, const std::string& name)
    {
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            failure = errno;
            return;
        }
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            close();
        else
            locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockedPartial()
    {
        close();
        if (writable >= 0)
            ::close(writable);
    }
    LockedPartial(const LockedPartial&) = delete;
    LockedPartial& operator=(const LockedPartial&) = delete;

    bool isOpen() const { return fd >= 0; }
    bool vanished() const { return failure == ENOENT; } // gone between the listing and the open
    bool isLocked() const { return locked; }
    int descriptor() const { return fd; }
    const struct stat& status() const { return info; }
    juce::File path() const { return juce::File(kOpenFilesFolder + juce::String(fd)); }
    // The same file (not its name, which may have been given to another meanwhile) opened for writing through the
    // descriptor's own entry, a link to the open file itself; -1 when it cannot be.
    int reopenForWriting()
    {
        if (writable < 0)
            writable = ::open(path().getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        struct stat again;
        if (writable >= 0 &&
            (::fstat(writable, &again) != 0 || again.st_ino != info.st_ino || again.st_dev != info.st_dev))
        {
            ::close(writable);
            writable = -1;
        }
        return writable;
    }

private:
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd = -1, writable = -1, failure = 0;
    bool locked = false;
    struct stat info = {};
};

// A file recovery may change: the user's own, with no other link that another folder's name could reach it by.
bool isOwnSingleFile(const struct stat& info) { return info.st_uid == ::geteuid() && info.st_nlink == 1; }

// The folder's entry of this name is still the file that was looked at.
bool stillNames(int folderFd, const std::string& name, const struct stat& info)
{
    struct stat now;
    return ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino &&
           now.st_dev == info.st_dev;
}

void recoverPartial(const juce::File& folder, int folderFd, const std::string& name, const Options& options,
                    std::int64_t nowMs, Report& report)
{
    LockedPartial partial(folderFd, name);
    if (!partial.isOpen())
    {
        if (!partial.vanished())
            ++report.keptForeign; // a link, a FIFO, a folder or a file that cannot be read
        return;
    }
    const auto& info = partial.status();
    const auto ageMs = nowMs - millisecondsOf(info.st_mtim);
    if (!partial.isLocked() || ageMs < options.minAgeMs)
    {
        ++report.leftInUse;
        const auto wait = partial.isLocked() ? options.minAgeMs - ageMs : 0;
        report.lookAgainInMs = report.lookAgainInMs < 0 ? wait : std::min(report.lookAgainInMs, wait);
        return;
    }
    if (!isOwnSingleFile(info))
    {
        ++report.keptForeign;
        return;
    }
    const auto header = readHeader(partial.descriptor(), info.st_size);
    const auto plan = planFor(header, info.st_size);
    if (plan == Plan::foreign)
    {
        ++report.keptForeign;
        return;
    }
    if (plan == Plan::unreadable || !stillNames(folderFd, name, info))
    {
        ++report.keptUnreadable;
        return;
    }
    if (plan == Plan::remove)
    {
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++report.removedPartials;
        else
            ++report.keptUnreadable;
        return;
    }
    if (plan == Plan::fix)
    {
        const int writable = partial.reopenForWriting();
        const auto frames = writable >= 0 ? patchToWholeFrames(writable, header, info) : -1;
        const auto fixed = TakeFile::readLayout(partial.path());
        if (frames <= 0 || !fixed.readable || fixed.frames != frames)
        {
            ++report.keptUnreadable;
            return;
        }
    }
    const bool whole = plan == Plan::rename;
    const auto take = VaultPaths::renameEntry(
        folder, name, recoveredName(folder, info, whole ? kRecoveredSuffix : kIncompleteSuffix));
    if (take == juce::File())
        ++report.keptUnreadable;
    else
        (whole ? report.recovered : report.incomplete).add(take);
}

void removeTemporary(int folderFd, const std::string& name, const Options& options, std::int64_t nowMs, Report& report)
{
    struct stat info;
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        !isOwnSingleFile(info) || nowMs - millisecondsOf(info.st_mtim) < options.minAgeMs)
        return;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0)
        ++report.removedTemporaries;
}

} // namespace

bool Report::anything() const
{
    return !recovered.isEmpty() || !incomplete.isEmpty() || removedPartials > 0 || removedTemporaries > 0 ||
           keptUnreadable > 0 || keptForeign > 0;
}

juce::String Report::notice(const juce::String& where) const
{
    const auto count = [](int n, const char* one, const char* many)
    { return juce::String(n) + " " + (n == 1 ? one : many); };
    const auto in = where.isEmpty() ? juce::String() : " IN " + where;
    juce::StringArray done, kept;
    if (!recovered.isEmpty())
        done.add(count(recovered.size(), "TAKE RECOVERED", "TAKES RECOVERED"));
    if (!incomplete.isEmpty())
        done.add(count(incomplete.size(), "TAKE RECOVERED CUT SHORT", "TAKES RECOVERED CUT SHORT"));
    if (removedPartials > 0)
        done.add(count(removedPartials, "EMPTY PARTIAL TAKE REMOVED", "EMPTY PARTIAL TAKES REMOVED"));
    if (keptUnreadable > 0)
        kept.add(count(keptUnreadable, "PARTIAL TAKE THAT CANNOT BE MADE A TAKE",
                       "PARTIAL TAKES THAT CANNOT BE MADE TAKES"));
    if (keptForeign > 0)
        kept.add(count(keptForeign, "FILE NAMED AS A PARTIAL TAKE THAT IS NONE OF THE VAULT'S",
                       "FILES NAMED AS PARTIAL TAKES THAT ARE NONE OF THE VAULT'S"));
    juce::StringArray parts;
    if (!done.isEmpty())
        parts.add("AFTER A CRASH: " + done.joinIntoString(", ") + in);
    if (!kept.isEmpty())
        parts.add("LEFT AS " + juce::String(keptUnreadable + keptForeign == 1 ? "IT IS: " : "THEY ARE: ") +
                  kept.joinIntoString(", ") + in);
    return parts.joinIntoString("; ");
}

Report recover(const juce::File& folder, const Options& options)
{
    Report report;
    const VaultPaths::OpenFolder dir(folder);
    if (!dir.isOpen())
        return report;
    const auto nowMs = juce::Time::currentTimeMillis();
    // The names are read before any is renamed or removed.
    for (const auto& name : VaultPaths::listNames(dir.descriptor(), std::numeric_limits<std::size_t>::max()))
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
