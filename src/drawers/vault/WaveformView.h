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

        static Overview of(const juce::AudioBuffer<float>& samples, int n);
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

    int getDragTarget() const noexcept { return dragTarget; }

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

    int dragTarget = kNone;
    Overview overview;
    const juce::AudioBuffer<float>* overviewSource = nullptr;
    bool overviewValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformView)
};
