// The start-up recovery of partial take files and edits temporaries a crash left in a captures folder.

#include "vault/TakeRecovery.h"

#include "vault/EntryActs.h"
#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"
#include "vault/WriteHooks.h"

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
// What the recovery writes into the body of the writer's JUNK chunk (28 zero bytes, room the writer keeps for an RF64
// header) with a cut-short take's fixed sizes: this tag, then the partial file's modification time as read before
// the fix (seconds as 64 bits, nanoseconds as 32, little-endian). It is how a recovery stopped before it finished
// knows its own work (a file whose header it wrote, maybe not yet cut to its whole frames nor set back to its
// time) and finishes it with the time and the name the first one had chosen. Readers skip a JUNK chunk.
constexpr char kFixTag[12] = {'s', 'o', 'r', 'd', 'e', 'l', '-', 'f', 'i', 'x', 'e', 'd'};
constexpr int kFixMarkBytes = 24;
constexpr std::int64_t kMaxMarkSeconds = 253402300799LL; // the end of the year 9999
constexpr long kNanosecondsPerSecond = 1000000000L;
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
void putLe32(unsigned char* p, std::uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<unsigned char>(value >> (8 * b));
}
void putLe64(unsigned char* p, std::uint64_t value)
{
    putLe32(p, static_cast<std::uint32_t>(value));
    putLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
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
    std::int64_t junkBody = 0;   // where the first chunk's body begins when it is a JUNK chunk, else 0
    std::int64_t junkBytes = 0;
    bool fixed = false; // the JUNK chunk holds a recovery's fix mark (kFixTag) with a valid time
    struct timespec fixedTime = {};
    unsigned char bytes[kHeaderReadBytes] = {};
};

// Reads the fix mark a recovery left in the JUNK chunk, when there is one.
void readFixMark(Header& header)
{
    const unsigned char* mark = header.bytes + header.junkBody;
    if (header.junkBody == 0 || header.junkBytes < kFixMarkBytes || std::memcmp(mark, kFixTag, sizeof(kFixTag)) != 0)
        return;
    const auto seconds = le64(mark + sizeof(kFixTag));
    const auto nanoseconds = le32(mark + sizeof(kFixTag) + 8);
    if (seconds > static_cast<std::uint64_t>(kMaxMarkSeconds) || nanoseconds >= kNanosecondsPerSecond)
        return;
    header.fixed = true;
    header.fixedTime.tv_sec = static_cast<time_t>(seconds);
    header.fixedTime.tv_nsec = static_cast<long>(nanoseconds);
}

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
    unsigned char* bytes = header.bytes;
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
            readFixMark(header);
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
        else if (std::memcmp(head, "JUNK", 4) == 0 && chunk == 0 && !header.rf64)
        {
            header.junkBody = body;
            header.junkBytes = size;
        }
        else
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
struct Decision
{
    Plan plan = Plan::foreign;
    bool cutShort = false; // named as a take cut short
};

Decision planFor(const Header& header, std::int64_t fileBytes)
{
    if (fileBytes == 0)
        return {Plan::remove}; // the writer made it and was stopped before its header reached the file
    if (!header.writers)
        return {Plan::foreign};
    const auto dataBytes = header.dataBytes, pad = dataBytes & 1;
    const auto held = static_cast<std::uint64_t>(fileBytes - header.dataOffset);
    const auto fileRiff = static_cast<std::uint64_t>(fileBytes - kChunkHeaderBytes);
    const auto firstRiff = static_cast<std::uint64_t>(header.dataOffset - kChunkHeaderBytes); // of a header alone
    const auto riffForData = firstRiff + dataBytes + pad;
    const bool wholeFrames = dataBytes > 0 && dataBytes % kTakeFrameBytes == 0;
    if (header.fixed)
    {
        // A recovery's own fix, stopped after it wrote the header: both sizes say the whole frames, and no more
        // than a part of a frame follows them until the file is cut. Anything else marked so is none of its work.
        if (wholeFrames && header.riffBytes == riffForData && held >= dataBytes && held - dataBytes < kTakeFrameBytes)
            return {held == dataBytes ? Plan::rename : Plan::fix, true};
        return {Plan::foreign};
    }
    if (wholeFrames && held == dataBytes + pad && header.riffBytes == fileRiff)
        return {Plan::rename};
    // Sizes never patched (the data size the writer starts with, 0) or a file that ends inside the samples its
    // header claims: nothing but samples follows the data chunk's start. Its RIFF size is the one the writer gives
    // that data size, or one of a patch an older recovery was stopped in (it cut the file to whole frames, then
    // wrote the two sizes one after the other): the file's length beside a data size not yet written, or a data size
    // that says what the file holds beside the RIFF size the writer left (its first one, or one that claims more).
    // A fix without room for its mark cuts the file first: a data size of what the file held, then part of a frame
    // more than it holds after the cut, beside the RIFF size it had.
    const bool endsInSamples = dataBytes == 0 || dataBytes >= held;
    const bool cutBeforeSizes = dataBytes > held && held >= static_cast<std::uint64_t>(kTakeFrameBytes) &&
                                held % kTakeFrameBytes == 0 && dataBytes - held < kTakeFrameBytes;
    const bool riffFits = header.rf64 || header.riffBytes == riffForData ||
                          (header.riffBytes == fileRiff && held % kTakeFrameBytes == 0) ||
                          ((dataBytes == held || cutBeforeSizes) &&
                           (header.riffBytes == firstRiff || header.riffBytes > firstRiff + dataBytes));
    if (!endsInSamples || !riffFits)
        return {Plan::foreign};
    if (held < static_cast<std::uint64_t>(kTakeFrameBytes))
        return {Plan::remove};
    const auto kept = held / kTakeFrameBytes * kTakeFrameBytes;
    if (header.rf64 || firstRiff + kept > kMaxRiffBytes)
        return {Plan::unreadable};
    return {Plan::fix, true};
}

