// The vault's files: the take list, the edits file, take names and the writing of WAV takes.

#include "vault/VaultStore.h"

#include "vault/EntryActs.h"
#include "vault/Environment.h"
#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"
#include "vault/WriteHooks.h"

#include "dsp/FadeCurve.h"
#include "vault/BoundedJson.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace VaultStore
{
namespace
{
constexpr int kMaxNameAttempts = 1000;
constexpr int kMaxBracketDigits = 6; // a longer bracketed number is part of the name
constexpr int kMaxNameBytes = 200;   // leaves room for a bracketed number and the extension within NAME_MAX
constexpr mode_t kTakeFileMode = 0644;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr const char* kUniqueFolderSuffix = "-XXXXXX"; // mkdtemp's pattern
constexpr int kWritePartFrames = 16384;                // a take's samples are written in parts of this size

// ---- JSON ----------------------------------------------------------------------------------------
// The edits file is written here with every character but the control characters and lone surrogates as raw
// UTF-8 (JUCE's JSON writer would escape characters outside the Basic Multilingual Plane as UTF-16 surrogate
// pairs), and read by BoundedJson, which joins such pairs when another writer left them and reads a lone one's
// escape back as that character: what is written for a name reads back as the same name. Only strict UTF-8 is
// written (BoundedJson refuses anything else, whole file and all): a character no UTF-8 holds, past U+10FFFF
// (JUCE's loose decoder makes one of a five-byte form), is written as U+FFFD. Take names are strict UTF-8
// (VaultPaths::juceKeeps), so none of them is changed so.

bool isSurrogate(juce::juce_wchar c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

void writeJsonString(juce::MemoryOutputStream& out, const juce::String& s)
{
    out << '"';
    for (auto p = s.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (c < 0x20 || isSurrogate(c))
                out << "\\u" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 4);
            else if (static_cast<std::uint32_t>(c) > kLastCodePoint)
                out << "\\ufffd";
            else
                out.appendUTF8Char(c);
        }
    }
    out << '"';
}

void writeJsonDouble(juce::MemoryOutputStream& out, double d)
{
    if (!std::isfinite(d))
    {
        out << "null";
        return;
    }
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof(digits), d); // shortest text that reads back as d
    out.write(digits, static_cast<std::size_t>(result.ptr - digits));
}

void writeJson(juce::MemoryOutputStream& out, const juce::var& v);

void writeJsonMember(juce::MemoryOutputStream& out, bool& first, const juce::String& name, const juce::var& value)
{
    if (!first)
        out << ',';
    first = false;
    writeJsonString(out, name);
    out << ':';
    writeJson(out, value);
}

void writeJson(juce::MemoryOutputStream& out, const juce::var& v)
{
    if (v.isString())
        writeJsonString(out, v.toString());
    else if (v.isBool())
        out << (static_cast<bool>(v) ? "true" : "false");
    else if (v.isInt() || v.isInt64())
        out << juce::String(static_cast<juce::int64>(v));
    else if (v.isDouble())
        writeJsonDouble(out, static_cast<double>(v));
    else if (auto* array = v.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ',';
            writeJson(out, array->getReference(i));
        }
        out << ']';
    }
    else if (auto* object = BoundedJson::objectOf(v))
    {
        out << '{';
        bool first = true;
        object->forEach([&](const juce::String& name, const juce::var& value)
                        { writeJsonMember(out, first, name, value); });
        out << '}';
    }
    else if (auto* dynamic = v.getDynamicObject())
    {
        out << '{';
        bool first = true;
        for (const auto& property : dynamic->getProperties())
            writeJsonMember(out, first, property.name.toString(), property.value);
        out << '}';
    }
    else
        out << "null";
}

juce::String toJsonLine(const juce::var& v)
{
    juce::MemoryOutputStream out;
    writeJson(out, v);
    return out.toUTF8();
}

// ---- The edits file ------------------------------------------------------------------------------

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

juce::File editsFile(const juce::File& folder) { return folder.getChildFile(kEditsFileName); }

juce::String errorText(int error) { return std::strerror(error); }

// What reading the edits file found: its entries, that its content cannot be read (why says why), or that it
// could not be read at all (why says why).
struct EditsRead
{
    enum class Kind
    {
        none,
        read,
        badContent,
        ioError,
        deferred // larger than the reader was to read now
    };
    Kind kind = Kind::none;
    juce::var edits; // a BoundedJson::Object when read
    juce::String why;
};

// Reads the bytes of an open regular file of at most maxBytes: false with why on a read error.
bool readWhole(int fd, std::size_t size, juce::MemoryBlock& out, juce::String& why)
{
    out.setSize(size);
    std::size_t got = 0;
    while (got < out.getSize())
    {
        const auto n = ::read(fd, static_cast<char*>(out.getData()) + got, out.getSize() - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0)
            out.setSize(got); // shrank while read
        else if (errno != EINTR)
        {
            why = "it cannot be read (" + errorText(errno) + ")";
            return false;
        }
    }
    return true;
}

// Reads an edits file (the name in the folder open at dirFd, or a path with AT_FDCWD), bounded: a FIFO is never
// blocked on (opened without blocking and refused as not a regular file), nothing larger than kMaxEditsFileBytes is
// read, and a file larger than limit (but not too large for an edits file) is deferred unread. An error of the
// system is an I/O error, never bad content.
EditsRead readEditsFileAt(int dirFd, const char* name, std::size_t limit = kMaxEditsFileBytes)
{
    EditsRead result;
    struct stat info;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno != ENOENT)
            result = {EditsRead::Kind::ioError, {}, "it cannot be examined (" + errorText(errno) + ")"};
        return result;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return result; // gone since
        if (errno == ENXIO || errno == ELOOP)
            return {EditsRead::Kind::badContent, {}, "it is not a regular file"}; // a socket, a link loop
        return {EditsRead::Kind::ioError, {}, "it cannot be opened (" + errorText(errno) + ")"};
    }
    juce::MemoryBlock bytes;
    juce::String why;
    bool readOk = false;
    if (::fstat(fd, &info) != 0)
        result = {EditsRead::Kind::ioError, {}, "it cannot be examined (" + errorText(errno) + ")"};
    else if (!S_ISREG(info.st_mode))
        result = {EditsRead::Kind::badContent, {}, "it is not a regular file"};
    else if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxEditsFileBytes)
        result = {EditsRead::Kind::badContent, {}, "it is larger than the edits file may be"};
    else if (static_cast<std::uint64_t>(info.st_size) > limit)
        result = {EditsRead::Kind::deferred, {}, "it is too large to read at once"};
    else if (!readWhole(fd, static_cast<std::size_t>(info.st_size), bytes, why))
        result = {EditsRead::Kind::ioError, {}, why};
    else
        readOk = true;
    ::close(fd);
    if (!readOk)
        return result;
    if (!parseEditsText(bytes.getData(), bytes.getSize(), result.edits, &why))
        return {EditsRead::Kind::badContent, {}, why};
    result.kind = result.edits.isVoid() ? EditsRead::Kind::none : EditsRead::Kind::read;
    return result;
}

EditsRead readEditsFile(const juce::File& file, std::size_t limit = kMaxEditsFileBytes)
{
    return readEditsFileAt(AT_FDCWD, file.getFullPathName().toRawUTF8(), limit);
}

// What reading the folder's edits gave, for a scan or a save.
struct FolderEdits
{
    EditsStatus status = EditsStatus::none;
    juce::var edits; // a BoundedJson::Object when read
    juce::File setAside;
    juce::String message;
};

