// The vault strip's controller: its construction, its buttons and boxes, the timer that follows the vault and the
// message line. The list and its selection are in VaultDrawerList.cpp, the take operations in VaultDrawerTakes.cpp
// and the face (painting, layout, rows, drag zone) in VaultDrawerFace.cpp.

#include "drawers/vault/VaultDrawer.h"

#include "dsp/FadeCurve.h"
#include "ui/FieldColours.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"
#include "vault/DesktopServices.h"

namespace
{
const juce::Colour kCaptureFill{0xff3a1010};
const juce::Colour kCaptureText{0xffe08070};
const juce::Colour kGreenFill{0xff14240e};
const juce::Colour kGreenText{0xff90c070};
const juce::Colour kProcessOnFill{0xff0e1b26};
constexpr float kRenameFontHeight = 10.0f;
// The header's status lamp and text, the only part of the face a running capture changes.
constexpr int kStatusRepaintFromRight = 258;
constexpr int kStatusRepaintWidth = 128;
constexpr int kLiveFrameTicks = 2; // timer ticks per frame of the live waveform

void colourButton(juce::TextButton& b, juce::Colour fill, juce::Colour text)
{
    b.setColour(juce::TextButton::buttonColourId, fill);
    b.setColour(juce::TextButton::textColourOffId, text);
}
} // namespace

VaultDrawer::VaultDrawer(SordelProcessor& p) : processor(p)
{
    setOpaque(true); // the backdrop fills the whole strip

    for (auto* b : {&captureButton, &stopButton, &playButton, &haltButton, &loopButton, &autoTrimButton, &resetButton,
                    &exportButton, &folderButton, &clearButton, &closeButton})
    {
        colourButton(*b, VtCol::btnDark, VtCol::textDim);
        addAndMakeVisible(*b);
    }
    colourButton(captureButton, kCaptureFill, kCaptureText);
    colourButton(playButton, kGreenFill, kGreenText);
    colourButton(exportButton, VtCol::btnDark, VtCol::textAmber);

    captureButton.onClick = [this] { startCapture(); };
    stopButton.onClick = [this] { processor.vaultStopCapture(); };
    playButton.onClick = [this] { play(); };
    haltButton.onClick = [this] { processor.auditionPlaying.store(false); };
    loopButton.onClick = [this] { toggleLoop(); };
    autoTrimButton.onClick = [this] { autoTrim(); };
    resetButton.onClick = [this] { resetRegion(); };

    colourButton(processButton, VtCol::btnDark, VtCol::textDim);
    addAndMakeVisible(processButton);
    processOn = processor.interfaceSettings().processLoop;
    processor.auditionPreFx.store(processOn);
    colourButton(processButton, processOn ? kProcessOnFill : VtCol::btnDark,
                 processOn ? VtCol::vtBlue : VtCol::textDim);
    processButton.onClick = [this] { toggleProcess(); };

    processor.auditionLoop.store(loopOn);

    for (auto* box : {&fadeInCurveBox, &fadeOutCurveBox})
    {
        for (int c = 0; c < FadeCurve::kNumCurves; ++c)
            box->addItem(FadeCurve::kNames[c], c + 1);
        box->setSelectedId(1, juce::dontSendNotification);
        box->setColour(juce::ComboBox::backgroundColourId, VtCol::dispBg);
        box->setColour(juce::ComboBox::textColourId, VtCol::textGold);
        box->setColour(juce::ComboBox::outlineColourId, VtCol::dispBorder);
        box->setColour(juce::ComboBox::arrowColourId, VtCol::textAmber);
        addAndMakeVisible(*box);
    }
    fadeInCurveBox.onChange = [this] { curveChanged(fadeInCurveBox, waveform.fadeInCurve); };
    fadeOutCurveBox.onChange = [this] { curveChanged(fadeOutCurveBox, waveform.fadeOutCurve); };

    exportButton.onClick = [this] { exportAndList(); };
    folderButton.onClick = [this] { openCapturesFolder(); };
    clearButton.onClick = [this] { removeRow(shownRow(), false); };
    closeButton.onClick = [this]
    {
        processor.auditionPlaying.store(false);
        setVisible(false);
        if (onClose)
            onClose();
    };

    applyFieldColours(nameField, FieldColours::blackPanel());
    nameField.setTextToShowWhenEmpty("name this capture...", VtCol::textSub);
    nameField.onReturnKey = [this]
    {
        renameRow(shownRow(), nameField.getText());
        nameField.giveAwayKeyboardFocus();
    };
    nameField.onEscapeKey = [this]
    {
        if (const int row = shownRow(); row >= 0)
            nameField.setText(processor.vaultCaptures()[static_cast<size_t>(row)].name, juce::dontSendNotification);
        nameField.giveAwayKeyboardFocus();
    };
    addAndMakeVisible(nameField);

    applyFieldColours(renameEditor, FieldColours::vaultRow());
    renameEditor.setFont(VtFont::mono(kRenameFontHeight, 0));
    renameEditor.onReturnKey = [this] { finishRename(); };
    renameEditor.onFocusLost = [this] { finishRename(); };
    renameEditor.onEscapeKey = [this] { cancelRename(); };
    addChildComponent(renameEditor);

    takeList.setModel(this);
    takeList.addKeyListener(&renameKeys);
    takeList.setColour(juce::ListBox::backgroundColourId, VtCol::vaultWell);
    takeList.setRowHeight(kRowHeight);
    addAndMakeVisible(takeList);

    addAndMakeVisible(waveform);
    waveform.liveCount = &processor.capturedSamples;
    waveform.holdLiveSource = [this](const std::function<void()>& read) { processor.vault().readCaptureBuffer(read); };
    waveform.onRegionChanged = [this] { pushRegion(); };

    dragZone.getFileToDrag = [this] { return fileToDrag(); };
    dragZone.onPress = [this] { prepareDragFile(); };
    addAndMakeVisible(dragZone);

    // What the loader lets go of is freed on the vault's library thread, as the strip's own large buffers are.
    loader.setDisposer([&vault = processor.vault()](std::shared_ptr<void> held) { vault.freeSoon(std::move(held)); });

    processor.vault().takeJustWritten(); // written before this strip opened: listed, not selected

    if (processor.vaultCaptures().empty())
    {
        // A large folder is listed when the vault's library thread has scanned it.
        juce::Component::SafePointer<VaultDrawer> self(this);
        if (CaptureVault::rescansAtOnce(processor.vaultCapturesDir()))
            processor.vaultRescanFromDisk();
        else if (processor.vault().rescanSoon(
                     [self]
                     {
                         if (self != nullptr)
                             self->showRescan({});
                     }))
            rescanning = true;
        takeList.updateContent();
    }
    startTimer(kTimerMs);
}

