/*
 * Builds the tone drawer's model combo, amount knob and close button on its panel, and animates
 * the level meter's needle. The editor writes vuTarget; the timer started in the constructor eases
 * vuShown toward it each tick and repaints only when the needle moved enough. paint draws the
 * panel, then strokes the needle, clipped to the meter window, at the angle vuAngle maps from
 * vuShown.
 */
#include "drawers/ToneDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

#include <array>
#include <cmath>

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff05080d};
const juce::Colour kAccent{0xff6fc4ec};
const juce::Colour kValueColour{0xff9fe0f5};
constexpr float kCornerRadius = 10.0f;

const ComboColours kModelComboColours{
    juce::Colour(0xff0c1826), juce::Colour(0xff86cdec), juce::Colour(0xff37688a), juce::Colour(0xff86cdec),
    juce::Colour(0xff0b141f), juce::Colour(0xffb6e2f5), juce::Colour(0xff255877), std::nullopt};

// The meter's scale: levels and the needle angles (degrees) at which the dial marks them.
constexpr std::array<float, 9> kLevels{-20.0f, -10.0f, -7.0f, -5.0f, -3.0f, 0.0f, 1.0f, 2.0f, 3.0f};
// Pairs index by index with kLevels; both must stay ascending for vuAngle's search.
constexpr std::array<float, 9> kAngles{-41.4f, -28.0f, -22.0f, -17.0f, -11.0f, 0.0f, 16.0f, 30.0f, 41.4f};

// Needle ballistics: the share of the remaining distance covered per tick, and the smallest step taken.
constexpr float kRiseFactor = 0.35f;
constexpr float kFallFactor = 0.22f;
// The needle stops once a step would be this small: falling at 0.22 per tick, it rests when under
// about 0.09 from its target, so a settled meter stops repainting.
constexpr float kMinStep = 0.02f;

// The needle's window in the meter, relative to the panel origin (its pivot and length are in the layout).
constexpr float kWindowLeft = 411.08f;
constexpr float kWindowTop = 113.096f;
constexpr float kWindowRight = 688.0f;
constexpr float kWindowBottom = 207.624f;
const juce::Colour kNeedleShadow{0x50000000};
const juce::Colour kNeedleColour{0xf00e0c0a};
constexpr float kShadowWidth = 2.6f;
constexpr float kNeedleWidth = 2.2f;

void strokeLine(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float width)
{
    juce::Path line;
    line.startNewSubPath(from);
    line.lineTo(to);
    g.setColour(colour);
    g.strokePath(line, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

ToneDrawer::ToneDrawer(juce::AudioProcessorValueTreeState& state)
    : FolderDrawer(kAccent, "drawer_tone_png", kPanelWidth, kPanelHeight), tree(state)
{
    addCombo(*this, modelCombo, kModelComboColours, knobLAF);

    useGlowStyle(knobLAF, kToneLayout.glow);
    addKnob(*this, amountKnob, knobLAF, kValueColour, true);

    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });

    startTimer(kTimerMs);
}

ToneDrawer::~ToneDrawer()
{
    // The timer stops first so no tick repaints a half-destroyed drawer; the look-and-feel
    // pointers the constructor set are cleared before the drawer is gone.
    stopTimer();
    modelCombo.setLookAndFeel(nullptr);
    amountKnob.slider.setLookAndFeel(nullptr);
}

float ToneDrawer::vuAngle(float level)
{
    // Levels outside -20..3 pin the needle to the scale's ends.
    if (level <= kLevels.front())
        return kAngles.front();
    if (level > kLevels.back())
        return kAngles.back();

    // Finds the first mark at or above the level, capped at the last index. At -6, i stops at 3
    // (-5), giving -22 + (1/2) * 5 = -19.5 degrees.
    std::size_t i = 1;
    while (i < kLevels.size() - 1 && kLevels[i] < level)
        ++i;
    return kAngles[i - 1] + (level - kLevels[i - 1]) / (kLevels[i] - kLevels[i - 1]) * (kAngles[i] - kAngles[i - 1]);
}

void ToneDrawer::timerCallback()
{
    // The needle rises faster than it falls.
    const float factor = vuTarget > vuShown ? kRiseFactor : kFallFactor;
    const float next = vuShown + (vuTarget - vuShown) * factor;
    if (std::abs(next - vuShown) > kMinStep)
    {
        vuShown = next;
        // vuShown keeps following while hidden, so the needle is current when the drawer opens.
        if (isVisible())
            repaint();
    }
}

void ToneDrawer::paint(juce::Graphics& g)
{
    paintPanel(g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop);

    const auto o = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight).getPosition().toFloat();
    const float left = o.x + kWindowLeft;
    const float top = o.y + kWindowTop;
    // The window is cast to whole pixels for the clip region.
    const juce::Rectangle<int> window(static_cast<int>(left), static_cast<int>(top),
                                      static_cast<int>((o.x + kWindowRight) - left),
                                      static_cast<int>((o.y + kWindowBottom) - top));

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(window);

    const juce::Point<float> pivot(o.x + kToneLayout.needlePivotX, o.y + kToneLayout.needlePivotY);
    const float theta = juce::degreesToRadians(vuAngle(vuShown));
    // Angle 0 points straight up; y is negated because screen y grows downward.
    const auto tip = pivot + juce::Point<float>(std::sin(theta), -std::cos(theta)) * kToneLayout.needleLength;
    const juce::Point<float> shadowShift(1.0f, 1.0f);
    // The shadow is drawn first, offset one pixel, so the needle covers it.
    strokeLine(g, pivot + shadowShift, tip + shadowShift, kNeedleShadow, kShadowWidth);
    strokeLine(g, pivot, tip, kNeedleColour, kNeedleWidth);
}

void ToneDrawer::resized()
{
    const auto& l = kToneLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close}, {modelCombo, l.model}, {amountKnob, l.amount.box}});
}
