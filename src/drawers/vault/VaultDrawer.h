#pragma once

#include "drawers/vault/WaveformView.h"
#include "processor/PluginProcessor.h"
#include "processor/vault/TakeLoader.h"
#include "ui/widgets/TypingFocus.h"
#include "vault/TakeFile.h"
#include "vault/VaultStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The vault strip below the main panel (900 x 252): starts and stops captures, lists the takes of the vault,
// loads the selected take for display and audition, edits its region, fades and fade curves through the
// waveform view, plays the audition, exports trimmed copies, renames takes, moves them to the Trash and hands a
// take to the host by drag and drop. The vault (the processor's vault()) owns every file, the capture and audition
// buffers and every lock: it writes, exports, renames and trashes takes, saves the edits and fills the audition
// buffer. The strip owns the loader of the shown take (which reads and fits it, long ones on its own thread with
// their progress shown) and the samples it shows. The strip asks and shows.
//
// Every take operation finds its take by file, never by a row index remembered from earlier: the list changes
// under a menu, a rename or a reselection (a capture written at the head, a rescan, a removal). Message thread
// only; the audio thread is reached through the processor's atomics.
class VaultDrawer : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    // The drag source from which a take is dragged into the host as a file.
    class DragZone : public juce::Component
    {
    public:
        DragZone() = default;
        ~DragZone() override;

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;

        // Supplies the file to hand to the host; asked at most once per press.
        std::function<juce::File()> getFileToDrag;
        // Told of each press, before any drag: the file to drag can be made ready meanwhile.
        std::function<void()> onPress;
        // A drag was already attempted during the current press.
        bool dragStarted = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DragZone)
    };

    // Row menu entries.
    enum MenuId
    {
        kMenuRename = 1,
        kMenuShowInFolder = 2,
        kMenuRemoveFromTray = 3,
        kMenuMoveToTrash = 4
    };

    static constexpr int kTimerMs = 33;
    static constexpr int kRowHeight = 20;
    // A take whose load allocates at most this much, from a file of at most this much sample data, loads at once on
    // the message thread (a minute of 48 kHz takes a few ms); more work loads on the vault loader's thread.
    static constexpr juce::int64 kInlineLoadBytes = TakeLoader::kInlineWorkBytes;
    static constexpr float kAutoTrimThreshold = 0.0025f;

    explicit VaultDrawer(SordelProcessor& p);
    ~VaultDrawer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void timerCallback() override;

    // --- Take operations ---

    // Reads the selected take, fits it to the processor's sample rate, restores its edits and hands it to the
    // audition engine. Clears the loaded take when no take is selected or the file cannot be read. A large take
    // loads in the background (isLoading); a newer selection cancels it.
    void loadSelected();
    bool isLoading() const noexcept { return loader.busy(); }
    float loadProgress() const noexcept;
    // Waits for a background load to end and takes its result; for tests and tools.
    void finishLoading();
    // Sends the region, fades and curves to the audition engine and records them in the loaded take.
    // Sends the shown region and fades to the audition; edited: the user changed them, and the take's record gets
    // them (its edits are saved shortly). Otherwise the record is left as it is.
    void pushRegion(bool edited = true);
    // Writes the region of the loaded take, with its fades, as a new WAV file (through the vault); empty when nothing
    // was written, with the reason shown.
    juce::File exportTrimmed();
    // Renames the file of the take at the row (trimmed, made legal, never over another file).
    void renameRow(int row, const juce::String& newName);
    // Takes the take at the row off the list, moving its file to the Trash when asked.
    void removeRow(int row, bool moveToTrash);
    // The file the drag zone hands to the host: the loaded take's own file, or a trimmed export of it when its
    // region is not the whole take or it has a fade. Empty when no take is loaded.
    juce::File fileToDrag();
    // Shows the inline rename editor over the row.
    void beginRenameRow(int row);
    // What the row menu does with a result, for the take with this file. Holds the drawer weakly: the result of
    // a menu that outlives the drawer does nothing, and so does a result for a take that has left the list.
    std::function<void(int)> menuResultHandler(const juce::File& takeFile);

    // Rescans the vault folder and selects the previously selected take again by its file, after writing pending
    // edits (so the rescan does not read them back stale). Clears the loaded take when it has gone. For the
    // editor's opening of the vault while no capture runs; a waiting take is tried again at once.
    void rescanKeepingSelection();
    bool isRescanning() const noexcept { return rescanning; }

    // What the strip's message line says: a take waiting unwritten (and why) first, else the last failure an
    // operation met; empty when all is well.
    juce::String messageText() const;
    // The header's status word: REC while capturing, UNSAVED while a take waits unwritten, else READY.
    juce::String statusText() const;

    // The row of the take with this file, or -1.
    int rowOfFile(const juce::File& file) const;
    // The file of the take the drawer shows (the selected take; loaded when loadedLength > 0), or an empty file.
    const juce::File& getCurrentFile() const noexcept { return currentFile; }

    std::function<void()> onClose;

