/*
 * Tests FolderKnobLAF by rendering a 200 x 200 rotary slider at set values and sampling pixels
 * along circles and radii around its centre. glowStyle chooses between two looks: the glow look,
 * with a ring switched on by a slider property, and the full look, with body, ticks, cap and
 * pointer. The expected colours are built by layering the same accent-derived colours the look
 * paints. The comparisons allow a small colour distance for antialiasing. Fonts, text colours and
 * close-button styling are checked without rendering.
 */
#include "ui/lookandfeel/FolderKnobLAF.h"

#include "ui/lookandfeel/LafTestUtils.h"

#include <gtest/gtest.h>

using laftest::Point;

namespace
{
// Every expected colour in this file is derived from this accent, so changing it moves all of
// them.
const juce::Colour kAccent{0xffd08a3c};

juce::Colour accentAt(juce::uint8 alpha) { return kAccent.withAlpha(alpha); }

// The layered colours the look paints, as its drawers see them.
const juce::Colour kTrack = kAccent.withMultipliedSaturation(0.8f).withMultipliedBrightness(0.16f);
const juce::Colour kGlowPointer = kAccent.brighter(0.12f);
const juce::Colour kFullPointer = kAccent.withMultipliedSaturation(0.85f).brighter(0.1f);
const juce::Colour kSheen = juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x29));

class FolderKnobLookTest : public ::testing::Test
{
protected:
    void SetUp() override { laftest::setUpRotary(slider, laf, 200, 200); }

    void useGlow(bool ring)
    {
        laf.glowStyle = true;
        slider.getProperties().set(FolderKnobLAF::kGlowRingProperty, ring);
    }

    // Sets the value without notifying listeners, then renders the slider and saves the snapshot
    // under name.
    juce::Image renderAt(double proportion, const juce::String& name)
    {
        slider.setValue(proportion, juce::dontSendNotification);
        return snapshot::renderAndSave(slider, name);
    }

    FolderKnobLAF laf{kAccent};
    juce::Slider slider;
};

// Closest of a stroke's colour alone or with its white sheen on top.
int pointerDistance(const juce::Image& image, Point p, juce::Colour pointer)
{
    // Taking the smaller of the two distances lets a pixel count as pointer whether or not the
    // sheen covers it at that spot.
    return juce::jmin(laftest::nearestDistance(image, p, pointer),
                      laftest::nearestDistance(image, p, pointer.overlaidWith(kSheen)));
}

const double kPositions[] = {0.0, 0.5, 1.0};
} // namespace

TEST(FolderKnobLookFonts, ComboBoxesGetSansSerifUpToSixteenAndLabelsBoldMono)
{
    FolderKnobLAF laf(kAccent);
    // Font height is 0.85 of the box height with a cap of 16. For example, 18 gives 15.3 and 10
    // gives 8.5, while 19 would give 16.15 and is capped at 16, as is 30.
    const struct
    {
        int boxHeight;
        float fontHeight;
    } cases[] = {{18, 15.3f}, {19, 16.0f}, {30, 16.0f}, {10, 8.5f}};
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setSize(120, c.boxHeight);
        const auto font = laf.getComboBoxFont(box);
        EXPECT_NEAR(font.getHeight(), c.fontHeight, 1e-4f) << "box " << c.boxHeight;
        EXPECT_FALSE(font.isBold());
        EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }

    juce::Label label("value", "12.5");
    // The label's own 7-point font does not carry through; the look returns 13.5 bold monospace.
    label.setFont(juce::Font(7.0f));
    const auto font = laf.getLabelFont(label);
    EXPECT_FLOAT_EQ(font.getHeight(), 13.5f);
    EXPECT_TRUE(font.isBold());
    EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
}

