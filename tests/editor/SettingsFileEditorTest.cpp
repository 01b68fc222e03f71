// The editor opens over a hostile family settings file (under a temporary HOME): it neither crashes nor hangs, the
// help overlay shows, and dismissing it records the seen flag where the file can hold it.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "editor/FamilySettings.h"
#include "editor/MouseSim.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "editor/Watchdog.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Generous for a busy machine and a sanitizer build: opening the editor takes well under a second.
constexpr std::chrono::seconds kOpenBound{60};

struct HostileFile
{
    const char* name;
    std::string bytes;
    bool readable; // what our reader makes of it: a readable file takes the flag, an unreadable one is kept
};

void PrintTo(const HostileFile& file, std::ostream* out) { *out << file.name; }

std::vector<HostileFile> hostileFiles()
{
    return {
        // Valid XML: text followed by a nested element with a child inside a value (JUCE's writer called strlen on
        // a null pointer when it turned the value back into text).
        {"text-then-nested-element", "<PROPERTIES><VALUE name=\"x\"><a>text<b><c/></b></a></VALUE></PROPERTIES>", true},
        // Valid XML: a processing instruction followed by text inside our own entry (JUCE's parser looped for ever).
        {"instruction-then-text", "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"0\"><?x?>text</VALUE></PROPERTIES>",
         true},
        // Broken UTF-8 (JUCE's parser read past its heap block, on reading and again on saving).
        {"broken-utf8", std::string("<PROPERTIES>") + '\xff', false},
    };
}

class SettingsFileEditor : public ::testing::TestWithParam<HostileFile>
{
protected:
    juce::File settingsFile() const
    {
        return home.path().getChildFile(".VantrelPlugins").getChildFile("VantrelPlugins.settings");
    }

    void writeSettings(const std::string& bytes)
    {
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(settingsFile().replaceWithData(bytes.data(), bytes.size()));
    }

    std::string settingsBytes() const
    {
        juce::MemoryBlock block;
        if (!settingsFile().loadFileAsData(block))
            return {};
        return {static_cast<const char*>(block.getData()), block.getSize()};
    }

    // The editor's help overlay, when it shows one.
    static CaseFileOverlay* overlayOf(juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
        {
            if (auto* overlay = dynamic_cast<CaseFileOverlay*>(child))
                return overlay->isVisible() ? overlay : nullptr;
            if (auto* inner = overlayOf(*child))
                return inner;
        }
        return nullptr;
    }

    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        const testutil::Watchdog watchdog("opening the editor", kOpenBound);
        return std::unique_ptr<juce::AudioProcessorEditor>(processor->createEditorIfNeeded());
    }

    void closeEditor(std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        processor->editorBeingDeleted(editor.get()); // as a host's wrapper does
        editor.reset();
        testpump::pumpMessages();
    }

    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
};

TEST_P(SettingsFileEditor, OpensShowsTheBriefingAndKeepsTheSeenFlag)
{
    const auto& hostile = GetParam();
    writeSettings(hostile.bytes);

    auto editor = openEditor();
    ASSERT_NE(editor, nullptr);
    auto* overlay = overlayOf(*editor);
    ASSERT_NE(overlay, nullptr) << "the file records no seen flag: the briefing shows";
    EXPECT_EQ(overlay->notice.isEmpty(), hostile.readable) << overlay->notice;
    {
        const testutil::Watchdog watchdog("dismissing the briefing", kOpenBound);
        mousesim::click(overlay->skipButton);
    }
    EXPECT_EQ(overlayOf(*editor), nullptr);
    closeEditor(editor);

    if (hostile.readable)
    {
        // The flag reads back from the file, and the other plug-in's entry is kept as the file held it.
        const auto saved = settingsBytes();
        EXPECT_NE(saved.find("<VALUE name=\"seen_Vt-001\" val=\"1\"/>"), std::string::npos) << saved;
        if (hostile.bytes.find("name=\"x\"") != std::string::npos)
        {
            EXPECT_NE(saved.find("<VALUE name=\"x\"><a>text<b><c/></b></a></VALUE>"), std::string::npos) << saved;
        }
        EXPECT_EQ(saved.find("<?x?>"), std::string::npos) << "our own entry is written anew: " << saved;
        const auto back = FamilySettings::read(settingsFile().getParentDirectory());
        ASSERT_EQ(back.status, FamilySettings::Status::read) << back.reason;
        EXPECT_TRUE(back.isOn("seen_Vt-001"));
        EXPECT_EQ(back.entries.size(), hostile.bytes.find("name=\"x\"") != std::string::npos ? 2u : 1u);
        if (back.entries.size() == 1)
        {
            // Nothing JUCE cannot read is left: PropertiesFile reads the flag as well.
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            const juce::PropertiesFile juceReader(settingsFile(), options);
            EXPECT_TRUE(juceReader.getBoolValue("seen_Vt-001"));
        }
    }
    else
    {
        EXPECT_EQ(settingsBytes(), hostile.bytes) << "a file our reader cannot read is kept as it is";
    }

    // A new editor of this process does not show the briefing again, whether the file took the flag or not.
    editor = openEditor();
    EXPECT_EQ(overlayOf(*editor), nullptr);
    closeEditor(editor);
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, SettingsFileEditor, ::testing::ValuesIn(hostileFiles()),
                         [](const auto& info)
                         {
                             std::string name = info.param.name;
                             for (auto& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });
} // namespace
