/*
 * Checks the pitch fader look by rendering vertical sliders and measuring pixels at positions
 * taken from the look's own layout. The fixture owns one PitchSliderLAF and one SnapSlider.
 * setUpFader gives any slider the range -24..24, no text box and that look. The render helpers
 * either draw the whole slider, or call drawLinearSlider directly with the thumb pushed far off
 * the picture so that only the scale, slot and track remain. Free helpers turn one rendered column
 * into a mark's thickness, left edge and colour, and find a label's brightest pixel. Value,
 * snapping and points must be set before each render, because the drawing reads them at that
 * moment.
 */
#include "ui/lookandfeel/PitchSliderLAF.h"

#include "ui/Palette.h"
#include "ui/lookandfeel/LafTestUtils.h"
#include "ui/widgets/SnapSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A flat opaque colour for the thumb picture, so the shown picture can be picked out of a render
// by colour distance alone.
const juce::Colour kThumbPicture{0xff2040c0};

juce::Colour withAlpha(juce::Colour c, juce::uint8 alpha) { return c.withAlpha(alpha); }

class FaderLookTest : public ::testing::Test
{
protected:
    // 128 x 262 is the size behind the worked numbers in most tests, such as the track starting at
    // x 83.6.
    void SetUp() override { setUpFader(fader, 128, 262); }

    void setUpFader(juce::Slider& slider, int width, int height)
    {
        slider.setSliderStyle(juce::Slider::LinearVertical);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        // Over 48 semitones the value maps linearly onto the drawing height, so +24 sits at the
        // top of the bounds and 0 at its middle.
        slider.setRange(-24.0, 24.0);
        slider.setLookAndFeel(&laf);
        slider.setBounds(0, 0, width, height);
    }

    // The rectangle JUCE passes to drawLinearSlider.
    juce::Rectangle<int> drawingBounds(juce::Slider& slider) { return laf.getSliderLayout(slider).sliderBounds; }

    float trackX(juce::Slider& slider)
    {
        const auto b = drawingBounds(slider);
        // Uses the look's own formula on the drawing bounds, so the expectations follow whatever
        // bounds getSliderLayout gives.
        return PitchSliderLAF::trackLeft(b.getX(), b.getWidth());
    }

    // The scale column alone: the look drawn with the thumb moved out of sight.
    juce::Image drawScale(juce::Slider& slider, const juce::String& name)
    {
        // Cleared to transparent, so a pixel's alpha reads directly as how much of it was drawn.
        juce::Image image(juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        {
            juce::Graphics g(image);
            const auto b = drawingBounds(slider);
            // A slider position of -1000 puts the thumb far above the image, so nothing of it
            // lands on the scale being measured.
            laf.drawLinearSlider(g, b.getX(), b.getY(), b.getWidth(), b.getHeight(), -1000.0f, 0.0f, 0.0f,
                                 juce::Slider::LinearVertical, slider);
        }
        snapshot::save(image, name);
        return image;
    }

    juce::Image renderAt(juce::Slider& slider, double value, const juce::String& name)
    {
        slider.setValue(value, juce::dontSendNotification);
        return snapshot::renderAndSave(slider, name);
    }

    // The fader with the musical points, snapping or not, at a value.
    juce::Image renderSnapping(bool snapping, double value, const juce::String& name)
    {
        // The look reads these SnapSlider fields while drawing. The "_snap" suffix keeps the two
        // renders of one test from overwriting each other.
        fader.snapEnabled = snapping;
        fader.points = SnapSlider::musicalPoints();
        return renderAt(fader, value, snapping ? name + "_snap" : name);
    }

    // A pixel y in slider coordinates, which matches the image coordinates because the bounds
    // start at (0, 0).
    static float posOf(juce::Slider& slider, double v) { return static_cast<float>(slider.getPositionOfValue(v)); }

    PitchSliderLAF laf;
    SnapSlider fader;
};

// Covered height of one pixel column between rows y0 and y1 (sum of alpha), in units.
float columnCoverage(const juce::Image& image, int x, float y0, float y1)
{
    float sum = 0.0f;
    // Rows floor(y0) through floor(y1), both included: y0 96.0 and y1 104.0 give 9 rows. alphaAt
    // gives 0 off the image, so a window past an edge just adds nothing.
    for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::floor(y1)); ++y)
        sum += static_cast<float>(laftest::alphaAt(image, x, y)) / 255.0f;
    return sum;
}

