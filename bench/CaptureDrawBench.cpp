// What a running capture costs to draw, frame by frame, as the window draws it: one frame of the header's animation
// (its step and its paint) and one frame of the vault strip's live waveform (a capture that has grown by one 33 ms
// frame's samples, then the paint of what the view repaints for it), each painted into an image at scales 1, 1.5 and
// 2 with the software renderer, in CPU ms per frame, with the frames a second each runs at (frames_per_s).
// bench/compare.sh prints them before and now, with each one's share of a core. The driver builds against the views
// as they were too: where the live view cannot be told the count, its owner set it and repainted the whole view.

#include "drawers/vault/WaveformView.h"
#include "ui/widgets/HeaderAnimation.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <string>

namespace
{
constexpr int kHeaderWidth = 900, kHeaderHeight = 96; // the header's size in design units
constexpr int kWaveWidth = 588, kWaveHeight = 100;    // the live waveform's
constexpr double kSampleRate = 48000.0;
constexpr int kFrameSamples = 1600; // a 33 ms frame's samples at 48 kHz
constexpr int kCaptureSeconds = 60; // the buffer the capture writes into

// Paints a component's area at a scale into an image of its pixels, over an opaque backdrop as the window has
// there.
void paintAt(juce::Component& c, juce::Image& image, float scale, juce::Rectangle<int> area)
{
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    g.reduceClipRegion(area);
    g.fillAll(juce::Colours::black);
    c.paintEntireComponent(g, false);
}

// The live view's frame as its owner gives it: where the view can be told the count and says what it repaints,
// that area; else (the view as it was) the count set directly and the whole view repainted.
template <typename View>
auto liveFrame(View& view, int count, int) -> decltype(view.showLiveCount(count), juce::Rectangle<int>())
{
    view.showLiveCount(count);
    return view.liveChangedArea();
}

template <typename View>
juce::Rectangle<int> liveFrame(View& view, int count, long)
{
    view.numSamples = count - WaveformView::kLiveGuardSamples;
    return view.getLocalBounds();
}

// The window's pixels under the header, as the editor's static picture holds them: a frame of the header is the
// window's clear, the editor's copy of these pixels, then the animation over them. Where the animation can take them
// (it draws them itself, with its bands painted in, and the editor leaves them out), it is given them.
juce::Image makeBackdrop(float scale)
{
    const int width = juce::roundToInt(kHeaderWidth * scale);
    const int rows = static_cast<int>(std::floor((kHeaderHeight - 1) * scale)); // above the tab strip's band
    juce::Image backdrop(juce::Image::RGB, width, rows, false);
    juce::Graphics g(backdrop);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3020), 0.0f, 0.0f, juce::Colour(0xff101008), 0.0f,
                                           static_cast<float>(rows), false));
    g.fillAll();
    return backdrop;
}

template <typename Animation>
auto giveBackdrop(Animation& animation, const juce::Image& backdrop, float scale, int)
    -> decltype(animation.setBackdrop(backdrop, scale), true)
{
    animation.backdropShown = true;
    animation.setVisible(true);
    animation.setBackdrop(backdrop, scale);
    return true;
}

template <typename Animation>
bool giveBackdrop(Animation&, const juce::Image&, float, long)
{
    return false;
}

void headerFrame(benchmark::State& state, float scale)
{
    HeaderAnimation animation;
    animation.setBounds(0, 0, kHeaderWidth, kHeaderHeight);
    animation.active = true;
    animation.seedMotes();
    const auto backdrop = makeBackdrop(scale);
    const bool taken = giveBackdrop(animation, backdrop, scale, 0);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(kHeaderWidth * scale),
                      juce::roundToInt(kHeaderHeight * scale), true);
    const auto frame = [&]
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        if (!taken)
            g.drawImageAt(backdrop, 0, 0);
        g.addTransform(juce::AffineTransform::scale(scale));
        animation.paintEntireComponent(g, false);
    };
    frame();
    for (auto _ : state)
    {
        animation.timerCallback();
        frame();
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = 1000.0 / HeaderAnimation::kTickMs;
}

// A capture in progress: a sine growing through a minute's buffer by one frame's samples per frame (wrapping to a
// fresh start when full), painted live as the strip paints it.
void liveWaveformFrame(benchmark::State& state, float scale)
{
    juce::AudioBuffer<float> capture(2, static_cast<int>(kSampleRate) * kCaptureSeconds);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < capture.getNumSamples(); ++i)
            capture.setSample(ch, i,
                              0.5f * static_cast<float>(std::sin(0.01 * i)) * (0.5f + 0.5f * std::sin(1e-5 * i)));
    std::atomic<int> published{0};
    WaveformView view;
    view.setBounds(0, 0, kWaveWidth, kWaveHeight);
    view.live = true;
    view.source = &capture;
    view.liveCount = &published;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(kWaveWidth * scale), juce::roundToInt(kWaveHeight * scale),
                      true);
    int count = static_cast<int>(kSampleRate) * 10; // ten seconds in
    for (auto _ : state)
    {
        count += kFrameSamples;
        if (count >= capture.getNumSamples())
            count = static_cast<int>(kSampleRate) * 10;
        published.store(count);
        const auto area = liveFrame(view, count, 0);
        if (!area.isEmpty())
            paintAt(view, image, scale, area);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = kSampleRate / kFrameSamples;
}

void registerAll()
{
    for (const float scale : {1.0f, 1.5f, 2.0f})
    {
        const auto suffix = juce::String(scale, 1).toStdString();
        benchmark::RegisterBenchmark(("headerFrame/" + suffix).c_str(), headerFrame, scale)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("liveWaveformFrame/" + suffix).c_str(), liveWaveformFrame, scale)
            ->Unit(benchmark::kMillisecond);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
