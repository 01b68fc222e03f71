#pragma once

// The settings file the Vantrel plug-ins share, ~/.VantrelPlugins/VantrelPlugins.settings, in the layout JUCE's
// PropertiesFile writes it:
//
//     <?xml version="1.0" encoding="UTF-8"?>
//
//     <PROPERTIES>
//       <VALUE name="seen_Vt-001" val="1"/>
//       <VALUE name="window"><STATE x="1"/></VALUE>      (a value that is XML itself: its element)
//     </PROPERTIES>
//
// Any plug-in of the family, any older version and any other program may have written it, so it is read and written
// here, never by JUCE's XML parser, which hangs, crashes or reads past its buffer on some files: a file is read only
// when it is a regular file of at most kMaxFileBytes (opened without blocking, a FIFO or a device behind a link is
// never opened), of strict UTF-8 without a NUL or other control character XML forbids, and well-formed XML (no
// document type declaration, elements nested at most kMaxNesting deep, every reference one of the five named ones or
// a whole character reference) with <PROPERTIES> as its root. The parser is linear and never recurses.
//
// A save merges: under the lock it reads the file afresh, sets the given names, keeps every other element of
// <PROPERTIES> byte for byte as the file held it, in its order, writes a new file beside it and renames that over the
// name (so a symbolic link at the name is replaced, never written through, as JUCE's own save does; its mode is
// JUCE's 0644 under the umask, never wider than the old file's). A file this reader cannot read is never written
// over: the save fails and says why, and the file stays for whoever wrote it.
//
// The lock: JUCE's PropertiesFile locks only when its caller passes an InterProcessLock, and this family never passed
// one, so there is no lock of the family's to keep. A save takes a mutex within the process and a flock on the folder
// itself (what every instance of this plug-in opens, whoever's it is), waiting at most kLockWaitMs; a writer that
// takes no lock is caught by the check, just before the rename, that the file is still the one read (else the merge
// starts again).

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace FamilySettings
{
inline constexpr const char* kFolderName = ".VantrelPlugins";
inline constexpr const char* kFileName = "VantrelPlugins.settings";
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;
inline constexpr int kMaxNesting = 64;
inline constexpr int kLockWaitMs = 500;

enum class Status
{
    none,      // nothing at the name: first use
    read,      // read whole
    unreadable // something this reader does not read stands at the name (see reason): it is never written over
};

// One element directly inside <PROPERTIES>.
struct Entry
{
    std::string element;  // its bytes as the file holds them, from its '<' to its end
    bool isValue = false; // a <VALUE> element with a name that is not empty (what PropertiesFile reads)
    std::string name;     // its name attribute, references decoded
    // Its val attribute, decoded ("" without one), when the element holds nothing but white space and comments;
    // empty when it holds more (a value PropertiesFile reads as the text of its first child).
    std::optional<std::string> value;
};

struct Contents
{
    Status status = Status::none;
    std::string reason; // why an unreadable file is not read
    std::vector<Entry> entries;

    // The value of the last <VALUE> of exactly this name, as PropertiesFile keeps the last of several; empty when
    // there is none or it is not a plain val attribute.
    std::optional<std::string> value(std::string_view name) const;
    // As PropertySet::getBoolValue reads the value: as C's atoi reads it, an int other than zero. "1" is what
    // PropertiesFile writes for true.
    bool isOn(std::string_view name) const;
};

// Parses the bytes of a settings file (no file access).
Contents parse(const void* data, std::size_t size);

// Reads the settings file of the folder (kFileName in it).
Contents read(const juce::File& folder);

// The <VALUE> element that PropertiesFile writes for a name and a text value, attributes escaped as JUCE escapes them.
Entry makeValue(std::string_view name, std::string_view value);

// The entries with each name set to its value: the first <VALUE> of the name takes the new element, later ones of
// the name go (PropertiesFile would read the last), a name the entries lack is added at the end, and every other
// entry stays as it is, in its place.
std::vector<Entry> merged(std::vector<Entry> entries, const std::vector<std::pair<std::string, std::string>>& values);

// The whole file as PropertiesFile writes it for these elements.
std::string serialise(const std::vector<Entry>& entries);

struct SaveResult
{
    bool ok = false;
    std::string message; // why a save failed
};

// Sets each name to its value in the folder's settings file (made with the folder when missing), keeping every other
// element; see above. The names and values are UTF-8.
SaveResult save(const juce::File& folder, const std::vector<std::pair<std::string, std::string>>& values);

// The folder in the user's home: $HOME/.VantrelPlugins when HOME is an absolute path of valid UTF-8 without control
// characters (the password database's home when HOME is unset), else an empty File: no settings are read or saved.
juce::File defaultFolder();
} // namespace FamilySettings
