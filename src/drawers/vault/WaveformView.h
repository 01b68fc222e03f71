#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <vector>

// The vault strip's waveform: the loaded take as min/max bars with its audition region, its fades drawn with
// their curve shapes and the audition playhead; the region edges and fades are edited with the mouse. While a
// capture runs it shows the growing capture buffer instead ("live"), without editing.
//
// The owner writes the public members directly, repaints after a change and hears about every mouse edit
// through onRegionChanged. Message thread only.
//
// The live view keeps what it has drawn: the capture's samples in bins of a fixed length, one pixel column of a
// kept picture each, growing from the left edge; a frame reads only the samples that completed new bins and draws
// only their columns, and the rest is the kept picture (over the kept picture of the well). When the columns would
// outgrow the width, the bins double and the picture is drawn again from them, half as wide. The owner hands over
// the capture's count with showLiveCount, which repaints only the columns that count completes.
class WaveformView : public juce::Component
{
public:
    // What a press edits.
    enum DragTarget
    {
        kNone = -1,
        kRegionStart = 0,
        kRegionEnd = 1,
        kFadeIn = 2,
        kFadeOut = 3
    };

    // Height of the strip along the top in which a press grabs a fade rather than a region edge.
    static constexpr int kHandleStrip = 14;
    // How close (in units) a press must come to a fade handle to grab it.
    static constexpr int kHandleReach = 8;
    // The smallest gap the edited edge keeps from the other edge.
    static constexpr float kMinRegion = 0.005f;
    // A fade at or below this is treated as absent (no handle, not drawn).
    static constexpr float kFadeEpsilon = 0.0001f;
    // How far behind the published capture count the live view stays: samples the audio thread no longer
    // writes during that capture.
    static constexpr int kLiveGuardSamples = 2048;
    // The live view reads at most about this many samples per pixel column.
    static constexpr int kLiveSamplesPerColumn = 48;
    // A loaded take is painted from an overview of at most this many min/max pairs, built once per load.
    static constexpr int kOverviewBins = 8192;

    // The min/max pairs a loaded take is painted from. Built from any thread (a take loading in the background
    // brings its overview along), handed to the view with takeOverview.
    struct Overview
    {
        std::vector<float> low, high; // per bin: the lowest and highest mid value
        int samples = 0;              // the samples it was built over

        // Over the first n samples; empty when cancel (if given) is raised meanwhile (it is looked at every few
        // thousand samples).
        static Overview of(const juce::AudioBuffer<float>& samples, int n, const std::atomic<bool>* cancel = nullptr);
    };

    WaveformView() = default;
    ~WaveformView() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // Called after every press and drag step made while a take is loaded and the view is not live.
    std::function<void()> onRegionChanged;

    float regionStart = 0.0f; // fraction 0..1 of the shown samples
    float regionEnd = 1.0f;
    float playhead = -1.0f; // fraction; negative hides it
    float fadeIn = 0.0f;    // fraction of the whole shown sample count
    float fadeOut = 0.0f;
    int fadeInCurve = 0; // fade shape 0..4 (Linear, Exp, Log, S-Curve, Equal Pwr)
    int fadeOutCurve = 0;
    const juce::AudioBuffer<float>* source = nullptr; // not owned
    int numSamples = 0;                               // samples of source shown, from index 0
    bool live = false;                                // source is the capture in progress

    // Optional: the capture count the audio thread publishes. While live and set, painting never reads past
    // that count minus kLiveGuardSamples, whatever numSamples says (the owner only refreshes numSamples at its
    // ticks, and a new capture restarts the count in between).
    const std::atomic<int>* liveCount = nullptr;
    // Optional: runs a read of a live source with the buffer held still (the host may reallocate the capture
    // buffer on a thread of its own; its owner does that under a lock this takes). Without it the read just runs.
    std::function<void(const std::function<void()>& read)> holdLiveSource;

    int getDragTarget() const noexcept { return dragTarget; }

    // While live: the capture now holds this many samples (the count the audio thread publishes). Shows them all
    // but the last kLiveGuardSamples, and repaints only the columns they complete (the whole view when the columns
    // start again or halve).
    void showLiveCount(int count);
    // What the last showLiveCount repainted, in the view's coordinates (empty: nothing).
    juce::Rectangle<int> liveChangedArea() const noexcept { return liveChanged; }

    // The owner loaded new samples into source (or set another one): the overview is built again at the next
    // paint. Painting a loaded take reads only the overview, so a repaint costs the same for any take length.
    void sourceChanged() noexcept { overviewValid = false; }
    // The same, with the overview of the new samples already built (over numSamples of source).
    void takeOverview(Overview built) noexcept;

    // A take is loaded when a source is set and at least one sample is shown.
    bool hasTake() const noexcept { return source != nullptr && numSamples >= 1; }

    // Samples painting may read now: numSamples limited to what the buffer holds at this moment (it may have
    // been freed or resized since the owner set numSamples) and, while live, to the published count.
    int readableSamples() const noexcept;

private:
    int chooseTarget(int x, int y) const noexcept;
    void applyEdit(float xc) noexcept;
    float pressFraction(const juce::MouseEvent& event) const noexcept;
    void paintBars(juce::Graphics& g, int n) const;
    void paintOverview(juce::Graphics& g, int n);
    void paintFade(juce::Graphics& g, bool isFadeIn) const;

    // The live view's kept columns, in the window's pixels.
    struct LiveColumns
    {
        std::vector<float> high, low; // per bin: the highest and lowest mid value
        int binSamples = 0;           // samples per bin
        int samplesRead = 0;          // samples of the capture in completed bins
        const juce::AudioBuffer<float>* from = nullptr;
        juce::Image picture; // one column per bin, drawn stretched over the width
        juce::Image well;    // the background and outline, pixel for pixel
        float pixelScale = 0.0f;
        juce::Rectangle<int> size;
    };
    // Brings the live columns up to what the capture holds now, with the source held; false when it holds nothing
    // to show yet.
    bool updateLive(float pixelScale);
    void paintLive(juce::Graphics& g);
    void whileLiveSourceHeld(const std::function<void()>& read);
    // Back to no columns, for this size and scale.
    void resetLive(float pixelScale, int n);
    // Reads the samples that complete bins up to n and draws their columns.
    void extendLive(int n);
    void drawLiveColumn(int bin);
    void drawLiveWell();
    // Halves the columns: every two bins become one.
    void mergeLiveBins();

    LiveColumns liveColumns;
    juce::Rectangle<int> liveChanged;
    int dragTarget = kNone;
    Overview overview;
    const juce::AudioBuffer<float>* overviewSource = nullptr;
    bool overviewValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformView)
};
