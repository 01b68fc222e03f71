#pragma once

// Points HOME at a fresh temporary folder for the lifetime of the object, so that nothing a test writes
// under ~ (the vault's Music folder, settings, plug-in folders) reaches the real user folders. The
// folder is removed afterwards.

#include <juce_core/juce_core.h>

#include <cstdlib>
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
        folder.deleteRecursively(false);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& path() const { return folder; }

private:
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