// How the folder's edits are read: under the lock, by a scan that waited for the lock in vain, or at once (no
// lock, a small file only).
enum class ReadMode
{
    locked,
    lockBusy,
    atOnce
};

// The folder's edits. An edits file whose content cannot be read is moved aside (never replaced), so the next
// save starts a new file and the user keeps what the old one held; that happens only under the lock (a save of
// another instance could otherwise have replaced the file since it was read). A file that could not be read is
// left as it is.
// Under the lock the file is read through the locked folder's descriptor (dirFd); otherwise dirFd is AT_FDCWD and
// the file is read by its path.
FolderEdits readEdits(const juce::File& folder, ReadMode mode, int dirFd = AT_FDCWD)
{
    const auto file = editsFile(folder);
    const auto limit = mode == ReadMode::atOnce ? kAtOnceEditsBytes : kMaxEditsFileBytes;
    auto read = dirFd == AT_FDCWD ? readEditsFile(file, limit) : readEditsFileAt(dirFd, kEditsFileName, limit);
    FolderEdits result;
    switch (read.kind)
    {
    case EditsRead::Kind::none:
        break;
    case EditsRead::Kind::read:
        result.status = EditsStatus::read;
        result.edits = std::move(read.edits);
        break;
    case EditsRead::Kind::ioError:
        result.status = EditsStatus::ioError;
        result.message = "The edits file " + file.getFullPathName() + " could not be read: " + read.why +
                         ". Its edits are not shown; trying again later.";
        break;
    case EditsRead::Kind::deferred:
        result.status = EditsStatus::deferred;
        break;
    case EditsRead::Kind::badContent:
        if (mode == ReadMode::atOnce)
        {
            result.status = EditsStatus::deferred; // set aside by a scan under the lock
            break;
        }
        if (mode == ReadMode::lockBusy)
        {
            result.status = EditsStatus::ioError;
            result.message = "The edits file " + file.getFullPathName() + " cannot be read (" + read.why +
                             ") and another instance holds its lock; trying again later.";
            break;
        }
        result.setAside = moveWithoutOverwrite(file, file.getSiblingFile(file.getFileName() + kUnreadableEditsSuffix));
        if (result.setAside == juce::File())
        {
            result.status = EditsStatus::ioError;
            result.message = "The edits file " + file.getFullPathName() + " cannot be read (" + read.why +
                             ") and could not be set aside; trying again later.";
            break;
        }
        result.status = EditsStatus::setAside;
        result.message = "The edits file could not be read (" + read.why + "). It was kept as " +
                         result.setAside.getFullPathName() + "; the edits it held are not shown.";
        break;
    }
    return result;
}

// A member of an entry as a number limited to lower..upper before any conversion (an infinity or a huge integer
// would not fit a float or an int). Only a JSON number counts: a missing member, a string, a bool, null, an array
// or an object counts as lower, and so does a negative zero (it would be saved as "-0.0" and not read back as the
// entry it was) or a NaN.
double within(const juce::var* v, double lower, double upper)
{
    if (v == nullptr || !(v->isDouble() || v->isInt() || v->isInt64()))
        return lower;
    const auto d = static_cast<double>(*v);
    return d > lower ? std::min(d, upper) : lower;
}

float fraction(const BoundedJson::Object& entry, const char* name)
{
    return static_cast<float>(within(entry.find(name), 0.0, 1.0));
}

int curve(const BoundedJson::Object& entry, const char* name)
{
    return static_cast<int>(within(entry.find(name), 0.0, FadeCurve::kNumCurves - 1));
}

// A time a member says a change was made: a whole number of milliseconds, 0 when it does not say or says a time no
// clock made yet (more than kMaxStampAheadMs past the wall clock).
std::int64_t plausibleStamp(const juce::var* v)
{
    constexpr double kLargestExactInteger = 9007199254740992.0; // 2^53
    const auto stamp = static_cast<std::int64_t>(within(v, 0.0, kLargestExactInteger));
    const auto wall =
        testhooks::editsWallClock != nullptr ? testhooks::editsWallClock() : juce::Time::currentTimeMillis();
    return stamp > wall + kMaxStampAheadMs ? 0 : stamp;
}

// When an entry's change was made (its "t"); 0 when it does not say.
std::int64_t stampOf(const BoundedJson::Object& entry) { return plausibleStamp(entry.find(kStampKey)); }

// The name a forward entry points to (a take renamed since); empty when the entry is none.
juce::String forwardOf(const BoundedJson::Object& entry)
{
    const auto* to = entry.find(kForwardKey);
    return to != nullptr && to->isString() ? to->toString() : juce::String();
}

// A take's edits as an entry holds them: a forward holds none.
void applyEdits(Take& take, const BoundedJson::Object& entry)
{
    take.editsStamp = stampOf(entry);
    if (forwardOf(entry).isNotEmpty())
    {
        take.hasEdits = false;
        return;
    }
    take.regionStart = fraction(entry, "s");
    take.regionEnd = fraction(entry, "e");
    if (!(take.regionStart < take.regionEnd))
    {
        take.regionStart = 0.0f;
        take.regionEnd = 1.0f;
    }
    take.fadeIn = fraction(entry, "fi");
    take.fadeOut = fraction(entry, "fo");
    take.fadeInCurve = curve(entry, "fic");
    take.fadeOutCurve = curve(entry, "foc");
    take.hasEdits = true;
}

// The entry of a name in the edits, or null.
const BoundedJson::Object* entryOf(const juce::var& edits, const juce::String& name)
{
    const auto* object = BoundedJson::objectOf(edits);
    const auto* value = object != nullptr ? object->find(name) : nullptr;
    return value != nullptr ? BoundedJson::objectOf(*value) : nullptr;
}

// A take's entry, with the time its change was made when there is one (stamp 0: none, as the text to compare
// edits by).
juce::var editsEntry(const Take& take, std::int64_t stamp = 0)
{
    auto* entry = new BoundedJson::Object();
    juce::var result(entry);
    entry->set("s", static_cast<double>(take.regionStart));
    entry->set("e", static_cast<double>(take.regionEnd));
    entry->set("fi", static_cast<double>(take.fadeIn));
    entry->set("fo", static_cast<double>(take.fadeOut));
    entry->set("fic", take.fadeInCurve);
    entry->set("foc", take.fadeOutCurve);
    if (stamp > 0)
        entry->set(kStampKey, static_cast<juce::int64>(stamp));
    return result;
}

juce::var forwardEntry(const juce::String& to, std::int64_t stamp)
{
    auto* entry = new BoundedJson::Object();
    juce::var result(entry);
    entry->set(kForwardKey, to);
    entry->set(kStampKey, static_cast<juce::int64>(stamp));
    return result;
}

constexpr mode_t kEditsFileMode = 0644;
constexpr int kMaxTemporaryAttempts = 100;

