// The start-up recovery of partial takes, on any bytes: the input is a ".sordel_partial_<hex>.tmp" file a crash left
// in the captures folder, beside a listed take and a second partial file of the same bytes that is a hard link to a
// file outside the folder. Recovery must never delete nor rename a file that is not a partial take of the vault's:
// the listed take, the hard link and the file outside stay byte for byte, a partial file is removed only when it
// holds no whole frame, and one it leaves is left byte for byte. A take it makes lies in the folder, is readable,
// holds the input's samples (its header differs from the input only in its two sizes and, for a take cut short,
// the fix mark in its JUNK chunk) and keeps the partial file's time. A second recovery finds nothing more to do.
// Last, the recovery is stopped at each step of a fix (a hook throws there, as a kill would stop it) and the next one
// must make the very take an uninterrupted one made, with its name, bytes and time.

#include "FuzzSupport.h"

#include "vault/TakeFile.h"
#include "vault/TakeRecovery.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"
#include "vault/WriteHooks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::int64_t kPartialSeconds = 1700000000; // the partial file's modification time
constexpr std::size_t kHeaderReadBytes = 256;        // what the recovery reads of a header
constexpr std::size_t kFrameBytes = 6;               // a frame of the writer's takes: 24-bit stereo
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kJunkBodyAt = 20; // the body of a first chunk "JUNK", where a fix writes its mark

const char* const kListedName = "listed.wav";
const char* const kListedText = "a listed take of the user's";

juce::File partialIn(const juce::File& folder, const char* hex)
{
    return folder.getChildFile(VaultPaths::kPartialPrefix + juce::String(hex) + VaultPaths::kPartialExtension);
}

void setTime(const juce::File& file)
{
    const struct timespec times[2] = {{kPartialSeconds, 0}, {kPartialSeconds, 0}};
    fuzzsupport::require(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0,
                         "the time can be set");
}

std::int64_t modifiedSeconds(const juce::File& file)
{
    struct stat info;
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec)
                                                                   : -1;
}

bool holds(const juce::File& file, const void* data, std::size_t size)
{
    juce::MemoryBlock bytes;
    if (size == 0)
        return file.existsAsFile() && file.getSize() == 0;
    return file.loadFileAsData(bytes) && bytes.matches(data, size);
}

// Where the last "data" id lies in the bytes a recovery reads of a header: the writer's data chunk begins there or
// before it.
std::size_t lastDataId(const std::uint8_t* data, std::size_t size)
{
    const auto n = std::min(size, kHeaderReadBytes);
    std::size_t found = 0;
    for (std::size_t i = 12; i + 8 <= n; ++i)
        if (std::memcmp(data + i, "data", 4) == 0)
            found = i;
    return found;
}

// The folder as each input meets it: the partial file, a hard link named like one to a file outside, a listed take.
struct Scene
{
    juce::File partial, linked, outside, listed;
};

Scene plant(const juce::File& folder, const std::uint8_t* data, std::size_t size)
{
    Scene scene;
    fuzzsupport::clearFolder(folder);
    scene.outside = folder.getParentDirectory().getChildFile("outside.bin");
    scene.outside.deleteFile();
    scene.partial = partialIn(folder, "0f");
    scene.linked = partialIn(folder, "1e");
    scene.listed = folder.getChildFile(kListedName);
    fuzzsupport::writeFile(scene.partial, data, size);
    fuzzsupport::writeFile(scene.outside, data, size);
    fuzzsupport::writeFile(scene.listed, kListedText, std::strlen(kListedText));
    fuzzsupport::require(
        ::link(scene.outside.getFullPathName().toRawUTF8(), scene.linked.getFullPathName().toRawUTF8()) == 0,
        "the hard link can be made");
    for (const auto& f : {scene.partial, scene.outside, scene.listed})
        setTime(f);
    return scene;
}

TakeRecovery::Options now()
{
    TakeRecovery::Options options;
    options.minAgeMs = 0;
    return options;
}