VaultDrawer::~VaultDrawer()
{
    stopTimer();
    cancelLoad();
    waveform.source = nullptr;
    processor.vault().freeSoon(std::move(loadedSamples)); // a long take's buffer takes long to free
    dropUnusedDragFile();
    processor.auditionPlaying.store(false);
    if (processor.vaultEditsPending())
        processor.vaultSaveEditsSoon(); // off this thread; one that fails is retried by the vault's owner
    takeList.removeKeyListener(&renameKeys);
    takeList.setModel(nullptr);
}

// ---- Handlers --------------------------------------------------------------------------------------

void VaultDrawer::startCapture()
{
    // A stopped take is queued to be written, never discarded by the new one.
    if (!processor.vaultStartCapture())
        return;
    wasCapturing = true;
    repaint();
}

void VaultDrawer::play()
{
    if (loadedLength <= 0)
        return;
    pushRegion(false);
    processor.vaultPlayAudition();
}

void VaultDrawer::toggleLoop()
{
    loopOn = !loopOn;
    processor.auditionLoop.store(loopOn);
    colourButton(loopButton, loopOn ? kGreenFill : VtCol::btnDark, loopOn ? kGreenText : VtCol::textDim);
}

void VaultDrawer::toggleProcess()
{
    processOn = !processOn;
    processor.auditionPreFx.store(processOn);
    processor.parameters.state.setProperty(SordelProcessor::kProcessLoopProperty, processOn, nullptr);
    colourButton(processButton, processOn ? kProcessOnFill : VtCol::btnDark,
                 processOn ? VtCol::vtBlue : VtCol::textDim);
}

