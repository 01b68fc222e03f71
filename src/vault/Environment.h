#pragma once

// The user's folders as the environment (HOME, TMPDIR, XDG_DATA_HOME) and ~/.config/user-dirs.dirs name them, read
// by their bytes. A host may start the plug-in with any bytes in these, and juce::File::getSpecialLocation reads them
// with juce::String's lenient UTF-8 decoder, which overruns its own buffers on some invalid sequences (and
// juce::File's path parsing loops for ever on others: a double slash after a lead byte of a long form); so every
// folder of the vault (the captures folder, the private fallback folders, the kept edits, the Trash) comes from
// here, where a value is checked before anything makes a juce::String of it, and one that is unusable is passed
// over for a sane fallback. Any thread but the audio thread (each call reads the environment and may read
// user-dirs.dirs).

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace Environment
{
// A longer path from outside is not used: the vault's folders and a take's name must still fit below PATH_MAX.
inline constexpr std::size_t kMaxPathBytes = 2048;
// A longer ~/.config/user-dirs.dirs is not read (the file xdg-user-dirs writes holds about 600 bytes).
inline constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;
// The home folder when neither HOME nor the user's passwd entry gives a usable one: a folder that is not there, so
// that the captures folder cannot be made and takes go to the private fallback in the temporary folder.
inline constexpr const char* kNoHome = "/nonexistent";

// A path from outside as a vault folder may stand on: absolute, valid UTF-8 (strict: shortest forms only, no
// encoded surrogates, nothing above U+10FFFF, no sequence cut short), no NUL or other control character, no "." or
// ".." component, at most maxBytes. Repeated slashes and a trailing slash are dropped ("/" stays "/"). Empty
// when the bytes are unusable. A juce::File made of a usable path holds exactly its bytes.
std::string usablePath(const std::string& bytes, std::size_t maxBytes = kMaxPathBytes);

// The environment variable as usablePath gives it: empty when it is unset or its value is unusable.
std::string pathVariable(const char* name);

// The user's home folder: $HOME when usable, else the home folder of the user's passwd entry (getpwuid_r) when
// usable, else kNoHome.
std::string homePath();
juce::File homeFolder();

// $TMPDIR when usable, else /tmp.
juce::File temporaryFolder();

// $XDG_DATA_HOME when usable, else ~/.local/share.
juce::File dataHome();

// The folder a user-dirs.dirs text gives for a key (such as "XDG_MUSIC_DIR"): of the lines `KEY=VALUE` (spaces
// around either side, the value in double or single quotes or none; lines that are not valid UTF-8 or hold a
// control character are passed over), the first whose value, "$HOME/..." read with the given home or an absolute
// path, is a usable path (usablePath) naming an existing folder (links followed). Empty when none does.
std::string userDirIn(const std::string& text, const char* key, const std::string& home);

// The text of ~/.config/user-dirs.dirs: empty when it is missing, not a regular file (a FIFO is never waited on),
// cannot be read, or is longer than kMaxUserDirsBytes.
std::string userDirsText();

// The user's music folder: XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music (as JUCE's userMusicDirectory names it).
juce::File musicFolder();

// The folder JUCE names userApplicationDataDirectory on Linux, where earlier versions kept their private folders:
// an XDG_CONFIG_HOME line of user-dirs.dirs, else ~/.config (JUCE reads no XDG_CONFIG_HOME variable).
juce::File configFolder();

// Reads a small file whole into text: a regular file (links followed; a FIFO or a device is never opened for
// waiting) of at most maxBytes. False, with text empty, when it is missing, anything else, larger or unreadable.
bool readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text);

// A juce::File of a usable path (usablePath); an empty File for anything else.
juce::File fileOf(const std::string& usable);
} // namespace Environment