// Whether the header has the room for a fix's mark: a first chunk "JUNK" of at least 24 bytes in a RIFF file. Without
// it a fix stopped between its steps loses the file's time (and a stop after its header is written leaves a file
// that looks complete): the take the next recovery makes then holds the same bytes, under a name of another time.
bool roomForMark(const std::uint8_t* data, std::size_t size)
{
    if (size < kJunkBodyAt || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 12, "JUNK", 4) != 0)
        return false;
    const auto junk = static_cast<std::uint32_t>(data[16]) | (static_cast<std::uint32_t>(data[17]) << 8) |
                      (static_cast<std::uint32_t>(data[18]) << 16) | (static_cast<std::uint32_t>(data[19]) << 24);
    return junk >= 24;
}

std::uint64_t le(const std::uint8_t* p, int bytes)
{
    std::uint64_t value = 0;
    for (int b = bytes - 1; b >= 0; --b)
        value = (value << 8) | p[b];
    return value;
}

// The time a take made of the input keeps: the one of a fix's mark the input carries (a recovery stopped inside a
// fix left it, with the time the partial file had then, which is never after the file's last change), else the
// partial file's; -1 for a mark of a time too close to now to tell.
std::int64_t expectedSeconds(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t kUnsureSeconds = 2;
    constexpr std::size_t kTagBytes = 12;
    constexpr std::uint64_t kMaxSeconds = 253402300799ULL;
    if (!roomForMark(data, size) || size < kJunkBodyAt + 24 ||
        std::memcmp(data + kJunkBodyAt, "sordel-fixed", kTagBytes))
        return kPartialSeconds;
    const auto seconds = le(data + kJunkBodyAt + kTagBytes, 8), nanoseconds = le(data + kJunkBodyAt + kTagBytes + 8, 4);
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    if (seconds > kMaxSeconds || nanoseconds >= 1000000000ULL || seconds > now + kUnsureSeconds)
        return kPartialSeconds;
    return seconds + kUnsureSeconds >= now ? -1 : static_cast<std::int64_t>(seconds);
}

// A take the recovery made of the input: in the folder, readable, the input's samples under a header that differs
// only where a fix writes, the partial file's time.
void checkTake(const juce::File& take, const juce::File& folder, const std::uint8_t* data, std::size_t size,
               bool cutShort)
{
    fuzzsupport::require(take.getParentDirectory() == folder, "a recovered take stays in the folder");
    const auto expected = expectedSeconds(data, size);
    fuzzsupport::require(expected < 0 || modifiedSeconds(take) == expected,
                         "a recovered take keeps the partial file's time (or the one its mark keeps)");
    const auto layout = TakeFile::readLayout(take);
    fuzzsupport::require(layout.readable && layout.frames >= 1, "a recovered take is readable");
    const auto info = VaultStore::probeTake(take);
    fuzzsupport::require(info.readable && info.frames == layout.frames, "the probe reads the recovered take");
    juce::MemoryBlock bytes;
    fuzzsupport::require(take.loadFileAsData(bytes), "a recovered take can be read");
    if (!cutShort)
    {
        fuzzsupport::require(bytes.matches(data, size), "a complete partial file becomes a take as it is");
        return;
    }
    const auto dataOffset = static_cast<std::size_t>(layout.dataOffset);
    const auto samples = static_cast<std::size_t>(layout.frames) * kFrameBytes;
    fuzzsupport::require(bytes.getSize() == dataOffset + samples && dataOffset + samples <= size &&
                             (size - dataOffset) / kFrameBytes * kFrameBytes == samples,
                         "a take cut short keeps every whole frame the file held, and no more");
    const auto* fixed = static_cast<const std::uint8_t*>(bytes.getData());
    for (std::size_t i = 0; i < bytes.getSize(); ++i)
    {
        const bool sizeField = (i >= kRiffSizeAt && i < kRiffSizeAt + 4) || (i >= dataOffset - 4 && i < dataOffset);
        const bool mark = i >= kJunkBodyAt && i < kJunkBodyAt + 24;
        if (!sizeField && !mark && fixed[i] != data[i])
            fuzzsupport::require(false, "a fix changes nothing but the sizes and its mark");
    }
}