TEST(FolderKnobLookColours, TextBoxAndLabelColoursDeriveFromTheAccent)
{
    FolderKnobLAF laf(kAccent);
    // Brightened by k: each channel becomes 255 - (255 - c) / (1 + k), truncated.
    const auto brightened = [](juce::Colour c, float k)
    {
        // A zero channel with k = 0.35 becomes 255 - 255 / 1.35 = 66.1, truncated to 66, and a
        // full channel stays 255. Since the checks below use exact equality, the look's rounding
        // must match this truncation.
        const auto ch = [k](juce::uint8 v) { return static_cast<juce::uint8>(255.0f - (255.0f - v) / (1.0f + k)); };
        return juce::Colour(ch(c.getRed()), ch(c.getGreen()), ch(c.getBlue()), c.getAlpha());
    };
    EXPECT_EQ(laf.findColour(juce::Slider::textBoxTextColourId), brightened(kAccent, 0.35f));
    EXPECT_EQ(laf.findColour(juce::Slider::textBoxBackgroundColourId), juce::Colour(0xff0d0a0f));
    EXPECT_EQ(laf.findColour(juce::Slider::textBoxOutlineColourId), accentAt(0x73));
    EXPECT_EQ(laf.findColour(juce::Label::textColourId), brightened(kAccent, 0.4f));
}

TEST_F(FolderKnobLookTest, GlowPointerFollowsTheValueWithoutARingUnlessAsked)
{
    const Point centre{100.0f, 100.0f};
    // The ring must stay off both when the property is absent and when it is set to false.
    // Removing the property first keeps each pass independent of the last.
    for (bool explicitFalse : {false, true})
    {
        laf.glowStyle = true;
        slider.getProperties().remove(FolderKnobLAF::kGlowRingProperty);
        if (explicitFalse)
            slider.getProperties().set(FolderKnobLAF::kGlowRingProperty, false);
        for (double v : kPositions)
        {
            SCOPED_TRACE(juce::String(explicitFalse ? "glowRing false" : "glowRing absent") + " at " + juce::String(v));
            const auto image = renderAt(v, "folder_glow_noring_" + juce::String(v, 1));
            const float a = laftest::angleAt(v);
            // On the 100-pixel radius, the points 15, 30 and 50 pixels out along the value angle
            // must each be within 12 of the pointer colour.
            for (float along : {0.15f, 0.3f, 0.5f})
                EXPECT_LE(pointerDistance(image, centre.getPointOnCircumference(along * 100.0f, a), kGlowPointer), 12)
                    << "along " << along;
            // The point 30 pixels out and a quarter turn from the pointer must be fully
            // transparent, so the stroke does not spread sideways.
            EXPECT_EQ(laftest::pixel(image, centre.getPointOnCircumference(30.0f, a + 0.5f * laftest::kPi)).getAlpha(),
                      0);
            // Nothing at the ring's radius or beyond the pointer.
            EXPECT_EQ(laftest::countRunsAround(image, centre, 0.72f * 100.0f,
                                               [](juce::Colour c) { return c.getAlpha() > 0; }),
                      0);
            // At radius 66 along the pointer's own direction the image is empty, so the pointer
            // stops short of that radius.
            EXPECT_EQ(laftest::alphaAt(image, static_cast<int>(centre.getPointOnCircumference(66.0f, a).x),
                                       static_cast<int>(centre.getPointOnCircumference(66.0f, a).y)),
                      0);
        }
    }
}