// Fixes a cut-short header to the whole frames the file holds and cuts a partial last frame. Both sizes, and the
// fix mark with the time when the writer's JUNK chunk has room for it, are written in one pwrite of the header
// (within its first sector: a kill leaves it written or not), then the file is cut; without room for the mark the
// file is cut first (a cut file with its old sizes is a state the plan knows). A stop between the steps leaves a
// file the next recovery finishes (planFor). The frames kept, or -1 when the file could not be fixed.
std::int64_t patchToWholeFrames(int fd, const Header& header, std::int64_t fileBytes, const struct timespec& time)
{
    const auto frames = (fileBytes - header.dataOffset) / kTakeFrameBytes;
    const auto dataBytes = frames * kTakeFrameBytes; // even: no pad byte
    const auto fixedBytes = header.dataOffset + dataBytes;
    unsigned char bytes[kHeaderReadBytes];
    std::memcpy(bytes, header.bytes, static_cast<std::size_t>(header.dataOffset));
    putLe32(bytes + 4, static_cast<std::uint32_t>(fixedBytes - kChunkHeaderBytes));
    putLe32(bytes + header.dataOffset - 4, static_cast<std::uint32_t>(dataBytes));
    const bool marked = header.junkBody > 0 && header.junkBytes >= kFixMarkBytes;
    if (marked)
    {
        unsigned char* mark = bytes + header.junkBody;
        std::memcpy(mark, kFixTag, sizeof(kFixTag));
        putLe64(mark + sizeof(kFixTag), static_cast<std::uint64_t>(time.tv_sec));
        putLe32(mark + sizeof(kFixTag) + 8, static_cast<std::uint32_t>(time.tv_nsec));
    }
    const auto writeHeader = [&]
    {
        const bool ok = writeAt(fd, 4, bytes + 4, static_cast<std::size_t>(header.dataOffset - 4));
        WriteHooks::reach(WriteHooks::Point::headerPatched);
        return ok;
    };
    const auto cut = [&]
    {
        const bool ok = fileBytes == fixedBytes || ::ftruncate(fd, static_cast<off_t>(fixedBytes)) == 0;
        WriteHooks::reach(WriteHooks::Point::cutToFrames);
        return ok;
    };
    if (marked ? !writeHeader() || !cut() : !cut() || !writeHeader())
        return -1;
    return frames;
}

