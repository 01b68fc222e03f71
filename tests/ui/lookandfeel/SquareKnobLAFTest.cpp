/*
 * Checks the square knob look by rendering a 200 x 200 rotary slider over 0..1, so that a value is
 * its proportion and laftest::angleAt gives its angle. The fixture sets knobScale to 0.8, and
 * every expected radius carries that factor. usePicture installs a two-coloured cap, so any
 * turning of the cap would show. Further tests cover the tick scales, the cap size set by the
 * diamScale property, the drawn body's radius, the label font and the palette colours inherited by
 * child components.
 */
#include "ui/lookandfeel/SquareKnobLAF.h"

#include "ui/Palette.h"
#include "ui/lookandfeel/LafTestUtils.h"

#include <gtest/gtest.h>

using laftest::Point;

namespace
{
// Pointer and major ticks use kAccentA, minor ticks kAccentB.
const juce::Colour kAccentA{0xffeab474};
const juce::Colour kAccentB{0xffb47e48};
// The quartered cap's two colours.
const juce::Colour kCapQuarter{0xffd02020};
const juce::Colour kCapRest{0xff2040d0};

class SquareKnobLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        laf.knobScale = 0.8f; // as the editor sets it
        laftest::setUpRotary(slider, laf, 200, 200);
    }

    // A disc on a transparent surround by default. An opaque square is used when the cap's exact
    // bounds are measured.
    void usePicture(bool disc = true) { laf.knobImage = laftest::quarteredCap(360, kCapQuarter, kCapRest, disc); }

    juce::Image renderAt(double proportion, const juce::String& name)
    {
        slider.setValue(proportion, juce::dontSendNotification);
        return snapshot::renderAndSave(slider, name);
    }

    SquareKnobLAF laf;
    juce::Slider slider;
};

// The start, the middle and the end of the sweep.
const double kPositions[] = {0.0, 0.5, 1.0};
} // namespace

TEST_F(SquareKnobLookTest, PictureKnobPointerLiesAlongTheValueAngleOverAStillCap)
{
    usePicture();
    const Point centre{100.0f, 100.0f};
    // 0.8 x 0.8 x 200 = 128, so the pointer is 0.41 x 128 = 52.48 long.
    const float capSide = 0.8f * 0.8f * 200.0f; // no "diamScale": 0.8
    const float pointerLength = 0.41f * capSide;

    for (double v : kPositions)
    {
        SCOPED_TRACE("position " + juce::String(v));
        const auto image = renderAt(v, "square_picture_" + juce::String(v, 1));
        const float a = laftest::angleAt(v);
        for (float along : {0.3f, 0.6f, 0.9f})
            EXPECT_LE(
                laftest::nearestDistance(image, centre.getPointOnCircumference(along * pointerLength, a), kAccentA), 12)
                << "along " << along;
        // A quarter turn away from the value angle must not show the accent, so the pointer really
        // follows the angle.
        EXPECT_GT(snapshot::colourDistance(laftest::pixel(image, centre.getPointOnCircumference(
                                                                     0.6f * pointerLength, a + 0.5f * laftest::kPi)),
                                           kAccentA),
                  60);
        EXPECT_GT(snapshot::colourDistance(
                      laftest::pixel(image, centre.getPointOnCircumference(1.2f * pointerLength, a)), kAccentA),
                  60)
            << "the pointer stops at 0.41 of the cap side";

        // The cap never turns: its red quarter stays at the top left.
        const auto onCap = [&](float degrees) {
            return laftest::pixel(image,
                                  centre.getPointOnCircumference(0.3f * capSide, juce::degreesToRadians(degrees)));
        };
        // At radius 38.4, 315° points up and to the left, into the red quarter. 45° and 180° fall
        // on the rest.
        EXPECT_LE(snapshot::colourDistance(onCap(315.0f), kCapQuarter), 8);
        EXPECT_LE(snapshot::colourDistance(onCap(45.0f), kCapRest), 8);
        EXPECT_LE(snapshot::colourDistance(onCap(180.0f), kCapRest), 8);
    }
}

