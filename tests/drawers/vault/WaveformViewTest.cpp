// The vault's waveform view: which handle a press grabs, how edits are limited, and what it paints.

#include "drawers/vault/WaveformView.h"
#include "editor/Snapshot.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
// The view's size in pixels for most tests. With a width of 200, a press at x maps to the fraction
// x / 200, so x 40 is 0.2 and x 180 is 0.9.
constexpr int kWidth = 200;
constexpr int kHeight = 100;

// Builds a single-click mouse event at (x, y) in the view's own coordinates, with no modifiers. It
// is fed straight to mouseDown and mouseDrag instead of going through the desktop.
juce::MouseEvent mouseAt(WaveformView& view, int x, int y)
{
    const juce::Point<float> pos(static_cast<float>(x), static_cast<float>(y));
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, pos,
                            now, 1, false);
}

// The four edited values, all fractions of the take. fadeIn is a length measured inward from start
// and fadeOut one measured inward from end, so their handles sit at start + fadeIn and end -
// fadeOut.
struct Region
{
    float start, end, fadeIn, fadeOut;
};

// A view of kWidth x kHeight showing a loaded take (unless told otherwise), counting its change calls.
struct ViewRig
{
    // A silent two-channel take of 1000 samples. The edit tests only need a loaded source, not its
    // contents.
    juce::AudioBuffer<float> take{2, 1000};
    WaveformView view;
    int changes = 0;

    // Writes the region straight into the view's public members and attaches the source only when
    // loaded, because an unloaded view is expected to pick targets without editing.
    explicit ViewRig(Region r, bool loaded = true)
    {
        take.clear();
        view.setSize(kWidth, kHeight);
        view.regionStart = r.start;
        view.regionEnd = r.end;
        view.fadeIn = r.fadeIn;
        view.fadeOut = r.fadeOut;
        if (loaded)
        {
            view.source = &take;
            view.numSamples = take.getNumSamples();
        }
        // The callback captures this, so a rig is used in place and never copied; every reported
        // change adds one.
        view.onRegionChanged = [this] { ++changes; };
    }
    void press(int x, int y) { view.mouseDown(mouseAt(view, x, y)); }
    void drag(int x, int y) { view.mouseDrag(mouseAt(view, x, y)); }
    // Reads the four values back in Region order for comparison.
    Region now() const { return {view.regionStart, view.regionEnd, view.fadeIn, view.fadeOut}; }
};

// Compares all four values within 1e-5 and tags each failure with the case's description. Float
// sums such as 0.49 - 0.2 need not land exactly on 0.29.
void expectRegion(const Region& actual, const Region& expected, const char* what)
{
    constexpr float kTol = 1e-5f;
    EXPECT_NEAR(actual.start, expected.start, kTol) << what;
    EXPECT_NEAR(actual.end, expected.end, kTol) << what;
    EXPECT_NEAR(actual.fadeIn, expected.fadeIn, kTol) << what;
    EXPECT_NEAR(actual.fadeOut, expected.fadeOut, kTol) << what;
}
} // namespace

