// sordel-window-host: opens the plug-in's editor in a real desktop window, as a host would, for tests that drive it
// with real mouse events under a virtual display.
//
//   sordel-window-host --state FILE [--command FILE] [--scale S]
//
// While it runs it rewrites FILE whenever what a user could see changes: one "key=value" per line (the active tab,
// the vault strip, the visible drawer, the window's screen bounds and scale, and the vault strip's state: its takes,
// the selected take, the capture and audition flags, the region, the rename editor, and the screen centres of its
// buttons and rows and the screen rectangle of its waveform, so that a test clicks where a user would). The command
// file, once it exists, holds "close" (close the editor as a host does and go on running, so that a late menu result
// can be delivered), "open" (open a new editor after a close) or "exit" (close the editor, then the processor, and
// exit). Other commands run once each time the file's text changes, so they end with a word of the test's own that
// makes each one new:
//   restart RATE TAG   the audio thread restarts audio as a host does at a device restart or a rate change:
//                      releaseResources, then prepareToPlay at RATE (the state's "restarts" counts them)
//   mark TAG           remembers the takes in the captures folder now
//   verify TAG         checks the takes written since the mark against the output the host sent out (OutputRecord):
//                      "verify=ok N" for N takes that make one unbroken stretch of it, else "verify=" and the fault
//   stallReset TAG     starts a new count of the longest gap between two of the host's timer ticks ("longestTickMs"):
//                      how long the message thread was kept from answering, less the time it and the timer thread
//                      waited for a CPU meanwhile (a loaded machine's delay, CpuWait.h); "longestRawTickMs" is the
//                      longest gap as the clock saw it
//
// As a host does, it runs audio through the processor the whole time, editor open or not: a sine at 48 kHz (another
// rate after a restart) in blocks of 512, paced in real time on a thread of its own (no audio device), so that
// captures record something and auditions play. Its level drifts slowly, so that no stretch of the output repeats.

#include "CpuWait.h"
#include "OutputRecord.h"
#include "XErrors.h"
#include "drawers/FolderDrawerTestAccess.h"
#include "editor/CaseFileOverlay.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace
{
constexpr int kPollMs = 50;
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kToneHz = 440.0;
constexpr float kToneLevel = 0.3f;
constexpr double kDriftHz = 0.37; // the level's slow drift
constexpr float kDriftDepth = 0.25f;
constexpr int kMaxLateBlocks = 8; // after a longer stall the pace starts afresh instead of catching up in a burst
constexpr int kAudioStopTimeoutMs = 2000;
constexpr int kListedRows = 4; // rows of the take list whose screen centres the state file gives

juce::String argumentAfter(const juce::StringArray& args, const juce::String& flag)
{
    const int index = args.indexOf(flag);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
}

juce::String pointText(juce::Point<int> p) { return juce::String(p.x) + "," + juce::String(p.y); }

juce::String rectText(juce::Rectangle<int> r)
{
    return pointText(r.getPosition()) + "," + juce::String(r.getWidth()) + "," + juce::String(r.getHeight());
}

juce::String flag(bool on) { return on ? "1" : "0"; }

// The host's audio: a sine through the processor in real time, as a host's audio callback would run it, and a
// restart of the audio when the host asks for one (on this thread, as a host's audio or device thread does it).
// Every buffer is made before the thread starts.
class AudioPump : public juce::Thread
{
public:
    AudioPump(SordelProcessor& p, OutputRecord& r) : juce::Thread("window host audio"), processor(p), record(r)
    {
        buffer.setSize(2, kBlockSize);
        midi.ensureSize(256);
        record.rateChanged(sampleRate);
    }

    ~AudioPump() override { stopThread(kAudioStopTimeoutMs); }

    // Any thread: the audio restarts at this rate before its next block.
    void requestRestart(double rate) noexcept { pendingRate.store(rate); }

    std::atomic<int> blocks{0};
    std::atomic<int> restarts{0};
    std::atomic<double> runningRate{kSampleRate};

private:
    using Clock = std::chrono::steady_clock;

    Clock::duration blockPeriod() const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlockSize / sampleRate));
    }

    void restart(double rate)
    {
        processor.releaseResources();
        processor.setRateAndBufferSizeDetails(rate, kBlockSize);
        processor.prepareToPlay(rate, kBlockSize);
        sampleRate = rate;
        runningRate.store(rate);
        record.rateChanged(rate);
        restarts.fetch_add(1);
    }

    void fillBlock()
    {
        const double step = juce::MathConstants<double>::twoPi * kToneHz / sampleRate;
        const double driftStep = juce::MathConstants<double>::twoPi * kDriftHz / sampleRate;
        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto level = kToneLevel * (1.0f - kDriftDepth * (0.5f + 0.5f * static_cast<float>(std::sin(drift))));
            const auto v = level * static_cast<float>(std::sin(phase));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
            phase = std::fmod(phase + step, juce::MathConstants<double>::twoPi);
            drift = std::fmod(drift + driftStep, juce::MathConstants<double>::twoPi);
        }
    }

    void run() override
    {
        auto next = Clock::now();
        while (!threadShouldExit())
        {
            if (const double rate = pendingRate.exchange(0.0); rate > 0.0)
            {
                restart(rate);
                next = Clock::now();
            }
            fillBlock();
            midi.clear();
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                processor.processBlock(buffer, midi);
            }
            record.append(buffer, kBlockSize);
            blocks.fetch_add(1);
            const auto period = blockPeriod();
            next += period;
            const auto now = Clock::now();
            if (now > next + kMaxLateBlocks * period)
                next = now;
            std::this_thread::sleep_until(next);
        }
    }

    SordelProcessor& processor;
    OutputRecord& record;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate = kSampleRate;
    double phase = 0.0;
    double drift = 0.0;
    std::atomic<double> pendingRate{0.0};
};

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
        processor->setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
        processor->prepareToPlay(kSampleRate, kBlockSize);
        if (const auto scale = argumentAfter(args, "--scale"); scale.isNotEmpty())
            processor->parameters.state.setProperty("guiScaleUI", scale.getDoubleValue(), nullptr);

        if (!openEditor())
            return false;
        audio = std::make_unique<AudioPump>(*processor, record);
        audio->startThread();
        startTimer(kPollMs);
        cpuWait.watchMessageThread();
        return true;
    }

    // As a host closes the window: the processor lets go of its editor before the editor is deleted.
    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor->editorBeingDeleted(editor.get());
        editor.reset();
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

    // The editor goes first, then the audio stops, then the processor goes, as a host closes them.
    void close()
    {
        stopTimer();
        closeEditor();
        audio.reset();
        processor.reset();
    }