// A mark measured left of the slot: its thickness (coverage of the column right next to the slot, in units of the
// mark colour's own alpha) and its left edge (covered area of the contiguous columns, divided by that coverage).
struct MeasuredMark
{
    float thickness;
    float leftEdge;
    juce::Colour colour;
};

MeasuredMark measureMark(const juce::Image& image, int column, float yv, juce::uint8 markAlpha = 255)
{
    // A window of 4 rows either side of the mark's centre keeps neighbouring marks out of the
    // sums.
    const float y0 = yv - 4.0f, y1 = yv + 4.0f;
    MeasuredMark m{columnCoverage(image, column, y0, y1), 0.0f, {}};
    float area = 0.0f;
    // Walks left from the slot, summing each column's coverage, and stops at the first nearly
    // empty column. Ink further left, beyond a gap, such as a label, is therefore left out.
    for (int x = column; x >= 0; --x)
    {
        const float c = columnCoverage(image, x, y0, y1);
        if (c < 0.02f)
            break;
        area += c;
    }
    // If every column of the mark had the coverage of the one next to the slot, area / thickness
    // would be its length in columns. Example: column 79, thickness 1.4 and area 8.96 give 80 -
    // 6.4 = 73.6. A zero thickness leaves the edge at column + 1.
    m.leftEdge = static_cast<float>(column + 1) - (m.thickness > 0.0f ? area / m.thickness : 0.0f);
    // The colour is read at the most covered row, the mark's centre, so that antialiased edge rows
    // do not tint it. On a tie the earlier row wins.
    int bestRow = static_cast<int>(yv);
    for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y)
        if (laftest::alphaAt(image, column, y) > laftest::alphaAt(image, column, bestRow))
            bestRow = y;
    m.colour = image.getPixelAt(column, bestRow);
    // Done after the left edge is found, which uses only a ratio. Divided by the mark's own alpha,
    // a 2.5-unit mark at alpha 0xb2 reads about 1.75 raw but 2.5 here.
    m.thickness /= static_cast<float>(markAlpha) / 255.0f;
    return m;
}

// The column right next to the slot's left edge (trackX - 3), inside every mark.
int markColumn(float trackX) { return static_cast<int>(std::floor(trackX - 3.0f)) - 1; }

juce::Colour brightestIn(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;
    float bestBrightness = -1.0f;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Brightness is weighted by alpha, so faint antialiased pixels lose to solid glyph
            // pixels. An empty area returns a default Colour.
            const float b = c.getPerceivedBrightness() * c.getFloatAlpha();
            if (b > bestBrightness)
            {
                best = c;
                bestBrightness = b;
            }
        }
    return best;
}
} // namespace

TEST_F(FaderLookTest, SlotAndTrackSitInTheRightSixtyPercent)
{
    // Bounds 128 wide: track x 83.6 to 95.6, slot x 80.6 to 98.6.
    const auto image = renderAt(fader, 18.0, "fader_columns");
    EXPECT_FLOAT_EQ(trackX(fader), 83.6f);
    // Columns 79 and 99 lie just outside the slot, 81 and 97 are in the slot beside the track, and
    // 84 and 94 are on the track.
    const int row = static_cast<int>(posOf(fader, -12.0)) + 3; // between marks, away from thumb and fill
    EXPECT_EQ(laftest::alphaAt(image, 79, row), 0);
    EXPECT_TRUE(snapshot::pixelNear(image, 81, row, juce::Colour(0xff080604), 1));
    EXPECT_TRUE(snapshot::pixelNear(image, 84, row, VtCol::faderTrack, 1));
    EXPECT_TRUE(snapshot::pixelNear(image, 94, row, VtCol::faderTrack, 1));
    EXPECT_TRUE(snapshot::pixelNear(image, 97, row, juce::Colour(0xff080604), 1));
    EXPECT_EQ(laftest::alphaAt(image, 99, row), 0);
}

