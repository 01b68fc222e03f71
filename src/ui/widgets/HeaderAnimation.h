#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The animated overlay of the header artwork while the vault records: two sweeping bands, falling streaks, a
// pulsing central glow and a few flickering points. It takes no clicks; its timer runs only while it is enabled,
// active and showing.
class HeaderAnimation : public juce::Component, private juce::Timer
{
public:
    struct Light
    {
        float x = 0.0f, y = 0.0f, brightness = 0.0f, flickerRate = 0.0f, phaseOffset = 0.0f;
    };

    struct Mote
    {
        float x = 0.0f, y = 0.0f, length = 0.0f, speed = 0.0f, slant = 0.0f, alpha = 0.0f;
    };

    static constexpr int kLights = 6;
    static constexpr int kMotes = 84;
    static constexpr int kFarMotes = 42;
    static constexpr int kTickMs = 33;

    HeaderAnimation();
    ~HeaderAnimation() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    // One animation step: phase, bands and motes move on, then the whole overlay repaints.
    void timerCallback() override;

    // Runs the timer while enabled, active and showing, and stops it otherwise (a running timer keeps going).
    void applyTimerRule();
    // Scatters the motes afresh; the editor calls this each time a capture starts.
    void seedMotes();

    using juce::Timer::isTimerRunning;

    bool enabled = true;
    bool active = false;
    float scroll = 0.0f;
    float pulsePhase = 0.0f;
    juce::Point<float> glowCentre{0.57f, 0.5f};
    juce::Random random;
    std::array<Light, kLights> lights;
    std::array<Mote, kMotes> motes{};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderAnimation)
};
