// The vault's files: the take list, the edits file, take names and the writing of WAV takes.

#include "vault/VaultStore.h"

#include "vault/TakeFile.h"
#include "vault/VaultPaths.h"
#include "vault/WriteHooks.h"

#include "dsp/FadeCurve.h"
#include "vault/BoundedJson.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VaultStore
{
namespace
{
constexpr int kMaxNameAttempts = 1000;
constexpr int kMaxNameBytes = 200; // leaves room for a bracketed number and the extension within NAME_MAX
constexpr mode_t kTakeFileMode = 0644;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr const char* kUniqueFolderSuffix = "-XXXXXX"; // mkdtemp's pattern
constexpr int kWritePartFrames = 16384;                // a take's samples are written in parts of this size

// ---- JSON ----------------------------------------------------------------------------------------
// The edits file is written here with every character but the control characters and lone surrogates as raw
// UTF-8 (JUCE's JSON writer would escape characters outside the Basic Multilingual Plane as UTF-16 surrogate
// pairs), and read by BoundedJson, which joins such pairs when another writer left them.

bool isSurrogate(juce::juce_wchar c) { return c >= 0xD800 && c <= 0xDFFF; }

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
    else if (auto* object = v.getDynamicObject())
    {
        out << '{';
        bool first = true;
        for (const auto& property : object->getProperties())
        {
            if (!first)
                out << ',';
            first = false;
            writeJsonString(out, property.name.toString());
            out << ':';
            writeJson(out, property.value);
        }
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

juce::File editsFile(const juce::File& folder) { return folder.getChildFile(kEditsFileName); }

// Reads a regular file of at most maxBytes whole: false when it is not a regular file (a FIFO would
// block the open or the read), is larger or cannot be read.
bool readBoundedFile(const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& out)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<std::uint64_t>(info.st_size) <= maxBytes;
    if (ok)
    {
        out.setSize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (ok && got < out.getSize())
        {
            const auto n = ::read(fd, static_cast<char*>(out.getData()) + got, out.getSize() - got);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n == 0)
                out.setSize(got); // shrank while read
            else if (errno != EINTR)
                ok = false;
        }
    }
    ::close(fd);
    return ok;
}

enum class EditsRead
{
    none,      // no edits file, or an empty one
    read,      // an object of entries
    unreadable // too large, too deep, not JSON, not an object, not a regular file
};

EditsRead readEditsFile(const juce::File& file, juce::var& result)
{
    struct stat info;
    if (::lstat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return EditsRead::none;
    juce::MemoryBlock bytes;
    if (!readBoundedFile(file, kMaxEditsFileBytes, bytes) || !parseEditsText(bytes.getData(), bytes.getSize(), result))
        return EditsRead::unreadable;
    return result.isVoid() ? EditsRead::none : EditsRead::read;
}

// The folder's edits, or none. An edits file that cannot be read is moved aside (never replaced), so the
// next save starts a new file and the user keeps what the old one held.
juce::var readEdits(const juce::File& folder)
{
    juce::var edits;
    const auto file = editsFile(folder);
    if (readEditsFile(file, edits) == EditsRead::unreadable)
    {
        moveWithoutOverwrite(file, file.getSiblingFile(file.getFileName() + kUnreadableEditsSuffix));
        return {};
    }
    return edits;
}

// A value of the file limited to lower..upper before any conversion (an infinity or a huge integer would not fit
// a float or an int); one that is not a number counts as lower, and so does a negative zero (it would be saved as
// "-0.0" and not read back as the entry it was).
double within(const juce::var& v, double lower, double upper)
{
    const auto d = static_cast<double>(v);
    return d > lower ? std::min(d, upper) : lower;
}

float fraction(const juce::var& v) { return static_cast<float>(within(v, 0.0, 1.0)); }
int curve(const juce::var& v) { return static_cast<int>(within(v, 0.0, FadeCurve::kNumCurves - 1)); }

void applyEdits(Take& take, const juce::DynamicObject& entry)
{
    take.regionStart = fraction(entry.getProperty("s"));
    take.regionEnd = fraction(entry.getProperty("e"));
    if (!(take.regionStart < take.regionEnd))
    {
        take.regionStart = 0.0f;
        take.regionEnd = 1.0f;
    }
    take.fadeIn = fraction(entry.getProperty("fi"));
    take.fadeOut = fraction(entry.getProperty("fo"));
    take.fadeInCurve = curve(entry.getProperty("fic"));
    take.fadeOutCurve = curve(entry.getProperty("foc"));
    take.hasEdits = true;
}

juce::var editsEntry(const Take& take)
{
    auto* entry = new juce::DynamicObject();
    juce::var result(entry);
    entry->setProperty("s", static_cast<double>(take.regionStart));
    entry->setProperty("e", static_cast<double>(take.regionEnd));
    entry->setProperty("fi", static_cast<double>(take.fadeIn));
    entry->setProperty("fo", static_cast<double>(take.fadeOut));
    entry->setProperty("fic", take.fadeInCurve);
    entry->setProperty("foc", take.fadeOutCurve);
    return result;
}

// Replaces a file's content by text, but only with a new file written whole beside it and then renamed
// over it, so that a failed write keeps the old file and a reader never sees half a file.
bool replaceWithWholeText(const juce::File& target, const juce::String& text)
{
    const juce::TemporaryFile temp(target);
    const auto bytes = text.getNumBytesAsUTF8();
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk())
            return false;
        const bool written = out.write(text.toRawUTF8(), bytes);
        out.flush();
        if (!written || out.getStatus().failed())
            return false;
    }
    if (temp.getFile().getSize() != static_cast<juce::int64>(bytes))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

// ---- Files ---------------------------------------------------------------------------------------

bool isTaken(const juce::File& f) { return f.exists() || f.isSymbolicLink(); }

// Renames without ever replacing an existing file. Returns 0, EEXIST when the target is taken, or
// another error number.
int renameNoReplace(const juce::File& from, const juce::File& to)
{
    return VaultPaths::renameNoReplaceAt(AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD,
                                         to.getFullPathName().toRawUTF8());
}

// A new empty hidden file in a folder for writing a take into before it gets its name. It stays open with an
// exclusive flock until it is renamed or removed, so that a start-up recovery (TakeRecovery) knows a live write
// from one a crash left behind.
class PartialFile
{
public:
    PartialFile(const juce::File& folder, mode_t mode)
    {
        juce::Random random;
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
        {
            const auto f =
                folder.getChildFile(VaultPaths::kPartialPrefix + juce::String::toHexString(random.nextInt64()) +
                                    VaultPaths::kPartialExtension);
            fd = ::open(f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0)
            {
                ::flock(fd, LOCK_EX | LOCK_NB); // a new file of its own: no one else holds it
                file = f;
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

    const juce::File& get() const { return file; }

private:
    juce::File file;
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

bool parseEditsText(const void* data, std::size_t size, juce::var& edits)
{
    edits = juce::var();
    const auto* text = static_cast<const char*>(data);
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (size > kMaxEditsFileBytes)
        return false;
    if (std::all_of(text, text + size, blank))
        return true;
    juce::var parsed;
    if (!BoundedJson::parse(text, size, kMaxEditsDepth, parsed) || parsed.getDynamicObject() == nullptr)
        return false;
    edits = std::move(parsed);
    return true;
}

juce::File capturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile(kVaultFolderName)
        .getChildFile(kCapturesFolderName);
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

std::vector<Take> scanFolder(const juce::File& folder)
{
    auto found = listedTakes(folder);

    juce::var edits;
    {
        juce::InterProcessLock lock(kEditsLockName);
        const bool locked = lock.enter(kEditsLockTimeoutMs);
        edits = readEdits(folder);
        if (locked)
            lock.exit();
    }
    const auto* editsObject = edits.getDynamicObject();
    std::vector<Take> takes;
    takes.reserve(found.size());
    for (auto& take : found)
    {
        if (editsObject != nullptr && take.file != juce::File())
            if (const auto* entry = editsObject->getProperty(take.file.getFileName()).getDynamicObject())
                applyEdits(take, *entry);
        takes.push_back(std::move(take));
    }
    return takes;
}

bool saveEdits(const juce::File& folder, const std::vector<Take>& takes)
{
    juce::StringArray names;
    for (const auto& take : takes)
        names.addIfNotAlreadyThere(take.file.getFileName());
    return saveEdits(folder, takes, names);
}

namespace
{
// Reads the folder's edits file fresh under the inter-process lock, lets change alter its entries and writes the
// result whole. False when the folder is missing or the file could not be written; the old file then stays.
bool rewriteEdits(const juce::File& folder, const std::function<void(juce::DynamicObject&)>& change)
{
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return false;
    juce::InterProcessLock lock(kEditsLockName);
    const bool locked = lock.enter(kEditsLockTimeoutMs);

    auto* merged = new juce::DynamicObject();
    const juce::var root(merged);
    const auto old = readEdits(folder);
    if (auto* oldObject = old.getDynamicObject())
        for (const auto& property : oldObject->getProperties())
            merged->setProperty(property.name, property.value);
    change(*merged);
    const bool written = replaceWithWholeText(editsFile(folder), toJsonLine(root));
    if (locked)
        lock.exit();
    return written;
}
} // namespace

bool saveEdits(const juce::File& folder, const std::vector<Take>& takes, const juce::StringArray& names)
{
    return rewriteEdits(folder,
                        [&](juce::DynamicObject& merged)
                        {
                            for (const auto& name : names)
                            {
                                const juce::Identifier key(name);
                                const auto take = std::find_if(takes.begin(), takes.end(),
                                                               [&name](const Take& t)
                                                               { return t.hasEdits && t.file.getFileName() == name; });
                                if (take != takes.end())
                                    merged.setProperty(key, editsEntry(*take));
                                else
                                    merged.removeProperty(key);
                            }
                        });
}

bool moveEditsEntry(const juce::File& folder, const juce::String& oldName, const juce::String& newName, const Take* own,
                    Take& result)
{
    return rewriteEdits(folder,
                        [&](juce::DynamicObject& merged)
                        {
                            const juce::Identifier from(oldName), to(newName);
                            auto moved = makeTake(result.file, result.lengthSeconds);
                            moved.readable = result.readable;
                            if (own != nullptr && own->hasEdits)
                            {
                                moved = *own;
                                moved.file = result.file;
                                moved.name = result.name;
                            }
                            else if (const auto* fresh = merged.getProperty(from).getDynamicObject())
                                applyEdits(moved, *fresh);
                            result = moved;
                            merged.removeProperty(from);
                            if (result.hasEdits)
                                merged.setProperty(to, editsEntry(result));
                            else
                                merged.removeProperty(to);
                        });
}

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

juce::File freeName(const juce::File& wanted) { return isTaken(wanted) ? wanted.getNonexistentSibling(true) : wanted; }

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
    const auto fail = [error](const char* why)
    {
        if (error != nullptr)
            *error = why;
        return juce::File();
    };
    if (numSamples <= 0 || startSample < 0 || source.getNumChannels() < 1 ||
        startSample + numSamples > source.getNumSamples() || !(sampleRate > 0.0))
        return fail("nothing to write");
    const auto folder = wanted.getParentDirectory();
    folder.createDirectory();
    if (!folder.isDirectory())
        return fail("the folder cannot be made");
    if (!VaultPaths::liesDirectlyIn(folder, wanted))
        return fail("the name does not lie in the folder");
    const PartialFile partialFile(folder, privateFile ? kPrivateFileMode : kTakeFileMode);
    const auto& partial = partialFile.get();
    if (partial == juce::File())
        return fail("the folder takes no new file");
    const bool faded = fades.fadeIn > 0 || fades.fadeOut > 0;
    const bool whole =
        faded ? writeWavWhole(partial, fadedRegion(source, startSample, numSamples, fades), 0, numSamples, sampleRate)
              : writeWavWhole(partial, source, startSample, numSamples, sampleRate);
    if (whole)
    {
        WriteHooks::reach(WriteHooks::Point::beforeRename);
        const auto written = moveWithoutOverwrite(partial, wanted);
        if (written != juce::File())
            return written;
    }
    partial.deleteFile();
    return fail(whole ? "no free file name" : "the disk is full or the write failed");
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

juce::File temporaryFallbackFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(kVaultFolderName);
}
} // namespace VaultStore