juce::File recoveredName(const juce::File& folder, const struct timespec& modified, const char* suffix)
{
    const auto time = juce::Time(millisecondsOf(modified));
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
    std::int64_t currentSize() const
    {
        struct stat now;
        return ::fstat(fd, &now) == 0 ? static_cast<std::int64_t>(now.st_size) : -1;
    }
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

std::string freshPartialName()
{
    juce::Random random;
    return VaultPaths::kPartialPrefix + juce::String::toHexString(random.nextInt64()).toStdString() +
           VaultPaths::kPartialExtension;
}

// Counts what a rename or removal by name did.
void tally(EntryActs::Outcome outcome, int& done, Report& report)
{
    if (outcome == EntryActs::Outcome::done)
        ++done;
    else if (outcome == EntryActs::Outcome::changed)
        ++report.replacedMeanwhile;
    else
        ++report.keptUnreadable;
}

// Gives the checked partial file (held open as fd) the wanted name or a free sibling, while its name still gives it.
juce::File nameTake(const juce::File& folder, int folderFd, const std::string& name, const struct stat& info, int fd,
                    const juce::File& wanted, Report& report)
{
    constexpr int kMaxNameAttempts = 1000;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
    {
        const auto target = VaultStore::freeName(wanted);
        if (!VaultPaths::isRenameTarget(folder, target))
            break;
        const auto renamed =
            EntryActs::rename(folderFd, name.c_str(), VaultPaths::rawNameOf(target).c_str(), info, fd).outcome;
        if (renamed == EntryActs::Outcome::taken)
            continue;
        int named = 0;
        tally(renamed, named, report);
        return named > 0 ? target : juce::File();
    }
    ++report.keptUnreadable;
    return {};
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
    auto header = readHeader(partial.descriptor(), info.st_size);
    // A fix's mark holds the time the file had before the fix wrote it, so never a time after the file's last change
    // (a time from the far future is none of a recovery's, and no file system need keep it).
    if (header.fixed &&
        (header.fixedTime.tv_sec > info.st_ctim.tv_sec ||
         (header.fixedTime.tv_sec == info.st_ctim.tv_sec && header.fixedTime.tv_nsec > info.st_ctim.tv_nsec)))
        header.fixed = false;
    const auto decision = planFor(header, info.st_size);
    if (decision.plan == Plan::foreign)
    {
        ++report.keptForeign;
        return;
    }
    if (decision.plan == Plan::unreadable)
    {
        ++report.keptUnreadable;
        return;
    }
    if (!EntryActs::gives(folderFd, name.c_str(), info))
    {
        ++report.replacedMeanwhile; // moved or replaced since it was opened: left to whoever did
        return;
    }
    if (decision.plan == Plan::remove)
    {
        tally(EntryActs::remove(folderFd, name.c_str(), info, freshPartialName, partial.descriptor()).outcome,
              report.removedPartials, report);
        return;
    }
    // The capture's time: the file's, or the one a stopped fix kept in its mark.
    const auto time = header.fixed ? header.fixedTime : info.st_mtim;
    if (decision.plan == Plan::fix)
    {
        const int writable = partial.reopenForWriting();
        if (writable < 0 || patchToWholeFrames(writable, header, info.st_size, time) <= 0)
        {
            ++report.keptUnreadable;
            return;
        }
    }
    if (decision.cutShort)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, time};
        ::futimens(partial.descriptor(), times);
        WriteHooks::reach(WriteHooks::Point::timeKept);
        const auto fixed = TakeFile::readLayout(partial.path());
        if (!fixed.readable || fixed.frames <= 0 ||
            fixed.dataOffset + fixed.frames * kTakeFrameBytes != partial.currentSize())
        {
            ++report.keptUnreadable;
            return;
        }
    }
    const auto take =
        nameTake(folder, folderFd, name, info, partial.descriptor(),
                 recoveredName(folder, time, decision.cutShort ? kIncompleteSuffix : kRecoveredSuffix), report);
    if (take != juce::File())
        (decision.cutShort ? report.incomplete : report.recovered).add(take);
}

// A temporary of the edits file an older version left: the prefix, up to 16 hexadecimal digits and ".json" (as
// juce::TemporaryFile named it), or ".tmp" (the name a removal sets a file aside under). Any other name is the user's.
bool isEditsTemporary(const std::string& name, const std::string& prefix)
{
    if (prefix.empty() || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t digits = 0;
    while (prefix.size() + digits < name.size() &&
           std::isxdigit(static_cast<unsigned char>(name[prefix.size() + digits])))
        ++digits;
    const auto rest = name.substr(prefix.size() + digits);
    return digits >= 1 && digits <= 16 && (rest == ".json" || rest == ".tmp");
}

void removeTemporary(int folderFd, const std::string& name, const Options& options, std::int64_t nowMs, Report& report)
{
    // Held open while it is looked at and removed, so that its inode is given to no other file meanwhile.
    const EntryActs::Held file(folderFd, name.c_str());
    const auto& info = file.status();
    if (!file.isOpen() || !S_ISREG(info.st_mode) || !isOwnSingleFile(info) ||
        nowMs - millisecondsOf(info.st_mtim) < options.minAgeMs)
        return;
    const auto prefix = options.editsTempPrefix;
    const auto asideName = [&prefix]
    {
        juce::Random random;
        return prefix + juce::String::toHexString(random.nextInt64()).toStdString() + ".tmp";
    };
    tally(EntryActs::remove(folderFd, name.c_str(), info, asideName, file.descriptor()).outcome,
          report.removedTemporaries, report);
}

} // namespace

bool Report::anything() const
{
    return !recovered.isEmpty() || !incomplete.isEmpty() || removedPartials > 0 || removedTemporaries > 0 ||
           keptUnreadable > 0 || keptForeign > 0 || replacedMeanwhile > 0;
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
    if (replacedMeanwhile > 0)
        kept.add(count(replacedMeanwhile, "FILE ANOTHER PROGRAM PUT IN THE PLACE OF ONE BEING RECOVERED",
                       "FILES ANOTHER PROGRAM PUT IN THE PLACE OF ONES BEING RECOVERED"));
    juce::StringArray parts;
    if (!done.isEmpty())
        parts.add("AFTER A CRASH: " + done.joinIntoString(", ") + in);
    if (!kept.isEmpty())
        parts.add("LEFT AS " +
                  juce::String(keptUnreadable + keptForeign + replacedMeanwhile == 1 ? "IT IS: " : "THEY ARE: ") +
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
        else if (isEditsTemporary(name, options.editsTempPrefix))
            removeTemporary(dir.descriptor(), name, options, nowMs, report);
    }
    return report;
}
} // namespace TakeRecovery
