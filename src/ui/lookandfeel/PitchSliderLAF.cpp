/*
 * Draws a vertical pitch fader: a dark slot and a track, a fill from the zero position to the
 * value, a scale column left of the track and a thumb on top. drawLinearSlider paints these layers
 * in that order and, per frame, chooses snap marks or the fixed scale from the slider itself, and
 * the picture or the drawn thumb from thumbImage. The fonts are built once in the constructor and
 * only selected during painting. trackLeft is static, so other code can place things against the
 * same track column without a look-and-feel instance.
 */
#include "ui/lookandfeel/PitchSliderLAF.h"

#include "ui/Palette.h"
#include "ui/VtFont.h"
#include "ui/lookandfeel/LafDrawing.h"
#include "ui/widgets/SnapSlider.h"

#include <cmath>

using LafDrawing::withAlphaByte;

namespace
{
// A point counts as the current value within this many semitones.
constexpr double kCurrentTolerance = 0.1;

// Length runs leftwards from the track edge; thickness is centred on the mark's position.
struct MarkSize
{
    float length;
    float thickness;
};

// Exact comparison: 12.0 and -24.0 match, 11.99 and 36.0 do not.
bool isOctave(double semitones)
{
    const double magnitude = std::abs(semitones);
    return magnitude == 12.0 || magnitude == 24.0;
}

// Zero is tested first, so it always gets the longest mark (16) even if flagged major; octaves get
// 12, other majors 9, the rest 6.
MarkSize snapMarkSize(const SnapSlider::SnapPoint& point)
{
    if (point.semitones == 0.0)
        return {16.0f, 2.5f};
    if (isOctave(point.semitones))
        return {12.0f, 2.0f};
    return point.major ? MarkSize{9.0f, 1.5f} : MarkSize{6.0f, 1.2f};
}

// The current point wins over every other rule, so a current zero turns full gold rather than
// translucent gold.
juce::Colour snapMarkColour(const SnapSlider::SnapPoint& point, bool isCurrent)
{
    if (isCurrent)
        return VtCol::textGold;
    if (point.semitones == 0.0)
        return withAlphaByte(VtCol::textGold, 0xb2);
    if (isOctave(point.semitones) || point.major)
        return VtCol::textDim;
    return VtCol::textSub;
}

// A mark hanging off the left edge of the track, centred vertically on yv.
void fillMark(juce::Graphics& g, float trackX, float yv, MarkSize size)
{
    // The rectangle ends exactly at trackX, so every mark touches the track's left edge whatever
    // its length.
    g.fillRect(juce::Rectangle<float>(trackX - size.length, yv - 0.5f * size.thickness, size.length, size.thickness));
}

// Right-aligned text in a 15-unit row around yv.
void drawMarkLabel(juce::Graphics& g, const juce::String& text, int left, int width, float yv)
{
    // The 15-unit row starts 8 units above yv, so the text sits half a unit above the mark's
    // centre line.
    g.drawText(text, juce::Rectangle<int>(left, static_cast<int>(yv - 8.0f), width, 15),
               juce::Justification::centredRight, false);
}

// Maps a value to its pixel position along the slider, using the slider's own range.
float posOf(const juce::Slider& slider, double value) { return static_cast<float>(slider.getPositionOfValue(value)); }
} // namespace

// The fonts are made here once, so painting only switches between them.
PitchSliderLAF::PitchSliderLAF()
    : snapZeroActiveFont(VtFont::mono(9.5f, 1)), snapZeroFont(VtFont::mono(9.5f, 0)),
      snapActiveFont(VtFont::mono(8.0f, 1)), snapFont(VtFont::mono(8.0f, 0)), scaleZeroFont(VtFont::mono(10.0f, 1)),
      scaleFont(VtFont::mono(9.0f, 1)), valueFont(VtFont::mono(10.5f, 0))
{
    setColour(juce::Slider::textBoxTextColourId, VtCol::textGold);
    setColour(juce::Slider::textBoxBackgroundColourId, VtCol::dispBg);
    setColour(juce::Slider::textBoxOutlineColourId, VtCol::dispBorder);
}

PitchSliderLAF::~PitchSliderLAF() = default;

// With x = 0 and width = 100: labels take 40 units, and the 12-unit track is centred in the
// remaining 60, giving 40 + 24 = 64.
float PitchSliderLAF::trackLeft(int x, int width)
{
    const auto w = static_cast<float>(width);
    return static_cast<float>(x) + kLabelFraction * w + ((1.0f - kLabelFraction) * w - kTrackWidth) / 2.0f;
}

// Ignores the label's own colours and font: every label is painted as a gold value box with 2
// units of side margin.
void PitchSliderLAF::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(VtCol::dispBg);
    g.setColour(VtCol::textGold);
    g.setFont(valueFont);
    g.drawText(label.getText(), label.getLocalBounds().withTrimmedLeft(2).withTrimmedRight(2),
               juce::Justification::centred, false);
}

