#pragma once

// Points HOME at a fresh temporary folder for the lifetime of the object, so that nothing a test writes
// under ~ (the vault's Music folder, settings, plug-in folders) reaches the real user folders. The
// folder is removed afterwards.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace testutil
{
class TemporaryHome
{
public:
    TemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("sordel-test-home", "", false))
    {
        folder.createDirectory();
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
        folder.deleteRecursively(false);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& path() const { return folder; }

private:
    juce::File folder;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace testutil