TEST_F(SquareKnobLookTest, DrawnKnobPointerRunsThroughTheCentreAlongTheValueAngle)
{
    const Point centre{100.0f, 100.0f};
    // 0.38 x 200 x 0.8 = 60.8.
    const float r = 0.38f * 200.0f * 0.8f;

    for (double v : kPositions)
    {
        SCOPED_TRACE("position " + juce::String(v));
        const auto image = renderAt(v, "square_drawn_" + juce::String(v, 1));
        const float a = laftest::angleAt(v);
        // The probe at -0.15 r lies behind the centre, so the pointer must cross it.
        for (float along : {-0.15f, 0.3f, 0.7f})
            EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(along * r, a), kAccentA), 12)
                << "along " << along;
        EXPECT_GT(
            snapshot::colourDistance(
                laftest::pixel(image, centre.getPointOnCircumference(0.5f * r, a + 0.5f * laftest::kPi)), kAccentA),
            60);
        EXPECT_GT(
            snapshot::colourDistance(laftest::pixel(image, centre.getPointOnCircumference(0.92f * r, a)), kAccentA), 60)
            << "the pointer stops at 0.84 r";
    }
}

TEST_F(SquareKnobLookTest, TickScalesHaveTheirCountsAndMajorTicksWhateverTheValue)
{
    const Point centre{100.0f, 100.0f};
    // 80 for the picture cap and 60.8 for the drawn knob, so the probes sit at radii 76 and
    // 65.664.
    const float pictureRadius = 0.5f * 200.0f * 0.8f;
    const float drawnRadius = 0.38f * 200.0f * 0.8f;
    const auto tickLit = [](juce::Colour c) { return c.getAlpha() > 128; };

    struct Case
    {
        bool picture;
        float probeRadius; // between the tick ends, clear of body, rim and shade
        int ticks;
        std::vector<int> majors;
    };
    // The picture scale has 15 ticks, with majors only at start, middle and end. All 13 drawn
    // ticks are major.
    const Case cases[] = {{true, 0.95f * pictureRadius, 15, {0, 7, 14}}, {false, 1.08f * drawnRadius, 13, {}}};

    for (const auto& c : cases)
    {
        // An empty Image selects the drawn knob.
        laf.knobImage = c.picture ? laftest::quarteredCap(360, kCapQuarter, kCapRest, true) : juce::Image();
        // Rendering at both ends shows that the tick count does not depend on the value.
        for (double v : {0.0, 1.0})
        {
            SCOPED_TRACE(juce::String(c.picture ? "picture" : "drawn") + " at " + juce::String(v));
            const auto image =
                renderAt(v, "square_ticks_" + juce::String(c.picture ? "picture_" : "drawn_") + juce::String(v, 1));
            EXPECT_EQ(laftest::countRunsAround(image, centre, c.probeRadius, tickLit), c.ticks);
            for (int i = 0; i < c.ticks; ++i)
            {
                // Ticks are spaced evenly from start to end angle, both included. For 15 ticks the
                // step is 1.6π / 14.
                const float t = laftest::kStartAngle + static_cast<float>(i) *
                                                           (laftest::kEndAngle - laftest::kStartAngle) /
                                                           static_cast<float>(c.ticks - 1);
                const bool major = !c.picture || std::find(c.majors.begin(), c.majors.end(), i) != c.majors.end();
                EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(c.probeRadius, t),
                                                   major ? kAccentA : kAccentB),
                          12)
                    << "tick " << i;
            }
        }
    }
}