TEST_F(FolderKnobLookTest, GlowRingTrackCoversTheSweepAndTheValueArcRunsToTheValue)
{
    useGlow(true);
    const Point centre{100.0f, 100.0f};
    // rho is the ring's centre radius (0.72 R). u is how far beyond rho the image becomes empty
    // (0.22 R).
    const float rho = 72.0f, u = 22.0f;
    const auto trackShaded = kTrack.overlaidWith(juce::Colour(0x66000000));
    // The value arc's layers in painting order over the shaded track: faint halo, then body, then
    // brightened core, then sheen.
    const auto valueStack = trackShaded.overlaidWith(accentAt(0x29))
                                .overlaidWith(accentAt(0xd9))
                                .overlaidWith(kAccent.brighter(0.5f).withAlpha(static_cast<juce::uint8>(0xe6)))
                                .overlaidWith(kSheen);
    // This is what shows 0.4 u outside rho: halo and body over the unshaded track, with no core
    // and no sheen.
    const auto valueBodyOnly = kTrack.overlaidWith(accentAt(0x29)).overlaidWith(accentAt(0xd9));
    // Angle 0 is twelve o'clock and angles grow clockwise, as getPointOnCircumference measures
    // them.
    const auto at = [&](const juce::Image& image, float radius, float angle)
    { return laftest::pixel(image, centre.getPointOnCircumference(radius, angle)); };

    // Minimum: only the track (with its shade) along the sweep.
    auto image = renderAt(0.0, "folder_glow_ring_0.0");
    EXPECT_LE(snapshot::colourDistance(at(image, rho, 0.0f), trackShaded), 3);
    EXPECT_LE(snapshot::colourDistance(at(image, rho, 0.3f * laftest::kPi), trackShaded), 3);
    EXPECT_EQ(at(image, rho, laftest::kPi).getAlpha(), 0) << "the gap at the bottom stays empty";

    // Halfway: value layers up to twelve o'clock, the track alone beyond.
    image = renderAt(0.5, "folder_glow_ring_0.5");
    // At half travel the value points at twelve o'clock. So 0.3 pi to its left falls on the value
    // arc, and 0.3 pi to its right falls on the track alone.
    EXPECT_LE(snapshot::colourDistance(at(image, rho, -0.3f * laftest::kPi), valueStack), 4);
    EXPECT_LE(snapshot::colourDistance(at(image, rho, 0.3f * laftest::kPi), trackShaded), 3);

    // Maximum: the value layers cover the sweep; their widths read off a radial walk at twelve o'clock.
    image = renderAt(1.0, "folder_glow_ring_1.0");
    EXPECT_LE(snapshot::colourDistance(at(image, rho, 0.0f), valueStack), 4);
    // Walking outward from rho at twelve o'clock: the core ends before 0.4 u, the body before 0.8
    // u, and the halo before u, where alpha reaches zero.
    EXPECT_LE(snapshot::colourDistance(at(image, rho + 0.4f * u, 0.0f), valueBodyOnly), 4) << "body, no core";
    const auto halo = at(image, rho + 0.8f * u, 0.0f);
    EXPECT_NEAR(halo.getAlpha(), 0x29, 6) << "halo only";
    EXPECT_LE(snapshot::colourDistance(halo, kAccent), 12);
    EXPECT_EQ(at(image, rho + 1.0f * u, 0.0f).getAlpha(), 0);
    EXPECT_EQ(at(image, rho, laftest::kPi).getAlpha(), 0);
}

TEST_F(FolderKnobLookTest, GlowCentreOffsetMovesRingAndPointer)
{
    useGlow(true);
    // The offsets are fractions of R. With R = 50 the centre moves from (50, 50) to (45.5, 38),
    // which is the pivot below.
    laf.centreOffset = {-0.09f, -0.24f};
    slider.setBounds(0, 0, 100, 100); // R = 50: centre moves by (-4.5, -12)
    const Point pivot{45.5f, 38.0f};

    auto image = renderAt(0.5, "folder_glow_offset");
    // At 0.5 the pointer stands straight up, so 15 pixels above the pivot must match the pointer
    // colour. Five pixels to the right of that spot, near the column of the unshifted centre, must
    // not.
    EXPECT_LE(pointerDistance(image, pivot.translated(0.0f, -15.0f), kGlowPointer), 12);
    EXPECT_GT(snapshot::colourDistance(laftest::pixel(image, {50.5f, 23.0f}), kGlowPointer), 60);

    image = renderAt(1.0, "folder_glow_offset_1.0");
    const auto valueStack = kTrack.overlaidWith(juce::Colour(0x66000000))
                                .overlaidWith(accentAt(0x29))
                                .overlaidWith(accentAt(0xd9))
                                .overlaidWith(kAccent.brighter(0.5f).withAlpha(static_cast<juce::uint8>(0xe6)))
                                .overlaidWith(kSheen);
    // At maximum the value stack covers twelve o'clock. 36 is the ring radius, 0.72 x 50, measured
    // up from the moved pivot.
    EXPECT_LE(snapshot::colourDistance(laftest::pixel(image, pivot.translated(0.0f, -36.0f)), valueStack), 5);
}