// x is in units of a 200-wide view (x / 200 is the fraction); y below 14 is the handle strip.
TEST(WaveformViewHitTest, PressPicksItsTargetAndEditsAtOnce)
{
    // Each case presses once and checks the target and the values right after the press, since a
    // press edits at once. Targets 0 to 3 are start, end, fade-in and fade-out, as the expected
    // values show.
    struct Case
    {
        const char* what;
        Region before;
        int x, y;
        int target;
        Region after;
    };
    // Below the strip only the edges compete, and at x 100 (0.5) between 0.25 and 0.75 the tie
    // goes to the start. In the strip, a fade-in of 0.25 from 0.2 puts its handle at x 90. So x 98
    // grabs it (fadeIn 0.49 - 0.2 = 0.29), but x 102 does not. That press falls to the region
    // rule: 0.51 is nearer the end, so fadeOut becomes 0.8 - 0.51. An exact halfway strip press
    // goes to the fade-out.
    const Case cases[] = {
        {"below strip, exact tie goes to the start", {0.25f, 0.75f, 0, 0}, 100, 50, 0, {0.5f, 0.75f, 0, 0}},
        {"below strip, nearer the end", {0.2f, 0.6f, 0, 0}, 180, 50, 1, {0.2f, 0.9f, 0, 0}},
        {"below strip ignores fade handles", {0.2f, 0.8f, 0.1f, 0}, 60, 20, 0, {0.3f, 0.8f, 0.1f, 0}},
        {"fade-in handle within reach", {0.2f, 0.8f, 0.25f, 0}, 98, 5, 2, {0.2f, 0.8f, 0.29f, 0}},
        {"beyond the handle's reach, nearer the end", {0.2f, 0.8f, 0.25f, 0}, 102, 5, 3, {0.2f, 0.8f, 0.25f, 0.29f}},
        {"fade-out handle within reach", {0.2f, 0.8f, 0, 0.25f}, 106, 13, 3, {0.2f, 0.8f, 0, 0.27f}},
        {"both handles within reach: fade-in wins", {0.4f, 0.6f, 0.08f, 0.08f}, 100, 5, 2, {0.4f, 0.6f, 0.1f, 0.08f}},
        {"a fade of 0.00005 has no grab zone", {0.2f, 0.8f, 0.00005f, 0}, 36, 5, 0, {0.18f, 0.8f, 0.00005f, 0}},
        {"inside the region nearer the start: new fade-in",
         {0.2f, 0.8f, 0.00005f, 0},
         44,
         5,
         2,
         {0.2f, 0.8f, 0.02f, 0}},
        {"inside the region exactly halfway: fade-out", {0.25f, 0.75f, 0, 0}, 100, 5, 3, {0.25f, 0.75f, 0, 0.25f}},
        {"strip left of the region moves the start", {0.3f, 0.7f, 0.1f, 0.1f}, 40, 5, 0, {0.2f, 0.7f, 0.1f, 0.1f}},
        {"strip right of the region moves the end", {0.3f, 0.7f, 0.1f, 0.1f}, 180, 5, 1, {0.3f, 0.9f, 0.1f, 0.1f}},
        {"strip on the start edge itself", {0.3f, 0.7f, 0, 0}, 60, 5, 0, {0.3f, 0.7f, 0, 0}},
        {"press left of the view", {0.3f, 0.7f, 0, 0}, -30, 50, 0, {0.0f, 0.7f, 0, 0}},
        {"press right of the view", {0.3f, 0.7f, 0, 0}, 260, 50, 1, {0.3f, 1.0f, 0, 0}},
    };
    // Each case gets a fresh rig, so no earlier target or change count carries over.
    for (const auto& c : cases)
    {
        ViewRig rig(c.before);
        rig.press(c.x, c.y);
        EXPECT_EQ(rig.view.getDragTarget(), c.target) << c.what;
        expectRegion(rig.now(), c.after, c.what);
        // Exactly one report per press, including the strip press on the start edge that moves
        // nothing.
        EXPECT_EQ(rig.changes, 1) << c.what;
    }
}