// A new empty file of a name no one holds in the folder open at dirFd, prefix, hexadecimal digits and suffix, open
// for writing, or -1 with why.
int createUniqueFileAt(int dirFd, const char* prefix, const char* suffix, mode_t mode, std::string& created,
                       juce::String& why)
{
    juce::Random random;
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt)
    {
        const auto digits = juce::String::toHexString(random.nextInt64()).paddedLeft('0', kEditsTemporaryDigits);
        created = std::string(prefix) + digits.toStdString() + suffix;
        const int fd = ::openat(dirFd, created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
        {
            why = "no new file can be made in the folder (" + errorText(errno) + ")";
            return -1;
        }
    }
    why = "no free name for a new file";
    return -1;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the text whole into a new file of a unique name in the folder open at dirFd (removed again when it could
// not be written whole). Empty when written, else why.
juce::String writeNewFileAt(int dirFd, const char* prefix, const char* suffix, mode_t mode,
                            const juce::MemoryBlock& text, std::string& written)
{
    juce::String why;
    const int fd = createUniqueFileAt(dirFd, prefix, suffix, mode, written, why);
    if (fd < 0)
        return why;
    const bool whole = writeAll(fd, static_cast<const char*>(text.getData()), text.getSize()) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !whole)
    {
        ::unlinkat(dirFd, written.c_str(), 0);
        return "the new file could not be written whole (" + errorText(whole ? errno : writeError) + ")";
    }
    return {};
}

// The same in a folder given by its path (opened without following a link in its own name).
juce::String writeNewFile(const juce::File& folder, const char* prefix, const char* suffix, mode_t mode,
                          const juce::MemoryBlock& text, juce::File& written)
{
    const int dirFd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return "the folder cannot be opened (" + errorText(errno) + ")";
    std::string name;
    const auto why = writeNewFileAt(dirFd, prefix, suffix, mode, text, name);
    ::close(dirFd);
    if (why.isEmpty())
        written = folder.getChildFile(juce::String::fromUTF8(name.c_str()));
    return why;
}

// Whether a failed replace will fail again however often it is tried: the folder or the old file refuses this
// user (a sticky folder where another user's file holds the name, a folder the user cannot write, a read-only
// file system).
bool refusedForGood(int error) { return error == EPERM || error == EACCES || error == EROFS; }

// Replaces the edits file of the locked folder (open at dirFd) by the text, but only with a new file written whole
// beside it and then renamed over it, so that a failed write keeps the old file and a reader never sees half a
// file. Empty when written, else why; forGood says whether the folder will refuse it again.
juce::String replaceEditsFile(int dirFd, const juce::MemoryBlock& text, bool& forGood)
{
    forGood = false;
    // A file larger than a reader reads would be set aside whole at the next read, with every edit it holds.
    if (text.getSize() > kMaxEditsFileBytes)
        return "the new edits file would be larger than the edits file may be (" +
               juce::String(static_cast<juce::int64>(text.getSize())) + " bytes); the old one was kept";
    std::string temporary;
    if (const auto why =
            writeNewFileAt(dirFd, kEditsTemporaryPrefix, kEditsTemporarySuffix, kEditsFileMode, text, temporary);
        why.isNotEmpty())
    {
        forGood = refusedForGood(errno);
        return "the new edits file: " + why;
    }
    if (testhooks::beforeEditsReplace != nullptr)
        testhooks::beforeEditsReplace();
    const int injected = testhooks::editsReplaceError;
    if (injected != 0 || ::renameat(dirFd, temporary.c_str(), dirFd, kEditsFileName) != 0)
    {
        const int renameError = injected != 0 ? injected : errno;
        ::unlinkat(dirFd, temporary.c_str(), 0);
        forGood = refusedForGood(renameError);
        return "the new edits file could not replace the old one (" + errorText(renameError) + ")";
    }
    return {};
}

juce::MemoryBlock toJsonBytes(const juce::var& v)
{
    juce::MemoryOutputStream out;
    writeJson(out, v);
    return out.getMemoryBlock();
}

// ---- Files ---------------------------------------------------------------------------------------

// Whether anything at all is at the name: a file, a folder, a FIFO, a link (a dangling one too).
bool isTaken(const juce::File& f)
{
    struct stat info;
    return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT;
}

// Renames without ever replacing an existing file. Returns 0, EEXIST when the target is taken, or
// another error number.
int renameNoReplace(const juce::File& from, const juce::File& to)
{
    return VaultPaths::renameNoReplaceAt(AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD,
                                         to.getFullPathName().toRawUTF8());
}

// A fresh name of a pattern: the prefix, 16 hexadecimal digits and the suffix.
std::string freshName(const char* prefix, const char* suffix)
{
    juce::Random random;
    return (prefix + juce::String::toHexString(random.nextInt64()).paddedLeft('0', kEditsTemporaryDigits) + suffix)
        .toStdString();
}

// A new empty hidden file in a folder for writing a take into before it gets its name. It stays open with an
// exclusive flock until it is renamed or removed, so that a start-up recovery (TakeRecovery) knows a live write
// from one a crash left behind. Made, named and removed through the folder's descriptor, and named or removed
// only while its name still gives the file it made (EntryActs): another program may put a file at the name at any
// time.
class PartialFile
{
public:
    PartialFile(const juce::File& folderToWrite, mode_t mode) : folder(folderToWrite), dir(folderToWrite)
    {
        if (!dir.isOpen())
            return;
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
        {
            name = freshName(VaultPaths::kPartialPrefix, VaultPaths::kPartialExtension);
            fd = ::openat(dir.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0)
            {
                ::flock(fd, LOCK_EX | LOCK_NB); // a new file of its own: no one else holds it
                if (::fstat(fd, &own) != 0)
                {
                    ::close(fd);
                    fd = -1;
                }
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }
    ~PartialFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool isOpen() const { return fd >= 0; }

    // The open file itself, whatever its name now names (another program may have put something else there);
    // its name where the system shows no entry for an open file (no /proc mounted).
    juce::File openFile() const
    {
#if defined(__linux__)
        if (const juce::File open("/proc/self/fd/" + juce::String(fd)); fd >= 0 && open.existsAsFile())
            return open;
#endif
        return folder.getChildFile(name);
    }

    // Gives the file the wanted name or its first free sibling, never replacing a file, and only while its own
    // name still gives it: the take's file, or an empty file with why.
    juce::File giveName(const juce::File& wanted, juce::String& why)
    {
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
        {
            const auto target = freeName(wanted);
            if (!VaultPaths::isRenameTarget(folder, target))
                break;
            const auto renamed =
                EntryActs::rename(dir.descriptor(), name.c_str(), VaultPaths::rawNameOf(target).c_str(), own, fd);
            switch (renamed.outcome)
            {
            case EntryActs::Outcome::done:
                name.clear();
                return target;
            case EntryActs::Outcome::taken:
                continue;
            case EntryActs::Outcome::changed:
                why = "another program replaced the file being written";
                return {};
            case EntryActs::Outcome::failed:
                why = "the take could not be given its name (" + errorText(renamed.error) + ")";
                return {};
            }
        }
        why = "no free file name";
        return {};
    }

    // Removes the file while its name still gives it; what another program put at the name stays.
    void remove()
    {
        if (fd >= 0 && !name.empty())
            EntryActs::remove(
                dir.descriptor(), name.c_str(), own,
                [] { return freshName(VaultPaths::kPartialPrefix, VaultPaths::kPartialExtension); }, fd);
    }

private:
    juce::File folder;
    VaultPaths::OpenFolder dir;
    std::string name;
    struct stat own = {};
    int fd = -1;
};

// An output stream on a file that remembers whether every write and seek succeeded and how long the
// file must be, so that a short write (a full disk) is found after the writer has closed it.
struct WriteOutcome
{
    juce::int64 expectedSize = 0;
    bool failed = false;
};

class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream(const juce::File& file, WriteOutcome& outcomeToFill)
        : inner(file, kWavStreamBufferBytes), outcome(outcomeToFill)
    {
    }

    bool openedOk() const { return inner.openedOk(); }
    void flush() override { inner.flush(); }
    juce::int64 getPosition() override { return inner.getPosition(); }

    bool setPosition(juce::int64 newPosition) override
    {
        const bool ok = inner.setPosition(newPosition);
        outcome.failed = outcome.failed || !ok;
        return ok;
    }

    bool write(const void* data, size_t numBytes) override
    {
        const auto start = inner.getPosition();
        const bool ok = inner.write(data, numBytes);
        outcome.expectedSize = std::max(outcome.expectedSize, start + static_cast<juce::int64>(numBytes));
        outcome.failed = outcome.failed || !ok;
        return ok;
    }

private:
    juce::FileOutputStream inner;
    WriteOutcome& outcome;
};

// The region as two channels with the fades applied.
juce::AudioBuffer<float> fadedRegion(const juce::AudioBuffer<float>& source, int start, int n, const Fades& fades)
{
    juce::AudioBuffer<float> region(2, n);
    for (int c = 0; c < 2; ++c)
        region.copyFrom(c, 0, source, std::min(c, source.getNumChannels() - 1), start, n);
    const int fadeIn = juce::jlimit(0, n, fades.fadeIn), fadeOut = juce::jlimit(0, n, fades.fadeOut);
    for (int k = 0; k < n; ++k)
    {
        const float gain = FadeCurve::regionGain(k, n, fadeIn, fadeOut, fades.inCurve, fades.outCurve);
        for (int c = 0; c < 2; ++c)
            region.getWritePointer(c)[k] *= gain;
    }
    return region;
}

bool writeWavWhole(const juce::File& file, const juce::AudioBuffer<float>& source, int start, int n, double rate)
{
    WriteOutcome outcome;
    auto stream = std::make_unique<CheckedFileStream>(file, outcome);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    juce::AudioFormat& format = wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), rate, juce::AudioChannelSet::stereo(), kWavBitsPerSample, juce::StringPairArray(), 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    bool written = true;
    for (int done = 0; written && done < n;)
    {
        const int part = std::min(kWritePartFrames, n - done);
        const float* channels[2] = {source.getReadPointer(0, start + done),
                                    source.getReadPointer(source.getNumChannels() > 1 ? 1 : 0, start + done)};
        written = writer->writeFromFloatArrays(channels, 2, part);
        done += part;
        if (done < n)
            WriteHooks::reach(WriteHooks::Point::partWritten);
    }
    writer.reset(); // completes the header and closes the file
    return written && !outcome.failed && file.getSize() == outcome.expectedSize;
}
} // namespace

