#pragma once

#include "dsp/SordelChain.h"
#include "params/Preset.h"
#include "processor/Parameters.h"
#include "processor/vault/CaptureVault.h"
#include "vault/VaultTake.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The plug-in: the host's processor around the chain. It holds the parameters, the presets and the state, runs
// the chain in each block behind the host's bypass, taps the vault's capture and audition, and publishes the
// chain's meters (ChainMeters) for the editor.
class SordelProcessor : public juce::AudioProcessor, public ChainMeters, private ChainHost, private juce::Timer
{
public:
    // One factory preset: its name and the values it sets, in the order it sets them.
    using Preset = ::Preset;

    // One take of the vault list (the record the vault store reads and writes).
    using VaultCapture = ::VaultCapture;

    SordelProcessor();
    ~SordelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    // Reads a state block written by getStateInformation (JUCE's binary XML wrapper); one whose text holds a numeric
    // character reference JUCE would read past (unended, or beyond Unicode) is ignored. The XML parser recurses
    // once per nesting level, so a block is ignored, and the current state kept, unless its text is at most
    // kMaxStateXmlBytes long and holds at most kMaxStateTags '<' characters (a saved state has about 90), and
    // no "<!" (no DOCTYPE: the parser expands entities that start with '<' as elements, and recursively). JUCE keeps
    // each attribute name in a sorted list and looks an attribute up by walking its element's list, so a block with
    // more than kMaxStateAttributes '=' characters (one per attribute: a saved state has about 180) is ignored too.
    void setStateInformation(const void* data, int sizeInBytes) override;
    static constexpr std::uint32_t kMaxStateXmlBytes = 1024 * 1024;
    static constexpr std::ptrdiff_t kMaxStateTags = 512;
    static constexpr int kMaxStateAttributes = 4096;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void resetAllDSP();
    void setStateFromXml(const juce::XmlElement& xml);

    // The interface settings the state keeps at its root (message thread). A host's state may hold any text there:
    // each is read through a bounded reader, and what is not a number (or an on/off value) reads as its default.
    static constexpr const char* kGuiScaleProperty = "guiScaleUI";
    static constexpr const char* kVaultOpenProperty = "vaultOpenUI";
    static constexpr const char* kHeaderAnimProperty = "headerAnim";
    static constexpr const char* kProcessLoopProperty = "vaultProcessLoop";
    struct InterfaceSettings
    {
        double guiScale = 0.0; // 0: none saved
        bool vaultOpen = false;
        bool headerAnim = true;
        bool processLoop = false;
    };
    InterfaceSettings interfaceSettings() const;

    // Capture vault services (message thread unless noted); the vault's owner does the work.
    // Writes every take that waits now, on this thread (the queued ones first, then a stopped capture), and lists
    // them; the newest file written, or an empty file when nothing was written. A running capture is not written.
    juce::File vaultFinalizeCapture();
    juce::File vaultCapturesDir() const;
    void vaultRescanFromDisk();
    // The take list, newest first. Message thread only.
    std::vector<VaultCapture>& vaultCaptures() { return vaultOwner.takes(); }
    const std::vector<VaultCapture>& vaultCaptures() const { return vaultOwner.takes(); }
    // The vault's whole face for the strip: the take library's operations, the audition buffer, the queue.
    CaptureVault& vault() { return vaultOwner; }
    const CaptureVault& vault() const { return vaultOwner; }
    // Merges the edits this instance changed (takes whose edits differ from what it last read or wrote, and
    // names it gave up) into a fresh read of the edits file; what it did not change stays as the file holds
    // it. After a failed write the changes stay pending (vaultEditsPending) and are retried.
    void vaultSaveEditsToDisk();
    // The same on the vault's library thread; the processor's timer takes the result in (and retries a failure).
    void vaultSaveEditsSoon();
    // Keeps the processor's timer taking in what the vault's library thread finishes (an export, a scan), should the
    // strip close before it is done.
    void vaultFollowLibrary();
    bool vaultEditsPending() const;
    bool vaultEditsSaveFailed() const;
    void vaultNoteEdited();                         // takes' records changed: their edits are saved shortly
    void vaultNoteEdited(const VaultCapture& take); // the user changed this take's edits: saved shortly
    // The take's file moved from oldFile: its edits entry moves with it, as the edits file holds it now.
    bool vaultRenameEdits(const juce::File& oldFile, VaultCapture& take);
    // Copies a take into the audition buffer (stopped, its region all of it), under the vault's lock, so that the
    // host's prepare and release on their own threads never free the buffer under the copy.
    void vaultLoadAudition(const juce::AudioBuffer<float>& take);
    // The same for a take fitted to a rate: refused (an empty audition, false) when the audio runs at another rate
    // by now, so that the caller fits it again instead of playing it at the wrong speed.
    bool vaultLoadAuditionAt(const juce::AudioBuffer<float>& take, double rate);
    // The same for a two-channel copy made elsewhere (a take loaded in the background) of at most
    // vaultAuditionLimit() frames: the buffer is handed over, not copied (refused: an empty audition, false).
    bool vaultHandOverAudition(juce::AudioBuffer<float>&& copy, double rate);
    int vaultAuditionLimit() const;   // the most frames an audition holds at the prepared rate
    double vaultPreparedRate() const; // the rate the audio runs at; 0 before the first prepare (any thread)
    void renderAuditionBlock(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples); // audio thread
    bool vaultStartCapture();             // CAPTURE: false when the audio thread did not leave the capture buffer
    void vaultStopCapture();              // STOP: ends a capture (the take then waits to be written) and an audition
    bool vaultPlayAudition();             // PLAY: starts the loaded region when it spans at least 64 samples
    bool vaultTakeWaiting() const;        // any thread
    int vaultWaitingTakeCount() const;    // takes waiting to be written, a stopped capture included; any thread
    double vaultCapturedSeconds() const;  // the running capture's length so far; any thread, takes no lock
    juce::String vaultWriteError() const; // why the last write failed while a take waits; any thread
    juce::String vaultNotice() const;     // what the vault has to tell (a split capture, takes saved elsewhere)
    // One tick of the processor's timer: lists what the writer wrote and saves due edits; the files listed.
    juce::Array<juce::File> vaultTimerTick();
    void vaultRetryNow(); // a waiting take is tried at once (a rescan, a reopen)
    // The folder a take goes to when the captures folder cannot take it at destruction.
    static juce::File vaultFallbackDir();
    bool isVaultTimerRunning() const;
    // Waits until the vault's writer has nothing it could do now; for tests and tools.
    bool vaultWaitForWriter(int timeoutMs);