TEST(WaveformViewEditRules, DragsKeepTheRegionAndFadesConsistent)
{
    // Each case presses and then drags once to dragX at y 50. The drag's height does not matter,
    // because the target chosen by the press is kept.
    struct Case
    {
        const char* what;
        Region before;
        int pressX, pressY;
        int dragX;
        Region after;
    };
    // Start and end stay at least 0.005 apart: with end 0.6, a start dragged to x 190 (0.95) stops
    // at 0.595, and with end 1.0 it stops at 0.995. Fades stay within 0 and the region's length.
    // Pressing the end of 0.2..0.8 at x 150 and dragging to x 100 leaves a region of 0.3, so a 0.5
    // fade-in shrinks to 0.3. A fade-out dragged to x 199 would be 0.8 - 0.995, below zero, so it
    // becomes 0.
    const Case cases[] = {
        {"start dragged past the end stops 0.005 before it", {0.2f, 0.6f, 0, 0}, 40, 50, 190, {0.595f, 0.6f, 0, 0}},
        {"end dragged past the start stops 0.005 after it", {0.2f, 0.6f, 0, 0}, 120, 50, 0, {0.2f, 0.205f, 0, 0}},
        {"start dragged left of the view is 0", {0.2f, 0.6f, 0, 0}, 40, 50, -80, {0.0f, 0.6f, 0, 0}},
        {"end dragged right of the view is 1", {0.2f, 0.6f, 0, 0}, 120, 50, 500, {0.2f, 1.0f, 0, 0}},
        {"start at the end of the take keeps its gap", {0.998f, 1.0f, 0, 0}, 199, 50, 200, {0.995f, 1.0f, 0, 0}},
        {"shrinking the region shortens a fade-in", {0.2f, 0.8f, 0.5f, 0}, 150, 50, 100, {0.2f, 0.5f, 0.3f, 0}},
        {"shrinking the region shortens a fade-out", {0.2f, 0.8f, 0, 0.5f}, 50, 50, 100, {0.5f, 0.8f, 0, 0.3f}},
        {"fade-in dragged past the region end", {0.2f, 0.8f, 0.1f, 0}, 60, 5, 200, {0.2f, 0.8f, 0.6f, 0}},
        {"fade-in dragged before the region start", {0.2f, 0.8f, 0.1f, 0}, 60, 5, 0, {0.2f, 0.8f, 0.0f, 0}},
        {"fade-out dragged before the region start", {0.2f, 0.8f, 0, 0.1f}, 140, 5, -40, {0.2f, 0.8f, 0, 0.6f}},
        {"fade-out dragged past the region end", {0.2f, 0.8f, 0, 0.1f}, 140, 5, 199, {0.2f, 0.8f, 0, 0.0f}},
    };
    for (const auto& c : cases)
    {
        ViewRig rig(c.before);
        rig.press(c.pressX, c.pressY);
        rig.drag(c.dragX, 50);
        expectRegion(rig.now(), c.after, c.what);
        // The press and the drag each report once.
        EXPECT_EQ(rig.changes, 2) << c.what;
    }
}

TEST(WaveformViewEditRules, EveryStepReportsAndTheTargetOutlivesTheGesture)
{
    ViewRig rig({0.2f, 0.6f, 0, 0});
    rig.press(40, 50); // on the start edge: nothing changes, still reported
    rig.drag(40, 50);
    rig.drag(40, 90);
    // The press and both drags each reported, although none changed a value.
    EXPECT_EQ(rig.changes, 3);
    expectRegion(rig.now(), {0.2f, 0.6f, 0, 0}, "unchanged");

    // No mouse-up handling: a later drag without a new press edits the same target.
    rig.drag(20, 50);
    // The start keeps the target after the gesture, and x 20 maps to 0.1.
    EXPECT_EQ(rig.view.getDragTarget(), WaveformView::kRegionStart);
    EXPECT_NEAR(rig.view.regionStart, 0.1f, 1e-6f);
}

TEST(WaveformViewEditRules, DragWithoutATargetOnlyClampsOwnerValues)
{
    // Values set by the owner outside 0..1 are clamped even by a drag with no target. Start -0.5
    // goes to 0, end 1.5 to 1, fade-in 3.0 to 1 (the whole region) and fade-out -1.0 to 0, and one
    // change is still reported.
    ViewRig rig({-0.5f, 1.5f, 3.0f, -1.0f});
    rig.drag(100, 50);
    EXPECT_EQ(rig.view.getDragTarget(), WaveformView::kNone);
    expectRegion(rig.now(), {0.0f, 1.0f, 1.0f, 0.0f}, "clamped");
    EXPECT_EQ(rig.changes, 1);

    // The NaN start and fade-in become 0, while the valid end 0.5 is kept.
    ViewRig nan({std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::quiet_NaN(), 0});
    nan.drag(100, 50);
    expectRegion(nan.now(), {0.0f, 0.5f, 0.0f, 0.0f}, "NaN becomes 0");
}