bool parseEditsText(const void* data, std::size_t size, juce::var& edits, juce::String* why)
{
    edits = juce::var();
    const auto refuse = [why](const char* reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    auto* text = static_cast<const char*>(data);
    if (size > kMaxEditsFileBytes)
        return refuse("it is larger than the edits file may be");
    if (size >= sizeof(kUtf8Bom) && std::memcmp(text, kUtf8Bom, sizeof(kUtf8Bom)) == 0)
    {
        text += sizeof(kUtf8Bom);
        size -= sizeof(kUtf8Bom);
    }
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (std::all_of(text, text + size, blank))
        return true;
    if (size >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF') ||
                      text[0] == 0 || text[1] == 0))
        return refuse("it is UTF-16 text, not UTF-8");
    juce::var parsed;
    BoundedJson::Refusal refusal = BoundedJson::Refusal::none;
    if (!BoundedJson::parse(text, size, kMaxEditsDepth, parsed, &refusal))
        return refuse(refusal == BoundedJson::Refusal::depth ? "it is nested deeper than the edits file may be"
                                                             : "it is not JSON");
    if (BoundedJson::objectOf(parsed) == nullptr)
        return refuse("it is not a JSON object");
    edits = std::move(parsed);
    return true;
}

bool makeFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || !makeFolder(parent))
        return false;
    // The user's alone: no other user may list it, nor lock it and so hold up this user's saves.
    return ::mkdir(folder.getFullPathName().toRawUTF8(), kPrivateFolderMode) == 0 || folder.isDirectory();
}

juce::File capturesFolder()
{
    return Environment::musicFolder().getChildFile(kVaultFolderName).getChildFile(kCapturesFolderName);
}

juce::String editsKey(const Take& take)
{
    if (!take.hasEdits)
        return {};
    const Take plain;
    if (take.regionStart == plain.regionStart && take.regionEnd == plain.regionEnd && take.fadeIn == plain.fadeIn &&
        take.fadeOut == plain.fadeOut && take.fadeInCurve == plain.fadeInCurve &&
        take.fadeOutCurve == plain.fadeOutCurve)
        return {};
    return toJsonLine(editsEntry(take));
}

Take makeTake(const juce::File& file, double lengthSeconds)
{
    Take take;
    take.file = file;
    take.name = file.getFileNameWithoutExtension();
    take.lengthSeconds = lengthSeconds;
    return take;
}