void VaultDrawer::autoTrim()
{
    const int n = loadedLength;
    if (n <= 0)
        return;
    const float* left = loadedBuffer().getReadPointer(0);
    const float* right = loadedBuffer().getReadPointer(loadedBuffer().getNumChannels() > 1 ? 1 : 0);
    const auto loud = [&](int i) { return std::abs(0.5f * (left[i] + right[i])) >= kAutoTrimThreshold; };
    int first = 0;
    while (first < n && !loud(first))
        ++first;
    int end = std::min(n - 1, first) + 1;
    for (int i = n - 1; i > first; --i)
        if (loud(i))
        {
            end = i + 1;
            break;
        }
    waveform.regionStart = juce::jlimit(0.0f, 1.0f, static_cast<float>(first) / static_cast<float>(n));
    waveform.regionEnd = juce::jlimit(0.0f, 1.0f, static_cast<float>(end) / static_cast<float>(n));
    pushRegion();
    waveform.repaint();
}

void VaultDrawer::resetRegion()
{
    waveform.regionStart = 0.0f;
    waveform.regionEnd = 1.0f;
    waveform.fadeIn = 0.0f;
    waveform.fadeOut = 0.0f;
    pushRegion();
    waveform.repaint();
}

void VaultDrawer::curveChanged(juce::ComboBox& box, int& curve)
{
    curve = box.getSelectedId() - 1;
    pushRegion();
    waveform.repaint();
}

void VaultDrawer::openCapturesFolder()
{
    const auto folder = processor.vault().makeCapturesFolder();
    if (folder != juce::File())
        DesktopServices::openFolder(folder);
    else
        showNotice("THE CAPTURES FOLDER CANNOT BE MADE: " + processor.vaultCapturesDir().getFullPathName());
}

// ---- Timer -----------------------------------------------------------------------------------------

void VaultDrawer::timerCallback()
{
    const bool capturing = processor.vaultCapturing.load();
    listWrittenTakes(capturing);
    const bool captureEnded = wasCapturing && !capturing;
    wasCapturing = capturing;
    if (capturing)
        showLiveCapture();
    else if (captureEnded)
    {
        shownStatus = {};
        liveTicks = 0;
        repaint(); // the header's status goes back to READY
    }
    pollLoad();
    if (const int changes = processor.vault().listChangesCount(); changes != shownListChanges)
    {
        shownListChanges = changes; // the vault changed the list on its own (a scan, a recovery, an export)
        listChanged();
    }
    showRecordChanges();
    primeAudition(capturing);
    keepRenameFocus();
    updatePlayhead();
    if (noticeCause != juce::File() && rowOfFile(noticeCause) < 0)
        showNotice({}); // its take left the list
    if (const auto message = messageText(); message != shownMessage)
    {
        shownMessage = message;
        repaint();
    }
}

// The takes the vault's writer wrote head the list; after a capture the newest is selected and loaded. The vault
// keeps what it listed until the strip takes it, so it makes no difference whether the processor's timer or this
// one listed them.
void VaultDrawer::listWrittenTakes(bool capturing)
{
    processor.vaultTimerTick();
    const auto listed = processor.vault().takeJustWritten();
    if (listed.isEmpty())
        return;
    {
        const juce::ScopedValueSetter<bool> quiet(quietSelection, true);
        takeList.updateContent();
    }
    if (!capturing && rowOfFile(listed.getLast()) == 0)
    {
        selectRowQuietly(0);
        loadSelected();
    }
    else
        listChanged();
    repaint();
}

void VaultDrawer::showLiveCapture()
{
    if (!waveform.live)
    {
        waveform.regionStart = 0.0f;
        waveform.regionEnd = 1.0f;
        waveform.fadeIn = 0.0f;
        waveform.fadeOut = 0.0f;
        waveform.playhead = -1.0f;
    }
    waveform.live = true;
    waveform.source = &processor.captureBuffer;
    // The waveform grows by a few pixels a frame: fifteen frames a second show it growing smoothly.
    if (liveTicks++ % kLiveFrameTicks == 0)
        waveform.showLiveCount(processor.capturedSamples.load());
    // The lamp and "REC n.ns" are all a running capture changes on the face, and they change when the text does
    // (ten times a second).
    if (const auto status = statusText(); status != shownStatus)
    {
        shownStatus = status;
        repaint(getWidth() - kStatusRepaintFromRight, 2, kStatusRepaintWidth, 24);
    }
}