TEST_F(FolderKnobLookTest, PointerWidthHasAFloorOfThree)
{
    // expected is the stroke width in pixels: 0.07 R for the glow look and 0.072 R for the full
    // look, but never below 3.
    struct Case
    {
        bool glow;
        int width, height;
        float expected;
    };
    const Case cases[] = {{true, 80, 60, 3.0f},     // 0.07 x 30 = 2.1
                          {false, 80, 60, 3.0f},    // 0.072 x 30 = 2.16
                          {true, 200, 200, 7.0f},   // 0.07 x 100
                          {false, 200, 200, 7.2f}}; // 0.072 x 100
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.glow ? "glow " : "full ") + juce::String(c.width) + "x" + juce::String(c.height));
        laf.glowStyle = c.glow;
        slider.setBounds(0, 0, c.width, c.height);
        const auto image = renderAt(0.5, "folder_pointer_" + juce::String(c.glow ? "glow_" : "full_") +
                                             juce::String(c.width) + "x" + juce::String(c.height));
        // The pointer stands straight up; cross it horizontally a little above the centre.
        const float radius = 0.5f * static_cast<float>(juce::jmin(c.width, c.height));
        // The scan row sits a quarter radius above the centre. For 200 x 200 that is 100 - 25 =
        // 75. For 80 x 60 it is 30 - 7.5 = 22.5, truncated to 22.
        const int row = static_cast<int>(0.5f * static_cast<float>(c.height) - 0.25f * radius);
        const int cx = c.width / 2;
        // Glow: over nothing but its own faint glow. Full: over the cap, whose shading is taken as linear
        // between two pixels either side of the pointer.
        const int left = cx - 7, right = cx + 6;
        // Pixels cx - 7 and cx + 6 lie outside the pointer, and their colours anchor the linear
        // estimate of the background.
        const auto capLeft = image.getPixelAt(left, row), capRight = image.getPixelAt(right, row);
        float width = 0.0f;
        for (int x = left + 1; x < right; ++x)
        {
            const auto px = image.getPixelAt(x, row);
            const auto base = capLeft.interpolatedWith(capRight, static_cast<float>(x - left) / (right - left));
            // Each pixel adds the share of it that the stroke covers. In the glow look, that is
            // the alpha above the 0x26 glow floor, scaled to full alpha. In the full look, it is
            // how far the pixel has moved from the background toward the pointer colour. Each
            // share is clamped to 0..1, and their sum approximates the stroke width.
            const float share = c.glow ? (static_cast<float>(px.getAlpha()) - 0x26) / (255.0f - 0x26)
                                       : static_cast<float>(snapshot::colourDistance(px, base)) /
                                             static_cast<float>(snapshot::colourDistance(kFullPointer, base));
            width += juce::jlimit(0.0f, 1.0f, share);
        }
        EXPECT_NEAR(width, c.expected, 0.45f);
    }
}