TEST_F(FaderLookTest, FixedScaleDrawsSevenMarksWithTheirLengthsColoursAndLabels)
{
    struct Mark
    {
        float v;
        float length, thickness;
        juce::Colour colour;
        bool labelled;
    };
    // The ±24 and ±12 marks are long and labelled, ±7 are short and bare, and 0 is the longest,
    // thickest and gold.
    const Mark marks[] = {{24, 10, 1.4f, VtCol::textDim, true}, {12, 10, 1.4f, VtCol::textDim, true},
                          {7, 6, 1.4f, VtCol::textSub, false},  {0, 15, 2.0f, VtCol::textGold, true},
                          {-7, 6, 1.4f, VtCol::textSub, false}, {-12, 10, 1.4f, VtCol::textDim, true},
                          {-24, 10, 1.4f, VtCol::textDim, true}};

    juce::Slider plain;
    setUpFader(plain, 128, 262);
    // A second slider, of another size, checks that points given to a SnapSlider with snapping off
    // add no marks.
    SnapSlider notSnapping;
    setUpFader(notSnapping, 100, 400);
    notSnapping.points = SnapSlider::musicalPoints(); // not drawn while snapping is off

    // The casts give the initializer list one element type.
    for (auto* slider : {static_cast<juce::Slider*>(&plain), static_cast<juce::Slider*>(&notSnapping)})
    {
        SCOPED_TRACE(slider == &plain ? "plain slider" : "SnapSlider not snapping");
        const auto image = drawScale(*slider, slider == &plain ? "fader_fixed_scale" : "fader_fixed_scale_snapslider");
        const auto b = drawingBounds(*slider);
        const float tx = trackX(*slider);
        const int column = markColumn(tx);

        // Counts rising edges through alpha 100 down the mark column, so each mark counts as one
        // run.
        int runs = 0;
        for (int y = 1; y < image.getHeight(); ++y)
            if (laftest::alphaAt(image, column, y) > 100 && laftest::alphaAt(image, column, y - 1) <= 100)
                ++runs;
        EXPECT_EQ(runs, 7);

        for (const auto& mark : marks)
        {
            SCOPED_TRACE("mark " + juce::String(mark.v));
            // The range spans the whole drawing height, maximum at the top edge.
            const float yv =
                static_cast<float>(b.getY()) + static_cast<float>(b.getHeight()) * (24.0f - mark.v) / 48.0f;
            const auto m = measureMark(image, column, yv);
            EXPECT_NEAR(m.thickness, mark.thickness, 0.15f);
            EXPECT_NEAR(m.leftEdge, tx - mark.length, 0.3f);
            EXPECT_LE(snapshot::colourDistance(m.colour, mark.colour), 6);

            // A 15-row box centred on the mark, from 2 px inside the bounds to 4 px left of the
            // mark's left end.
            const juce::Rectangle<int> labelArea(b.getX() + 2, static_cast<int>(yv - 8.0f),
                                                 static_cast<int>(tx - mark.length - 4.0f) - b.getX(), 15);
            const float ink = laftest::inkIn(image, labelArea);
            if (mark.labelled)
            {
                // A label must leave more than three pixels' worth of ink. Its brightest pixel is
                // gold only for the 0 mark.
                EXPECT_GT(ink, 3.0f);
                EXPECT_LE(snapshot::colourDistance(brightestIn(image, labelArea),
                                                   mark.v == 0.0f ? VtCol::textGold : VtCol::textDim),
                          10);
            }
            else
            {
                EXPECT_LT(ink, 0.3f);
            }
        }
    }
}

