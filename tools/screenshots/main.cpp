// sordel-screenshots: writes PNG pictures of the editor, rendered offscreen, for people to look at.
//
//   sordel-screenshots OUTPUT_FOLDER
//
// The main panel at scale 1 and 1.5, the vault strip open, every effect drawer open and the first-run briefing, and
// every kind of text field open for typing on each face it sits on (at scale 2, with a close-up of the field).
// HOME points at a fresh temporary folder while it runs, so no user settings or vault takes are read or written.

#include "drawers/FolderDrawerTestAccess.h"
#include "drawers/GateDrawerTestAccess.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "drawers/vault/WaveformView.h"
#include "editor/CaseFileOverlay.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <type_traits>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

constexpr int kCloseUpMargin = 40; // window pixels around a field in its close-up
constexpr int kCloseUpZoom = 2;
constexpr int kSelectedCharacters = 2; // how much of a field's text shows selected while typing

// Shows a text field as it looks while the user types into it: the first characters selected and the caret at the
// end of the selection. An offscreen editor has no keyboard focus, so the caret is shown by hand.
juce::Rectangle<int> showTyping(juce::TextEditor& field, juce::Component& editor)
{
    field.setHighlightedRegion({0, kSelectedCharacters});
    std::function<void(juce::Component&)> showCaret = [&showCaret](juce::Component& c)
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*>(&c))
            caret->setVisible(true);
        for (auto* child : c.getChildren())
            showCaret(*child);
    };
    showCaret(field);
    return editor.getLocalArea(&field, field.getLocalBounds());
}

// Opens a label (a knob's value box, a readout) for typing as a click does, and shows it typing.
juce::Rectangle<int> typeInto(juce::Label& label, juce::Component& editor)
{
    label.showEditor();
    auto* field = label.getCurrentTextEditor();
    return field != nullptr ? showTyping(*field, editor) : juce::Rectangle<int>();
}

// The value box of the first visible knob with one inside a visible component, or null.
juce::Label* firstValueBox(juce::Component& c)
{
    if (!c.isVisible())
        return nullptr;
    if (auto* slider = dynamic_cast<juce::Slider*>(&c);
        slider != nullptr && slider->getTextBoxPosition() != juce::Slider::NoTextBox)
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
    for (auto* child : c.getChildren())
        if (auto* found = firstValueBox(*child))
            return found;
    return nullptr;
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
        juce::Rectangle<int> field;
        if constexpr (std::is_same_v<decltype(prepare(*editor)), juce::Rectangle<int>>)
        {
            field = prepare(*editor);
            if (field.isEmpty())
                failed = true;
        }
        else
            prepare(*editor);
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        write(image, name);
        if (!field.isEmpty())
        {
            const auto area = field.expanded(kCloseUpMargin).getIntersection(image.getBounds());
            write(image.getClippedImage(area).rescaled(area.getWidth() * kCloseUpZoom, area.getHeight() * kCloseUpZoom,
                                                       juce::Graphics::lowResamplingQuality),
                  name + "-field");
        }
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    bool failed = false;

    void write(const juce::Image& image, const juce::String& name)
    {
        const auto file = out.getChildFile(name + ".png");
        if (writePng(image, file))
            std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        else
            failed = true;
    }

    juce::File out;
};

// What a running capture draws, at scale 2: the header animation a second into a capture, drawn from its kept
// layers and, to compare, painted from scratch; and the vault strip's live waveform ten seconds into a capture,
// grown frame by frame as the strip shows it.
void shootCapture(Shooter& shooter)
{
    constexpr double scale = 2.0;
    for (const bool kept : {true, false})
        shooter.shoot(kept ? "capture-header" : "capture-header-from-scratch", scale,
                      [kept](SordelEditor& e)
                      {
                          auto& animation = testutil::internals(e).headerAnimation();
                          animation.active = true;
                          animation.useKeptLayers = kept;
                          animation.seedMotes();
                          for (int i = 0; i < 1000 / HeaderAnimation::kTickMs; ++i)
                              animation.timerCallback();
                      });

    constexpr int kRate = 48000, kFrame = 1600, kSeconds = 10;
    juce::AudioBuffer<float> capture(2, kRate * kSeconds);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < capture.getNumSamples(); ++i)
            capture.setSample(ch, i,
                              0.6f * static_cast<float>(std::sin(0.02 * i) * (0.6 + 0.4 * std::sin(0.00004 * i))));
    std::atomic<int> published{0};
    WaveformView view;
    view.setBounds(0, 0, 588, 100);
    view.source = &capture;
    view.live = true;
    view.liveCount = &published;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(588 * scale), juce::roundToInt(100 * scale), true);
    for (int count = kFrame; count <= capture.getNumSamples(); count += kFrame)
    {
        published.store(count);
        view.showLiveCount(count);
        if (view.liveChangedArea().isEmpty())
            continue;
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        g.reduceClipRegion(view.liveChangedArea());
        g.fillAll(VtCol::bg);
        view.paintEntireComponent(g, false);
    }
    shooter.write(image, "capture-waveform-live");
}

