#pragma once

// Points HOME at a fresh temporary folder for the lifetime of the object, so that nothing a test writes
// under ~ (the vault's Music folder, settings, plug-in folders) reaches the real user folders. The
// folder is removed afterwards.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdlib.h>
#include <string>

namespace testutil
{
class TemporaryHome
{
public:
    TemporaryHome() : folder(makeUniqueFolder())
    {
        if (const char* old = std::getenv("HOME"))
        {
            previous = old;
            hadPrevious = true;
        }
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (hadPrevious)
            setenv("HOME", previous.c_str(), 1);
        else
            unsetenv("HOME");
        removeTree(folder.getFullPathName().toStdString());
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& path() const { return folder; }

private:
    // Removes a folder with everything in it by the entries' raw bytes, never following a link: a test may leave
    // names that are not valid UTF-8, which juce::File's own listing reads with JUCE's loose decoder (and overruns
    // its buffers on).
    static void removeTree(const std::string& path)
    {
        ::nftw(
            path.c_str(),
            [](const char* entry, const struct stat*, int, struct FTW*)
            {
                ::remove(entry);
                return 0; // what cannot be removed stays; the walk goes on
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    // mkdtemp creates the folder atomically under a name no other process holds: tests run side by side
    // in separate processes, and a "first free name" lookup followed by a create lets two of them share one.
    static juce::File makeUniqueFolder()
    {
        const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory);
        base.createDirectory();
        std::string pattern = (base.getFullPathName() + "/sordel-test-home-XXXXXX").toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return juce::File(juce::String(pattern));
    }

    juce::File folder;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace testutil