TEST_F(FaderLookTest, SnapMarksFollowThePointsAndLightTheCurrentOne)
{
    // Height 600 makes the marks far enough apart that each 9-row measuring window holds only one
    // point.
    fader.setBounds(0, 0, 128, 600); // 12 units per semitone
    fader.snapEnabled = true;
    // The third field decides labelling: 4 and -5 carry false and get no label unless they are the
    // current point, as in the 4.05 case.
    fader.points = {{24, "2OCT", true}, {12, "OCT", true}, {7, "P5", true},   {4, "M3", false},
                    {0, "ROOT", true},  {-5, "P4", false}, {-12, "OCT", true}};

    struct Expected
    {
        double v;
        float length, thickness;
        juce::Colour colour;
        float dotRadius;
        bool labelled;
    };
    // Opaque gold marks the current point. ROOT, when not current, is drawn in gold at alpha 0xb2.
    const auto gold = VtCol::textGold;
    const auto goldB2 = withAlpha(VtCol::textGold, 0xb2);
    struct Case
    {
        double value;
        std::vector<Expected> points;
    };
    // At 11.95 the 12 point is current, at 11.85 it no longer is, so the nearness rule lies
    // between 0.05 and 0.15. At 4.05 the 4 point becomes current and gains a bigger dot and a
    // label.
    const Case cases[] = {
        {11.95,
         {{24, 12, 2.0f, VtCol::textDim, 3, true},
          {12, 12, 2.0f, gold, 3, true},
          {7, 9, 1.5f, VtCol::textDim, 3, true},
          {4, 6, 1.2f, VtCol::textSub, 2, false},
          {0, 16, 2.5f, goldB2, 3, true},
          {-5, 6, 1.2f, VtCol::textSub, 2, false},
          {-12, 12, 2.0f, VtCol::textDim, 3, true}}},
        {11.85, {{12, 12, 2.0f, VtCol::textDim, 3, true}}},
        {4.05, {{4, 6, 1.2f, gold, 3, true}, {12, 12, 2.0f, VtCol::textDim, 3, true}}},
    };

    const auto b = drawingBounds(fader);
    const float tx = trackX(fader);
    const int column = markColumn(tx);
    for (const auto& c : cases)
    {
        fader.setValue(c.value, juce::dontSendNotification);
        const auto image = drawScale(fader, "fader_snap_" + juce::String(c.value, 2));
        for (const auto& p : c.points)
        {
            SCOPED_TRACE("value " + juce::String(c.value) + ", point " + juce::String(p.v));
            // goldB2 differs from gold in alpha, so only opaque gold counts as current.
            const bool current = p.colour == gold;
            const float yv = posOf(fader, p.v);
            const auto m = measureMark(image, column, yv, p.colour.getAlpha());
            if (!(current && p.length < 9.0f)) // a current short mark's big dot reaches the measuring column
            {
                EXPECT_NEAR(m.thickness, p.thickness, 0.15f);
            }
            EXPECT_LE(snapshot::colourDistance(m.colour, p.colour), 6);
            if (p.colour.getAlpha() < 255)
            {
                // The alpha of a translucent mark is checked on its own, within 12.
                EXPECT_NEAR(m.colour.getAlpha(), p.colour.getAlpha(), 12);
            }

            // Dot left of the mark: its chord through the centre column, in units of its own alpha.
            const float dotCentre = tx - p.length - 4.0f + p.dotRadius;
            const int dotColumn = static_cast<int>(std::floor(dotCentre));
            const float dx = static_cast<float>(dotColumn) + 0.5f - dotCentre;
            const auto dotColour = image.getPixelAt(dotColumn, static_cast<int>(yv));
            // Dots of non-current points are drawn at alpha 0x99, and the current one is opaque.
            // Dividing by this compares coverage in the dot's own units.
            const float dotAlpha = current ? 1.0f : 0x99 / 255.0f;
            EXPECT_NEAR(columnCoverage(image, dotColumn, yv - 5.0f, yv + 5.0f) / dotAlpha,
                        2.0f * std::sqrt(p.dotRadius * p.dotRadius - dx * dx), 0.35f);
            // The current point's dot is gold whatever the point's colour.
            EXPECT_LE(snapshot::colourDistance(dotColour, current ? gold : p.colour), 8);

            const juce::Rectangle<int> labelArea(b.getX(), static_cast<int>(yv - 8.0f),
                                                 static_cast<int>(tx - p.length - 6.0f) - b.getX(), 15);
            if (p.labelled)
            {
                EXPECT_GT(laftest::inkIn(image, labelArea), 2.0f);
                const auto brightest = brightestIn(image, labelArea);
                EXPECT_LE(snapshot::colourDistance(brightest, p.colour), 12);
                if (p.colour.getAlpha() < 255)
                {
                    // A translucent label must not be brighter in alpha than its mark, within a
                    // margin of 2.
                    EXPECT_LE(brightest.getAlpha(), p.colour.getAlpha() + 2);
                }
            }
            else
            {
                EXPECT_LT(laftest::inkIn(image, labelArea), 0.3f);
            }
        }
    }

    // The current point's label is bold: more ink than the same label in the regular font.
    const auto labelInk = [&](double value)
    {
        fader.setValue(value, juce::dontSendNotification);
        const auto image = drawScale(fader, "fader_snap_label_" + juce::String(value, 2));
        const float yv = posOf(fader, 12.0);
        return laftest::inkIn(image, {0, static_cast<int>(yv - 8.0f), static_cast<int>(tx - 12.0f - 6.0f), 15});
    };
    EXPECT_GT(labelInk(11.95), 1.1f * labelInk(11.85));
}