// The processor dropped the audition buffer (a sample-rate change or releaseResources): load the take again, fitted
// to the rate the processor now runs at, so that it plays at its pitch. The vault fills the buffer under its lock,
// so a host restarting audio on its own thread meanwhile never frees it under the copy.
void VaultDrawer::primeAudition(bool capturing)
{
    if (loadedLength <= 0 || processor.auditionLength.load() != 0 || capturing || loader.busy())
        return;
    const double rate = processor.vaultPreparedRate();
    if (rate > 0.0 && !juce::approximatelyEqual(loadedSampleRate, rate))
    {
        refitToRate(rate);
        return;
    }
    if (processor.vaultLoadAuditionAt(loadedBuffer(), loadedSampleRate))
        pushRegion(false);
}

// The vault changed the shown take's record itself (its edits as the edits file held them after a rename): the
// waveform and the audition show them.
void VaultDrawer::showRecordChanges()
{
    const int changes = processor.vault().recordsChangedCount();
    if (changes == shownRecordChanges)
        return;
    shownRecordChanges = changes;
    const auto* take = currentTake();
    if (take == nullptr || loadedLength <= 0 || waveform.live)
        return;
    showEditsOf(take->hasEdits ? *take : SordelProcessor::VaultCapture());
    pushRegion(false);
    waveform.repaint();
}

void VaultDrawer::updatePlayhead()
{
    if (processor.auditionPlaying.load())
    {
        const int length = processor.auditionLength.load();
        waveform.playhead =
            length > 0 ? static_cast<float>(processor.auditionPosition.load()) / static_cast<float>(length) : -1.0f;
        waveform.repaint();
    }
    else if (waveform.playhead >= 0.0f)
    {
        waveform.playhead = -1.0f;
        waveform.repaint();
    }
}

void VaultDrawer::showNotice(const juce::String& text, const juce::File& cause)
{
    notice = text;
    noticeCause = text.isEmpty() ? juce::File() : cause;
    repaint();
}

juce::String VaultDrawer::statusText() const
{
    if (processor.vaultCapturing.load())
        return "REC " + juce::String(processor.vaultCapturedSeconds(), 1) + "s";
    return processor.vaultTakeWaiting() ? "UNSAVED" : "READY";
}

// What the strip says: what failed and is being retried, and what the user's last action did, side by side (one
// never hides another); else what is under way; else what the vault has to tell, all of it.
juce::String VaultDrawer::messageText() const
{
    juce::StringArray failures;
    const auto why = processor.vaultWriteError();
    if (const int waiting = processor.vaultWaitingTakeCount(); waiting > 0 && why.isNotEmpty())
        failures.add((waiting == 1 ? juce::String("1 TAKE") : juce::String(waiting) + " TAKES") + " NOT SAVED (" +
                     why.toUpperCase() + ") - RETRYING");
    if (processor.vaultEditsSaveFailed())
    {
        const auto editsWhy = processor.vault().editsSaveReason();
        failures.add("EDITS NOT SAVED: " +
                     (editsWhy.isNotEmpty() ? editsWhy.toUpperCase() : "THE EDITS FILE CANNOT BE WRITTEN") +
                     (processor.vault().editsSaveRefused() ? " - KEPT FOR YOU, SAVED WHEN THE FOLDER ALLOWS IT"
                                                           : " - RETRYING"));
    }
    const bool noticeShown = notice.isNotEmpty() && (noticeCause == juce::File() || rowOfFile(noticeCause) >= 0);
    if (!failures.isEmpty())
    {
        if (noticeShown)
            failures.insert(0, notice);
        return failures.joinIntoString("; ");
    }

    if (rescanning)
        return "READING THE CAPTURES FOLDER";
    if (loader.busy())
        return "LOADING " + loader.file().getFileName() + " " +
               juce::String(juce::roundToInt(100.0f * loadProgress())) + "%";
    if (noticeShown)
        return notice;
    juce::StringArray told;
    told.add(processor.vault().editsNotice());
    told.add(processor.vaultNotice());
    told.removeEmptyStrings();
    return told.joinIntoString("; ");
}
