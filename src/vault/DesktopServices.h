#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

// Reverses percent-encoding: %XX sequences become bytes, the result is read as UTF-8. A malformed escape is
// kept as written.
juce::String percentDecode(const juce::String& text);

// The file's "file:///..." URI (empty authority), its absolute path percent-encoded.
juce::String fileUri(const juce::File& file);

// A text/uri-list body: one file URI per line, each line ended by CR LF.
juce::String uriList(const juce::Array<juce::File>& files);

// --- Trash ---

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset, empty or not an
// absolute path. Not created here.
juce::File homeTrashFolder();

// Moves the file (or folder) to the Trash: into the home trash when it lies on the same file system, else
// into the trash at the top of its own file system ($topdir/.Trash/$uid or $topdir/.Trash-$uid), that top
// found from the file's resolved path (symbolic links in its folders followed: a linked Music folder puts it
// in the trash of the disk the link leads to). Writes the info/NAME.trashinfo entry (percent-encoded resolved
// Path, local DeletionDate) before the move and removes it again when the move fails. Returns the file as it
// now lies in the trash's files/ folder, or an empty File.
juce::File moveToTrash(const juce::File& file);

// The same for a file that must lie directly in the folder (VaultPaths::liesDirectlyIn): anything else is
// refused (an empty File) and stays where it is.
juce::File moveToTrash(const juce::File& file, const juce::File& folder);

// Moves the folder's entry of the given raw name (any bytes, looked up through the folder's descriptor) to the
// Trash as moveToTrash does, under its own bytes. False when it is no plain name, is missing or did not move.
bool moveEntryToTrash(const juce::File& folder, const std::string& rawName);

// The original full path recorded in a .trashinfo file (a relative Path is taken relative to the top folder
// of the trash holding it), or an empty string when the file is not a valid entry.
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