// The thumb is drawn last so that it covers the marks and the fill where they overlap.
void PitchSliderLAF::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                      float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float trackX = trackLeft(x, width);
    const auto top = static_cast<float>(y);
    const auto h = static_cast<float>(height);

    g.setColour(juce::Colour(0xff080604));
    g.fillRoundedRectangle(trackX - 3.0f, top, kTrackWidth + 6.0f, h, 4.0f);
    g.setColour(VtCol::faderTrack);
    g.fillRoundedRectangle(trackX, top, kTrackWidth, h, 3.0f);

    // The fill grows from zero in either direction: with zeroPos 200 and sliderPos 150, it spans
    // 150 to 200, 50 units high.
    const float zeroPos = posOf(slider, 0.0);
    const float fillTop = juce::jmin(zeroPos, sliderPos);
    const float fillHeight = std::abs(sliderPos - zeroPos);
    // Fills of 1 unit or less are skipped, so a value at zero shows no sliver.
    if (fillHeight > 1.0f)
    {
        g.setColour(VtCol::faderFill);
        g.fillRoundedRectangle(trackX, fillTop, kTrackWidth, fillHeight, 2.0f);
        g.setColour(withAlphaByte(VtCol::textGold, 0x1f));
        g.fillRoundedRectangle(trackX - 2.0f, fillTop, kTrackWidth + 4.0f, fillHeight, 3.0f);
    }

    // Any slider that is not a SnapSlider, or whose snapping is off, gets the fixed semitone scale
    // instead.
    const auto* snap = dynamic_cast<const SnapSlider*>(&slider);
    const bool snapping = snap != nullptr && snap->snapEnabled;
    if (snapping)
        drawSnapMarks(g, x, trackX, slider, *snap);
    else
        drawFixedScale(g, x, y, height, trackX, slider);

    if (thumbImage.isValid())
        drawPictureThumb(g, x, width, sliderPos, snapping);
    else
        drawPlainThumb(g, x, width, sliderPos, snapping);
}

void PitchSliderLAF::drawSnapMarks(juce::Graphics& g, int x, float trackX, const juce::Slider& slider,
                                   const SnapSlider& snap)
{
    // A point is current within 0.1 semitones: a value of 6.95 lights the point at 7. Points
    // closer than 0.2 apart can both be current.
    const double current = slider.getValue();
    for (const auto& point : snap.points)
    {
        const double v = point.semitones;
        const bool isCurrent = std::abs(current - v) < kCurrentTolerance;
        const MarkSize size = snapMarkSize(point);
        const juce::Colour colour = snapMarkColour(point, isCurrent);
        const float yv = posOf(slider, v);

        g.setColour(colour);
        fillMark(g, trackX, yv, size);

        // The dot sits 4 units beyond the mark's outer end and is larger for major or current
        // points.
        const float dotRadius = point.major || isCurrent ? 3.0f : 2.0f;
        g.setColour(isCurrent ? VtCol::textGold : withAlphaByte(colour, 0x99));
        g.fillEllipse(trackX - size.length - 4.0f, yv - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);

        // Only major or current points get a label; its box ends 6 units left of the mark's end.
        if (point.major || isCurrent)
        {
            if (v == 0.0)
                g.setFont(isCurrent ? snapZeroActiveFont : snapZeroFont);
            else
                g.setFont(isCurrent ? snapActiveFont : snapFont);
            g.setColour(colour);
            drawMarkLabel(g, point.label, x, static_cast<int>(trackX - size.length - 6.0f) - x, yv);
        }
    }

    // The zero line crosses the track after the marks and fill are drawn, so it stays visible over
    // the fill.
    g.setColour(withAlphaByte(VtCol::textGold, 0x80));
    g.fillRect(juce::Rectangle<float>(trackX, posOf(slider, 0.0) - 0.8f, kTrackWidth, 1.6f));
}

void PitchSliderLAF::drawFixedScale(juce::Graphics& g, int x, int y, int height, float trackX,
                                    const juce::Slider& slider)
{
    // The position is computed linearly from min to max over the height, not through
    // getPositionOfValue. With min -24, max 24, y = 0 and h = 480, the mark at 12 lands at 480 -
    // 36/48 × 480 = 120.
    const auto minimum = static_cast<float>(slider.getMinimum());
    const auto maximum = static_cast<float>(slider.getMaximum());
    const auto h = static_cast<float>(height);

    for (const auto& mark : kScaleMarks)
    {
        const float v = mark.semitones;
        const juce::String text(mark.label);
        const float yv = static_cast<float>(y) + h - (v - minimum) / (maximum - minimum) * h;
        const bool zero = v == 0.0f;

        // Zero gets a 15 × 2 mark, labelled marks 10 units and unlabelled ones (the ±7 marks) 6
        // units.
        const MarkSize size = zero ? MarkSize{15.0f, 2.0f} : MarkSize{text.isNotEmpty() ? 10.0f : 6.0f, 1.4f};
        g.setColour(zero ? VtCol::textGold : text.isNotEmpty() ? VtCol::textDim : VtCol::textSub);
        fillMark(g, trackX, yv, size);

        if (text.isNotEmpty())
        {
            g.setFont(zero ? scaleZeroFont : scaleFont);
            g.setColour(zero ? VtCol::textGold : VtCol::textDim);
            // The label box starts 2 units in and ends 4 units left of the mark's end.
            drawMarkLabel(g, text, x + 2, static_cast<int>(trackX - size.length - 4.0f) - x, yv);
        }
    }
}

