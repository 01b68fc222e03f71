// sordel-screenshots: writes PNG pictures of the editor, rendered offscreen, for people to look at.
//
//   sordel-screenshots OUTPUT_FOLDER
//
// The main panel at scale 1 and 1.5, the vault strip open, every effect drawer open and the first-run briefing.
// HOME points at a fresh temporary folder while it runs, so no user settings or vault takes are read or written.

#include "editor/CaseFileOverlay.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

class Shooter
{
public:
    explicit Shooter(juce::File folder) : out(std::move(folder)) {}

    // Opens an editor at the scale, lets `prepare` put it into a state, and writes it as <name>.png.
    template <typename Prepare>
    void shoot(const juce::String& name, double scale, Prepare&& prepare)
    {
        SordelProcessor processor;
        processor.parameters.state.setProperty("guiScaleUI", scale, nullptr);
        std::unique_ptr<SordelEditor> editor(dynamic_cast<SordelEditor*>(processor.createEditorIfNeeded()));
        if (editor == nullptr)
        {
            failed = true;
            return;
        }
        testutil::internals(*editor).speedReadout().timerCallback();
        testutil::internals(*editor).pitchReadout().timerCallback();
        testutil::internals(*editor).timerCallback();
        prepare(*editor);
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        const auto file = out.getChildFile(name + ".png");
        if (writePng(image, file))
            std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        else
            failed = true;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    bool failed = false;

private:
    juce::File out;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: sordel-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("sordel-screenshots-home", "", false);
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
        out.createDirectory();
        Shooter shooter(out);

        // The briefing shows until it has been seen once.
        shooter.shoot("editor-help-overlay", 1.0, [](SordelEditor&) {});
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);

        shooter.shoot("editor-scale1", 1.0, [](SordelEditor&) {});
        shooter.shoot("editor-scale1.5", 1.5, [](SordelEditor&) {});
        shooter.shoot("editor-vault-open-scale1", 1.0, [](SordelEditor& e) { e.setVaultOpen(true); });
        shooter.shoot("editor-vault-open-scale1.5", 1.5, [](SordelEditor& e) { e.setVaultOpen(true); });
        shooter.shoot("editor-safety-lit", 1.0,
                      [](SordelEditor& e)
                      {
                          testutil::internals(e).audioProcessor().dspWasReset.store(true);
                          testutil::internals(e).timerCallback();
                      });
        for (const char* tab : {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER", "GATE/DELAY"})
            shooter.shoot("drawer-" + juce::String(tab).toLowerCase().replaceCharacter('/', '-'), 1.0,
                          [tab](SordelEditor& e) { testutil::internals(e).clickTab(tab); });
        result = shooter.failed ? 1 : 0;
    }
    home.deleteRecursively(false);
    return result;
}
