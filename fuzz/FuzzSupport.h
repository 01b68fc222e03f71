#pragma once

// What the fuzz targets share: a temporary HOME for the whole run (nothing reaches the real user folders) with
// the vault's captures folder in it, a check that stops the run with a message, the writing of an input as a
// file and the emptying of a folder between inputs.

#include "TemporaryHome.h"

#include "vault/VaultStore.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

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

// Writes the bytes as a new file (an empty input makes an empty file: juce::File::replaceWithData would delete it).
inline void writeFile(const juce::File& file, const void* data, std::size_t size)
{
    bool written = false;
    {
        juce::FileOutputStream out(file);
        written = out.openedOk() && out.setPosition(0) && out.truncate().wasOk() && out.write(data, size);
    }
    require(written && file.getSize() == static_cast<juce::int64>(size), "the input is written as a file");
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