// The picture thumb is 62% as wide as the drawn thumb; with width 100, that is 0.62 × 56 = 34.72.
// Its height follows the image's aspect ratio.
void PitchSliderLAF::drawPictureThumb(juce::Graphics& g, int x, int width, float sliderPos, bool snapping)
{
    const auto w = static_cast<float>(width);
    const float tw = 0.62f * (0.6f * w - 4.0f);
    // Divides by the image width, so this relies on the isValid check in drawLinearSlider.
    const float th = tw * static_cast<float>(thumbImage.getHeight()) / static_cast<float>(thumbImage.getWidth());
    const float tx = static_cast<float>(x) + 0.4f * w + (0.6f * w - tw) / 2.0f;
    const float ty = sliderPos - th / 2.0f;

    // An offset shadow, then an opaque backing behind the picture, so transparent parts of the
    // image do not show the scale.
    g.setColour(juce::Colour(0x88000000));
    g.fillRoundedRectangle(tx + 1.5f, ty + 2.5f, tw, th, 4.0f);
    g.setColour(juce::Colour(0xff15110c));
    g.fillRoundedRectangle(tx, ty, tw, th, 4.0f);
    g.drawImage(thumbImage, static_cast<int>(tx), static_cast<int>(ty), static_cast<int>(tw), static_cast<int>(th), 0,
                0, thumbImage.getWidth(), thumbImage.getHeight());
    g.setColour(juce::Colour(0xff060504));
    g.drawRoundedRectangle(tx, ty, tw, th, 4.0f, 1.0f);
    // The gold value line across the thumb is bright while snapping and faint otherwise.
    g.setColour(withAlphaByte(VtCol::textGold, snapping ? 0xd9 : 0x59));
    g.fillRect(juce::Rectangle<float>(tx + 0.18f * tw, sliderPos - 1.0f, 0.64f * tw, 2.0f));
}

// A fixed 32-unit-high cap, centred on sliderPos and horizontally in the right 60% of the width.
void PitchSliderLAF::drawPlainThumb(juce::Graphics& g, int x, int width, float sliderPos, bool snapping)
{
    const auto w = static_cast<float>(width);
    constexpr float th = 32.0f;
    const float tw = 0.6f * w - 4.0f;
    const float tx = static_cast<float>(x) + 0.4f * w + (0.6f * w - tw) / 2.0f;
    const float ty = sliderPos - th / 2.0f;

    g.setColour(juce::Colour(0x60000000));
    g.fillRoundedRectangle(tx + 2.0f, ty + 3.0f, tw, th, 4.0f);

    // A horizontal gradient with the same colour at both ends, darker stops at 0.2 and 0.8 and a
    // fixed lighter colour at the middle.
    juce::ColourGradient body(VtCol::faderThumb1, tx, sliderPos, VtCol::faderThumb1, tx + tw, sliderPos, false);
    body.addColour(0.2, VtCol::faderThumb2);
    body.addColour(0.5, juce::Colour(0xff949080));
    body.addColour(0.8, VtCol::faderThumb2);
    g.setGradientFill(body);
    g.fillRoundedRectangle(tx, ty, tw, th, 4.0f);

    const juce::Colour dark(0x50000000);
    const juce::Colour light(0x18ffffff);
    // Six grip lines placed symmetrically (±1, ±4.5, ±6.5 around the value); dark lines are 2
    // units thick and light ones 1 unit.
    const struct
    {
        float offset;
        bool isDark;
    } grips[] = {{-6.5f, true}, {-4.5f, false}, {-1.0f, true}, {1.0f, false}, {4.5f, true}, {6.5f, false}};
    for (const auto& grip : grips)
    {
        g.setColour(grip.isDark ? dark : light);
        g.fillRect(juce::Rectangle<float>(tx + 6.0f, sliderPos + grip.offset, tw - 12.0f, grip.isDark ? 2.0f : 1.0f));
    }

    // A bright centre line over a faint 8-unit band marks the exact value on the cap.
    g.setColour(withAlphaByte(VtCol::textGold, 0xd9));
    g.fillRect(juce::Rectangle<float>(tx + 6.0f, sliderPos - 1.0f, tw - 12.0f, 2.0f));
    g.setColour(withAlphaByte(VtCol::textGold, 0x33));
    g.fillRect(juce::Rectangle<float>(tx + 6.0f, sliderPos - 4.0f, tw - 12.0f, 8.0f));
    g.setColour(juce::Colour(0x30ffffff));
    g.fillRoundedRectangle(tx + 3.0f, ty + 2.0f, tw - 6.0f, 5.0f, 2.0f);
    // Only the outline colour shows whether snapping is on.
    g.setColour(juce::Colour(snapping ? 0xff6a5010 : 0xff3a3630));
    g.drawRoundedRectangle(tx, ty, tw, th, 4.0f, 1.0f);
}