    // The reported latency in samples at a sample rate.
    static int latencyForSampleRate(double sampleRate);

    // Data members, in construction order. The editor, the drawers and the vault use the public ones; the
    // engines and their state are the chain's own.

    // Parameter tree.
    juce::AudioProcessorValueTreeState parameters;

private:
    // The chain, which publishes into this processor's ChainMeters.
    SordelChain chain{*this};

public:
    // Published for the editor besides the chain's meters.
    std::atomic<float> outputPeakL{0.0f}, outputPeakR{0.0f};

    // Capture.
    juce::AudioBuffer<float> captureBuffer;
    int captureCapacity = 0;
    double captureSampleRate = 44100.0;
    std::atomic<int> capturedSamples{0};
    std::atomic<bool> vaultCapturing{false};
    std::atomic<bool> captureWriteBusy{false};
    double preparedSampleRate = 0.0;
    juce::String vaultInstanceTag;

    // Audition.
    juce::AudioBuffer<float> auditionBuffer;
    std::atomic<bool> auditionRendering{false}, auditionPlaying{false}, auditionLoop{false};
    std::atomic<int> auditionPosition{0}, auditionRegionStart{0}, auditionRegionEnd{0}, auditionLength{0},
        auditionFadeInSamples{0}, auditionFadeOutSamples{0}, auditionFadeInCurve{0}, auditionFadeOutCurve{0};
    std::atomic<bool> auditionPreFx{false};

private:
    // The host's bypass.
    juce::AudioBuffer<float> bypassDelayLine;
    int bypassDelayLength = 0;
    int bypassWritePos = 0;

public:
    // Programs.
    std::vector<Preset> presets;
    // Every parameter some preset sets, each once (announced again after a state load).
    std::vector<Param> presetParams;
    int currentProgram = 0;
    std::atomic<bool> ignoreNextProgramChange{false};

    // Cached raw-value pointers of every parameter, in layout order.
    std::array<std::atomic<float>*, kNumParams> rawParams{};

private:
    // The vault's owner: its take queue and writer, take list and edits (built last, ended first).
    CaptureVault vaultOwner{*this};

    // Tests that check the chain's internal state reach it through this one accessor (tests/processor).
    friend struct SordelProcessorTestAccess;

    void timerCallback() override;
    static constexpr int kVaultTimerMs = 500; // the vault's timer: lists written takes, saves due edits
    void applyPreset(int index);

    // Telling the host the parameter values (PluginProcessor.cpp).
    void announceParameters(bool presetParametersOnly);
    void announceParametersToLv2Host();
    void noteStateLoadedForHost();
    void deliverPendingHostNotices(); // audio thread, at the start of every block

    // The chain's questions to its host (ChainHost), and one run of it on the parameters as they are now.
    void feedInput(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;
    bool noiseFloorActive() override;
    float hostTempo() override;
    ParamValues currentParamValues() const;
    void runChain(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool live);
    // Calls piece with the block, or with views of it no longer than the chain was prepared for.
    template <typename Piece>
    void inPreparedPieces(juce::AudioBuffer<float>& buffer, Piece&& piece);
    void processPiece(juce::AudioBuffer<float>& buffer);
    void processBypassedPiece(juce::AudioBuffer<float>& buffer);
    void captureTap(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    // Bypass transitions. The chain also runs, unheard, while the host bypasses the plug-in, and the bypass
    // ring is fed in every block, so that each switch crossfades between two current signals.
    bool bypassRingReady(int numChannels) const;
    void delayThroughBypassRing(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    // Copies the block into bypassScratch and returns a buffer referring to that copy.
    juce::AudioBuffer<float> bypassScratchView(const juce::AudioBuffer<float>& source, int numChannels, int numSamples);
    // Moves bypassBlend toward target (0: chain output, 1: delayed input) one step per sample, writing the
    // blend into dest, which already holds the signal that target selects.
    void blendBypass(float* const* dest, const float* const* chainOut, const float* const* delayed, int numChannels,
                     int numSamples, float target);
    juce::AudioBuffer<float> bypassScratch;
    float bypassBlend = 0.0f;
    float bypassBlendStep = 1.0f;
    bool bypassBlendKnown = false; // false until the first block after prepareToPlay

    // A preset was applied off the message thread: the VST3 wrapper holds its values until the next block.
    std::atomic<bool> presetNoticesQueued{false};
    // A state load superseded such queued values: the next block announces the restored ones instead.
    std::atomic<bool> announceAfterStateLoad{false};
    // Blocks that still repeat the full LV2 report: a host may run the plug-in once and drop its output (Ardour
    // does so to learn the latency of a new or restored plug-in), so the report rides on the first few blocks.
    static constexpr int kLv2ReportBlocks = 3;
    std::atomic<int> lv2ReportBlocksLeft{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SordelProcessor)
};