std::int64_t modificationTimeMs(const juce::File& file)
{
    struct stat info;
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool isRegularFile(const juce::File& file)
{
    struct stat info;
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace
{
TakeInfo infoOf(const TakeFile::Layout& layout)
{
    TakeInfo info;
    if (layout.readable)
    {
        info.readable = true;
        info.sampleRate = layout.sampleRate;
        info.numChannels = layout.numChannels;
        info.frames = layout.frames;
    }
    return info;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openTake(const juce::File& file, TakeInfo& info)
{
    TakeFile::Layout layout;
    auto reader = TakeFile::openReader(file, layout);
    info = infoOf(layout);
    return reader;
}

TakeInfo probeTake(const juce::File& file) { return infoOf(TakeFile::readLayout(file)); }

namespace
{
// What the take of a listed name holds: probed through its juce::File, or for a name juce::File cannot carry
// through the file opened by its raw name.
TakeInfo probeEntry(const juce::File& folder, const juce::File& file, const std::string& rawName)
{
    if (file != juce::File())
        return probeTake(file);
    const VaultPaths::OpenEntry open(folder, rawName);
    return open.isOpen() ? probeTake(open.path()) : TakeInfo{};
}

// The takes the folder's listing finds (by raw name, see VaultPaths), so that a name juce::File cannot carry is
// still listed with its length.
std::vector<Take> listedTakes(const juce::File& folder)
{
    std::vector<Take> takes;
    for (const auto& entry : VaultPaths::listTakes(folder))
    {
        const auto file = VaultPaths::fileOf(folder, entry.rawName);
        const auto info = probeEntry(folder, file, entry.rawName);
        auto take = makeTake(file, info.seconds());
        take.rawName = entry.rawName;
        take.name =
            VaultPaths::displayText(entry.rawName.substr(0, entry.rawName.size() - std::strlen(kTakeExtension)));
        take.readable = info.readable;
        takes.push_back(std::move(take));
    }
    return takes;
}
} // namespace

namespace
{
// The folder's takes with the edits read as given.
ScanResult scanWith(const juce::File& folder, const std::function<FolderEdits()>& readFolderEdits)
{
    auto found = listedTakes(folder);
    const auto edits = readFolderEdits();
    ScanResult result;
    result.edits = edits.status;
    result.editsSetAside = edits.setAside;
    result.editsMessage = edits.message;
    result.takes.reserve(found.size());
    for (auto& take : found)
    {
        if (take.file != juce::File())
            if (const auto* entry = entryOf(edits.edits, take.file.getFileName()))
            {
                // A take listed before another instance renamed it, and read after that rename was written: its
                // name is a forward now, and the take is listed under its new name by the next scan. Listed here,
                // the forward's time would pass for what this instance read of the take, and a change of it made
                // in this view would be written over the forward instead of following it.
                struct stat info;
                if (forwardOf(*entry).isNotEmpty() && ::lstat(take.file.getFullPathName().toRawUTF8(), &info) != 0 &&
                    errno == ENOENT)
                    continue;
                applyEdits(take, *entry);
            }
        result.takes.push_back(std::move(take));
    }
    return result;
}
} // namespace

ScanResult scanFolderReport(const juce::File& folder)
{
    return scanWith(folder,
                    [&folder]
                    {
                        const EditsLock lock(folder);
                        return lock.held() ? readEdits(folder, ReadMode::locked, lock.folderDescriptor())
                                           : readEdits(folder, ReadMode::lockBusy);
                    });
}

ScanResult scanFolderNow(const juce::File& folder)
{
    return scanWith(folder, [&folder] { return readEdits(folder, ReadMode::atOnce); });
}

bool editsReadAtOnce(const juce::File& folder)
{
    struct stat info;
    if (::lstat(editsFile(folder).getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) <= kAtOnceEditsBytes;
}

std::vector<Take> scanFolder(const juce::File& folder) { return scanFolderReport(folder).takes; }

namespace
{
// Reads the folder's edits file fresh under the edits lock (waiting at most lockWaitMs), lets change alter its
// entries and writes the result whole, all through the locked folder's descriptor. Fails, writing nothing, when the
// folder is missing, the lock is not taken, the file could not be read or the new file could not be written whole;
// the old file then stays.
SaveResult rewriteEdits(const juce::File& folder, const std::function<void(BoundedJson::Object&)>& change,
                        int lockWaitMs = kEditsLockTimeoutMs)
{
    SaveResult result;
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
    {
        result.why = "the captures folder is missing";
        return result;
    }
    const EditsLock lock(folder, lockWaitMs);
    if (!lock.held())
    {
        result.why = "the edits file is busy: " + lock.why();
        return result;
    }
    auto fresh = readEdits(folder, ReadMode::locked, lock.folderDescriptor());
    result.edits = fresh.status;
    result.editsSetAside = fresh.setAside;
    result.editsMessage = fresh.message;
    if (fresh.status == EditsStatus::ioError)
    {
        result.why = fresh.message;
        return result;
    }
    if (BoundedJson::objectOf(fresh.edits) == nullptr)
        fresh.edits = juce::var(new BoundedJson::Object());
    change(*BoundedJson::objectOf(fresh.edits));
    result.why = replaceEditsFile(lock.folderDescriptor(), toJsonBytes(fresh.edits), result.refusedForGood);
    // Written into the folder that was locked; when another folder has been put at its path meanwhile, the user's
    // captures folder is that one, and the changes are not in it yet.
    if (result.why.isEmpty() && !lock.stillNamed())
        result.why = "the captures folder was replaced while its edits were saved";
    result.ok = result.why.isEmpty();
    return result;
}

// What the merged file holds at a name: an entry's edits and stamp, a forward, or nothing.
struct AtName
{
    const BoundedJson::Object* entry = nullptr;
    juce::String forward;
};

AtName atName(const BoundedJson::Object& merged, const juce::String& name)
{
    AtName at;
    if (const auto* value = merged.find(name))
        if ((at.entry = BoundedJson::objectOf(*value)) != nullptr)
            at.forward = forwardOf(*at.entry);
    return at;
}

// Merges one change (the rule is applyEditChanges's) and says what the file then holds for its take.
EditOutcome mergeChange(BoundedJson::Object& merged, const EditChange& change)
{
    // The entry the change is based on: at its from name, or where forwards written since this instance read it
    // lead (another instance renamed the take meanwhile). A forward this instance read already is an older take's.
    auto source = change.from;
    auto at = atName(merged, source);
    std::unordered_set<juce::String, BoundedJson::NameHash> visited{source};
    for (int hop = 0; hop < kMaxForwardHops && at.forward.isNotEmpty() && stampOf(*at.entry) > change.basedOn; ++hop)
    {
        if (!visited.insert(at.forward).second)
            break; // a loop of forwards
        source = at.forward;
        at = atName(merged, source);
    }
    Take held; // what the file holds for the take
    std::int64_t heldStamp = 0;
    if (at.entry != nullptr && at.forward.isEmpty())
    {
        applyEdits(held, *at.entry);
        heldStamp = held.editsStamp;
    }
    EditOutcome outcome;
    outcome.name = change.renamed() ? change.name : source;
    if (change.renamed())
    {
        // The new name may have been renamed on by another instance since (it saw the renamed file): the take is
        // where those forwards lead.
        auto target = atName(merged, outcome.name);
        std::unordered_set<juce::String, BoundedJson::NameHash> passed{outcome.name};
        for (int hop = 0; hop < kMaxForwardHops && target.forward.isNotEmpty() &&
                          stampOf(*target.entry) > change.movedAt && passed.insert(target.forward).second;
             ++hop)
        {
            outcome.name = target.forward;
            target = atName(merged, outcome.name);
        }
        // It may hold an entry already: one made since the rename is another instance's change of the take under
        // its new name, and counts as held when it is the later; an older one is an older take's.
        if (target.entry != nullptr && target.forward.isEmpty())
            if (const auto stamp = stampOf(*target.entry); stamp > change.movedAt && stamp > heldStamp)
            {
                held = {};
                applyEdits(held, *target.entry);
                heldStamp = stamp;
            }
    }
    if (change.setsEdits && change.stamp >= heldStamp)
    {
        outcome.edits = change.edits;
        outcome.stamp = change.stamp;
    }
    else
    {
        outcome.edits = held;
        outcome.stamp = heldStamp;
        outcome.superseded = change.setsEdits;
    }
    outcome.edits.editsStamp = outcome.stamp;
    if (outcome.edits.hasEdits)
        merged.set(outcome.name, editsEntry(outcome.edits, outcome.stamp));
    else
        merged.remove(outcome.name);
    if (change.renamed())
    {
        // The old name, and any name the entry was followed from, now say where the take went. The forward is newer
        // than the entry it replaces (a rename made before another instance's change there may be written after it):
        // an instance that read or wrote that entry follows the forward with its next change.
        const auto forwardStamp = std::max(change.movedAt, heldStamp + 1);
        for (const auto& left : {change.from, source})
            if (left != outcome.name)
                merged.set(left, forwardEntry(outcome.name, forwardStamp));
    }
    return outcome;
}

// Drops the forwards older than kForwardKeepMs.
void dropOldForwards(BoundedJson::Object& merged, std::int64_t now)
{
    juce::StringArray old;
    merged.forEach(
        [&old, now](const juce::String& name, const juce::var& value)
        {
            if (const auto* entry = BoundedJson::objectOf(value))
                if (forwardOf(*entry).isNotEmpty() && stampOf(*entry) < now - kForwardKeepMs)
                    old.add(name);
        });
    for (const auto& name : old)
        merged.remove(name);
}
} // namespace

namespace testhooks
{
std::int64_t (*editsWallClock)() = nullptr;
} // namespace testhooks

std::int64_t editsClockMs()
{
    static std::atomic<std::int64_t> last{0};
    const std::int64_t wall =
        testhooks::editsWallClock != nullptr ? testhooks::editsWallClock() : juce::Time::currentTimeMillis();
    auto previous = last.load();
    std::int64_t next;
    do
        next = std::max(wall, previous + 1);
    while (!last.compare_exchange_weak(previous, next));
    return next;
}

SaveResult applyEditChanges(const juce::File& folder, const std::vector<EditChange>& changes,
                            std::vector<EditOutcome>& outcomes, int lockWaitMs)
{
    std::vector<EditOutcome> merged;
    auto saved = rewriteEdits(
        folder,
        [&](BoundedJson::Object& edits)
        {
            merged.clear();
            merged.reserve(changes.size());
            for (const auto& change : changes)
                merged.push_back(mergeChange(edits, change));
            dropOldForwards(edits, juce::Time::currentTimeMillis());
        },
        lockWaitMs);
    if (saved.ok)
        outcomes = std::move(merged);
    return saved;
}

SaveResult saveEdits(const juce::File& folder, const std::vector<Take>& takes)
{
    juce::StringArray names;
    std::unordered_set<juce::String, BoundedJson::NameHash> seen;
    for (const auto& take : takes)
        if (seen.insert(take.file.getFileName()).second)
            names.add(take.file.getFileName());
    return saveEdits(folder, takes, names);
}

SaveResult saveEdits(const juce::File& folder, const std::vector<Take>& takes, const juce::StringArray& names)
{
    std::unordered_map<juce::String, const Take*, BoundedJson::NameHash> edited;
    for (const auto& take : takes)
        if (take.hasEdits)
            edited.emplace(take.file.getFileName(), &take);
    std::vector<EditChange> changes;
    changes.reserve(static_cast<std::size_t>(names.size()));
    const auto now = editsClockMs();
    for (const auto& name : names)
    {
        EditChange change;
        change.name = change.from = name;
        change.setsEdits = true;
        change.stamp = now;
        if (const auto take = edited.find(name); take != edited.end())
            change.edits = *take->second;
        else
            change.edits.hasEdits = false;
        changes.push_back(std::move(change));
    }
    std::vector<EditOutcome> outcomes;
    return applyEditChanges(folder, changes, outcomes);
}

namespace
{
constexpr mode_t kKeptEditsMode = 0600;
constexpr const char* kKeptFolderKey = "folder";
constexpr const char* kKeptEditsKey = "edits";     // older kept files: an entry or null by take name
constexpr const char* kKeptChangesKey = "changes"; // an array of changes

// A folder of the user's that no one else may open, not a link.
bool isPrivateFolder(const juce::File& folder)
{
    struct stat info;
    return ::lstat(folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// At most this many names of a keep folder are looked at (a folder another program filled is not read for ever).
constexpr std::size_t kMaxKeptEditsFiles = 4096;

// The kept edits files of the private folders given, oldest first.
juce::Array<juce::File> keptEditsFiles(const juce::Array<juce::File>& keepFolders)
{
    juce::Array<juce::File> files;
    const std::string prefix(kKeptEditsPrefix), extension(kKeptEditsExtension);
    for (const auto& folder : keepFolders)
    {
        if (!isPrivateFolder(folder))
            continue;
        const VaultPaths::OpenFolder dir(folder);
        if (!dir.isOpen())
            continue;
        // By the names' bytes: a name that is not text is no kept file of the vault's, and never reaches JUCE.
        for (const auto& name : VaultPaths::listNames(dir.descriptor(), kMaxKeptEditsFiles))
            if (name.size() > prefix.size() + extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
                VaultPaths::isValidUtf8(name))
                files.add(folder.getChildFile(juce::String::fromUTF8(name.data(), static_cast<int>(name.size()))));
    }
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b) { return modificationTimeMs(a) < modificationTimeMs(b); });
    return files;
}

juce::var changeVar(const EditChange& change)
{
    auto* object = new BoundedJson::Object();
    juce::var result(object);
    object->set("name", change.name);
    object->set("from", change.from);
    object->set("basedOn", static_cast<juce::int64>(change.basedOn));
    object->set("sets", change.setsEdits);
    object->set("edits", change.setsEdits && change.edits.hasEdits ? editsEntry(change.edits) : juce::var());
    object->set("stamp", static_cast<juce::int64>(change.stamp));
    object->set("movedAt", static_cast<juce::int64>(change.movedAt));
    return result;
}

std::int64_t stampMember(const BoundedJson::Object& object, const char* name)
{
    return plausibleStamp(object.find(name));
}

juce::String nameMember(const BoundedJson::Object& object, const char* name)
{
    const auto* value = object.find(name);
    return value != nullptr && value->isString() ? value->toString() : juce::String();
}

// A change as a kept file holds it; false when it is not one.
bool changeOf(const juce::var& value, EditChange& change)
{
    const auto* object = BoundedJson::objectOf(value);
    if (object == nullptr)
        return false;
    change.name = nameMember(*object, "name");
    change.from = nameMember(*object, "from");
    if (change.name.isEmpty() || change.from.isEmpty())
        return false;
    change.basedOn = stampMember(*object, "basedOn");
    const auto* sets = object->find("sets");
    change.setsEdits = sets != nullptr && sets->isBool() && static_cast<bool>(*sets);
    change.edits = {};
    if (const auto* edits = object->find("edits"))
        if (const auto* entry = BoundedJson::objectOf(*edits))
            applyEdits(change.edits, *entry);
    change.stamp = stampMember(*object, "stamp");
    change.movedAt = stampMember(*object, "movedAt");
    return true;
}

// The changes a kept file holds for the folder; false when it holds another folder's. A file of an older version
// ("edits" by take name) gives changes made at writtenMs.
bool keptChangesFor(const juce::var& kept, const juce::File& folder, std::int64_t writtenMs,
                    std::vector<EditChange>& changes)
{
    const auto* root = BoundedJson::objectOf(kept);
    if (root == nullptr || nameMember(*root, kKeptFolderKey) != folder.getFullPathName())
        return false;
    if (const auto* list = root->find(kKeptChangesKey); list != nullptr && list->isArray())
    {
        for (const auto& value : *list->getArray())
            if (EditChange change; changeOf(value, change))
                changes.push_back(std::move(change));
        return true;
    }
    if (const auto* edits = root->find(kKeptEditsKey))
        if (const auto* byName = BoundedJson::objectOf(*edits))
            byName->forEach(
                [&changes, writtenMs](const juce::String& name, const juce::var& value)
                {
                    EditChange change;
                    change.name = change.from = name;
                    change.setsEdits = true;
                    change.stamp = writtenMs;
                    if (const auto* entry = BoundedJson::objectOf(value))
                        applyEdits(change.edits, *entry);
                    changes.push_back(std::move(change));
                });
    return true;
}
} // namespace

juce::File keepEditChanges(const juce::File& keepFolder, const juce::File& folder,
                           const std::vector<EditChange>& changes, juce::String& why)
{
    juce::Array<juce::var> list;
    for (const auto& change : changes)
        list.add(changeVar(change));
    auto* root = new BoundedJson::Object();
    juce::var rootVar(root);
    root->set(kKeptFolderKey, folder.getFullPathName());
    root->set(kKeptChangesKey, list);
    juce::File kept;
    why = writeNewFile(keepFolder, kKeptEditsPrefix, kKeptEditsExtension, kKeptEditsMode, toJsonBytes(rootVar), kept);
    return why.isEmpty() ? kept : juce::File();
}

KeptEditsClaim::KeptEditsClaim(juce::File file, int handle, std::vector<EditChange> changes)
    : keptFile(std::move(file)), fd(handle), kept(std::move(changes))
{
}

KeptEditsClaim::~KeptEditsClaim() { release(false); }

KeptEditsClaim::KeptEditsClaim(KeptEditsClaim&& other) noexcept
    : keptFile(std::move(other.keptFile)), fd(std::exchange(other.fd, -1)), kept(std::move(other.kept))
{
}

KeptEditsClaim& KeptEditsClaim::operator=(KeptEditsClaim&& other) noexcept
{
    if (this != &other)
    {
        release(false);
        keptFile = std::move(other.keptFile);
        fd = std::exchange(other.fd, -1);
        kept = std::move(other.kept);
    }
    return *this;
}

void KeptEditsClaim::release(bool written)
{
    if (fd < 0)
        return;
    if (written)
    {
        // Only the file claimed: a file put at its name since is another's.
        struct stat atName, claimed;
        if (::lstat(keptFile.getFullPathName().toRawUTF8(), &atName) == 0 && ::fstat(fd, &claimed) == 0 &&
            atName.st_dev == claimed.st_dev && atName.st_ino == claimed.st_ino)
            ::unlink(keptFile.getFullPathName().toRawUTF8());
    }
    ::close(fd); // drops the claim's flock
    fd = -1;
}

std::shared_ptr<KeptEditsClaim> holdKeptEdits(const juce::File& kept)
{
    const int fd =
        ::open(kept.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd); // claimed by another instance already: its changes are written by it
        return {};
    }
    return std::make_shared<KeptEditsClaim>(kept, fd, std::vector<EditChange>());
}

KeptEditsFound claimKeptEdits(const juce::Array<juce::File>& keepFolders, const juce::File& folder)
{
    KeptEditsFound found;
    for (const auto& file : keptEditsFiles(keepFolders))
    {
        const auto path = file.getFullPathName();
        const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue; // gone since (another instance wrote it), or not a file to open
        // Another running instance holds it: its changes are that instance's now.
        struct stat open, atName;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &open) != 0 || ::lstat(path.toRawUTF8(), &atName) != 0 ||
            open.st_dev != atName.st_dev || open.st_ino != atName.st_ino)
        {
            ::close(fd);
            continue;
        }
        if (S_ISDIR(open.st_mode))
        {
            ::close(fd); // a folder of that name is no kept file, and nothing to tell
            continue;
        }
        juce::MemoryBlock bytes;
        juce::String why;
        juce::var kept;
        if (!S_ISREG(open.st_mode) || open.st_size < 0 ||
            static_cast<std::uint64_t>(open.st_size) > kMaxEditsFileBytes ||
            !readWhole(fd, static_cast<std::size_t>(open.st_size), bytes, why) ||
            !parseEditsText(bytes.getData(), bytes.getSize(), kept, &why) || kept.isVoid())
        {
            ++found.unreadable; // not a file written whole: left for the user, and said
            found.why = path + " cannot be read";
            ::close(fd);
            continue;
        }
        std::vector<EditChange> changes;
        // An older kept file's changes were made when it was written (a time its clock made, or none).
        const juce::var writtenMs(static_cast<juce::int64>(modificationTimeMs(file)));
        if (!keptChangesFor(kept, folder, plausibleStamp(&writtenMs), changes))
        {
            ::close(fd); // another folder's
            continue;
        }
        found.claims.push_back(std::make_shared<KeptEditsClaim>(file, fd, std::move(changes)));
    }
    return found;
}

bool isEditsTemporaryName(const juce::String& fileName)
{
    const juce::String prefix(kEditsTemporaryPrefix), suffix(kEditsTemporarySuffix);
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix) ||
        fileName.length() != prefix.length() + kEditsTemporaryDigits + suffix.length())
        return false;
    return fileName.substring(prefix.length(), prefix.length() + kEditsTemporaryDigits)
        .containsOnly("0123456789abcdef");
}

