#pragma once

// Names and paths of the vault's folder entries as the file system holds them: raw bytes. Another program may
// give a take any name, and juce::String reads bytes that are not valid UTF-8 loosely (an overlong C0 AF becomes
// '/'), so a juce::File made from such a name can point outside the folder it was listed from. Here the folder
// is listed with readdir, a juce::File is made only of a name that is valid UTF-8, and an entry of any name is
// opened, renamed (to a valid name) or checked through the folder's own descriptor. Message thread or a worker
// thread; never the audio thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VaultPaths
{
// A take is written as a hidden partial file of this name, ".sordel_partial_<hex>.tmp", until it is whole.
inline constexpr const char* kPartialPrefix = ".sordel_partial_";
inline constexpr const char* kPartialExtension = ".tmp";

// A plain name of a folder entry: not empty, no '/' or NUL byte, not "." or "..".
bool isPlainName(const std::string& rawName);

// Strict UTF-8: shortest forms only, no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& bytes);

// A plain name a juce::String and a juce::File may carry: a plain name (isPlainName) that is valid UTF-8
// (isValidUtf8), decided by its bytes before anything hands them to juce::String. JUCE's decoder reads other bytes
// loosely (an overlong C0 AF as '/', a five-byte form as a character past U+10FFFF) and overruns its own buffers on
// some of them, so a name that is not valid UTF-8 is reached by its raw bytes alone.
bool juceKeeps(const std::string& rawName);

// The bytes as text: every byte sequence that is not valid UTF-8 becomes U+FFFD (one per maximal invalid part).
juce::String displayText(const std::string& bytes);

// True when the file's name is a plain name juce keeps (juceKeeps) that juce::File sees as its bytes do, and its parent
// folder, resolved (symbolic links and "." / ".." followed), is the given folder resolved. False when either
// cannot be resolved.
bool liesDirectlyIn(const juce::File& folder, const juce::File& file);

// A name a take may be renamed to: it lies directly in the folder (liesDirectlyIn) and is valid UTF-8.
bool isRenameTarget(const juce::File& folder, const juce::File& target);

// The juce::File of an entry of the folder: only for a name juce keeps (juceKeeps) that juce::File keeps byte
// for byte with the folder as its parent; else an empty File (such an entry is reached by its raw name alone).
juce::File fileOf(const juce::File& folder, const std::string& rawName);

// The entry's raw name bytes from a juce::File's name (empty for an empty File).
std::string rawNameOf(const juce::File& file);

// A folder opened for looking up entries by name (O_DIRECTORY, close-on-exec); not open when it cannot be.
class OpenFolder
{
public:
    explicit OpenFolder(const juce::File& folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }

private:
    int fd = -1;
};

// A regular file of the folder opened for reading by its raw name (without blocking: a FIFO is never read).
// path() names the open file itself (/proc/self/fd/N) while the object lives, so that readers taking a
// juce::File (TakeFile's) read it whatever its name.
class OpenEntry
{
public:
    OpenEntry(const juce::File& folder, const std::string& rawName);
    ~OpenEntry();
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;

    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }
    juce::File path() const;

private:
    int fd = -1;
};

// The plain names of an open folder's entries (isPlainName), in the order readdir gives them, at most maxNames of
// them; more is set when the folder holds more. Empty when the folder cannot be read.
std::vector<std::string> listNames(int folderFd, std::size_t maxNames, bool* more = nullptr);

// A take file of a folder as the listing finds it.
struct Entry
{
    std::string rawName;
    std::int64_t modifiedMs = 0; // the last modification, in whole milliseconds
};

// The folder's regular files (symbolic links to regular files followed) whose names end in ".wav" in any letter
// case, hidden ones too, newest first by modification time in milliseconds, then by their name bytes. Empty when
// the folder cannot be read.
std::vector<Entry> listTakes(const juce::File& folder);

// Renames between two folders' entries by descriptor and name without ever replacing an existing entry. Returns
// 0, EEXIST when the target is taken, or another error number.
int renameNoReplaceAt(int fromFolder, const char* fromName, int toFolder, const char* toName);

// Renames the folder's entry of the given raw name (any bytes) to the wanted file, which must be a rename target
// of the folder (isRenameTarget), or to its first free sibling; never replaces an existing file. Returns the entry's new file, or an empty
// File when the rename failed or was refused (the entry then stays as it was).
juce::File renameEntry(const juce::File& folder, const std::string& rawName, const juce::File& wanted);
} // namespace VaultPaths
