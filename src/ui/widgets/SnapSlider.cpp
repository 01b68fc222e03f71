/*
 * Supplies two fixed sets of snap points and makes the slider round each proposed value to the
 * nearest point in `points`. Snapping passes values through unchanged while it is off or the list
 * is empty.
 */
#include "ui/widgets/SnapSlider.h"

#include <cmath>

std::vector<SnapSlider::SnapPoint> SnapSlider::speedRatioPoints()
{
    // The points are semitone offsets labelled as speed ratios. -12 is half speed, and +7 is about
    // 3/2, since 2^(7/12) ≈ 1.498.
    return {{-24.0, " 1/4", true}, {-12.0, " 1/2", true}, {-7.0, " 2/3", true}, {0.0, "  1x", true},
            {7.0, " 3/2", true},   {12.0, "  2x", true},  {24.0, "  4x", true}};
}

std::vector<SnapSlider::SnapPoint> SnapSlider::musicalPoints()
{
    // Root, fourths, fifths and octaves are marked major; the other intervals are minor.
    return {{-24.0, "2OCT", true}, {-12.0, "OCT", true}, {-10.0, "m7", false}, {-7.0, "P5", true},  {-5.0, "P4", true},
            {-4.0, "M3", false},   {-3.0, "m3", false},  {-2.0, "M2", false},  {-1.0, "m2", false}, {0.0, "ROOT", true},
            {1.0, "m2", false},    {2.0, "M2", false},   {3.0, "m3", false},   {4.0, "M3", false},  {5.0, "P4", true},
            {7.0, "P5", true},     {10.0, "m7", false},  {12.0, "OCT", true},  {24.0, "2OCT", true}};
}

double SnapSlider::snapValue(double attemptedValue, juce::Slider::DragMode)
{
    if (!snapEnabled || points.empty())
        return attemptedValue;

    // Nearest point; on a tie the earlier point in the list wins.
    const SnapPoint* best = &points.front();
    double bestDistance = std::abs(attemptedValue - best->semitones);
    for (const auto& point : points)
    {
        const double distance = std::abs(attemptedValue - point.semitones);
        // The strict < keeps the earlier point on a tie. With the musical points, 6.0 is equally
        // far from 5 and 7 and snaps to 5.
        if (distance < bestDistance)
        {
            best = &point;
            bestDistance = distance;
        }
    }
    return best->semitones;
}