private:
    juce::String describe() const
    {
        juce::StringArray host;
        describeHost(host);
        if (editor == nullptr)
            return "editor=closed\n" + host.joinIntoString("\n") + "\n";
        juce::String drawer = "none";
        const char* const names[] = {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER", "GATE/DELAY"};
        const auto drawers = testutil::internals(*editor).effectDrawers();
        for (size_t i = 0; i < drawers.size(); ++i)
            if (drawers[i] != nullptr && drawers[i]->isVisible())
                drawer = names[i];

        const auto bounds = editor->getScreenBounds();
        juce::StringArray lines;
        lines.add("editor=open");
        lines.add("activeTab=" + testutil::internals(*editor).activeTab());
        lines.add("vaultOpen=" + juce::String(testutil::internals(*editor).vaultOpen() ? 1 : 0));
        lines.add("vaultShowing=" + juce::String(testutil::internals(*editor).vaultDrawer()->isShowing() ? 1 : 0));
        lines.add("drawer=" + drawer);
        lines.add("origin=" + pointText(bounds.getPosition()));
        lines.add("size=" + juce::String(bounds.getWidth()) + "x" + juce::String(bounds.getHeight()));
        lines.add("scale=" + juce::String(testutil::internals(*editor).canvasScale()));
        describeVault(lines);
        describeDivisionKnobs(lines);
        describeMenu(lines);
        lines.addArray(host);
        return lines.joinIntoString("\n") + "\n";
    }

    // The vault strip as a user sees it; positions are screen pixels.
    void describeVault(juce::StringArray& lines) const
    {
        const auto& v = *testutil::internals(*editor).vaultDrawer();
        auto strip = testutil::internals(*testutil::internals(*editor).vaultDrawer());
        const auto& p = *processor;
        const auto centre = [](const juce::Component& c) { return pointText(c.getScreenBounds().getCentre()); };
        const std::pair<const char*, const juce::Component*> controls[] = {
            {"vaultClose", &strip.closeButton()},   {"vaultCapture", &strip.captureButton()},
            {"vaultStop", &strip.stopButton()},     {"vaultPlay", &strip.playButton()},
            {"vaultHalt", &strip.haltButton()},     {"vaultLoop", &strip.loopButton()},
            {"vaultExport", &strip.exportButton()}, {"vaultClear", &strip.clearButton()},
            {"vaultName", &strip.nameField()}};
        for (const auto& [key, component] : controls)
            lines.add(juce::String(key) + "=" + centre(*component));
        lines.add("waveform=" + rectText(strip.waveform().getScreenBounds()));
        for (int row = 0; row < kListedRows; ++row)
        {
            const auto area = strip.takeList().getRowPosition(row, true);
            lines.add("row" + juce::String(row) + "=" +
                      pointText(strip.takeList().localPointToGlobal(area.getCentre())));
        }

        const int selected = strip.takeList().getSelectedRow(0);
        const bool listed = selected >= 0 && selected < static_cast<int>(p.vaultCaptures().size());
        const auto* take = listed ? &p.vaultCaptures()[static_cast<size_t>(selected)] : nullptr;
        lines.add("vaultDir=" + p.vaultCapturesDir().getFullPathName());
        lines.add("takes=" + juce::String(static_cast<int>(p.vaultCaptures().size())));
        lines.add("takeNames=" +
                  [&p]
                  {
                      juce::StringArray names;
                      for (const auto& t : p.vaultCaptures())
                          names.add(t.name);
                      return names.joinIntoString("|");
                  }());
        lines.add("selectedRow=" + juce::String(selected));
        lines.add("selectedName=" + (take != nullptr ? take->name : juce::String()));
        lines.add("selectedFile=" + (take != nullptr ? take->file.getFullPathName() : juce::String()));
        lines.add("selectedSeconds=" + (take != nullptr ? juce::String(take->lengthSeconds, 2) : juce::String()));
        lines.add("loadedFile=" + v.getCurrentFile().getFullPathName());
        lines.add("loadedLength=" + juce::String(strip.loadedLength()));
        lines.add("nameField=" + strip.nameField().getText());
        lines.add("nameFocused=" + flag(strip.nameField().hasKeyboardFocus(false)));
        lines.add("renaming=" + flag(strip.renameEditor().isVisible()));
        lines.add("renameText=" + strip.renameEditor().getText());
        lines.add("renameFocused=" + flag(strip.renameEditor().hasKeyboardFocus(false)));
        lines.add("capturing=" + flag(p.vaultCapturing.load()));
        lines.add("waiting=" + flag(p.vaultTakeWaiting()));
        lines.add("vaultStatus=" + v.statusText());
        lines.add("vaultMessage=" + v.messageText());
        lines.add("captured=" + juce::String(p.capturedSamples.load()));
        lines.add("live=" + flag(strip.waveform().live));
        lines.add("auditioning=" + flag(p.auditionPlaying.load()));
        lines.add("looping=" + flag(p.auditionLoop.load()));
        lines.add("auditionPosition=" + juce::String(p.auditionPosition.load()));
        lines.add("auditionRegion=" + juce::String(p.auditionRegionStart.load()) + "," +
                  juce::String(p.auditionRegionEnd.load()));
        lines.add("regionStart=" + juce::String(strip.waveform().regionStart, 4));
        lines.add("regionEnd=" + juce::String(strip.waveform().regionEnd, 4));
        lines.add("audio=" + flag(audio != nullptr && audio->isThreadRunning() && audio->blocks.load() > 0));
        lines.add("loading=" + flag(v.isLoading()));
        lines.add("loadPercent=" + juce::String(juce::roundToInt(v.loadProgress() * 100.0f)));
    }

    // The host's own side: its audio restarts, the check of the takes, and how long the message thread stalled.
    void describeHost(juce::StringArray& lines) const
    {
        lines.add("restarts=" + juce::String(audio != nullptr ? audio->restarts.load() : 0));
        lines.add("rate=" + juce::String(audio != nullptr ? audio->runningRate.load() : 0.0));
        lines.add("verify=" + verified);
        lines.add("longestTickMs=" + juce::String(longestTickMs));
        lines.add("longestRawTickMs=" + juce::String(longestRawTickMs));
    }

    // The tempo-division knobs of the stutter and gate drawers: their parameters, the stutter RATE knob's text box
    // and SYNC switch, the DRIVE knob's parameter and text box, and the text field open for typing anywhere in the
    // editor (a label being edited), with its text and focus.
    void describeDivisionKnobs(juce::StringArray& lines) const
    {
        for (const char* id : {"stutterSync", "stutterDivision", "stutterRateMs", "gateDelaySync", "gateDelayDivision",
                               "gateDelayDivisionR", "gateDelayRouting", "gateDelayLink", "drive"})
        {
            const auto* raw = processor->parameters.getRawParameterValue(id);
            lines.add(juce::String(id) + "=" + (raw != nullptr ? juce::String(juce::roundToInt(raw->load())) : "none"));
        }

        const auto boxText = [](const juce::Label* box)
        { return box != nullptr && box->isShowing() ? rectText(box->getScreenBounds()) : juce::String("none"); };
        auto stutter = testutil::internals(*testutil::internals(*editor).stutterDrawer());
        lines.add("stutterRateBox=" + boxText(childLabel(stutter.rateKnob().slider)));
        lines.add("stutterSyncButton=" + (stutter.syncButton().isShowing()
                                              ? pointText(stutter.syncButton().getScreenBounds().getCentre())
                                              : juce::String("none")));
        lines.add("driveBox=" + boxText(childLabel(testutil::internals(*editor).driveKnob().slider)));

        const auto* typing = labelBeingEdited(*editor);
        const auto* field = typing != nullptr ? typing->getCurrentTextEditor() : nullptr;
        lines.add("typing=" + flag(field != nullptr));
        lines.add("typingBox=" + (field != nullptr ? rectText(field->getScreenBounds()) : juce::String("none")));
        lines.add("typedText=" + (field != nullptr ? field->getText() : juce::String()));
        lines.add("typingFocused=" + flag(field != nullptr && field->hasKeyboardFocus(false)));
    }

    static const juce::Label* childLabel(const juce::Component& c)
    {
        for (const auto* child : c.getChildren())
            if (const auto* label = dynamic_cast<const juce::Label*>(child))
                return label;
        return nullptr;
    }

    static const juce::Label* labelBeingEdited(const juce::Component& c)
    {
        if (const auto* label = dynamic_cast<const juce::Label*>(&c); label != nullptr && label->isBeingEdited())
            return label;
        for (const auto* child : c.getChildren())
            if (const auto* found = labelBeingEdited(*child))
                return found;
        return nullptr;
    }

    // An open popup menu is a modal window of its own on the desktop (a label open for typing is modal too, but
    // inside the editor's window): where it lies, so that a test can pick its items.
    static void describeMenu(juce::StringArray& lines)
    {
        auto& modals = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* modal = modals.getModalComponent(i); modal != nullptr && modal->isOnDesktop())
            {
                lines.add("menu=" + rectText(modal->getScreenBounds()));
                return;
            }
        lines.add("menu=none");
    }

    juce::Array<juce::File> takeFiles() const
    {
        return processor->vaultCapturesDir().findChildFiles(juce::File::findFiles, false, "*.wav");
    }

    // A command that runs once for each new text of the command file.
    void runOnce(const juce::String& command)
    {
        const auto words = juce::StringArray::fromTokens(command, " ", "");
        if (words[0] == "restart" && audio != nullptr)
            audio->requestRestart(words[1].getDoubleValue());
        else if (words[0] == "mark")
        {
            marked.clear();
            for (const auto& f : takeFiles())
                marked.insert(f.getFullPathName());
        }
        else if (words[0] == "verify")
            verify();
        else if (words[0] == "stallReset")
            longestTickMs = longestRawTickMs = 0;
    }

    // Checks the takes written since the mark against the output, with the record held still meanwhile.
    void verify()
    {
        juce::Array<juce::File> fresh;
        for (const auto& f : takeFiles())
            if (marked.count(f.getFullPathName()) == 0)
                fresh.add(f);
        record.setHold(true);
        juce::Thread::sleep(kPollMs); // a block being appended now ends first
        const auto fault =
            fresh.isEmpty() ? juce::String("no take was written since the mark") : record.checkTakes(fresh);
        record.setHold(false);
        verified = fault.isEmpty() ? "ok " + juce::String(fresh.size()) : fault;
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto waited = cpuWait.waitedMs();
        if (lastTickMs > 0.0)
        {
            const auto gap = now - lastTickMs;
            longestRawTickMs = std::max(longestRawTickMs, juce::roundToInt(gap));
            longestTickMs = std::max(longestTickMs, juce::roundToInt(gap - (waited - lastWaitedMs)));
        }
        lastTickMs = now;
        lastWaitedMs = waited;

        const auto command = commandFile.existsAsFile() ? commandFile.loadFileAsString().trim() : juce::String();
        if (command != lastCommand)
        {
            lastCommand = command;
            runOnce(command);
        }
        if (command == "exit")
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        if (command == "close")
            closeEditor();
        if (command == "open" && editor == nullptr)
            openEditor();
        const auto text = describe();
        if (text != lastState)
        {
            lastState = text;
            const auto temp = stateFile.getSiblingFile(stateFile.getFileName() + ".tmp");
            if (temp.replaceWithText(text, false, false, "\n"))
                temp.replaceFileIn(stateFile); // a rename over the old file: a reader never finds none
        }
    }

    juce::File stateFile;
    juce::File commandFile;
    juce::String lastState;
    juce::String lastCommand;
    std::set<juce::String> marked; // the take files there were at the mark
    juce::String verified;         // the last check's result
    double lastTickMs = 0.0;
    double lastWaitedMs = 0.0;
    CpuWait cpuWait;
    int longestTickMs = 0;
    int longestRawTickMs = 0;
    OutputRecord record; // before the audio, which appends to it
    std::unique_ptr<SordelProcessor> processor;
    std::unique_ptr<AudioPump> audio; // after the processor: it stops before the processor goes
    std::unique_ptr<SordelEditor> editor;
};
} // namespace

int main(int argc, char* argv[])
{
    XErrors::ignoreErrors();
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
