#include "MessagePump.h"
#include "TemporaryHome.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/Snapshot.h"
#include "editor/SordelCaseFile.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

// The editor's own painting: snapshots of the whole window at two scales with probes at positions computed from
// the design layout, and renders of the canvas painter alone for what the children cover.

namespace
{
constexpr float kMainShift = 40.0f;

// Pixel containing the design point (x, y) at scale s.
juce::Point<int> px(float x, float y, float s)
{
    return {static_cast<int>(std::floor(x * s)), static_cast<int>(std::floor(y * s))};
}

juce::Colour pixelAt(const juce::Image& image, float x, float y, float s)
{
    const auto p = px(x, y, s);
    return image.getPixelAt(p.x, p.y);
}

::testing::AssertionResult near(const juce::Image& image, float x, float y, float s, juce::Colour expected,
                                int tolerance = 8)
{
    const auto p = px(x, y, s);
    return snapshot::pixelNear(image, p.x, p.y, expected, tolerance);
}

// Mean of each channel over a pixel rectangle.
struct Mean
{
    float r = 0, g = 0, b = 0;
};

Mean meanOver(const juce::Image& image, juce::Rectangle<int> area)
{
    Mean m;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            m.r += c.getRed();
            m.g += c.getGreen();
            m.b += c.getBlue();
            ++count;
        }
    if (count > 0)
    {
        m.r /= static_cast<float>(count);
        m.g /= static_cast<float>(count);
        m.b /= static_cast<float>(count);
    }
    return m;
}

juce::Rectangle<int> pixelArea(juce::Rectangle<float> design, float s)
{
    return (design * s).getSmallestIntegerContainer();
}

