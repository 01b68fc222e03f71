// sordel-window-host: opens the plug-in's editor in a real desktop window, as a host would, for tests that drive it
// with real mouse events under a virtual display.
//
//   sordel-window-host --state FILE [--command FILE] [--scale S]
//
// While it runs it rewrites FILE whenever what a user could see changes: one "key=value" per line (the active tab,
// the vault strip, the visible drawer, the window's screen bounds and scale, and the screen centre of the vault
// strip's CLOSE button). The command file, once it exists, holds "close" (close the editor as a host does and go on
// running, so that a late menu result can be delivered), "open" (open a new editor after a close) or "exit" (close
// the editor, then the processor, and exit).

#include "editor/CaseFileOverlay.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
constexpr int kPollMs = 50;

juce::String argumentAfter(const juce::StringArray& args, const juce::String& flag)
{
    const int index = args.indexOf(flag);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
}

juce::String pointText(juce::Point<int> p) { return juce::String(p.x) + "," + juce::String(p.y); }

class WindowHost : private juce::Timer
{
public:
    // False when no editor could be opened.
    bool open(const juce::StringArray& args)
    {
        stateFile = juce::File::getCurrentWorkingDirectory().getChildFile(argumentAfter(args, "--state"));
        if (const auto command = argumentAfter(args, "--command"); command.isNotEmpty())
            commandFile = juce::File::getCurrentWorkingDirectory().getChildFile(command);

        // The first-run briefing would cover the window the test clicks on.
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);

        processor = std::make_unique<SordelProcessor>();
        processor->setRateAndBufferSizeDetails(48000.0, 512);
        processor->prepareToPlay(48000.0, 512);
        if (const auto scale = argumentAfter(args, "--scale"); scale.isNotEmpty())
            processor->parameters.state.setProperty("guiScaleUI", scale.getDoubleValue(), nullptr);

        if (!openEditor())
            return false;
        startTimer(kPollMs);
        return true;
    }

    // A new editor in its own desktop window, as a host opens it.
    bool openEditor()
    {
        editor.reset(dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded()));
        if (editor == nullptr)
            return false;
        editor->setName("Vantrel Sordel");
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible(true);
        return true;
    }

    // The editor goes first, then its processor, as a host closes them.
    void close()
    {
        stopTimer();
        editor.reset();
        processor.reset();
    }

private:
    juce::String describe() const
    {
        if (editor == nullptr)
            return "editor=closed\n";
        juce::String drawer = "none";
        const char* const names[] = {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER", "GATE/DELAY"};
        const auto drawers = editor->effectDrawers();
        for (size_t i = 0; i < drawers.size(); ++i)
            if (drawers[i] != nullptr && drawers[i]->isVisible())
                drawer = names[i];

        const auto bounds = editor->getScreenBounds();
        juce::StringArray lines;
        lines.add("editor=open");
        lines.add("activeTab=" + editor->activeTab);
        lines.add("vaultOpen=" + juce::String(editor->vaultOpen ? 1 : 0));
        lines.add("vaultShowing=" + juce::String(editor->vaultDrawer->isShowing() ? 1 : 0));
        lines.add("drawer=" + drawer);
        lines.add("origin=" + pointText(bounds.getPosition()));
        lines.add("size=" + juce::String(bounds.getWidth()) + "x" + juce::String(bounds.getHeight()));
        lines.add("scale=" + juce::String(editor->canvasScale));
        lines.add("vaultClose=" + pointText(editor->vaultDrawer->closeButton.getScreenBounds().getCentre()));
        return lines.joinIntoString("\n") + "\n";
    }

    void timerCallback() override
    {
        const auto command = commandFile.existsAsFile() ? commandFile.loadFileAsString().trim() : juce::String();
        if (command == "exit")
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        if (command == "close")
            editor.reset();
        if (command == "open" && editor == nullptr)
            openEditor();
        const auto text = describe();
        if (text != lastState)
        {
            lastState = text;
            const auto temp = stateFile.getSiblingFile(stateFile.getFileName() + ".tmp");
            if (temp.replaceWithText(text, false, false, "\n"))
                temp.moveFileTo(stateFile);
        }
    }

    juce::File stateFile;
    juce::File commandFile;
    juce::String lastState;
    std::unique_ptr<SordelProcessor> processor;
    std::unique_ptr<SordelEditor> editor;
};
} // namespace

int main(int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    WindowHost host;
    if (!host.open(args))
        return 1;
    juce::MessageManager::getInstance()->runDispatchLoop();
    host.close();
    return 0;
}