TEST_F(FaderLookTest, SnapScaleHasOneMarkPerPointAndAZeroLine)
{
    fader.setBounds(0, 0, 128, 600);
    const float tx = trackX(fader);
    const int column = markColumn(tx);
    const auto countMarks = [&](const juce::Image& image)
    {
        int runs = 0;
        for (int y = 1; y < image.getHeight(); ++y)
            if (laftest::alphaAt(image, column, y) > 100 && laftest::alphaAt(image, column, y - 1) <= 100)
                ++runs;
        return runs;
    };

    // The same value serves both renders, so only snapping differs between the fixed baseline and
    // the snapping cases.
    fader.setValue(3.0, juce::dontSendNotification);
    const auto fixed = drawScale(fader, "fader_zero_line_off");

    fader.snapEnabled = true;
    struct Case
    {
        const char* name;
        std::vector<SnapSlider::SnapPoint> points;
    };
    const Case cases[] = {
        {"musical", SnapSlider::musicalPoints()}, {"speed_ratio", SnapSlider::speedRatioPoints()}, {"empty", {}}};
    const int zeroRow = static_cast<int>(posOf(fader, 0.0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fader.points = c.points;
        const auto image = drawScale(fader, juce::String("fader_snap_points_") + c.name);
        EXPECT_EQ(countMarks(image), static_cast<int>(c.points.size()));
        // The zero line across the track, which the fixed scale does not have.
        const int x = static_cast<int>(tx + 6.0f);
        // At tx + 6, inside the track, the zero row must be clearly brighter than in the fixed
        // render, while 6 rows above matches it within 1, so the line is thin.
        EXPECT_GT(snapshot::brightness(image, x, zeroRow) - snapshot::brightness(fixed, x, zeroRow), 30.0f);
        EXPECT_NEAR(snapshot::brightness(image, x, zeroRow - 6), snapshot::brightness(fixed, x, zeroRow - 6), 1.0f);
        if (c.points.empty())
        {
            // Threshold 0 counts any ink at all left of the slot.
            EXPECT_EQ(laftest::inkBounds(image, {0, 0, static_cast<int>(tx - 3.0f), image.getHeight()}, 0),
                      juce::Rectangle<int>());
        }
    }
}

TEST_F(FaderLookTest, FillRunsFromZeroToTheThumb)
{
    const float tx = trackX(fader);
    const int x = static_cast<int>(tx + 6.0f);
    // The fill is the fill colour under a faint gold tint at alpha 0x1f. The same tint over the
    // slot colour shows that the fill also covers the slot margin beside the track.
    const auto filled = VtCol::faderFill.overlaidWith(withAlpha(VtCol::textGold, 0x1f));
    const auto slotLit = juce::Colour(0xff080604).overlaidWith(withAlpha(VtCol::textGold, 0x1f));

    for (double value : {12.0, -12.0, 0.0})
    {
        SCOPED_TRACE("value " + juce::String(value));
        const auto image = renderAt(fader, value, "fader_fill_" + juce::String(value, 0));
        const float zero = posOf(fader, 0.0);
        // Screen y grows downwards, so for a positive value "toward the thumb" is 20 px above
        // zero.
        const float up = value > 0 ? -20.0f : 20.0f;
        if (value != 0.0)
        {
            EXPECT_TRUE(snapshot::pixelNear(image, x, static_cast<int>(zero + up), filled, 3));
            EXPECT_TRUE(
                snapshot::pixelNear(image, static_cast<int>(tx - 1.5f), static_cast<int>(zero + up), slotLit, 3));
            EXPECT_TRUE(snapshot::pixelNear(image, x, static_cast<int>(zero - up), VtCol::faderTrack, 1));
        }
        else
        {
            // At value 0 there is no fill on either side of zero.
            EXPECT_TRUE(snapshot::pixelNear(image, x, static_cast<int>(zero - 20.0f), VtCol::faderTrack, 1));
            EXPECT_TRUE(snapshot::pixelNear(image, x, static_cast<int>(zero + 20.0f), VtCol::faderTrack, 1));
        }
    }
}

TEST_F(FaderLookTest, PictureThumbKeepsThePictureAspectAndShowsSnapping)
{
    juce::Image picture(juce::Image::ARGB, 302, 368, true);
    picture.clear(picture.getBounds(), kThumbPicture);
    laf.thumbImage = picture;

    // Width 128: tw = 0.62 x (0.6 x 128 - 4) = 45.136 from x 67.032, th = 55.0, centred on the value.
    const float tw = 45.136f, tx = 67.032f, th = tw * 368.0f / 302.0f;
    for (bool snapping : {false, true})
    {
        SCOPED_TRACE(snapping ? "snapping" : "not snapping");
        // At value 0 with the musical points, rendered once without snapping and once with it.
        const auto image = renderSnapping(snapping, 0.0, "fader_picture_thumb");
        const float sliderPos = posOf(fader, 0.0);
        // Threshold 200 and the colour filter keep only the picture's own opaque pixels, leaving
        // out the line drawn over it.
        const auto shown =
            laftest::inkBounds(image, image.getBounds(), 200,
                               [](juce::Colour c) { return snapshot::colourDistance(c, kThumbPicture) < 20; });
        EXPECT_NEAR(shown.getX(), tx, 1.5f);
        EXPECT_NEAR(shown.getRight(), tx + tw, 1.5f);
        EXPECT_NEAR(shown.getY(), sliderPos - th / 2.0f, 1.5f);
        EXPECT_NEAR(shown.getBottom(), sliderPos + th / 2.0f, 1.5f);

        // A gold line one row above the thumb's centre crosses the picture, at alpha 0xd9 while
        // snapping and 0x59 otherwise.
        const auto line = kThumbPicture.overlaidWith(withAlpha(VtCol::textGold, snapping ? 0xd9 : 0x59));
        EXPECT_TRUE(
            snapshot::pixelNear(image, static_cast<int>(tx + 0.5f * tw), static_cast<int>(sliderPos) - 1, line, 4));
    }
}

TEST_F(FaderLookTest, DrawnThumbIsAGradientCapWhoseOutlineShowsSnapping)
{
    setUpFader(fader, 125, 262); // tx = 52, tw = 71
    const float tx = 52.0f, tw = 71.0f;
    for (bool snapping : {false, true})
    {
        SCOPED_TRACE(snapping ? "snapping" : "not snapping");
        const auto image = renderSnapping(snapping, 18.0, "fader_drawn_thumb");
        const float sliderPos = posOf(fader, 18.0);

        // Left of tx only the outline's outer half covers the pixel.
        EXPECT_TRUE(snapshot::pixelNear(image, static_cast<int>(tx) - 1, static_cast<int>(sliderPos + 10.0f),
                                        juce::Colour(snapping ? 0xff6a5010 : 0xff3a3630), 6));

        // The middle of the cap and a point at 0.2 of its width show different gradient colours on
        // this row.
        const int gradientRow = static_cast<int>(sliderPos - 8.0f); // below the gloss, above the grips
        EXPECT_TRUE(
            snapshot::pixelNear(image, static_cast<int>(tx + 0.5f * tw), gradientRow, juce::Colour(0xff949080), 6));
        EXPECT_TRUE(snapshot::pixelNear(image, static_cast<int>(tx + 0.2f * tw), gradientRow, VtCol::faderThumb2, 6));

        int bodyRows = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            if (laftest::alphaAt(image, static_cast<int>(tx + tw) - 5, y) > 128)
                ++bodyRows;
        EXPECT_NEAR(bodyRows, 33, 1); // 32 units high, plus the outer halves of the outline
    }
}

TEST(FaderLookLabel, DrawsAValueBoxInItsOwnFontAndColours)
{
    PitchSliderLAF laf;
    juce::Label label("value", "+12.0");
    // The label's own font and colours are set only to be ignored. The render shows dispBg
    // corners, text at most 11 px tall and a gold brightest pixel.
    label.setFont(juce::Font(24.0f));
    label.setColour(juce::Label::textColourId, juce::Colours::red);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::blue);
    label.setLookAndFeel(&laf);
    label.setBounds(0, 0, 80, 20);
    const auto image = snapshot::renderAndSave(label, "fader_value_label");
    label.setLookAndFeel(nullptr);

    EXPECT_TRUE(snapshot::pixelNear(image, 0, 0, VtCol::dispBg, 0));
    EXPECT_TRUE(snapshot::pixelNear(image, 79, 19, VtCol::dispBg, 0));
    // Threshold 0 with a filter of distance over 20 from the background picks out the text pixels.
    const auto text = laftest::inkBounds(
        image, image.getBounds(), 0, [](juce::Colour c) { return snapshot::colourDistance(c, VtCol::dispBg) > 20; });
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(text.getHeight(), 11);
    // The text is centred on the 80-wide box.
    EXPECT_NEAR(text.getCentreX(), 40, 2);
    EXPECT_LE(snapshot::colourDistance(brightestIn(image, text), VtCol::textGold), 10);
}