TEST_F(SquareKnobLookTest, DiamScaleSizesTheCapWithinTheSmallerSide)
{
    struct Case
    {
        int width, height;
        double diamScale; // < 0: property absent
        juce::Rectangle<int> cap;
    };
    // Side = diamScale (0.8 when absent) x knobScale x smaller side, with offsets of half the
    // remainder, truncated. Example, 200 x 120: 0.8 x 0.8 x 120 = 76.8 gives 76, x (200 - 76.8) /
    // 2 = 61.6 gives 61, y 21.6 gives 21.
    const Case cases[] = {
        {60, 60, 0.88, {8, 8, 42, 42}},       // 42.24 truncated
        {60, 60, -1.0, {10, 10, 38, 38}},     // 38.4 truncated
        {200, 200, 0.98, {21, 21, 156, 156}}, // 156.8
        {200, 200, 0.77, {38, 38, 123, 123}}, // 123.2
        {200, 120, -1.0, {61, 21, 76, 76}},   // sized by the smaller side, centred
    };
    usePicture(false);
    const auto capColour = [](juce::Colour c)
    { return snapshot::colourDistance(c, kCapQuarter) < 30 || snapshot::colourDistance(c, kCapRest) < 30; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height) + " diamScale " + juce::String(c.diamScale));
        // Removed every time, so the previous case's value does not carry over.
        slider.getProperties().remove(SquareKnobLAF::kDiamScaleProperty);
        if (c.diamScale > 0.0)
            slider.getProperties().set(SquareKnobLAF::kDiamScaleProperty, c.diamScale);
        slider.setBounds(0, 0, c.width, c.height);
        const auto image = renderAt(0.5, "square_cap_" + juce::String(c.width) + "x" + juce::String(c.height) + "_" +
                                             juce::String(c.diamScale, 2));
        // The opaque square cap and an alpha threshold of 200 make the ink bounds equal the cap's
        // drawn bounds.
        EXPECT_EQ(laftest::inkBounds(image, image.getBounds(), 200, capColour), c.cap);
    }
}

TEST_F(SquareKnobLookTest, DrawnKnobBodyRadiusFollowsKnobScale)
{
    // r = 0.38 x 200 x 0.8 = 60.8; straight down there are no ticks, so the opaque body (and rim) ends near r.
    const auto image = renderAt(0.5, "square_drawn_body");
    int lastOpaque = 0;
    // Scans straight down from the centre for the last mostly opaque row.
    for (int y = 100; y < 200; ++y)
        if (laftest::alphaAt(image, 100, y) > 200)
            lastOpaque = y;
    EXPECT_NEAR(lastOpaque, 100 + 61, 1);
}

TEST(SquareKnobLookFonts, EveryLabelGetsTheTenUnitMonospacedFont)
{
    SquareKnobLAF laf;
    juce::Label label("caption", "HHHH");
    label.setFont(juce::Font(30.0f, juce::Font::bold));

    // The look replaces the label's 30-unit bold font with a 10-unit plain monospaced one.
    const auto font = laf.getLabelFont(label);
    EXPECT_FLOAT_EQ(font.getHeight(), 10.0f);
    EXPECT_FALSE(font.isBold());
    EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());

    // Drawn, the label's own 30-unit font is ignored.
    label.setBounds(0, 0, 160, 40);
    label.setLookAndFeel(&laf);
    const auto withLook = snapshot::renderAndSave(label, "square_label");
    label.setLookAndFeel(nullptr);
    // The same label under a plain LookAndFeel_V4 shows its own font is over 15 px tall, so the 10
    // px limit is the look's doing.
    juce::LookAndFeel_V4 plain;
    label.setLookAndFeel(&plain);
    const auto withoutLook = snapshot::render(label);
    label.setLookAndFeel(nullptr);

    const auto inked = laftest::inkBounds(withLook, withLook.getBounds());
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_LE(inked.getHeight(), 10);
    EXPECT_GT(laftest::inkBounds(withoutLook, withoutLook.getBounds()).getHeight(), 15);
    EXPECT_LE(laftest::nearestDistance(withLook, inked.getCentre().toFloat(), VtCol::textGold), 20);
}

TEST(SquareKnobLookColours, ChildrenWithoutALookOfTheirOwnInheritThePalette)
{
    SquareKnobLAF laf;
    juce::Component parent;
    juce::ComboBox box;
    juce::TextButton button;
    juce::Slider knob;
    parent.addAndMakeVisible(box);
    parent.addAndMakeVisible(button);
    parent.addAndMakeVisible(knob);
    // Only the parent gets the look. Children with no look of their own find their colours through
    // it.
    parent.setLookAndFeel(&laf);

    EXPECT_EQ(box.findColour(juce::ComboBox::arrowColourId), VtCol::textAmber);
    EXPECT_EQ(box.findColour(juce::ComboBox::backgroundColourId), VtCol::panelSection);
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), VtCol::btnOn);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), VtCol::textAmber);
    EXPECT_EQ(knob.findColour(juce::Slider::textBoxOutlineColourId), VtCol::dispBorder);
    EXPECT_EQ(parent.findColour(juce::PopupMenu::highlightedBackgroundColourId), VtCol::btnOn);
    parent.setLookAndFeel(nullptr);
}
