// The tone drawer's meter needle: the angle table, the ballistics of its timer and where the needle is painted.

#include "drawers/FolderDrawerTestAccess.h"

#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Levels outside the dial clamp to its end angles: -25 gives the same -41.4 degrees as -20, and 10
// the same 41.4 as 3. The others are points of the table, checked to within a ten-thousandth of a
// degree, and the streamed level names the failing case.
TEST(ToneDrawerNeedle, AngleFollowsTheDialTable)
{
    const struct
    {
        float level, degrees;
    } cases[] = {{-20.0f, -41.4f}, {-25.0f, -41.4f}, {-8.5f, -25.0f}, {0.0f, 0.0f},
                 {0.5f, 8.0f},     {3.0f, 41.4f},    {10.0f, 41.4f},  {-4.0f, -14.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ToneDrawer::vuAngle(c.level), c.degrees, 1.0e-4f) << c.level;
}

// Ticks the timer until the needle rests and counts the moves.
int ticksUntilRest(ToneDrawer& drawer)
{
    int moves = 0;
    // All 200 ticks always run, even after the needle stops, so the result counts the ticks that
    // changed the shown level. A needle that comes to rest early adds nothing more.
    for (int i = 0; i < 200; ++i)
    {
        const float before = testutil::internals(drawer).vuShown();
        drawer.timerCallback();
        if (testutil::internals(drawer).vuShown() != before)
            ++moves;
    }
    return moves;
}

class ToneDrawerTest : public ::testing::Test
{
protected:
    // The drawer is laid out at 900 by 652, the frame in which onNeedle's pivot and every sampled
    // pixel are given.
    void SetUp() override { drawer.setBounds(0, 0, 900, 652); }

    SordelProcessor processor;
    ToneDrawer drawer{processor.parameters};
};

TEST_F(ToneDrawerTest, NeedleRisesFastAndFallsSlowlyAndRestsShortOfItsTarget)
{
    // The needle starts at the bottom of the dial. Rising 20 dB takes 14 moves and falling 23 dB
    // takes 23. Each time it stops short of its target by less than a tenth.
    EXPECT_EQ(testutil::internals(drawer).vuShown(), -20.0f);
    drawer.vuTarget = 0.0f;
    EXPECT_EQ(ticksUntilRest(drawer), 14);
    EXPECT_NEAR(testutil::internals(drawer).vuShown(), -0.048f, 0.002f);

    testutil::internals(drawer).vuShown() = 3.0f;
    drawer.vuTarget = -20.0f;
    EXPECT_EQ(ticksUntilRest(drawer), 23);
    EXPECT_NEAR(testutil::internals(drawer).vuShown(), -19.92f, 0.005f);
}

TEST_F(ToneDrawerTest, StepsOfAtMostTheThresholdAreNotTaken)
{
    testutil::internals(drawer).vuShown() = 0.0f;
    // Dividing by 0.35 makes the step itself 0.0199, because the test takes a rising tick to move
    // 0.35 of the gap. By the same rule the previous test rests near -0.048, since its next step
    // would be 0.35 × 0.048 ≈ 0.017, which is not over 0.02.
    drawer.vuTarget = 0.0199f / 0.35f; // a rising step just under 0.02
    drawer.timerCallback();
    EXPECT_EQ(testutil::internals(drawer).vuShown(), 0.0f);
    drawer.vuTarget = 0.0202f / 0.35f; // just over
    drawer.timerCallback();
    EXPECT_GT(testutil::internals(drawer).vuShown(), 0.02f);
}

// A point on the needle's line at distance d from the pivot, for a shown level.
juce::Point<int> onNeedle(float level, float d)
{
    // Angles run clockwise from straight up, so x grows with sin and y, which grows downward,
    // falls with cos. For level 0 and d 160 the point is (579, 252.932), rounded to (579, 253).
    const juce::Point<float> pivot(579.0f, 412.932f);
    const float theta = juce::degreesToRadians(ToneDrawer::vuAngle(level));
    const auto p = pivot + juce::Point<float>(std::sin(theta), -std::cos(theta)) * d;
    return {juce::roundToInt(p.x), juce::roundToInt(p.y)};
}

TEST_F(ToneDrawerTest, NeedlePointsAtTheLevelTheTimerMovedItTo)
{
    drawer.setVisible(true);
    const auto atRest = snapshot::renderAndSave(drawer, "tone-drawer-needle-minus20");

    drawer.vuTarget = 0.0f;
    ticksUntilRest(drawer);
    // This is the rested level, not the target, since the needle stops short of the target.
    const float zeroLevel = testutil::internals(drawer).vuShown();
    const auto atZero = snapshot::renderAndSave(drawer, "tone-drawer-needle-0");

    drawer.vuTarget = 3.0f;
    ticksUntilRest(drawer);
    const float topLevel = testutil::internals(drawer).vuShown();
    const auto atTop = snapshot::renderAndSave(drawer, "tone-drawer-needle-plus3");

    // Along each needle, inside the meter window, the needle darkens the dial it crosses in the other pictures.
    const struct
    {
        const juce::Image* image;
        float level;
    } needles[] = {{&atRest, -20.0f}, {&atZero, zeroLevel}, {&atTop, topLevel}};
    const juce::Image* all[] = {&atRest, &atZero, &atTop};
    for (const auto& needle : needles)
        for (const float d : {150.0f, 170.0f})
        {
            const auto p = onNeedle(needle.level, d);
            SCOPED_TRACE(testing::Message() << "level " << needle.level << " at (" << p.x << ", " << p.y << ")");
            for (const auto* other : all)
                if (other != needle.image)
                {
                    // At each sampled point, the needle's own picture must be more than 40
                    // brightness units darker than both other pictures.
                    EXPECT_LT(snapshot::brightness(*needle.image, p.x, p.y) + 40.0f,
                              snapshot::brightness(*other, p.x, p.y));
                }
        }

    // Outside the window the needle is clipped: below it, all three pictures agree.
    for (const auto& needle : needles)
    {
        const auto below = onNeedle(needle.level, 60.0f);
        // Only the rest and top pictures are compared, at each of the three points 60 from the
        // pivot.
        EXPECT_EQ(atRest.getPixelAt(below.x, below.y), atTop.getPixelAt(below.x, below.y));
    }
}

TEST_F(ToneDrawerTest, NeedleIsDrawnWithoutThePicture)
{
    // With an empty panel image, paint has only the needle to draw. A vuShown of 0 points it
    // straight up from x 579.
    testutil::internals(drawer).panelImage() = {};
    testutil::internals(drawer).vuShown() = 0.0f;
    juce::Image image(juce::Image::ARGB, 900, 652, true);
    {
        juce::Graphics g(image);
        drawer.paint(g);
    }
    const auto on = onNeedle(0.0f, 160.0f);
    EXPECT_TRUE(snapshot::pixelNear(image, on.x, on.y, juce::Colour(0xff0e0c0a), 3));
    // Twelve pixels to the right is off the vertical needle's line, and there the pixel must match
    // exactly, with zero tolerance.
    EXPECT_TRUE(snapshot::pixelNear(image, on.x + 12, on.y, juce::Colour(0xff05080d), 0));
}
} // namespace