TEST(WaveformViewEditRules, LiveAndEmptyViewsDoNotEdit)
{
    // Three views that must neither edit nor report: a live one, one with no source, and one whose
    // shown count is zero.
    const Region region{0.2f, 0.6f, 0.1f, 0.1f};
    {
        ViewRig rig(region);
        // A live view ignores the press itself, so the later drag finds no target either.
        rig.view.live = true;
        rig.press(180, 50);
        rig.drag(10, 50);
        EXPECT_EQ(rig.view.getDragTarget(), WaveformView::kNone) << "a live press is ignored entirely";
        expectRegion(rig.now(), region, "live");
        EXPECT_EQ(rig.changes, 0);
    }
    {
        // Without a source, the press still chooses the end, since x 180 (0.9) is nearer 0.6 than
        // 0.2. Neither the press nor the drag changes a value or reports.
        ViewRig rig(region, false);
        rig.press(180, 50);
        EXPECT_EQ(rig.view.getDragTarget(), WaveformView::kRegionEnd) << "the press still picks a target";
        rig.drag(10, 50);
        expectRegion(rig.now(), region, "nothing loaded");
        EXPECT_EQ(rig.changes, 0);
    }
    {
        ViewRig rig(region);
        rig.view.numSamples = 0; // a source with nothing shown counts as no take
        rig.press(180, 50);
        expectRegion(rig.now(), region, "zero samples");
        EXPECT_EQ(rig.changes, 0);
    }
}