::testing::AssertionResult meanNear(const Mean& m, float r, float g, float b, float tolerance)
{
    if (std::abs(m.r - r) <= tolerance && std::abs(m.g - g) <= tolerance && std::abs(m.b - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean (" << m.r << ", " << m.g << ", " << m.b << "), expected (" << r
                                         << ", " << g << ", " << b << ") within " << tolerance;
}

float maxOf(const juce::Image& image, juce::Rectangle<int> area, float (*channel)(juce::Colour))
{
    float best = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax(best, channel(image.getPixelAt(x, y)));
    return best;
}

float redOf(juce::Colour c) { return c.getRed(); }
float greenOf(juce::Colour c) { return c.getGreen(); }
float lumaOf(juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

// The mean of the panel grain (n uniform in 0..15; a speck in 7% of the pixels adds e uniform in 0..19, three
// quarters of it in blue), darkened by a panel's shade at height fraction t.
Mean grainUnderShade(float t, int shadeAlpha)
{
    const float speck = 0.07f * 9.5f;
    const float keep = 1.0f - t * static_cast<float>(shadeAlpha) / 255.0f;
    return {(36.0f + 7.5f + speck) * keep, (28.0f + 7.5f + speck) * keep, (21.0f + 7.5f + 0.75f * speck) * keep};
}

// A point of a radial gradient from `inner` at `centre` to `outer` at distance `radius`.
juce::Colour radial(juce::Colour inner, juce::Colour outer, juce::Point<float> centre, float radius,
                    juce::Point<float> at)
{
    return inner.interpolatedWith(outer, juce::jmin(1.0f, centre.getDistanceFrom(at) / radius));
}

class EditorPainting : public ::testing::Test
{
protected:
    EditorPainting() { CaseFileOverlay::markSeen(SordelCaseFile::caseId); }

    ~EditorPainting() override
    {
        editor.reset();
        testpump::pumpMessages();
    }

    SordelEditor& open(double scale)
    {
        processor->parameters.state.setProperty("guiScaleUI", scale, nullptr);
        editor.reset(dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded()));
        return *editor;
    }

    // The canvas painter alone, without the children, at scale s.
    juce::Image paintCanvasOnly(float s)
    {
        const int h = testutil::internals(*editor).canvasHeight();
        juce::Image image(juce::Image::ARGB, juce::roundToInt(900.0f * s), juce::roundToInt(static_cast<float>(h) * s),
                          true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(s));
        testutil::internals(*editor).paintCanvas(g);
        return image;
    }

    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
    std::unique_ptr<SordelEditor> editor;
};

// Screw head: lit from the upper left, with a dark slot from the upper left to the lower right.
void expectScrew(const juce::Image& image, float cx, float cy, float s, const char* where)
{
    SCOPED_TRACE(where);
    const juce::Point<float> headPoint(cx + 2.5f, cy - 2.5f); // across the slot, on the head
    const auto head = radial(juce::Colour(0xff7c736a), juce::Colour(0xff2a2622), {cx - 2.2f, cy - 2.2f},
                             std::sqrt(2.0f) * 5.5f, headPoint);
    EXPECT_TRUE(near(image, headPoint.x, headPoint.y, s, head, 14));
    EXPECT_LT(lumaOf(pixelAt(image, cx, cy, s)) + 20.0f, lumaOf(pixelAt(image, headPoint.x, headPoint.y, s)))
        << "the slot darkens the head's centre";
    EXPECT_GT(lumaOf(pixelAt(image, cx - 1.6f, cy - 1.6f, s)), lumaOf(pixelAt(image, headPoint.x, headPoint.y, s)))
        << "the glint lights the upper left";
}

void expectLed(const juce::Image& image, float cx, float cy, float r, float s, const char* where)
{
    SCOPED_TRACE(where);
    const auto c = pixelAt(image, cx + 0.45f * r, cy + 0.45f * r, s);
    EXPECT_GT(c.getGreen(), c.getRed() + 40) << c.toDisplayString(true);
    EXPECT_GT(c.getGreen(), c.getBlue() + 30) << c.toDisplayString(true);
    EXPECT_GT(c.getGreen(), 100) << c.toDisplayString(true);
}

// Active tab body: gradient from the top to the bottom of the body rectangle.
juce::Colour activeTabBody(float y, float s)
{
    const float centreY = (std::floor(y * s) + 0.5f) / s;
    return juce::Colour(0xffc79c5c).interpolatedWith(juce::Colour(0xff8a6838), (centreY - 98.0f) / 14.0f);
}

const SordelEditor::TabItem& tabNamed(SordelEditor& editor, const juce::String& name)
{
    for (const auto& tab : testutil::internals(editor).tabs())
        if (tab.name == name)
            return tab;
    ADD_FAILURE() << "no tab " << name;
    return testutil::internals(editor).tabs().front();
}

// Where the snapshot and the canvas alone differ inside a box: the ink of what the editor draws over it.
juce::Rectangle<int> inkBounds(const juce::Image& withText, const juce::Image& without, juce::Rectangle<int> box)
{
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (snapshot::colourDistance(withText.getPixelAt(x, y), without.getPixelAt(x, y)) > 24)
            {
                const juce::Rectangle<int> p(x, y, 1, 1);
                ink = any ? ink.getUnion(p) : p;
                any = true;
            }
    return ink;
}

class EditorSnapshot : public EditorPainting, public ::testing::WithParamInterface<float>
{
};

TEST_P(EditorSnapshot, PanelsScrewsLedsTabsAndLamps)
{
    const float s = GetParam();
    auto& ed = open(s);
    ASSERT_FLOAT_EQ(testutil::internals(ed).canvasScale(), s);
    ASSERT_EQ(ed.getWidth(), juce::roundToInt(900.0f * s));
    ASSERT_TRUE(testutil::internals(ed).headerArt().isValid());
    ASSERT_TRUE(testutil::internals(ed).evidenceStrip().isValid());
    const juce::String tag(s, 1);

    const auto image = snapshot::renderAndSave(ed, "editor-painting-scale-" + tag);

    // Section panel grain under its shade, in an empty stretch of the SAMPLER panel (74..390 + 40 on the canvas).
    {
        const float top = 74.0f + kMainShift;
        const juce::Rectangle<float> blank(40.0f, 360.0f, 110.0f, 40.0f);
        const auto expected = grainUnderShade((blank.getCentreY() - top) / 316.0f, 0x42);
        EXPECT_TRUE(meanNear(meanOver(image, pixelArea(blank, s)), expected.r, expected.g, expected.b, 4.0f));
    }

    // Inner edges: plain panels in their brown, the MACHINE DRIFT panel in the drift accent.
    EXPECT_TRUE(near(image, 614.0f + 168.0f - 2.4f, 565.0f, s, juce::Colour(0xff795b37), 6)) << "LEVEL right edge";
    {
        const auto accent = pixelAt(image, 354.0f + 254.0f - 2.4f, 510.0f, s);
        const auto expected = VtCol::driftAccent.withAlpha(static_cast<juce::uint8>(0xe6));
        EXPECT_TRUE(near(image, 354.0f + 254.0f - 2.4f, 510.0f, s, juce::Colour(0xff000000).overlaidWith(expected), 8))
            << accent.toDisplayString(true);
    }

    // Screws: panel corners and the canvas corners.
    expectScrew(image, 4.0f + 11.0f, 74.0f + kMainShift + 11.0f, s, "SAMPLER panel, top left");
    expectScrew(image, 702.0f + 194.0f - 11.0f, 74.0f + kMainShift + 316.0f - 11.0f, s, "SORDEL panel, bottom right");
    expectScrew(image, 354.0f + 11.0f, 398.0f + kMainShift + 144.0f - 11.0f, s, "MACHINE DRIFT, bottom left");
    expectScrew(image, 10.0f, 10.0f, s, "canvas, top left over the header art");
    expectScrew(image, 890.0f, 10.0f, s, "canvas, top right");
    expectScrew(image, 10.0f, 642.0f, s, "canvas, bottom left");

    // Indicator LEDs.
    expectLed(image, 178.0f, 252.0f + kMainShift, 4.0f, s, "ACTIVE MEMORY");
    expectLed(image, 158.0f, 407.0f + kMainShift, 4.0f, s, "SHAPE / GATE");
    expectLed(image, 590.0f, 507.0f + kMainShift, 3.5f, s, "ANALOG MOVEMENT");

    // Tabs: SAMPLER active, the others idle.
    EXPECT_TRUE(near(image, 25.0f, 105.0f, s, activeTabBody(105.0f, s), 6)) << "SAMPLER body";
    EXPECT_TRUE(near(image, 120.0f, 105.0f, s, juce::Colour(0xff181109), 4)) << "NOISE body";
    EXPECT_TRUE(near(image, 700.0f, 105.0f, s, juce::Colour(0xff181109), 4)) << "VAULT body, vault closed";

    // SAFETY lamp dark, no glow.
    EXPECT_TRUE(near(image, 884.0f, 103.0f, s, juce::Colour(0xff20402c), 6));
    EXPECT_TRUE(near(image, 877.5f, 103.0f, s, VtCol::panelDeep, 4));
}

TEST_P(EditorSnapshot, HoverSafetyAndVaultLampLit)
{
    const float s = GetParam();
    auto& ed = open(s);
    const juce::String tag(s, 1);
    const auto dark = snapshot::render(ed);

    testutil::internals(ed).hoveredTab() = 2; // JITTER
    testutil::internals(ed).safetyFlash() = true;
    testutil::internals(ed).vaultGlowLevel() = 1.0f;
    testutil::internals(ed).vaultGlowPhase() = juce::MathConstants<float>::halfPi; // pulse 1
    const auto lit = snapshot::renderAndSave(ed, "editor-painting-lit-scale-" + tag);

    // Hovered tab: a lighter body and a gold name; an idle tab keeps its colours.
    const auto& jitter = tabNamed(ed, "JITTER");
    EXPECT_TRUE(near(lit, static_cast<float>(jitter.bounds.getX()) + 6.0f, 105.0f, s, juce::Colour(0xff2a1e11), 4));
    const auto nameBox = pixelArea(jitter.bounds.toFloat().reduced(6.0f, 4.0f), s);
    EXPECT_GT(maxOf(lit, nameBox, greenOf), 175.0f) << "gold name";
    EXPECT_LT(maxOf(dark, nameBox, greenOf), 150.0f) << "idle name";
    {
        const auto& sampler = tabNamed(ed, "SAMPLER");
        const auto box = pixelArea(sampler.bounds.toFloat().reduced(20.0f, 5.0f), s);
        juce::Colour darkest = juce::Colours::white;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (lumaOf(lit.getPixelAt(x, y)) < lumaOf(darkest))
                    darkest = lit.getPixelAt(x, y);
        EXPECT_LT(lumaOf(darkest), 70.0f) << "dark name on the active tab";
    }

    // SAFETY lamp lit, with its glow.
    EXPECT_TRUE(near(lit, 884.0f, 103.0f, s, juce::Colour(0xffff3020), 6));
    EXPECT_TRUE(near(lit, 877.5f, 103.0f, s,
                     VtCol::panelDeep.overlaidWith(juce::Colour(0xffff3020).withAlpha(static_cast<juce::uint8>(0x47))),
                     8));

    // Vault lamp: an amber glow and rings round the evidence strip's window (centre 851, 585 + 40).
    const float cy = 585.0f + kMainShift;
    const auto ringTop = pixelAt(lit, 851.0f, cy - 30.0f, s);
    EXPECT_GT(lumaOf(ringTop), lumaOf(pixelAt(dark, 851.0f, cy - 30.0f, s)) + 40.0f) << ringTop.toDisplayString(true);
    EXPECT_GT(ringTop.getRed(), ringTop.getBlue() + 60);
    const auto glow = pixelAt(lit, 851.0f - 48.0f, cy, s);
    EXPECT_GT(glow.getRed(), pixelAt(dark, 851.0f - 48.0f, cy, s).getRed() + 8) << "glow";
    EXPECT_TRUE(near(lit, 700.0f, cy, s, pixelAt(dark, 700.0f, cy, s), 0)) << "nothing beyond the glow";
}

// The grey dividers over the brown grain: a column (or row) of pixels bluer and less red than its neighbours.
TEST_P(EditorSnapshot, DividersShowOverThePanels)
{
    const float s = GetParam();
    auto& ed = open(s);
    const auto image = snapshot::renderAndSave(ed, "editor-dividers-scale-" + juce::String(s, 1));

    struct DividerCase
    {
        const char* name;
        juce::Rectangle<float> line; // design units on the canvas
        float alpha;
    };
    const DividerCase cases[] = {
        {"column divider between the faders", {348.0f, 104.0f + kMainShift, 1.0f, 274.0f}, 0x66 / 255.0f},
        {"SHAPE / GATE sub-divider", {195.0f, 415.0f + kMainShift, 1.0f, 96.0f}, 0x99 / 255.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto line = pixelArea(c.line.reduced(0.0f, 8.0f), s);
        const auto left = line.translated(-juce::roundToInt(3.0f * s), 0);
        const auto right = line.translated(juce::roundToInt(3.0f * s), 0);
        const auto on = meanOver(image, {line.getX(), line.getY(), 1, line.getHeight()});
        const auto beside = meanOver(image, {left.getX(), left.getY(), 1, left.getHeight()});
        const auto other = meanOver(image, {right.getX(), right.getY(), 1, right.getHeight()});
        const float grainBlue = 0.5f * (beside.b + other.b);
        const float grainRed = 0.5f * (beside.r + other.r);
        // The divider's grey (42) over the grain at its alpha.
        EXPECT_NEAR(on.b, grainBlue + c.alpha * (42.0f - grainBlue), 2.5f);
        EXPECT_NEAR(on.r, grainRed + c.alpha * (42.0f - grainRed), 2.5f);
        EXPECT_GT(on.b, grainBlue + 4.0f);
    }
}

TEST_P(EditorSnapshot, VersionLabelAndBuildStampInWindowPixels)
{
    const float s = GetParam();
    auto& ed = open(s);
    const auto image = snapshot::render(ed);
    const auto canvasOnly = paintCanvasOnly(s);
    const int w = ed.getWidth();
    const int h = ed.getHeight();

    // Both texts are 9 units high in window pixels, whatever the scale, on the baseline row above the bottom edge.
    const auto version = inkBounds(image, canvasOnly, {w - 262, h - 16, 60, 16});
    ASSERT_FALSE(version.isEmpty()) << "version label";
    EXPECT_GE(version.getY(), h - 12);
    EXPECT_LE(version.getBottom(), h - 2);
    EXPECT_LE(version.getRight(), w - 202);
    EXPECT_GT(maxOf(image, version, redOf), 150.0f) << "warm label";

    const auto stamp = inkBounds(image, canvasOnly, {w - 196, h - 16, 172, 16});
    ASSERT_FALSE(stamp.isEmpty()) << "build stamp";
    EXPECT_GE(stamp.getY(), h - 12);
    EXPECT_LE(stamp.getBottom(), h - 2);
    // "b Mmm dd yyyy hh:mm:ss", right-aligned at w - 4: its left end lies one string width from there.
    const float width = VtFont::mono(9.0f, 0).getStringWidthFloat("b Jan 01 2000 00:00:00");
    EXPECT_NEAR(static_cast<float>(stamp.getX()), static_cast<float>(w - 4) - width, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorSnapshot, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return std::string(info.param == 1.0f ? "One" : "OneAndAHalf"); });

// ---------------------------------------------------------------------------------------------------------------
// The painter alone

TEST_F(EditorPainting, MissingPicturesLeaveTheBandsAndThePanelsPlain)
{
    auto& ed = open(1.0);
    const auto full = paintCanvasOnly(1.0f);
    const auto artArea = pixelArea({40.0f, 30.0f, 160.0f, 50.0f}, 1.0f);
    const auto stripArea = pixelArea({40.0f, 548.0f + kMainShift + 15.0f, 400.0f, 30.0f}, 1.0f);
    const auto panelArea = pixelArea({40.0f, 360.0f, 110.0f, 40.0f}, 1.0f);
    // Both pictures show fully opaque, stretched over their bands, whatever was drawn before them.
    {
        juce::Image direct(juce::Image::ARGB, 900, 652, true);
        juce::Graphics g(direct);
        g.fillAll(juce::Colours::white);
        g.drawImage(testutil::internals(ed).headerArt(), 0, 0, 900, 96, 0, 0,
                    testutil::internals(ed).headerArt().getWidth(), testutil::internals(ed).headerArt().getHeight());
        g.drawImage(testutil::internals(ed).evidenceStrip(), 4, 548 + 40, 892, 58, 0, 0,
                    testutil::internals(ed).evidenceStrip().getWidth(),
                    testutil::internals(ed).evidenceStrip().getHeight());
        for (const auto& area : {artArea, stripArea})
        {
            const auto expected = meanOver(direct, area);
            EXPECT_TRUE(meanNear(meanOver(full, area), expected.r, expected.g, expected.b, 1.0f)) << area.toString();
        }
    }
    EXPECT_GT(meanOver(full, artArea).r, 25.0f) << "the header art shows";
    EXPECT_GT(meanOver(full, stripArea).r, 60.0f) << "the evidence strip shows";

    testutil::internals(ed).headerArt() = {};
    testutil::internals(ed).evidenceStrip() = {};
    testutil::internals(ed).grainTexture() = {};
    const auto bareImage = paintCanvasOnly(1.0f);
    snapshot::save(bareImage, "canvas-painting-bare");

    // Header band gradient from panelDeep (5) at the top to panelFace (10) at 96.
    EXPECT_TRUE(meanNear(meanOver(bareImage, artArea), 7.6f, 7.6f, 7.6f, 1.5f));
    // The canvas background under the strip: panelFace at the top fading to black at the bottom.
    const float stripT = static_cast<float>(stripArea.getCentreY()) / 652.0f;
    const float bg = 10.0f * (1.0f - stripT);
    EXPECT_TRUE(meanNear(meanOver(bareImage, stripArea), bg, bg, bg, 1.5f));
    // Panels fall back to panelSection (8) under their shade.
    const float t = (static_cast<float>(panelArea.getCentreY()) - 114.0f) / 316.0f;
    const float section = 8.0f * (1.0f - t * 0x42 / 255.0f);
    EXPECT_TRUE(meanNear(meanOver(bareImage, panelArea), section, section, section, 1.0f));
    // Edges and screws stay.
    EXPECT_TRUE(near(bareImage, 614.0f + 168.0f - 2.4f, 565.0f, 1.0f, juce::Colour(0xff795b37), 6));
    expectScrew(bareImage, 15.0f, 125.0f, 1.0f, "SAMPLER panel without grain");
    expectScrew(bareImage, 10.0f, 10.0f, 1.0f, "canvas corner without header art");
}

TEST_P(EditorSnapshot, SafetyLabelReadsBesideItsLampDarkOrLit)
{
    const float s = GetParam();
    auto& ed = open(s);
    const auto label = pixelArea({818.0f, 98.0f, 44.0f, 10.0f}, s);
    // Nothing covers the label: DELTA stands left of it.
    EXPECT_FALSE(testutil::internals(ed).deltaButton().getBounds().intersects(juce::Rectangle<int>(818, 98, 44, 10)));
    EXPECT_TRUE(testutil::internals(ed).deltaButton().getBounds().intersects(juce::Rectangle<int>(704, 96, 114, 18)))
        << "DELTA stays at the strip's right end";

    const auto dark = snapshot::renderAndSave(ed, "editor-safety-dark-scale-" + juce::String(s, 1));
    // "SAFETY" in textSub: its ink reaches the label's right end, next to the lamp, in the whole window.
    const auto darkInk = inkBounds(
        dark,
        [&]
        {
            testutil::internals(ed).useStaticLayer() = false;
            juce::Image bare(juce::Image::ARGB, dark.getWidth(), dark.getHeight(), true);
            juce::Graphics g(bare);
            g.fillAll(VtCol::bg);
            g.addTransform(juce::AffineTransform::scale(s));
            testutil::internals(ed).paintUnderTabs(g);
            testutil::internals(ed).useStaticLayer() = true;
            return bare;
        }(),
        label);
    ASSERT_FALSE(darkInk.isEmpty());
    EXPECT_GT(static_cast<float>(darkInk.getRight()), 858.0f * s);
    const float textWidth = VtFont::mono(7.0f, 1).getStringWidthFloat("SAFETY");
    EXPECT_NEAR(static_cast<float>(darkInk.getX()), (862.0f - textWidth) * s, 2.0f * s) << "all six letters";
    EXPECT_GT(maxOf(dark, label, redOf), 70.0f) << "dark label in textSub";
    EXPECT_LT(maxOf(dark, label, greenOf), 100.0f);

    testutil::internals(ed).safetyFlash() = true;
    const auto lit = snapshot::render(ed);
    EXPECT_GT(maxOf(lit, label, greenOf), 140.0f) << "lit label in textGold";
}

TEST_F(EditorPainting, SafetyLabelFollowsTheLampInEveryPaint)
{
    auto& ed = open(1.0);
    // The painter draws the label dark or lit all the same.
    const auto label = pixelArea({818.0f, 98.0f, 44.0f, 10.0f}, 1.0f);
    const auto darkCanvas = paintCanvasOnly(1.0f);
    EXPECT_GT(maxOf(darkCanvas, label, redOf), 70.0f) << "dark label in textSub";
    EXPECT_LT(maxOf(darkCanvas, label, greenOf), 100.0f);
    testutil::internals(ed).safetyFlash() = true;
    const auto litCanvas = paintCanvasOnly(1.0f);
    EXPECT_GT(maxOf(litCanvas, label, greenOf), 140.0f) << "lit label in textGold";
}

TEST_F(EditorPainting, VaultLampStaysOffAtItsThreshold)
{
    auto& ed = open(1.0);
    const auto off = paintCanvasOnly(1.0f);
    testutil::internals(ed).vaultGlowPhase() = juce::MathConstants<float>::halfPi;
    testutil::internals(ed).vaultGlowLevel() = 0.001f;
    const auto atThreshold = paintCanvasOnly(1.0f);
    const auto lampArea = pixelArea({782.0f, 556.0f, 118.0f, 96.0f}, 1.0f);
    EXPECT_TRUE(inkBounds(atThreshold, off, lampArea).isEmpty());
    testutil::internals(ed).vaultGlowLevel() = 0.05f;
    const auto faint = paintCanvasOnly(1.0f);
    EXPECT_GT(meanOver(faint, lampArea).r, meanOver(off, lampArea).r) << "just above the threshold the lamp shows";
}

TEST_F(EditorPainting, OpenVaultStripRunsTheCanvasTo904)
{
    auto& ed = open(1.0);
    ed.setVaultOpen(true);
    ASSERT_EQ(testutil::internals(ed).canvasHeight(), 904);
    const auto canvasImage = paintCanvasOnly(1.0f);
    snapshot::save(canvasImage, "canvas-painting-vault-open");
    ASSERT_EQ(canvasImage.getHeight(), 904);

    expectScrew(canvasImage, 10.0f, 894.0f, 1.0f, "lower left at 894");
    expectScrew(canvasImage, 890.0f, 894.0f, 1.0f, "lower right at 894");
    // The background runs to 904: near black at the bottom.
    EXPECT_TRUE(near(canvasImage, 450.0f, 900.0f, 1.0f, VtCol::bg, 2));
    // VAULT is active while the strip is open; SAMPLER stays the active tab as well.
    const auto& vault = tabNamed(ed, "VAULT");
    EXPECT_TRUE(near(canvasImage, static_cast<float>(vault.bounds.getX()) + 5.0f, 105.0f, 1.0f,
                     activeTabBody(105.0f, 1.0f), 6));
    EXPECT_TRUE(near(canvasImage, 25.0f, 105.0f, 1.0f, activeTabBody(105.0f, 1.0f), 6));
}

TEST_F(EditorPainting, ActiveDrawerTabLightsAndSamplerGoesIdle)
{
    auto& ed = open(1.0);
    testutil::internals(ed).activeTab() = "GATE/DELAY";
    const auto image = paintCanvasOnly(1.0f);
    const auto& gate = tabNamed(ed, "GATE/DELAY");
    EXPECT_TRUE(
        near(image, static_cast<float>(gate.bounds.getX()) + 5.0f, 105.0f, 1.0f, activeTabBody(105.0f, 1.0f), 6));
    EXPECT_TRUE(near(image, 25.0f, 105.0f, 1.0f, juce::Colour(0xff181109), 4));
}

// ---------------------------------------------------------------------------------------------------------------
// The static layer

// Pixels that differ between two renders of the same size, the first of them and the largest difference of a
// channel.
struct Difference
{
    int count = 0;
    juce::Point<int> first;
    int largest = 0;
};

Difference differingPixels(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt(x, y);
            const auto pb = b.getPixelAt(x, y);
            if (pa == pb)
                continue;
            if (d.count++ == 0)
                d.first = {x, y};
            d.largest = juce::jmax(d.largest, snapshot::colourDistance(pa, pb),
                                   std::abs(static_cast<int>(pa.getAlpha()) - static_cast<int>(pb.getAlpha())));
        }
    return d;
}

void openDrawerTab(SordelEditor& ed, const juce::String& name)
{
    const auto& tab = tabNamed(ed, name);
    const auto p = tab.bounds.getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    testutil::internals(ed).canvasMouseDown(
        juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                         juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                         juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                         juce::MouseInputSource::defaultTiltY, &testutil::internals(ed).canvas(),
                         &testutil::internals(ed).canvas(), now, p, now, 1, false));
}

// Where the vault strip shows, painting everything is itself not unique to the last bit: the strip's opaque
// children cut the canvas's clip into columns, and JUCE steps a stretched picture's samples along each span of
// the clip, so the header art and the grain come out up to 1 apart in a channel where a span starts elsewhere.
// The layer paints them in whole rows, as the canvas painter alone does.
struct LayerCase
{
    const char* name;
    float scale;
    std::function<void(SordelEditor&)> prepare;
    int tolerance = 0;
};

void lightEverything(SordelEditor& ed)
{
    testutil::internals(ed).hoveredTab() = 3;
    testutil::internals(ed).safetyFlash() = true;
    testutil::internals(ed).vaultGlowLevel() = 1.0f;
    testutil::internals(ed).vaultGlowPhase() = juce::MathConstants<float>::halfPi;
}

// The vault lamp's glow comes from a kept picture of its disc drawn at the pulse's strength: at a fractional scale
// its rim's coverage rounds once more, and at a pulse below the full one its levels round once more, by a level
// or two.
void dimTheVaultLamp(SordelEditor& ed)
{
    testutil::internals(ed).vaultGlowLevel() = 0.8f;
    testutil::internals(ed).vaultGlowPhase() = 0.3f;
}

const LayerCase kLayerCases[] = {
    {"main-1", 1.0f, [](SordelEditor&) {}},
    {"main-1.5", 1.5f, [](SordelEditor&) {}},
    {"main-2", 2.0f, [](SordelEditor&) {}},
    {"lit-1", 1.0f, lightEverything},
    {"lit-1.5", 1.5f, lightEverything, 1},
    {"lit-2", 2.0f, lightEverything},
    {"lamp-dim-1", 1.0f, dimTheVaultLamp, 2},
    {"lamp-dim-1.5", 1.5f, dimTheVaultLamp, 2},
    {"lamp-dim-2", 2.0f, dimTheVaultLamp, 2},
    {"vault-1", 1.0f, [](SordelEditor& e) { e.setVaultOpen(true); }, 1},
    {"vault-1.5", 1.5f, [](SordelEditor& e) { e.setVaultOpen(true); }, 1},
    {"vault-lit-2", 2.0f,
     [](SordelEditor& e)
     {
         e.setVaultOpen(true);
         lightEverything(e);
     },
     1},
    {"drawer-1", 1.0f, [](SordelEditor& e) { openDrawerTab(e, "FILTER"); }},
    {"drawer-1.5", 1.5f, [](SordelEditor& e) { openDrawerTab(e, "GATE/DELAY"); }},
    {"drawer-vault-2", 2.0f,
     [](SordelEditor& e)
     {
         e.setVaultOpen(true);
         openDrawerTab(e, "TONE");
         lightEverything(e);
     },
     1},
};

TEST_F(EditorPainting, StaticLayerGivesThePixelsOfPaintingEverything)
{
    for (const auto& c : kLayerCases)
    {
        SCOPED_TRACE(c.name);
        auto& ed = open(c.scale);
        // A first paint makes the layer in the state the editor opens in; the state then changes under it.
        snapshot::render(ed);
        c.prepare(ed);
        const int builds = testutil::internals(ed).staticLayerBuilds();

        testutil::internals(ed).useStaticLayer() = false;
        const auto everything = snapshot::render(ed);
        testutil::internals(ed).useStaticLayer() = true;
        const auto layered = snapshot::renderAndSave(ed, juce::String("editor-static-layer-") + c.name);
        ASSERT_TRUE(testutil::internals(ed).staticLayer().whole.isValid());

        const auto d = differingPixels(everything, layered);
        EXPECT_LE(d.largest, c.tolerance)
            << d.count << " pixels differ, the first at " << d.first.toString() << ": "
            << everything.getPixelAt(d.first.x, d.first.y).toDisplayString(true) << " painted, "
            << layered.getPixelAt(d.first.x, d.first.y).toDisplayString(true) << " from the layer";
        // Tabs, lamps and drawers change nothing in the layer; a new window height makes it anew.
        EXPECT_LE(testutil::internals(ed).staticLayerBuilds() - builds, testutil::internals(ed).vaultOpen() ? 1 : 0);
        editor.reset();
    }
}

TEST_F(EditorPainting, StaticLayerFollowsTheScaleAndThePictures)
{
    auto& ed = open(1.0);
    const auto before = snapshot::render(ed);
    const int builds = testutil::internals(ed).staticLayerBuilds();
    snapshot::render(ed);
    EXPECT_EQ(testutil::internals(ed).staticLayerBuilds(), builds) << "kept between paints";

    // A new scale: the layer is made at the new size.
    ed.setSize(1350, 978);
    const auto larger = snapshot::render(ed);
    EXPECT_EQ(testutil::internals(ed).staticLayerBuilds(), builds + 1);
    EXPECT_EQ(testutil::internals(ed).staticLayer().whole.getWidth(), 1350);
    testutil::internals(ed).useStaticLayer() = false;
    EXPECT_EQ(differingPixels(snapshot::render(ed), larger).count, 0);
    testutil::internals(ed).useStaticLayer() = true;

    // Another header picture (a regenerated one, say) shows at once.
    ed.setSize(900, 652);
    juce::Image art(juce::Image::ARGB, 1600, 171, true);
    art.clear(art.getBounds(), juce::Colours::red);
    testutil::internals(ed).headerArt() = art;
    const auto red = snapshot::render(ed);
    EXPECT_TRUE(near(red, 450.0f, 50.0f, 1.0f, juce::Colours::red, 2));
    EXPECT_FALSE(near(before, 450.0f, 50.0f, 1.0f, juce::Colours::red, 60));
}

// One second of a capture: the header animation steps once a frame and asks each time for its area to be painted.
// What the static parts of the canvas cost in that second, counted as the canvas area painted afresh.
struct CaptureSecond
{
    juce::int64 freshArea = 0;
    int layerBuilds = 0;
    int animationPaints = 0;
};

CaptureSecond runCaptureSecond(SordelEditor& ed, SordelProcessor& processor, float s)
{
    processor.vaultCapturing.store(true);
    testutil::internals(ed).timerCallback(); // the editor sees the capture: the animation turns active
    EXPECT_TRUE(testutil::internals(ed).headerAnimation().active);
    juce::Image image(juce::Image::ARGB, ed.getWidth(), ed.getHeight(), true);
    {
        juce::Graphics g(image);
        ed.paintEntireComponent(g, true); // the window is showing already
    }
    const auto header =
        (testutil::internals(ed).headerAnimation().getBounds().toFloat() * s).getSmallestIntegerContainer();
    CaptureSecond second;
    const auto area = testutil::internals(ed).freshlyPaintedArea();
    const int builds = testutil::internals(ed).staticLayerBuilds();
    const int ticksPerSecond = 1000 / HeaderAnimation::kTickMs;
    for (int tick = 0; tick < ticksPerSecond; ++tick)
    {
        testutil::internals(ed).headerAnimation().timerCallback();
        juce::Graphics g(image);
        g.reduceClipRegion(header);
        ed.paintEntireComponent(g, true);
        ++second.animationPaints;
    }
    second.freshArea = testutil::internals(ed).freshlyPaintedArea() - area;
    second.layerBuilds = testutil::internals(ed).staticLayerBuilds() - builds;
    processor.vaultCapturing.store(false);
    return second;
}

// The header during a capture painted from the animation's kept layers (the bands painted once a second, the glow's
// picture drawn at the pulse's strength) against the same frames painted from scratch: the same picture within three
// levels of a colour channel (the rounding of the layers' 8 bits), at every step of three seconds, a band's wrap to
// the left included.
TEST_F(EditorPainting, CaptureAnimationFromItsKeptLayersLooksAsPaintedFromScratch)
{
    for (const float s : {1.0f, 1.5f, 2.0f})
    {
        SCOPED_TRACE(s);
        auto& ed = open(s);
        processor->vaultCapturing.store(true);
        testutil::internals(ed).timerCallback();
        auto& animation = testutil::internals(ed).headerAnimation();
        ASSERT_TRUE(animation.active);
        animation.scroll = static_cast<float>(animation.getWidth()) - 20.0f; // the first band wraps within the run
        const auto header = (animation.getBounds().toFloat() * s).getSmallestIntegerContainer();
        const auto paintHeader = [&ed, header](bool kept)
        {
            testutil::internals(ed).headerAnimation().useKeptLayers = kept;
            juce::Image image(juce::Image::ARGB, ed.getWidth(), ed.getHeight(), true);
            juce::Graphics g(image);
            g.reduceClipRegion(header);
            ed.paintEntireComponent(g, true);
            return image;
        };
        int worst = 0;
        for (int i = 0; i < 3 * 1000 / HeaderAnimation::kTickMs; ++i)
        {
            animation.timerCallback();
            const auto kept = paintHeader(true), scratch = paintHeader(false);
            for (int y = header.getY(); y < header.getBottom(); ++y)
                for (int x = header.getX(); x < header.getRight(); ++x)
                {
                    const auto a = kept.getPixelAt(x, y), b = scratch.getPixelAt(x, y);
                    worst = std::max({worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                      std::abs(a.getBlue() - b.getBlue())});
                }
        }
        EXPECT_LE(worst, 3) << "the kept layers show a visible difference";
        processor->vaultCapturing.store(false);
        editor.reset();
    }
}

TEST_F(EditorPainting, CaptureAnimationRepaintsOnlyWhatMoves)
{
    for (const float s : {1.0f, 2.0f})
    {
        SCOPED_TRACE(s);
        auto& ed = open(s);
        const auto layered = runCaptureSecond(ed, *processor, s);
        testutil::internals(ed).useStaticLayer() = false;
        const auto everything = runCaptureSecond(ed, *processor, s);

        EXPECT_EQ(layered.animationPaints, 1000 / HeaderAnimation::kTickMs);
        EXPECT_EQ(layered.layerBuilds, 0) << "the header's static picture is made once, not per frame";
        // Painting everything paints the header band and its art afresh at every frame; from the layer nothing
        // is: the row the header shares with the tab strip's band comes from the band's kept picture.
        EXPECT_GE(everything.freshArea, everything.animationPaints * 900 * 96);
        EXPECT_EQ(layered.freshArea, 0);
        editor.reset();
    }
}

// An open effect drawer covers the header and the vault lamp: while one is open during a capture the animation
// counts as covered (its timer rule keeps it still), and it moves again once the drawer closes through its CLOSE.
TEST_F(EditorPainting, ACaptureUnderAnOpenDrawerLeavesTheHeaderStill)
{
    auto& ed = open(1.0f);
    auto& animation = testutil::internals(ed).headerAnimation();
    processor->vaultCapturing.store(true);
    testutil::internals(ed).timerCallback();
    ASSERT_TRUE(animation.active);
    EXPECT_FALSE(animation.isCovered());

    for (const char* tab : {"NOISE", "GATE/DELAY"})
    {
        SCOPED_TRACE(tab);
        openDrawerTab(ed, tab);
        testutil::internals(ed).timerCallback();
        EXPECT_TRUE(animation.isCovered());
        EXPECT_FALSE(animation.isTimerRunning());
        for (auto* drawer : testutil::internals(ed).effectDrawers())
            if (drawer != nullptr && drawer->isVisible())
                drawer->setVisible(false); // as its CLOSE does
        testutil::internals(ed).timerCallback();
        EXPECT_FALSE(animation.isCovered());
    }
    processor->vaultCapturing.store(false);
}

// The editor paints nothing behind an open effect drawer, which holds only while every drawer covers its whole
// area: each one, painted alone onto nothing, leaves no pixel less than opaque.
TEST_F(EditorPainting, EveryEffectDrawerCoversItsWholeArea)
{
    auto& ed = open(1.0);
    const char* const names[] = {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER", "GATE/DELAY"};
    const auto drawers = testutil::internals(ed).effectDrawers();
    ASSERT_EQ(drawers.size(), std::size(names));
    for (size_t i = 0; i < drawers.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(drawers[i], nullptr);
        EXPECT_TRUE(drawers[i]->isOpaque());
        openDrawerTab(ed, names[i]);
        const auto image = snapshot::render(*drawers[i]);
        int seeThrough = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                seeThrough += image.getPixelAt(x, y).getAlpha() < 0xff ? 1 : 0;
        EXPECT_EQ(seeThrough, 0);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Grain texture

TEST(EditorGrainTexture, OpaqueDarkBrownWithSparseSpecksTheSameEveryTime)
{
    const auto grain = SordelEditorTestAccess::makeGrainTexture();
    ASSERT_TRUE(grain.isValid());
    EXPECT_EQ(grain.getFormat(), juce::Image::ARGB);
    ASSERT_EQ(grain.getWidth(), 200);
    ASSERT_EQ(grain.getHeight(), 200);

    // Each pixel is (36 + n + e, 28 + n + e, 21 + n + floor(3e / 4)): red and green 8 apart, and red minus blue
    // minus 15 is ceil(e / 4), non-zero exactly for a speck.
    int specks = 0;
    int badPixels = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const auto c = grain.getPixelAt(x, y);
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            const int ne = r - 36;
            const int speck = (r - 36) - (b - 21);
            if (c.getAlpha() != 255 || r - g != 8 || ne < 0 || ne > 34 || speck < 0 || speck > 5)
                ++badPixels;
            if (speck > 0)
                ++specks;
        }
    EXPECT_EQ(badPixels, 0);
    // 7% of the pixels draw a speck, of which one in twenty is 0.
    EXPECT_NEAR(static_cast<float>(specks) / 40000.0f, 0.07f * 19.0f / 20.0f, 0.01f);

    const auto again = SordelEditorTestAccess::makeGrainTexture();
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            differing += grain.getPixelAt(x, y) != again.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "a fixed seed";
}
} // namespace