// What a recovery of the scene made, to compare with an interrupted one's.
struct Made
{
    juce::String name;
    juce::MemoryBlock bytes;
};

struct Stop
{
};
WriteHooks::Point stopAt = WriteHooks::Point::headerPatched;
void stopAtPoint(WriteHooks::Point point)
{
    if (point == stopAt)
        throw Stop();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = fuzzsupport::capturesFolder();
    auto scene = plant(folder, data, size);
    const auto report = TakeRecovery::recover(folder, now());

    fuzzsupport::require(holds(scene.listed, kListedText, std::strlen(kListedText)), "the listed take is left");
    fuzzsupport::require(holds(scene.linked, data, size) && holds(scene.outside, data, size),
                         "a partial file that is a hard link is left byte for byte, and the file outside too");
    fuzzsupport::require(report.keptForeign >= 1, "the hard link is said as none of the vault's");
    fuzzsupport::require(report.replacedMeanwhile == 0 && report.leftInUse == 0, "nothing else touched the folder");
    const int made = report.recovered.size() + report.incomplete.size();
    fuzzsupport::require(made + report.removedPartials <= 1, "one partial file gives at most one take");
    Made first;
    if (made == 1)
    {
        const bool cutShort = report.incomplete.size() == 1;
        const auto take = cutShort ? report.incomplete[0] : report.recovered[0];
        checkTake(take, folder, data, size, cutShort);
        fuzzsupport::require(!scene.partial.exists(), "the partial file became the take");
        first.name = take.getFileName();
        take.loadFileAsData(first.bytes);
    }
    else if (report.removedPartials == 1)
    {
        const auto at = lastDataId(data, size);
        fuzzsupport::require(size == 0 || (at > 0 && size < at + 8 + kFrameBytes),
                             "only a partial file without a whole frame is removed");
        fuzzsupport::require(!scene.partial.exists(), "the removed partial file is gone");
    }
    else
        fuzzsupport::require(holds(scene.partial, data, size) && modifiedSeconds(scene.partial) == kPartialSeconds,
                             "a partial file the recovery does not take is left byte for byte, with its time");

    const auto again = TakeRecovery::recover(folder, now());
    fuzzsupport::require(again.recovered.isEmpty() && again.incomplete.isEmpty() && again.removedPartials == 0 &&
                             again.keptUnreadable == report.keptUnreadable,
                         "a second recovery finds nothing more to do");

    if (made == 1 && report.incomplete.size() == 1)
        for (const auto point :
             {WriteHooks::Point::headerPatched, WriteHooks::Point::cutToFrames, WriteHooks::Point::timeKept})
        {
            scene = plant(folder, data, size);
            stopAt = point;
            WriteHooks::set(stopAtPoint);
            bool stopped = false;
            try
            {
                TakeRecovery::recover(folder, now());
            }
            catch (const Stop&)
            {
                stopped = true;
            }
            WriteHooks::set(nullptr);
            // A partial file a stopped fix left (its header written) is finished without a fix: the first steps are
            // not passed then.
            fuzzsupport::require(stopped || point != WriteHooks::Point::timeKept, "a take cut short has its time set");
            const auto finished = TakeRecovery::recover(folder, now());
            const auto takes = finished.incomplete.size() + finished.recovered.size();
            fuzzsupport::require(stopped ? takes == 1 && finished.keptUnreadable == 0 : takes == 0,
                                 "a recovery stopped inside a fix is finished by the next");
            const auto take = stopped ? (finished.incomplete.isEmpty() ? finished.recovered[0] : finished.incomplete[0])
                                      : folder.getChildFile(first.name);
            juce::MemoryBlock bytes;
            take.loadFileAsData(bytes);
            fuzzsupport::require(bytes == first.bytes, "the finished take holds what an uninterrupted recovery makes");
            if (roomForMark(data, size))
                fuzzsupport::require(
                    finished.recovered.isEmpty() && take.getFileName() == first.name &&
                        (expectedSeconds(data, size) < 0 || modifiedSeconds(take) == expectedSeconds(data, size)),
                    "the finished take is the one an uninterrupted recovery makes, name and time");
        }
    return 0;
}