int removeEditsTemporaries(const juce::File& folder)
{
    const EditsLock lock(folder);
    if (!lock.held())
        return 0;
    const VaultPaths::OpenFolder dir(folder);
    if (!dir.isOpen())
        return 0;
    int removed = 0;
    // Only the user's own regular files of one link: never a link (nor what it points to), a second name of a file
    // elsewhere or another user's file, and each only while its name still gives the file looked at.
    for (const auto& name : VaultPaths::listNames(dir.descriptor(), std::numeric_limits<std::size_t>::max()))
    {
        if (!VaultPaths::isValidUtf8(name) ||
            !isEditsTemporaryName(juce::String::fromUTF8(name.data(), static_cast<int>(name.size()))))
            continue;
        // Held open while it is looked at and removed, so that its inode is given to no other file meanwhile.
        const EntryActs::Held file(dir.descriptor(), name.c_str());
        const auto& info = file.status();
        if (!file.isOpen() || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
            continue;
        const auto result = EntryActs::remove(
            dir.descriptor(), name.c_str(), info,
            [] { return freshName(kEditsTemporaryPrefix, kEditsTemporarySuffix); }, file.descriptor());
        if (result.outcome == EntryActs::Outcome::done)
            ++removed;
    }
    return removed;
}

namespace testhooks
{
void (*beforeEditsReplace)() = nullptr;
std::atomic<int> editsReplaceError{0};
} // namespace testhooks

juce::String legalTakeName(const juce::String& typed, const juce::String& fallback)
{
    auto name = juce::File::createLegalFileName(typed.trim()).trim();
    while (name.getNumBytesAsUTF8() > static_cast<size_t>(kMaxNameBytes))
        name = name.dropLastCharacters(1);
    return name.isEmpty() ? fallback : name;
}

juce::String captureFileName(const juce::Time& localTime, float bitDepth, float sampleRate, float samplerSpeed,
                             float modernPitch, const juce::String& instanceTag)
{
    // Bit depth and rate truncate toward zero; speed and pitch round halves away from zero.
    juce::String name("SORDEL_Capture_");
    name << localTime.formatted("%Y-%m-%d_%H%M%S") << "_" << static_cast<int>(bitDepth) << "bit_"
         << static_cast<int>(sampleRate) << "Hz_" << static_cast<int>(std::lround(samplerSpeed)) << "st_"
         << static_cast<int>(std::lround(modernPitch)) << "st_" << instanceTag << kTakeExtension;
    return name;
}

juce::File freeName(const juce::File& wanted)
{
    if (!isTaken(wanted))
        return wanted;
    // A name that ends in a bracketed number already counts on from that number.
    auto stem = wanted.getFileNameWithoutExtension();
    const auto extension = wanted.getFileExtension();
    int number = 1;
    const int open = stem.lastIndexOfChar('('), close = stem.lastIndexOfChar(')');
    const auto digits = stem.substring(open + 1, close);
    if (open > 0 && close == stem.length() - 1 && digits.isNotEmpty() && digits.length() <= kMaxBracketDigits &&
        digits.containsOnly("0123456789"))
    {
        number = digits.getIntValue();
        stem = stem.substring(0, open);
    }
    const auto folder = wanted.getParentDirectory();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
    {
        const auto candidate = folder.getChildFile(stem + "(" + juce::String(++number) + ")" + extension);
        if (!isTaken(candidate))
            return candidate;
    }
    return {};
}

juce::File moveWithoutOverwrite(const juce::File& source, const juce::File& wanted)
{
    if (source == wanted)
        return source;
    // Both names must lie directly in the source's folder as it resolves, and the new one be valid UTF-8: a name
    // juce::File reads otherwise than its bytes (or a path through another folder) never moves a file elsewhere.
    const auto folder = source.getParentDirectory();
    if (!VaultPaths::liesDirectlyIn(folder, source) || !source.existsAsFile())
        return {};
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
    {
        const auto target = freeName(wanted);
        if (!VaultPaths::isRenameTarget(folder, target))
            return {};
        const int error = renameNoReplace(source, target);
        if (error == 0)
            return target;
        if (error != EEXIST)
            return {};
    }
    return {};
}

juce::File writeStereoWav(const juce::File& wanted, const juce::AudioBuffer<float>& source, int startSample,
                          int numSamples, double sampleRate, const Fades& fades, juce::String* error, bool privateFile)
{
    const auto fail = [error](const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return juce::File();
    };
    if (numSamples <= 0 || startSample < 0 || source.getNumChannels() < 1 ||
        startSample + numSamples > source.getNumSamples() || !(sampleRate > 0.0))
        return fail("nothing to write");
    const auto folder = wanted.getParentDirectory();
    makeFolder(folder);
    if (!folder.isDirectory())
        return fail("the folder cannot be made");
    if (!VaultPaths::liesDirectlyIn(folder, wanted))
        return fail("the name does not lie in the folder");
    PartialFile partialFile(folder, privateFile ? kPrivateFileMode : kTakeFileMode);
    if (!partialFile.isOpen())
        return fail("the folder takes no new file");
    const bool faded = fades.fadeIn > 0 || fades.fadeOut > 0;
    // Written through the open file, and named only while its name still gives it: a link or another file put at
    // the name meanwhile is never written into nor given the take's name.
    const auto open = partialFile.openFile();
    bool whole = false;
    try
    {
        whole =
            faded ? writeWavWhole(open, fadedRegion(source, startSample, numSamples, fades), 0, numSamples, sampleRate)
                  : writeWavWhole(open, source, startSample, numSamples, sampleRate);
    }
    catch (const std::bad_alloc&)
    {
        // The faded copy or the writer's buffers would not fit in memory: nothing half-written is left.
        partialFile.remove();
        return fail("not enough memory");
    }
    juce::String why = "the disk is full or the write failed";
    if (whole)
    {
        WriteHooks::reach(WriteHooks::Point::beforeRename);
        if (const auto written = partialFile.giveName(wanted, why); written != juce::File())
            return written;
    }
    partialFile.remove();
    return fail(why);
}

namespace
{
juce::String systemError() { return std::strerror(errno); }

// Opens the folder without following a symbolic link in its own name and checks what was opened: a directory
// of the user's, whose mode is then made 0700 when it is anything else, and that no one else may open. A
// folder swapped for a link or another user's folder after it was looked at is found here. Empty when it
// holds; else why not.
juce::String makePrivate(const juce::File& folder)
{
    const int fd =
        ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "it cannot be opened as a folder (" + systemError() + ")";
    juce::String why;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        why = "it cannot be examined (" + systemError() + ")";
    else if (!S_ISDIR(info.st_mode))
        why = "it is not a folder";
    else if (info.st_uid != ::getuid())
        why = "it belongs to another user";
    else if ((info.st_mode & 07777) != kPrivateFolderMode &&
             (::fchmod(fd, kPrivateFolderMode) != 0 || ::fstat(fd, &info) != 0))
        why = "its permissions cannot be changed (" + systemError() + ")";
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        why = "others may still open it";
    ::close(fd);
    return why;
}

// Why the usual fallback folder cannot be used as it is, or empty when it can (it is then private).
juce::String usualFolderFault(const juce::File& usual)
{
    const auto path = usual.getFullPathName();
    struct stat info;
    if (::lstat(path.toRawUTF8(), &info) == 0)
    {
        if (S_ISLNK(info.st_mode))
            return "it is a symbolic link";
        if (!S_ISDIR(info.st_mode))
            return "it is not a folder";
        if (info.st_uid != ::getuid())
            return "it belongs to another user";
    }
    else if (errno != ENOENT)
        return "it cannot be examined (" + systemError() + ")";
    else
    {
        usual.getParentDirectory().createDirectory();
        // mkdir never follows a symbolic link in the last name: one planted meanwhile gives EEXIST, and
        // makePrivate then refuses it.
        if (::mkdir(path.toRawUTF8(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return "it cannot be made (" + systemError() + ")";
    }
    return makePrivate(usual);
}
} // namespace

juce::File privateFolder(const juce::File& usual, juce::String* error)
{
    const auto fail = [error](const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return juce::File();
    };
    if (usual.getFullPathName().isEmpty() || usual == usual.getParentDirectory())
        return fail("no folder was given");
    const auto fault = usualFolderFault(usual);
    if (fault.isEmpty())
        return usual;
    // mkdtemp makes a folder of a name no one holds, with mode 0700, atomically.
    std::string pattern = (usual.getFullPathName() + kUniqueFolderSuffix).toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        const auto mkdtempError = systemError(); // before anything else can change errno
        return fail(usual.getFullPathName() + ": " + fault + ", and no folder can be made beside it (" + mkdtempError +
                    ")");
    }
    const juce::File fresh(juce::String::fromUTF8(pattern.c_str()));
    const auto freshFault = makePrivate(fresh);
    if (freshFault.isEmpty())
        return fresh;
    ::rmdir(pattern.c_str()); // still empty; refused when it was swapped for something else
    return fail(usual.getFullPathName() + ": " + fault + "; " + fresh.getFullPathName() + ": " + freshFault);
}

namespace
{
// A directory of the user's own, not a symbolic link, open to the user alone: a folder privateFolder() made.
bool isOwnPrivateFolder(int parentFd, const char* name)
{
    struct stat info;
    return ::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == kPrivateFolderMode;
}

// A name mkdtemp gives a folder made beside the usual one: the usual name, '-' and six letters or digits.
bool isUniqueSiblingName(const std::string& name, const std::string& usualName)
{
    const auto suffix = std::strlen(kUniqueFolderSuffix);
    if (name.size() != usualName.size() + suffix || name.compare(0, usualName.size(), usualName) != 0 ||
        name[usualName.size()] != kUniqueFolderSuffix[0])
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(usualName.size() + 1), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}
} // namespace

std::vector<juce::File> privateFoldersMadeFor(const juce::File& usual)
{
    std::vector<juce::File> found;
    const auto parent = usual.getParentDirectory();
    const VaultPaths::OpenFolder dir(parent);
    const auto usualName = VaultPaths::rawNameOf(usual);
    if (!dir.isOpen() || usualName.empty() || parent == usual)
        return found;
    if (isOwnPrivateFolder(dir.descriptor(), usualName.c_str()))
        found.push_back(usual);
    for (const auto& name : VaultPaths::listNames(dir.descriptor(), kMaxListedEntries))
    {
        if (found.size() >= static_cast<std::size_t>(kMaxPrivateFolders))
            break;
        if (isUniqueSiblingName(name, usualName) && isOwnPrivateFolder(dir.descriptor(), name.c_str()))
            if (const auto folder = VaultPaths::fileOf(parent, name); folder != juce::File())
                found.push_back(folder);
    }
    return found;
}

TakeCount countOwnTakes(const juce::File& folder)
{
    TakeCount count;
    const VaultPaths::OpenFolder dir(folder);
    if (!dir.isOpen())
        return count;
    const auto extension = std::strlen(kTakeExtension);
    for (const auto& name : VaultPaths::listNames(dir.descriptor(), kMaxListedEntries, &count.more))
    {
        struct stat info;
        if (name.size() > extension &&
            juce::String(name.substr(name.size() - extension)).equalsIgnoreCase(kTakeExtension) &&
            ::fstatat(dir.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            ++count.takes;
    }
    return count;
}

juce::File temporaryFallbackFolder() { return Environment::temporaryFolder().getChildFile(kVaultFolderName); }
} // namespace VaultStore
