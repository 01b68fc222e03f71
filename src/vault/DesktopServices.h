#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <string>

// The vault's desktop layer on Linux: moving a take to the freedesktop.org Trash (so file managers list and
// restore it), opening a folder and showing a file in the file manager without a shell, and handing files to
// the host as encoded file URIs when they are dragged out. Message thread.
namespace DesktopServices
{
// --- URIs ---

// Percent-encodes the UTF-8 bytes of a path, keeping only the unreserved characters (A-Z a-z 0-9 - . _ ~)
// and '/'. Upper-case hexadecimal digits.
juce::String percentEncodePath(const juce::String& path);

// Reverses percent-encoding: %XX sequences become bytes, the result is read as UTF-8 (bytes that are not valid
// UTF-8 become U+FFFD, as VaultPaths::displayText shows them). A malformed escape is kept as written.
juce::String percentDecode(const juce::String& text);

// The file's "file:///..." URI (empty authority), its absolute path percent-encoded.
juce::String fileUri(const juce::File& file);

// A text/uri-list body: one file URI per line, each line ended by CR LF.
juce::String uriList(const juce::Array<juce::File>& files);

// --- Trash ---

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or not a usable path
// (Environment::dataHome: not absolute, not valid UTF-8, a "." or ".." component, too long), the home itself
// checked as Environment::homePath checks it. Not created here.
juce::File homeTrashFolder();

// What a move to the Trash did.
enum class TrashStatus
{
    moved,    // the entry lies in the Trash, with its info entry
    gone,     // nothing stands at the name (another program removed or renamed it, or its folder is gone)
    notAFile, // something other than a regular file or a link to one stands there (a folder, a FIFO, a device, a
              // link to anything else): it is left where it is
    failed    // it could not be moved (error says why) and stays where it was
};

struct TrashResult
{
    TrashStatus status = TrashStatus::failed;
    std::string trashedPath; // where it now lies in the Trash's files/ (or, when failed, where it was left there)
    int error = 0;           // the errno of the step that failed
};

// Moves the folder's entry of the given raw name (any bytes, looked up through the folder's descriptor) to the
// Trash under its own bytes, when it is a regular file or a symbolic link to one (the link itself moves). The
// move goes by name through the folder's descriptor and never replaces anything; what it moved is checked to be
// what was checked (or a regular file), else it is put back: a folder another program swaps in meanwhile is never
// trashed. The Trash is the home trash when the folder lies on the same mount as the home trash's data folder;
// else the trash at the top of the folder's own mount ($top/.Trash/$uid when $top/.Trash is a sticky folder and
// no link, else $top/.Trash-$uid), the mount found in the mount table (MountTable) from the folder's resolved path
// (symbolic links in its folders followed: a linked Music folder puts it in the trash of the disk the link leads
// to, a bind-mounted one in the trash at the bind mount's top). Never a trash above that top, and at `/` only when
// `/` is that top. Without a readable table: the home trash when on its device, else the highest ancestor on the
// entry's device, never `/`. In files/ the entry keeps its name (or, taken, "stem.N.ext"), its stem cut short when
// its info entry's name would not fit in NAME_MAX bytes (a take name of 246 to 255 bytes); its Path keeps the whole
// name. The info/NAME.trashinfo entry (percent-encoded Path, local DeletionDate) is written before the move and
// removed again when the move fails; a move across mounts (EXDEV) fails.
TrashResult trashEntry(const juce::File& folder, const std::string& rawName);

// The same for a file by its path (its parent folder as the folder). Returns the file as it now lies in the
// trash's files/ folder, or an empty File.
juce::File moveToTrash(const juce::File& file);

// The same for a file that must lie directly in the folder (VaultPaths::liesDirectlyIn): anything else is
// refused (an empty File) and stays where it is.
juce::File moveToTrash(const juce::File& file, const juce::File& folder);

// trashEntry, true when the entry moved.
bool moveEntryToTrash(const juce::File& folder, const std::string& rawName);

// Called between the check of what stands at the name and its move, where another program may swap the entry.
// The product sets none (reaching it reads one atomic pointer). Tests only; nullptr: none.
using TrashHook = void (*)();
void setTrashHook(TrashHook hook);

// An info entry longer than this is not read (its Path holds at most PATH_MAX bytes, three characters each).
inline constexpr std::size_t kMaxTrashInfoBytes = 64 * 1024;

// The original full path, as bytes, that the .trashinfo file at the given path records: the Path key of its
// [Trash Info] group, percent-decoded (a relative Path is taken relative to the top folder of the trash holding
// it, and must name an entry below that top: no "." or ".." component). False, with the path empty, when the file
// is not a valid entry: missing, not a regular file (a FIFO is never waited on), larger than kMaxTrashInfoBytes,
// no such key, a malformed escape, a NUL in the path.
bool trashInfoPath(const std::string& infoPath, std::string& originalPath);

// The same as text, or an empty string when the file is not a valid entry or its path is not valid UTF-8.
juce::String originalPathFromTrashInfo(const juce::File& infoFile);

// --- Launching the file manager ---

// Opens a folder with the desktop's opener (xdg-open), started directly from an argument list: no shell sees
// the path. Returns true when the opener was started.
bool openFolder(const juce::File& folder);

// Shows the file selected in the file manager through org.freedesktop.FileManager1.ShowItems (gdbus, else
// dbus-send), falling back to opening the containing folder when that call fails or neither tool exists.
// Started in the background without a shell. Returns true when something was started.
bool revealFile(const juce::File& file);

// --- Dragging out ---

// The entries to give juce::DragAndDropContainer::performExternalDragDropOfFiles. On Linux these are encoded
// file URIs: JUCE's X11 drag source passes entries that already look like URIs through unchanged and prefixes
// anything else with "file://" without encoding it. Elsewhere the full paths.
juce::StringArray dragEntries(const juce::Array<juce::File>& files);

// Starts an external copy drag of one file from `source` (call from a mouse-down or mouse-drag handler).
bool dragFileToHost(const juce::File& file, juce::Component* source);
} // namespace DesktopServices