TEST_F(FolderKnobLookTest, FullStyleDrawsBodyElevenTicksCapAndPointer)
{
    const Point centre{100.0f, 100.0f};
    for (double v : kPositions)
    {
        SCOPED_TRACE("position " + juce::String(v));
        const auto image = renderAt(v, "folder_full_" + juce::String(v, 1));
        // Exactly 11 runs of visible pixels on the 85-pixel circle means one run per tick and
        // nothing else at that radius, at every position.
        EXPECT_EQ(laftest::countRunsAround(image, centre, 85.0f, [](juce::Colour c) { return c.getAlpha() > 15; }), 11);
        for (int i = 0; i <= 10; ++i)
        {
            const float t =
                laftest::kStartAngle + static_cast<float>(i) * (laftest::kEndAngle - laftest::kStartAngle) / 10.0f;
            const auto p = centre.getPointOnCircumference(85.0f, t);
            // Taking the peak alpha over the 3 x 3 neighbourhood tolerates a tick centre that
            // lands between pixels.
            int peak = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    peak = juce::jmax(peak,
                                      laftest::alphaAt(image, static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy));
            // The two ends and the middle are major ticks, brighter than the eight minor ones. The
            // upper bounds allow 3 above the drawn alpha for rounding.
            if (i == 0 || i == 5 || i == 10)
            {
                EXPECT_LE(peak, 0x85 + 3) << "major tick " << i;
                EXPECT_GE(peak, 0x6a) << "major tick " << i;
            }
            else
                EXPECT_LE(peak, 0x3d + 3) << "minor tick " << i;
            EXPECT_LE(laftest::nearestDistance(image, p, kAccent), 12) << "tick " << i;
        }

        const float a = laftest::angleAt(v);
        // c is the pointer's reach in pixels at R = 100. It is sampled at 11, 27.5 and 41.25
        // pixels.
        const float c = 55.0f;
        for (float along : {0.2f, 0.5f, 0.75f})
            EXPECT_LE(pointerDistance(image, centre.getPointOnCircumference(along * c, a), kFullPointer), 14)
                << "along " << along;
        // At mid-length and 1.5 radians off the pointer, the colour must be far from the
        // pointer's, so only one pointer is drawn.
        EXPECT_GT(snapshot::colourDistance(laftest::pixel(image, centre.getPointOnCircumference(0.5f * c, a + 1.5f)),
                                           kFullPointer),
                  60);
    }
}

TEST_F(FolderKnobLookTest, FullStyleBodyRadiusAndItIgnoresTheGlowFields)
{
    const struct
    {
        int width, height;
        int bodyBottom; // centre y + 0.73 R
    } cases[] = {{80, 60, 30 + 22}, {200, 200, 100 + 73}};
    for (const auto& c : cases)
    {
        slider.setBounds(0, 0, c.width, c.height);
        const auto image = renderAt(0.5, "folder_full_body_" + juce::String(c.width));
        // Walks down the centre column from the middle and keeps the last row whose alpha is above
        // half; one past that row is the body's bottom edge. For 80 x 60 that is 30 + 0.73 x 30 =
        // 51.9, about 52.
        int last = 0;
        for (int y = c.height / 2; y < c.height; ++y)
            if (laftest::alphaAt(image, c.width / 2, y) > 128)
                last = y;
        EXPECT_NEAR(last + 1, c.bodyBottom, 1) << c.width << "x" << c.height;
    }

    slider.setBounds(0, 0, 200, 200);
    const auto plain = renderAt(0.3, "folder_full_defaults");
    // With glowStyle left as constructed, the full look must ignore the offset, ring sizes,
    // pointer length and ring property, so the two renders match pixel for pixel.
    laf.centreOffset = {0.3f, 0.3f};
    laf.ringRadius = 0.4f;
    laf.ringWidth = 0.5f;
    laf.pointerLength = 0.9f;
    slider.getProperties().set(FolderKnobLAF::kGlowRingProperty, true);
    const auto changed = renderAt(0.3, "folder_full_glow_fields_set");
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (plain.getPixelAt(x, y) != changed.getPixelAt(x, y))
                ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(FolderCloseButton, GetsItsTextAndColoursAndNothingElse)
{
    juce::TextButton button("X");
    button.setBounds(10, 20, 70, 24);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    // Styling twice must give the same result. It must also leave the bounds, the hidden state and
    // the click handler as they were.
    for (int pass = 0; pass < 2; ++pass)
    {
        FolderUI::styleCloseButton(button);
        EXPECT_EQ(button.getButtonText(), "CLOSE");
        EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), juce::Colour(0xc81a1510));
        EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xff3a2e17));
        EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), juce::Colour(0xffe7c07a));
        EXPECT_EQ(button.findColour(juce::TextButton::textColourOnId), juce::Colours::white);
        EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(10, 20, 70, 24));
        EXPECT_FALSE(button.isVisible());
    }
    ASSERT_TRUE(button.onClick != nullptr);
    button.onClick();
    EXPECT_EQ(clicks, 1);
    snapshot::renderAndSave(button, "folder_close_button");
}
