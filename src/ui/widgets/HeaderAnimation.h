#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The animated overlay of the header artwork while the vault records: two sweeping bands, falling streaks, a
// pulsing central glow and a few flickering points. It takes no clicks; its timer runs only while it is enabled,
// active and showing.
//
// The bands are so faint and slow that a step changes them by far less than one level of a colour channel: they are
// painted into a kept layer, in the window's pixels, once a second (and at once when a band wraps round to the left
// or the size or scale changes), and each frame draws that layer. The glow is a kept picture of its gradient drawn
// at the pulse's strength. Streaks and points are drawn afresh each frame.
//
// Where the editor paints the window from its static picture, it hands the overlay the pixels of that picture under
// the overlay's top rows (its backdrop) and, while it paints, lets the overlay draw them: the band layer is then
// painted over a copy of the backdrop once, and each frame draws that still picture as one opaque copy in place of
// the editor's copy and the band layer's blend. The rows below the backdrop take the band layer as before.
class HeaderAnimation : public juce::Component, private juce::Timer
{
public:
    struct Light
    {
        float x = 0.0f, y = 0.0f, brightness = 0.0f, flickerRate = 0.0f, phaseOffset = 0.0f;
    };

    struct Mote
    {
        float x = 0.0f, y = 0.0f, length = 0.0f, speed = 0.0f, slant = 0.0f, alpha = 0.0f; // speed: heights a step
    };

    static constexpr int kLights = 6;
    static constexpr int kMotes = 84;
    static constexpr int kFarMotes = 42;
    // Twenty frames a second: the streaks fall about their own length per frame, which reads as smooth rain, and
    // every frame repaints the whole header (the streaks are spread all over it).
    static constexpr int kTickMs = 50;
    // Steps between two paintings of the band layer.
    static constexpr int kBandLayerSteps = 1000 / kTickMs;

    HeaderAnimation();
    ~HeaderAnimation() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    // One animation step: phase, bands and motes move on, then the whole overlay repaints. The steps' sizes are
    // their speeds per second over the steps in a second.
    void timerCallback() override;

    // Runs the timer while enabled, active, showing and not covered, and stops it otherwise (a running timer keeps
    // going).
    void applyTimerRule();
    // Whether something opaque lies over the whole overlay (an open drawer): no frame of it would show.
    void setCovered(bool isCovered);
    bool isCovered() const noexcept { return covered; }
    // Scatters the motes afresh; the editor calls this each time a capture starts.
    void seedMotes();

    // The window's pixels under the overlay's top rows, from its corner, painted at `pixelScale` window pixels per
    // unit; an invalid image takes the backdrop away.
    void setBackdrop(const juce::Image& pixels, float pixelScale);
    // Whether a paint at this pixel scale, while the backdrop is shown, draws the backdrop's pixels itself: the
    // editor then leaves out backdropArea() when it draws its own picture.
    bool drawsBackdropAt(float pixelScale) const;
    juce::Rectangle<int> backdropArea() const { return backdrop.getBounds(); }

    using juce::Timer::isTimerRunning;

    // Off: every frame is painted from scratch, bands and glow included (the reference the kept layers match).
    bool useKeptLayers = true;
    bool enabled = true;
    bool active = false;
    // Set by the editor for the length of its own paint, in which it draws everything but the backdrop's pixels.
    bool backdropShown = false;
    float scroll = 0.0f;
    float pulsePhase = 0.0f;
    juce::Point<float> glowCentre{0.57f, 0.5f};
    juce::Random random;
    std::array<Light, kLights> lights;
    std::array<Mote, kMotes> motes{};

private:
    float bandEnd(float speed) const;
    void paintBands(juce::Graphics& g) const;
    void paintGlow(juce::Graphics& g, float strength) const;
    // The layers for this many window pixels per unit, made afresh when out of date.
    const juce::Image& bandLayerFor(float pixelScale);
    const juce::Image& glowPictureFor(float pixelScale);
    // The backdrop with the band layer painted over it, made afresh with the band layer.
    const juce::Image& stillPictureFor(float pixelScale);
    void paintStill(juce::Graphics& g, float pixelScale, const juce::AffineTransform& toUnits);

    juce::Rectangle<float> glowSquare() const;
    float bandsReach() const;
    // The line a mote is drawn along now and the rectangle a light fills, in units.
    juce::Line<float> moteLine(size_t index) const;
    juce::Rectangle<float> lightArea(const Light& light) const;

    juce::Image bandLayer, glowPicture, backdrop, stillPicture;
    float backdropScale = 0.0f;
    int bandLayerPaintings = 0, stillPaintedAt = -1; // which painting of the band layer the still picture holds
    juce::Point<int> glowPictureOrigin;              // the glow picture's corner in the window's pixels
    float bandLayerScale = 0.0f, glowPictureScale = 0.0f;
    float bandLayerReach = 0.0f; // how far right the bands reached when the layer was painted
    juce::Rectangle<int> bandLayerSize, glowPictureSize;
    int stepsSinceBandLayer = 0;
    bool bandLayerStale = true;
    bool covered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderAnimation)
};
