// The user's folders from the environment and user-dirs.dirs, checked by their bytes before JUCE sees them.

#include "vault/Environment.h"

#include "vault/VaultPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Environment
{
namespace
{
// temporaryFolder falls back to this when TMPDIR is unset or its value fails usablePath.
constexpr const char* kTemporaryDefault = "/tmp";
constexpr const char* kHomeVariable = "$HOME";
// passwdHome starts from the sysconf suggestion, or from this when there is none, and doubles
// while the size stays at most kPasswdBufferMost: from 16384 it tries 16384, 32768 and so on up to
// 1048576, seven tries, then gives up empty.
constexpr std::size_t kPasswdBufferStart = 16384;
constexpr std::size_t kPasswdBufferMost = 1u << 20;

// Only the C0 range and DEL count here; bytes from 0x80 up are judged as UTF-8 by
// VaultPaths::isValidUtf8 instead.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are cut, at both ends: "  a b\t" gives "a b".
std::string trimmed(const std::string& s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// The home folder of the user's passwd entry, or empty.
std::string passwdHome()
{
    // sysconf gives -1 when the system suggests no size, so only a positive answer is taken.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : kPasswdBufferStart;
    for (; size <= kPasswdBufferMost; size *= 2)
    {
        std::vector<char> buffer(size);
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the loop retries with twice the buffer.
        if (error == ERANGE)
            continue;
        // No entry for the uid, a failing lookup or no home field gives empty, and homePath then
        // falls back to kNoHome.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return {};
        return usablePath(found->pw_dir);
    }
    return {};
}

bool isFolder(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The value of a user-dirs.dirs line for the key, as written (quotes removed), or false when the line is not one
// for the key.
bool valueOf(const std::string& line, const std::string& key, std::string& value)
{
    const auto text = trimmed(line);
    // The key must open the trimmed line, and the next check needs '=' right after it (blanks
    // between allowed): for "XDG_MUSIC_DIRX=..." the rest starts with 'X', so the line is not one
    // for XDG_MUSIC_DIR.
    if (text.compare(0, key.size(), key) != 0)
        return false;
    const auto rest = trimmed(text.substr(key.size()));
    if (rest.empty() || rest[0] != '=')
        return false;
    value = trimmed(rest.substr(1));
    // Each end loses one quote of either kind on its own: "\"$HOME/Music\"" gives $HOME/Music.
    if (!value.empty() && (value.front() == '"' || value.front() == '\''))
        value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\''))
        value.pop_back();
    return true;
}

// A user-dirs.dirs value as a path: "$HOME" (alone or before a '/') read as the home folder, else as written.
std::string pathOfValue(const std::string& value, const std::string& home)
{
    const std::string variable(kHomeVariable);
    // With home "/home/u", "$HOME/Music" gives "/home/u/Music" and "$HOME" alone gives "/home/u".
    // "$HOMEX" stays as written and then fails usablePath, because it is not absolute.
    if (value.compare(0, variable.size(), variable) == 0 &&
        (value.size() == variable.size() || value[variable.size()] == '/'))
        return home + value.substr(variable.size());
    return value;
}

juce::File userDir(const char* key, const char* belowHome)
{
    const auto home = homePath();
    const auto named = userDirIn(userDirsText(), key, home);
    if (!named.empty())
        return fileOf(named);
    // With home kNoHome this gives "/nonexistent/Music", a folder that is not there.
    return fileOf(usablePath(home + "/" + belowHome));
}
} // namespace

std::string usablePath(const std::string& bytes, std::size_t maxBytes)
{
    if (bytes.empty() || bytes[0] != '/' || bytes.size() > maxBytes || !VaultPaths::isValidUtf8(bytes))
        return {};
    std::string path;
    std::size_t at = 0;
    // Each pass skips a run of slashes and copies one component: "//a///b/" gives "/a/b". Only
    // slashes gives no component, and then "/" is returned.
    while (at < bytes.size())
    {
        while (at < bytes.size() && bytes[at] == '/')
            ++at;
        const auto end = std::min(bytes.find('/', at), bytes.size());
        // Only when the slashes just skipped ran to the end of the bytes.
        if (end == at)
            break;
        const auto part = bytes.substr(at, end - at);
        // "." and ".." make the whole path unusable. They are never resolved.
        if (part == "." || part == "..")
            return {};
        for (const char c : part)
            if (isControl(static_cast<unsigned char>(c)))
                return {};
        path += '/';
        path += part;
        at = end;
    }
    return path.empty() ? std::string("/") : path;
}

std::string pathVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? usablePath(value) : std::string();
}

std::string homePath()
{
    // A HOME that is set but unusable falls through to the passwd entry as if unset.
    if (auto home = pathVariable("HOME"); !home.empty())
        return home;
    if (auto home = passwdHome(); !home.empty())
        return home;
    return kNoHome;
}

juce::File homeFolder() { return fileOf(homePath()); }

juce::File temporaryFolder()
{
    const auto temporary = pathVariable("TMPDIR");
    return fileOf(temporary.empty() ? std::string(kTemporaryDefault) : temporary);
}

juce::File dataHome()
{
    const auto data = pathVariable("XDG_DATA_HOME");
    return fileOf(data.empty() ? usablePath(homePath() + "/.local/share") : data);
}

std::string userDirIn(const std::string& text, const char* key, const std::string& home)
{
    const std::string wanted(key);
    std::size_t at = 0;
    while (at < text.size())
    {
        // A last line without '\n' is still read (end is the text's size). The '\r' of a CRLF file
        // is dropped before the control check, which would otherwise pass the line over.
        const auto end = std::min(text.find('\n', at), text.size());
        auto line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        bool plain = VaultPaths::isValidUtf8(line);
        // A tab is the one control character kept, since trimmed treats it as a blank around the
        // key and value.
        for (const char c : line)
            plain = plain && (c == '\t' || !isControl(static_cast<unsigned char>(c)));
        std::string value;
        if (!plain || !valueOf(line, wanted, value))
            continue;
        const auto path = usablePath(pathOfValue(value, home));
        // A line for the key whose path is unusable or names no folder does not end the search: a
        // later line for the same key may still give the folder.
        if (!path.empty() && isFolder(path))
            return path;
    }
    return {};
}

bool readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text)
{
    text.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    // The type is taken from the opened descriptor, so the check is of the file that will be read.
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (whole)
    {
        char chunk[4096];
        const auto n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            whole = n == 0;
            break;
        }
        // One chunk past maxBytes ends the loop with whole false, and the text is cleared below.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes)
            whole = false;
        else
            text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!whole)
        text.clear();
    return whole;
}

std::string userDirsText()
{
    std::string text;
    // Any failure leaves text empty, which userDirIn reads as having no lines.
    readSmallFile(homePath() + "/.config/user-dirs.dirs", kMaxUserDirsBytes, text);
    return text;
}

juce::File musicFolder() { return userDir("XDG_MUSIC_DIR", "Music"); }

juce::File configFolder() { return userDir("XDG_CONFIG_HOME", ".config"); }

juce::File fileOf(const std::string& usable)
{
    // Only bytes already in usablePath's form pass: "/a//b" becomes "/a/b", which differs from the
    // input, so it gives an empty File.
    if (usable.empty() || usablePath(usable) != usable)
        return {};
    return juce::File(juce::String::fromUTF8(usable.data(), static_cast<int>(usable.size())));
}
} // namespace Environment