TEST(WaveformViewEditRules, NarrowViewCountsAsOneUnitWide)
{
    ViewRig rig({0.2f, 0.6f, 0, 0});
    // A one-pixel view still maps x to x / width. The press at x 1 gives 1.0, nearer end 0.6 than
    // start 0.2, so the end moves to the right border.
    rig.view.setSize(1, kHeight);
    rig.press(1, 50); // xn = 1 / 1
    EXPECT_EQ(rig.view.getDragTarget(), WaveformView::kRegionEnd);
    EXPECT_NEAR(rig.view.regionEnd, 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the source safely

TEST(WaveformViewSource, ReadsOnlyWhatTheBufferHoldsAndBehindThePublishedCount)
{
    // One buffer serves every case and is resized before each, so the view sees a buffer whose
    // size can disagree with what its members claim.
    juce::AudioBuffer<float> capture(2, 1000);
    // The count the view reads through liveCount. It takes part only when the view is live and the
    // pointer is set.
    std::atomic<int> published{0};
    struct Case
    {
        const char* what;
        int bufferChannels, bufferSamples, numSamples;
        bool live, withCount;
        int count;
        int readable;
    };
    // A shown count of 5000 over a 1000-sample buffer gives 1000. A freed buffer gives 0 whatever
    // the count, and a negative count gives 0. When live with a count, a published 2548 over
    // numSamples 1000 leaves 500 readable, and a published 100 below numSamples 900 leaves none.
    // When not live, the count is ignored and numSamples 900 stands.
    const Case cases[] = {
        {"take within the buffer", 2, 1000, 800, false, false, 0, 800},
        {"shown count beyond a shrunk buffer", 2, 1000, 5000, false, false, 0, 1000},
        {"buffer freed", 0, 0, 800, true, true, 90000, 0},
        {"live, behind the published count", 2, 1000, 1000, true, true, 2548, 500},
        {"live, a new capture restarted the count", 2, 1000, 900, true, true, 100, 0},
        {"live without a count uses numSamples", 2, 1000, 900, true, false, 0, 900},
        {"count ignored when not live", 2, 1000, 900, false, true, 0, 900},
        {"negative shown count", 2, 1000, -5, false, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        capture.setSize(c.bufferChannels, c.bufferSamples);
        capture.clear();
        WaveformView view;
        view.setSize(kWidth, kHeight);
        view.source = &capture;
        view.numSamples = c.numSamples;
        view.live = c.live;
        published = c.count;
        view.liveCount = c.withCount ? &published : nullptr;
        EXPECT_EQ(view.readableSamples(), c.readable) << c.what;
        snapshot::render(view); // paints within the buffer whatever the members say
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Painting

namespace
{
// Expected colours: the backdrop, the region's outside shade, the faint fade shade and the
// playhead's colour.
const juce::Colour kBack{0xff0e0b07};
// Bars are drawn translucent over the backdrop, so the expected pixel is the blend, not the pure
// amber.
const juce::Colour kBars = kBack.overlaidWith(VtCol::textAmber.withAlpha(static_cast<juce::uint8>(0xd9)));
const juce::Colour kShadeOutside{0x88000000};
const juce::Colour kFadeShade = VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x24));
const juce::Colour kPlayhead{0xff90c070};

// Alternating +0.8 / -0.8 on both channels: every column's bar spans 12..88 in a 100-high view.
juce::AudioBuffer<float> squareTake(int channels, int samples)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, (i % 2 == 0) ? 0.8f : -0.8f);
    return b;
}
} // namespace

TEST(WaveformViewPaint, RegionFadesAndPlayhead)
{
    auto take = squareTake(2, 3000);
    WaveformView view;
    view.setSize(300, kHeight);
    view.source = &take;
    view.numSamples = take.getNumSamples();
    view.regionStart = 0.2f; // x 60
    view.regionEnd = 0.8f;   // x 240
    view.fadeIn = 0.1f;      // 60..90
    view.fadeOut = 0.1f;     // 210..240
    view.fadeInCurve = 0;    // linear
    view.fadeOutCurve = 1;   // exp
    view.playhead = 0.5f;    // x 150
    // Renders the view and saves the picture under the given name. The probes below read pixels at
    // the positions noted on the lines above.
    const auto image = snapshot::renderAndSave(view, "vault-waveform-region");

    // Inside the region the bar covers y 50, while y 5 and y 95 lie outside its 12..88 span.
    // Outside the region both bar and backdrop are darkened by the outside shade.
    EXPECT_TRUE(snapshot::pixelNear(image, 130, 50, kBars)) << "bar inside the region";
    EXPECT_TRUE(snapshot::pixelNear(image, 130, 5, kBack)) << "above the bar inside the region";
    EXPECT_TRUE(snapshot::pixelNear(image, 130, 95, kBack)) << "below the bar inside the region";
    EXPECT_TRUE(snapshot::pixelNear(image, 30, 50, kBars.overlaidWith(kShadeOutside))) << "bar before the region";
    EXPECT_TRUE(snapshot::pixelNear(image, 270, 5, kBack.overlaidWith(kShadeOutside))) << "after the region";

    // Linear fade-in: at its middle (x 75) the curve sits at half height; above it the attenuated area is shaded.
    EXPECT_TRUE(snapshot::pixelNear(image, 75, 8, kBack.overlaidWith(kFadeShade))) << "fade-in shade";
    EXPECT_TRUE(snapshot::pixelNear(image, 75, 30, kBars.overlaidWith(kFadeShade))) << "shade over the bar";
    EXPECT_TRUE(snapshot::pixelNear(image, 75, 70, kBars)) << "under the fade-in curve";
    const auto onCurve = image.getPixelAt(75, 50);
    EXPECT_GT(onCurve.getBlue(), onCurve.getRed()) << "the curve line crosses the middle";
    // Exp fade-out: gain (1 - t)^2, so at its middle (x 225) the curve lies at 3/4 of the height.
    EXPECT_TRUE(snapshot::pixelNear(image, 225, 60, kBars.overlaidWith(kFadeShade))) << "fade-out shade";
    EXPECT_TRUE(snapshot::pixelNear(image, 225, 85, kBars)) << "under the fade-out curve";

    // The fade handles sit where the fades end, at x 90 and x 210, near the top. The edges are
    // drawn inside the region, at x 60 and x 239. Each edge has one square: the start's at the
    // top, the end's at the bottom.
    EXPECT_TRUE(snapshot::pixelNear(image, 90, 6, VtCol::vtBlue)) << "fade-in handle";
    EXPECT_TRUE(snapshot::pixelNear(image, 210, 6, VtCol::vtBlue)) << "fade-out handle";
    EXPECT_TRUE(snapshot::pixelNear(image, 60, 50, VtCol::textGold)) << "start edge";
    EXPECT_TRUE(snapshot::pixelNear(image, 239, 50, VtCol::textGold)) << "end edge";
    EXPECT_TRUE(snapshot::pixelNear(image, 58, 3, VtCol::textGold)) << "start square at the top";
    EXPECT_TRUE(snapshot::pixelNear(image, 242, 97, VtCol::textGold)) << "end square at the bottom";
    EXPECT_TRUE(snapshot::pixelNear(image, 242, 3, kBack.overlaidWith(kShadeOutside))) << "no square at the end's top";
    // The playhead line at x 150 runs the full height, above the bar's span as well.
    EXPECT_TRUE(snapshot::pixelNear(image, 150, 50, kPlayhead)) << "playhead";
    EXPECT_TRUE(snapshot::pixelNear(image, 150, 5, kPlayhead)) << "playhead spans the height";
}

TEST(WaveformViewPaint, ShortMonoTakeRepeatsSamplesAcrossColumns)
{
    // Three samples over 300 columns, so each sample covers 100 columns. Each is drawn as a bar
    // from the middle toward its value: 0.9 up, -0.9 down, and 0 with no bar.
    juce::AudioBuffer<float> take(1, 3);
    take.setSample(0, 0, 0.9f);
    take.setSample(0, 1, -0.9f);
    take.setSample(0, 2, 0.0f);
    WaveformView view;
    view.setSize(300, kHeight);
    view.source = &take;
    view.numSamples = 3;
    const auto image = snapshot::renderAndSave(view, "vault-waveform-short-mono");

    // Each probe sits in the middle of one sample's third, once above and once below the centre
    // line.
    const struct
    {
        int x, y;
        bool bar;
    } probes[] = {{50, 20, true},  {50, 80, false},  {150, 20, false},
                  {150, 80, true}, {250, 20, false}, {250, 80, false}};
    for (const auto& p : probes)
        EXPECT_TRUE(snapshot::pixelNear(image, p.x, p.y, p.bar ? kBars : kBack)) << p.x << ", " << p.y;
}

TEST(WaveformViewPaint, PlayheadBeyondTheEndIsDrawnAtTheRightEdge)
{
    auto take = squareTake(2, 300);
    WaveformView view;
    view.setSize(300, kHeight);
    view.source = &take;
    view.numSamples = 300;
    view.regionEnd = 0.5f; // keep the end edge away from the right border
    // The same view without a playhead gives the reference picture.
    const auto hidden = snapshot::render(view);
    // 1.3 lies past the take, and the playhead is expected in the last column, x 299.
    view.playhead = 1.3f;
    const auto shown = snapshot::renderAndSave(view, "vault-waveform-playhead-end");
    // The last column must change noticeably and lean green, while x 290 must be untouched.
    EXPECT_GT(snapshot::colourDistance(shown.getPixelAt(299, 50), hidden.getPixelAt(299, 50)), 20);
    EXPECT_GT(shown.getPixelAt(299, 50).getGreen(), shown.getPixelAt(299, 50).getRed());
    EXPECT_EQ(shown.getPixelAt(290, 50), hidden.getPixelAt(290, 50));
}

TEST(WaveformViewPaint, LiveAndEmptyStates)
{
    auto capture = squareTake(2, 3000);
    WaveformView view;
    view.setSize(300, kHeight);
    view.source = &capture;
    // A live view showing 1500 of the buffer's 3000 samples.
    view.numSamples = 1500;
    view.live = true;
    view.regionStart = 0.3f; // ignored while live: no shading, no edges
    view.playhead = 0.5f;
    auto image = snapshot::renderAndSave(view, "vault-waveform-live");
    // Live bars use their own translucent colour over the backdrop, in place of the amber of a
    // loaded take.
    const auto liveBars = kBack.overlaidWith(juce::Colour(0xe6e05540));
    EXPECT_TRUE(snapshot::pixelNear(image, 50, 50, liveBars)) << "live bar";
    EXPECT_TRUE(snapshot::pixelNear(image, 90, 50, liveBars)) << "no region edge while live";
    EXPECT_TRUE(snapshot::pixelNear(image, 150, 50, liveBars)) << "no playhead while live";
    // The top row at x 150 carries the live outline, whose red must exceed twice its green.
    const auto rim = image.getPixelAt(150, 0);
    EXPECT_GT(rim.getRed(), 2 * rim.getGreen()) << "red live outline";

    // A text state draws no bars; the text sits in the middle in its colour.
    const auto centreHas = [](const juce::Image& img, juce::Colour colour)
    {
        for (int y = 40; y < 60; ++y)
            for (int x = 100; x < 200; ++x)
                if (snapshot::colourDistance(img.getPixelAt(x, y), colour) < 24)
                    return true;
        return false;
    };
    capture.setSize(0, 0); // freed under the view's feet
    // With nothing readable while live, the view shows its listening text and draws no bars, so y
    // 20 stays the backdrop.
    image = snapshot::renderAndSave(view, "vault-waveform-listening");
    EXPECT_TRUE(centreHas(image, juce::Colour(0xffe08070))) << "\"listening...\"";
    EXPECT_TRUE(snapshot::pixelNear(image, 50, 20, kBack));

    // Not live and with no source, the other text appears in textSub, and the listening colour is
    // gone.
    view.live = false;
    view.source = nullptr;
    image = snapshot::renderAndSave(view, "vault-waveform-empty");
    EXPECT_TRUE(centreHas(image, VtCol::textSub)) << "\"no capture selected\"";
    EXPECT_FALSE(centreHas(image, juce::Colour(0xffe08070)));
}

namespace
{
// A loaded take is painted from its overview, built once per load: repaints read no samples (so their cost does
// not grow with the take), and only a new load shows new samples. A long take's peaks all reach the picture.
TEST(WaveformViewPaint, ALoadedTakeIsPaintedFromItsOverviewBuiltOncePerLoad)
{
    // Three times the bins plus 17 samples, so a lone peak shares its bin with other samples and
    // must still show.
    constexpr int kLong = 3 * WaveformView::kOverviewBins + 17; // more samples than overview bins
    juce::AudioBuffer<float> take(2, kLong);
    take.clear();
    take.setSample(0, kLong / 3, 0.9f); // one lone peak, in the first third
    take.setSample(1, kLong / 3, 0.9f);
    WaveformView view;
    view.setSize(kWidth, kHeight);
    view.source = &take;
    view.numSamples = kLong;
    const auto first = view.createComponentSnapshot(view.getLocalBounds());
    // The peak at kLong / 3 lands near a third of the width, x 66. Probing x 65..67 at y 10 allows
    // for column rounding.
    const int peakX = kWidth / 3;
    bool peakShown = false;
    for (int x = peakX - 1; x <= peakX + 1; ++x)
        peakShown = peakShown || snapshot::pixelNear(first, x, 10, kBars);
    EXPECT_TRUE(peakShown) << "a single-sample peak of a long take is drawn";

    take.clear(); // the samples change under the view, which is not told: a repaint shows the overview as built
    const auto second = view.createComponentSnapshot(view.getLocalBounds());
    // Every pixel of the repaint must equal the first picture.
    bool same = true;
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            same = same && first.getPixelAt(x, y) == second.getPixelAt(x, y);
    EXPECT_TRUE(same) << "a repaint reads the overview, not the samples";

    view.sourceChanged(); // a new load
    const auto third = view.createComponentSnapshot(view.getLocalBounds());
    // After the rebuild from the now silent take, none of the three columns shows the peak.
    for (int x = peakX - 1; x <= peakX + 1; ++x)
        EXPECT_FALSE(snapshot::pixelNear(third, x, 10, kBars)) << x;

    // A load made in the background brings its overview: the view paints that one, without building its own.
    juce::AudioBuffer<float> loaded(2, kLong);
    loaded.clear();
    loaded.setSample(0, kLong / 3, 0.9f);
    loaded.setSample(1, kLong / 3, 0.9f);
    // The view's own source still holds silence, so a peak after this call can only come from the
    // handed overview.
    view.takeOverview(WaveformView::Overview::of(loaded, kLong));
    const auto fourth = view.createComponentSnapshot(view.getLocalBounds());
    peakShown = false;
    for (int x = peakX - 1; x <= peakX + 1; ++x)
        peakShown = peakShown || snapshot::pixelNear(fourth, x, 10, kBars);
    EXPECT_TRUE(peakShown) << "the overview handed over is painted";
}

// An overview built on the loader's thread stops at a raised cancel flag (a cancelled load never waits for it).
TEST(WaveformViewOverview, ARaisedCancelStopsTheOverview)
{
    constexpr int kLong = 1 << 20;
    juce::AudioBuffer<float> samples(2, kLong);
    samples.clear();
    const std::atomic<bool> raised{true}, never{false};
    // A flag raised before the call gives an empty overview, with no samples counted and no bins.
    const auto stopped = WaveformView::Overview::of(samples, kLong, &raised);
    EXPECT_EQ(stopped.samples, 0);
    EXPECT_TRUE(stopped.low.empty());
    // A flag that stays down lets the build finish, with every sample counted and kOverviewBins
    // bins.
    const auto built = WaveformView::Overview::of(samples, kLong, &never);
    EXPECT_EQ(built.samples, kLong);
    EXPECT_EQ(built.low.size(), static_cast<size_t>(WaveformView::kOverviewBins));
}
} // namespace

namespace
{
// A capture growing frame by frame (a 33 ms frame's samples at 48 kHz each), painted as the window paints it: each
// frame only where showLiveCount asked, over what the frames before left. It must be the picture a whole paint gives,
// frame after frame, through the columns halving when they fill the width and a new capture starting again.
TEST(WaveformViewLive, EachFramePaintsOnlyItsNewColumnsAndMatchesAWholePaint)
{
    // Runs at scales 1 and 2, so the repaint areas are also checked on a backing image twice the
    // view's size.
    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        // 400000 samples of a slow sine product, so successive columns differ and a stale column
        // would show.
        juce::AudioBuffer<float> capture(2, 400000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < capture.getNumSamples(); ++i)
                capture.setSample(ch, i, 0.8f * static_cast<float>(std::sin(0.003 * i) * std::sin(0.00002 * i)));
        std::atomic<int> published{0};
        WaveformView view;
        view.setSize(kWidth, kHeight);
        view.source = &capture;
        view.live = true;
        view.liveCount = &published;
        const int w = juce::roundToInt(kWidth * scale), h = juce::roundToInt(kHeight * scale);
        juce::Image framewise(juce::Image::ARGB, w, h, true);
        // Paints the view under the scale transform, clipped to an area in view coordinates, over
        // the backdrop. Painting each frame onto the same image is what accumulates the framewise
        // picture.
        const auto paint = [&view, scale](juce::Image& image, juce::Rectangle<int> area)
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.reduceClipRegion(area);
            g.fillAll(kBack); // the strip's backdrop, which the window paints under the view
            view.paintEntireComponent(g, false);
        };
        int wholeRepaints = 0, narrowRepaints = 0;
        // Publishes the count, tells the view, and paints only the area it reports changed. A
        // whole-view area counts as a full repaint; any other non-empty area must be under half
        // the width. The accumulated picture is then compared to a fresh whole paint, and the
        // first mismatch ends the run.
        const auto frame = [&](int count)
        {
            published.store(count);
            view.showLiveCount(count);
            const auto area = view.liveChangedArea();
            if (area == view.getLocalBounds())
                ++wholeRepaints;
            else if (!area.isEmpty())
            {
                ++narrowRepaints;
                EXPECT_LT(area.getWidth(), kWidth / 2) << "a frame repaints more than its new columns";
            }
            if (!area.isEmpty())
                paint(framewise, area);
            juce::Image whole(juce::Image::ARGB, w, h, true);
            paint(whole, view.getLocalBounds());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto a = framewise.getPixelAt(x, y), b = whole.getPixelAt(x, y);
                    // The smoothing of the outline may round one level apart at a repaint's edge.
                    if (std::abs(a.getRed() - b.getRed()) > 1 || std::abs(a.getGreen() - b.getGreen()) > 1 ||
                        std::abs(a.getBlue() - b.getBlue()) > 1)
                    {
                        ADD_FAILURE() << "frame at " << count << " differs at " << x << "," << y << " within "
                                      << area.toString();
                        return false;
                    }
                }
            return true;
        };
        bool same = true;
        // About 188 frames grow the capture from 100000 toward the buffer's 400000 samples, 1600
        // at a time. The loop stops at the first failed frame.
        for (int count = 100000; same && count < capture.getNumSamples(); count += 1600)
            same = frame(count);
        for (int count = 2500; same && count < 60000; count += 1600) // a new capture from the start
            same = frame(count);
        // Narrow repaints must outnumber full ones more than fivefold, and at least three full
        // ones must occur.
        EXPECT_GT(narrowRepaints, 5 * wholeRepaints) << "most frames repaint only their new columns";
        EXPECT_GE(wholeRepaints, 3) << "the columns halve as the capture grows, and start again";
    }
}
} // namespace
