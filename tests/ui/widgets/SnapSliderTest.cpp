/*
 * Checks SnapSlider's snapping. snapValue returns the attempted value unchanged when snapping is
 * off or there are no points. Otherwise it returns the nearest point: ties go to the lower point,
 * values past either end land on the end point, and absolute and velocity drags give the same
 * result. The tests also pin down the two ready-made point lists, and show that a value typed into
 * the text box passes through the hook while setValue from code does not.
 */
#include "ui/widgets/SnapSlider.h"

#include <gtest/gtest.h>

namespace
{
using Points = std::vector<SnapSlider::SnapPoint>;

struct SnapCase
{
    const char* name;
    // The field holds a function rather than a list, so each run builds its points fresh.
    Points (*points)();
    bool snapEnabled;
    double attempted;
    double expected;
};

Points noPoints() { return {}; }

// With the musical points 5 and 7 the midpoint is 6: 5.9 goes to 5, 6.1 goes to 7, and 6.0 goes to
// 5, the earlier point in ascending order. Mirrored, -6.0 goes to -7. The ratio points 12 and 24
// tie at 18 and give 12, while 0 and 7 split at 3.5, so 3.4 gives 0 and 3.6 gives 7.
const SnapCase kSnapCases[] = {
    {"off passes through", &SnapSlider::musicalPoints, false, 5.9, 5.9},
    {"on without points passes through", &noPoints, true, 3.3, 3.3},
    {"interval below the midpoint", &SnapSlider::musicalPoints, true, 5.9, 5.0},
    {"interval tie keeps the earlier point", &SnapSlider::musicalPoints, true, 6.0, 5.0},
    {"interval above the midpoint", &SnapSlider::musicalPoints, true, 6.1, 7.0},
    {"interval negative tie keeps the earlier point", &SnapSlider::musicalPoints, true, -6.0, -7.0},
    {"interval far outside the range", &SnapSlider::musicalPoints, true, 100.0, 24.0},
    {"ratio tie keeps the earlier point", &SnapSlider::speedRatioPoints, true, 18.0, 12.0},
    {"ratio below the range", &SnapSlider::speedRatioPoints, true, -30.0, -24.0},
    {"ratio near unity", &SnapSlider::speedRatioPoints, true, 3.4, 0.0},
    {"ratio just past the midpoint", &SnapSlider::speedRatioPoints, true, 3.6, 7.0},
};

// An empty fixture, needed so that TEST_P can take a SnapCase parameter.
class SnapValue : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P(SnapValue, LandsOnTheNearestPoint)
{
    const auto& c = GetParam();
    SnapSlider slider;
    slider.points = c.points();
    slider.snapEnabled = c.snapEnabled;
    EXPECT_DOUBLE_EQ(slider.snapValue(c.attempted, juce::Slider::absoluteDrag), c.expected);
    // The expectation is repeated under the other drag mode, so the snapped result must not depend
    // on how the value was dragged.
    EXPECT_DOUBLE_EQ(slider.snapValue(c.attempted, juce::Slider::velocityDrag), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SnapSlider, SnapValue, ::testing::ValuesIn(kSnapCases),
                         [](const auto& info)
                         {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes an underscore; the cast to unsigned char
                             // keeps std::isalnum defined for bytes above 127.
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(SnapSlider, StartsWithSnappingOffAndNoPoints)
{
    SnapSlider slider;
    EXPECT_FALSE(slider.snapEnabled);
    EXPECT_TRUE(slider.points.empty());
    EXPECT_DOUBLE_EQ(slider.snapValue(-13.7, juce::Slider::notDragging), -13.7);
}

TEST(SnapSlider, SpeedRatioPointsAreAllMajorFourCharacterLabels)
{
    const auto points = SnapSlider::speedRatioPoints();
    const std::vector<std::pair<double, const char*>> expected{{-24, " 1/4"}, {-12, " 1/2"}, {-7, " 2/3"}, {0, "  1x"},
                                                               {7, " 3/2"},   {12, "  2x"},  {24, "  4x"}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(points[i].semitones, expected[i].first) << i;
        EXPECT_EQ(points[i].label, juce::String(expected[i].second)) << i;
        // Every label is four characters wide, with shorter ones padded by leading spaces.
        EXPECT_EQ(points[i].label.length(), 4) << i;
        EXPECT_TRUE(points[i].major) << i;
    }
}

TEST(SnapSlider, IntervalPointsMirrorAboutRootWithUnsignedLabels)
{
    const auto points = SnapSlider::musicalPoints();
    // Nine intervals lie below the root, the root sits at index 9, and nine lie above it.
    ASSERT_EQ(points.size(), 19u);
    EXPECT_EQ(points[9].label, "ROOT");
    EXPECT_DOUBLE_EQ(points[9].semitones, 0.0);
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Index size - 1 - i is the matching point on the other side of the root, so a point below
        // shares its label with its partner above; the labels carry no sign.
        const auto& mirror = points[points.size() - 1 - i];
        EXPECT_DOUBLE_EQ(points[i].semitones, -mirror.semitones) << i;
        EXPECT_EQ(points[i].label, mirror.label) << i;
        EXPECT_EQ(points[i].major, mirror.major) << i;
        if (i > 0)
        {
            // Strictly ascending order is what lets "earlier" in the tie rule mean "lower".
            EXPECT_LT(points[i - 1].semitones, points[i].semitones) << i;
        }
    }
    const std::vector<std::pair<double, const char*>> upper{{0, "ROOT"}, {1, "m2"},   {2, "M2"}, {3, "m3"},
                                                            {4, "M3"},   {5, "P4"},   {7, "P5"}, {10, "m7"},
                                                            {12, "OCT"}, {24, "2OCT"}};
    const std::vector<bool> upperMajor{true, false, false, false, false, true, true, false, true, true};
    for (size_t i = 0; i < upper.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(points[9 + i].semitones, upper[i].first) << i;
        EXPECT_EQ(points[9 + i].label, juce::String(upper[i].second)) << i;
        EXPECT_EQ(points[9 + i].major, upperMajor[i]) << i;
    }
}

TEST(SnapSlider, EachCallBuildsAFreshList)
{
    auto first = SnapSlider::musicalPoints();
    first.clear();
    EXPECT_EQ(SnapSlider::musicalPoints().size(), 19u);
}

// Typing into the fader's text box passes the value through the snap hook; setting it from code does not.
TEST(SnapSlider, TypedValuesSnapButCodeSetValuesDoNot)
{
    SnapSlider slider;
    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 16);
    slider.setRange(-24.0, 24.0, 0.0);
    slider.setBounds(0, 0, 60, 300);
    slider.points = SnapSlider::musicalPoints();
    slider.snapEnabled = true;

    // Set from code, 6.1 stays as it is, where snapValue would give 7.
    slider.setValue(6.1, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(slider.getValue(), 6.1);

    juce::Label* box = nullptr;
    // The text box is the Label child that the slider creates for its TextBoxBelow style.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            box = label;
    ASSERT_NE(box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText("-8.9", false);
    // Passing false keeps the edited text, so it is committed to the slider.
    box->hideEditor(false);
    // -8.9 lies between the points -10 and -7 and below their midpoint of -8.5, so it lands on
    // -10.
    EXPECT_DOUBLE_EQ(slider.getValue(), -10.0) << "typed -8.9 lands on the minor seventh below";
}
} // namespace
