// What a running capture costs to draw, frame by frame, as the window draws it: one frame of the header's animation
// (its step and its paint) and one frame of the vault strip's live waveform (a capture that has grown by one 33 ms
// frame's samples, then the paint of what the view repaints for it), each painted into an image at scales 1, 1.5 and
// 2 with the software renderer, in CPU ms per frame. bench/compare.sh prints them before and now, with each one's
// share of a core at 30 frames a second. The driver builds against the views as they were too: where the live view
// cannot be told the count, its owner set it and repainted the whole view.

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

void paintAt(juce::Component& c, juce::Image& image, float scale) { paintAt(c, image, scale, c.getLocalBounds()); }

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

void headerFrame(benchmark::State& state, float scale)
{
    HeaderAnimation animation;
    animation.setBounds(0, 0, kHeaderWidth, kHeaderHeight);
    animation.active = true;
    animation.seedMotes();
    juce::Image image(juce::Image::ARGB, juce::roundToInt(kHeaderWidth * scale),
                      juce::roundToInt(kHeaderHeight * scale), true);
    paintAt(animation, image, scale);
    for (auto _ : state)
    {
        animation.timerCallback();
        paintAt(animation, image, scale);
        benchmark::ClobberMemory();
    }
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