// Every kind of text field open for typing, at scale 2: a value box on the main panel and in each drawer, the
// division field of the stutter RATE box and of the gate drawer's TIME readout, and the vault strip's name field and
// rename editor.
void shootTyping(Shooter& shooter)
{
    constexpr double scale = 2.0;
    shooter.shoot("typing-main-drive", scale,
                  [](SordelEditor& e)
                  {
                      auto* box = firstValueBox(testutil::internals(e).driveKnob());
                      return box != nullptr ? typeInto(*box, e) : juce::Rectangle<int>();
                  });
    for (const char* tab : {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER"})
        shooter.shoot("typing-drawer-" + juce::String(tab).toLowerCase(), scale,
                      [tab](SordelEditor& e)
                      {
                          testutil::internals(e).clickTab(tab);
                          juce::Label* box = nullptr;
                          for (auto* drawer : testutil::internals(e).effectDrawers())
                              if (box == nullptr && drawer != nullptr && drawer->isVisible())
                                  box = firstValueBox(*drawer);
                          return box != nullptr ? typeInto(*box, e) : juce::Rectangle<int>();
                      });
    shooter.shoot("typing-stutter-division", scale,
                  [](SordelEditor& e)
                  {
                      testutil::internals(e).clickTab("STUTTER");
                      auto& drawer = *testutil::internals(e).stutterDrawer();
                      drawer.timerCallback();
                      auto stutter = testutil::internals(drawer);
                      stutter.rateBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
                      auto* box = firstValueBox(stutter.rateKnob());
                      auto* field = box != nullptr ? box->getCurrentTextEditor() : nullptr;
                      return field != nullptr ? showTyping(*field, e) : juce::Rectangle<int>();
                  });
    shooter.shoot("typing-gate-time", scale,
                  [](SordelEditor& e)
                  {
                      auto& p = testutil::internals(e).audioProcessor();
                      p.parameters.getParameter("gateDelaySync")->setValueNotifyingHost(1.0f);
                      testutil::internals(e).clickTab("GATE/DELAY");
                      auto& drawer = *testutil::internals(e).gateDrawer();
                      drawer.timerCallback();
                      auto gate = testutil::internals(drawer);
                      gate.timeBinding()->menuItemChosen(SyncDivisionKnobBinding::kTypeDivisionItem);
                      auto* field = gate.timeReadout().getCurrentTextEditor();
                      return field != nullptr ? showTyping(*field, e) : juce::Rectangle<int>();
                  });
    shooter.shoot("typing-vault-name", scale,
                  [](SordelEditor& e)
                  {
                      e.setVaultOpen(true);
                      auto strip = testutil::internals(*testutil::internals(e).vaultDrawer());
                      strip.nameField().setText("Exhibit A", false);
                      return showTyping(strip.nameField(), e);
                  });
    shooter.shoot("typing-vault-rename", scale,
                  [](SordelEditor& e)
                  {
                      e.setVaultOpen(true);
                      auto strip = testutil::internals(*testutil::internals(e).vaultDrawer());
                      auto& rename = strip.renameEditor();
                      // Over the first row of the take list, as a double click on the row opens it.
                      const auto row = strip.takeList().getRowPosition(0, true) + strip.takeList().getPosition();
                      rename.setBounds(row.getX() + 1, row.getY() + 1, row.getWidth() - 2, row.getHeight() - 2);
                      rename.setText("Evidence 01", false);
                      rename.setVisible(true);
                      rename.toFront(false);
                      return showTyping(rename, e);
                  });
}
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
        shootTyping(shooter);
        shootCapture(shooter);
        result = shooter.failed ? 1 : 0;
    }
    home.deleteRecursively(false);
    return result;
}
