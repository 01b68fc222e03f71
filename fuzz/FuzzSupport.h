#pragma once

// What the fuzz targets share: a temporary HOME for the whole run (nothing reaches the real user folders) with
// the vault's captures folder in it, a check that stops the run with a message, the writing of an input as a
// file and the emptying of a folder between inputs.

#include "TemporaryHome.h"

#include "vault/VaultStore.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace fuzzsupport
{
// Points HOME at a temporary folder for the lifetime of the process (created on the first call, removed at a
// normal exit).
inline const juce::File& temporaryHome()
{
    static const testutil::TemporaryHome home;
    return home.path();
}

// A broken promise of the code under test: reported like a crash, so libFuzzer keeps the input.
inline void require(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The vault's captures folder under the temporary HOME, made on the first call.
inline const juce::File& capturesFolder()
{
    static const juce::File folder = []
    {
        temporaryHome();
        const auto f = VaultStore::capturesFolder();
        require(f.createDirectory().wasOk(), "the captures folder can be made");
        return f;
    }();
    return folder;
}

// Writes the bytes as the whole content of a file, created or truncated (an empty input makes an empty file, where
// juce::File::replaceWithData would delete it). Plain POSIX calls: juce::FileOutputStream syncs the file to the
// disk on every flush, which would cost more than the code under test.
inline void writeFile(const juce::File& file, const void* data, std::size_t size)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0, "the input file can be opened");
    std::size_t done = 0;
    while (done < size)
    {
        const auto n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        require(n > 0 || (n < 0 && errno == EINTR), "the input is written");
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Deletes every entry of a folder (symbolic links themselves, never what they point to) except the kept names.
inline void clearFolder(const juce::File& folder, const juce::StringArray& keep = {})
{
    for (const auto& entry :
         folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        if (keep.contains(entry.getFileName()))
            continue;
        if (entry.isDirectory() && !entry.isSymbolicLink())
            entry.deleteRecursively(false);
        else
            entry.deleteFile();
    }
}
} // namespace fuzzsupport