private:
    // The tests and the tools reach the controls and the loaded-take state through VaultDrawerTestAccess
    // (drawers/vault/VaultDrawerTestAccess.h), as a user's actions would.
    friend struct VaultDrawerTestAccess;

    // The drawer's members, in the order they are built.
    SordelProcessor& processor;
    bool wasCapturing = false; // vaultCapturing as the previous tick saw it
    juce::String notice;       // the last failure an operation met, shown until an operation succeeds
    juce::File noticeCause;    // the take the notice is about: it goes when that take leaves the list
    juce::TextEditor renameEditor;
    int renamingRow = -1;
    // The loaded take as shown and auditioned, at the processor's rate; shared with an export written meanwhile.
    std::shared_ptr<juce::AudioBuffer<float>> loadedSamples = std::make_shared<juce::AudioBuffer<float>>();
    juce::AudioBuffer<float>& loadedBuffer() const noexcept { return *loadedSamples; }
    int loadedLength = 0;
    double loadedSampleRate = 44100.0;
    juce::TextButton captureButton{"CAPTURE"};
    juce::TextButton stopButton{"STOP"};
    juce::TextButton playButton{"PLAY"};
    juce::TextButton haltButton{juce::String::fromUTF8("\xe2\x96\xa0")}; // a black square
    juce::TextButton loopButton{"LOOP"};
    juce::TextButton autoTrimButton{"AUTO TRIM"};
    juce::TextButton resetButton{"RESET"};
    juce::TextButton exportButton{"EXPORT"};
    juce::TextButton folderButton{"FOLDER"};
    juce::TextButton clearButton{"CLEAR"};
    juce::TextButton closeButton{"CLOSE"};
    juce::TextButton processButton{"PROCESS"};
    bool loopOn = false;
    bool processOn = false;
    juce::ComboBox fadeInCurveBox;
    juce::ComboBox fadeOutCurveBox;
    juce::TextEditor nameField;
    juce::ListBox takeList;
    WaveformView waveform;
    DragZone dragZone;

    // Keeps the focus on the rename editor while it is open, and hands keys that reach the take list meanwhile on to
    // it: the window can give the list the focus back behind the editor's back.
    TypingFocus renameKeys{[this] { return renamingRow >= 0 ? &renameEditor : nullptr; }};

    // The region, fades and curves of a take as fractions of the whole take.
    struct Edits
    {
        float regionStart = 0.0f, regionEnd = 1.0f, fadeIn = 0.0f, fadeOut = 0.0f;
        int fadeInCurve = 0, fadeOutCurve = 0;
    };
    // A region in samples of the loaded take; start may lie after end.
    struct Span
    {
        int start = 0, end = 0;
    };

    // The backdrop, header, captions, watermark and column rule: what the strip paints the same in every frame.
    void paintStaticFace(juce::Graphics& g);
    void clearLoadedTake();
    void cancelLoad();
    // Loads the file at the rate: at once when that is short work, else on the vault loader's thread.
    void startLoad(const juce::File& file, double rate);
    void pollLoad();
    // Shows a finished load; overview is what the loader's thread built beside the samples (or null).
    void applyLoad(TakeLoader::Loaded& loaded, WaveformView::Overview* overview);
    void keepLoaded(TakeFile::LoadResult& result); // the loaded samples become the shown take's
    // The shown take's samples are these now; the old ones are freed off the message thread.
    void replaceLoadedSamples(std::shared_ptr<juce::AudioBuffer<float>> samples);
    // The loader's extra work for a background load: the waveform's overview, built beside the samples.
    TakeLoader::Extra overviewExtra();
    // What the strip says when a take did not load (sourceRate: the rate its header claims, when it was read).
    static juce::String loadFailureText(const juce::File& file, TakeFile::LoadResult::Status status,
                                        double sourceRate = 0.0);
    void refitToRate(double rate);
    void showLoadedSamples(); // the waveform shows the loaded samples again
    void showEditsOf(const SordelProcessor::VaultCapture& take);
    void listWrittenTakes(bool capturing);
    void showNotice(const juce::String& text, const juce::File& cause = {});
    void startCapture();
    void play();
    void autoTrim();
    void resetRegion();
    void toggleLoop();
    void toggleProcess();
    void curveChanged(juce::ComboBox& box, int& curve);
    void exportAndList();
    juce::File exportTrimmed(bool listed); // listed: the new take heads the list
    // The region of the loaded take to write, with its fades and rate.
    struct ExportRequest
    {
        int start = 0, numFrames = 0;
        double rate = 44100.0;
        VaultStore::Fades fades;
    };
    ExportRequest exportRequest() const;
    void listExported(const juce::File& file);
    // A long region's drag file is written in the background from the press on; the drag hands it over when it is
    // ready (a short one is written at the drag).
    void prepareDragFile();
    juce::String dragSignature() const; // the shown take, region and fades the drag file is for
    bool dragsOwnFile() const;          // the whole take without fades: its own file is dragged
    void openCapturesFolder();
    void finishRename();
    void cancelRename();
    void keepRenameFocus();
    // Shows a running capture: the live waveform's new columns, and the status when its text changed.
    void showLiveCapture();
    void primeAudition(bool capturing);
    void updatePlayhead();
    void showRecordChanges();
    void selectRowQuietly(int row);
    void listChanged();
    int selectedRow() const;
    // The row of the take the drawer shows (the name field's, CLEAR's and the drag's take); the selected row when
    // it shows none.
    int shownRow() const;
    Edits currentEdits() const;
    Span regionSamples(const Edits& e) const;
    SordelProcessor::VaultCapture* currentTake();

    juce::File currentFile;      // the take the drawer shows, followed by the list's selection when rows move
    juce::File renamingFile;     // the take being renamed: its row may move while the editor is open
    Edits loadedEdits;           // the loaded take's edits as last sent to the audition
    bool quietSelection = false; // a selection the drawer makes itself to follow its loaded take
    TakeLoader loader;           // the vault's loader of the shown take
    std::shared_ptr<WaveformView::Overview> loadOverview; // built on the loader's thread for the load under way
    juce::String shownMessage;                            // the message line as last painted
    juce::String shownStatus;                             // the status a running capture last repainted
    int liveTicks = 0;                                    // timer ticks of the running capture
    int shownRecordChanges = 0;                           // the vault's count of record changes the strip has shown
    bool exportInFlight = false;                          // EXPORT of a long region is being written
    struct DragFile
    {
        juce::String signature; // what it holds; empty: none
        juce::File file;        // empty while it is written
        bool writing = false;
        bool dragged = false; // handed to a host: it stays
    };
    std::shared_ptr<DragFile> dragFile = std::make_shared<DragFile>();
    void dropUnusedDragFile();
    bool rescanning = false;                 // a large folder is being scanned
    int shownListChanges = 0;                // the vault's count of list changes the strip has shown
    void showRescan(const juce::File& keep); // the list as scanned, the take kept selected by its file

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VaultDrawer)
};
