#include "drawers/GateDrawer.h"

#include "drawers/DrawerStaticLayer.h"

#include "ui/VtFont.h"

#include <cmath>
#include <cstring>
#include <utility>

// The drawer's faces: the photographed live face while the backdrop decodes, the procedural fallback face
// otherwise. Both draw in panel coordinates (the graphics origin moved to the panel's corner), except the knob
// readouts, which are drawn over the children in drawer coordinates.

namespace
{
using Rect = juce::Rectangle<float>;

// Opacity of the transparency layer maybeDimmed opens for a control that currently has no effect.
constexpr float kDimmedOpacity = 0.35f;

// The meter scale, shared by both faces: 28 segments from -65 dB to -15 dB.
constexpr int kSegments = 28;
// With 28 segments over a 50 dB span, each segment covers about 1.79 dB.
constexpr float kScaleLowDb = -65.0f;
constexpr float kScaleHighDb = -15.0f;
constexpr float kScaleSpanDb = kScaleHighDb - kScaleLowDb;
// A threshold at or below this is the gate's "off" value.
constexpr float kThresholdActiveDb = GateProcessor::kBypassThresholdDb;
// Reduction is clamped to 0..60 dB, and both bar widths scale by it: a 30 dB hold fills half the
// bar.
constexpr float kMaxReductionDb = 60.0f;
// Subtracted once per updateMeter call, so a full 60 dB hold takes 40 calls to fall back to zero
// if no new reduction arrives.
constexpr float kPeakFallDb = 1.5f;
// The reduction bar shows a fill, and its value full colour, above this.
constexpr float kReductionShownDb = 0.2f;
// Above 30 dB of held reduction, reductionFill switches the bar from amber to red.
constexpr float kReductionRedDb = 30.0f;
// How far a readout text may be narrowed to fit its box.
constexpr float kReadoutMinimumScale = 0.6f;

// Shared colours. kLampGreen also lights the OPEN lamps and the fallback meter's low segments, and
// kReductionAmber lights the SHUT lamps and the fallback meter's upper segments.
const juce::Colour kPanelBlack{0xff050503};
const juce::Colour kMarkerRed{0xffd84030};
const juce::Colour kReductionAmber{0xffe8a030};
const juce::Colour kLampGreen{0xff9cd84e};
const juce::Colour kStatusText{0xffdab46b};
const juce::Colour kScaleText{0xffa98b5e};
const juce::Colour kHintText{0xffb88a4b};
const juce::Colour kLampLabel{0xffd8ba7a};
const juce::Colour kWindowRule{0xff594426};

// Echo-row slots of the normal arrangement, in the order of GateDrawer::kEchoSlotCx.
const char* const names[] = {"TIME", "FEEDBACK", "MIX", "HPF", "LPF", "TONE", "MOD", "WIDTH", "DUCK"};
// Parallel to names: entry i of both arrays belongs to kEchoSlotCx[i]. Both loops index them up to
// kEchoSlotCx.size(), so that array may hold at most nine slots.
const char* const units[] = {"ms", "%", "%", "Hz", "Hz", "0-100", "%", "%", "%"};

// The gate display values, read once per paint.
struct GateLevels
{
    // Each field is loaded separately with relaxed ordering, so the three values are not taken at
    // one instant. active reads threshold after it is set only because the members are declared in
    // the order level, threshold, gain, active.
    explicit GateLevels(const SordelProcessor& p)
        : level(p.gateDisplayLevelDb.load(std::memory_order_relaxed)),
          threshold(p.gateDisplayThresholdDb.load(std::memory_order_relaxed)),
          gain(p.gateDisplayGain.load(std::memory_order_relaxed)), active(threshold > kThresholdActiveDb)
    {
    }

    // A gain above one half counts as open. Exactly 0.5 is shut. With the threshold off, open and
    // shut are both false, which the faces show as OFF.
    bool open() const { return active && gain > 0.5f; }
    bool shut() const { return active && gain <= 0.5f; }

    // Where the threshold marker sits along the scale, 0..1.
    float thresholdFraction() const
    {
        // Example: a threshold of -40 dB gives (-40 + 65) / 50 = 0.5, the middle of the scale.
        // Anything above -15 dB pins the marker at 1, and anything below -65 dB pins it at 0.
        return threshold < kScaleLowDb ? 0.0f : (juce::jmin(threshold, kScaleHighDb) - kScaleLowDb) / kScaleSpanDb;
    }

    // The gain-reduction peak hold falls by a fixed step per timer tick and is cleared while the threshold is
    // off. A gain of exactly 1 gives -20 log10(1) = -0, which the clamp keeps; adding +0 makes it a plain 0.
    void updatePeak(float& peakDb) const
    {
        // An off threshold drops the hold at once instead of letting it fall step by step.
        if (!active)
        {
            peakDb = 0.0f;
            return;
        }
        // Example: a gain of 0.1 gives -20 * log10(0.1) = 20 dB. The 0.001 floor keeps log10 away
        // from zero and maps to exactly the 60 dB cap.
        const float reduction =
            juce::jlimit(0.0f, kMaxReductionDb, -20.0f * std::log10(juce::jmax(0.001f, gain))) + 0.0f;
        // The hold takes the larger of the decayed peak and the new reduction. Example: a held 20
        // dB with a new reduction of 5 dB becomes max(18.5, 5) = 18.5.
        peakDb = juce::jmax(peakDb - kPeakFallDb, reduction) + 0.0f;
    }

    float level, threshold, gain;
    bool active;
};

juce::String oneDecimal(float value) { return juce::String(value, 1); }

// Sets both colour and font on g before drawing. bold selects VtFont style 1, otherwise style 0.
void drawLabel(juce::Graphics& g, const juce::String& typeface, const juce::String& text, float size, bool bold,
               juce::Colour colour, Rect r, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour(colour);
    g.setFont(VtFont::make(typeface, size, bold ? 1 : 0));
    g.drawText(text, r, justification, false);
}

// These helpers each leave g's colour set to the one they drew with, so later calls that draw
// without setting a colour inherit it.
void fillRounded(juce::Graphics& g, juce::Colour colour, Rect r, float corner)
{
    g.setColour(colour);
    g.fillRoundedRectangle(r, corner);
}

void outlineRounded(juce::Graphics& g, juce::Colour colour, Rect r, float corner, float thickness)
{
    g.setColour(colour);
    g.drawRoundedRectangle(r, corner, thickness);
}

void fillEllipse(juce::Graphics& g, juce::Colour colour, Rect r)
{
    g.setColour(colour);
    g.fillEllipse(r);
}

// Each value is cast to int, which drops its fraction toward zero: 21.5 becomes 21. This snaps a
// label box to whole pixels.
Rect truncated(float x, float y, float w, float h)
{
    return juce::Rectangle<int>(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h))
        .toFloat();
}

// Draws `paint` at full opacity, or inside a transparency layer when dimmed.
template <typename Paint>
void maybeDimmed(juce::Graphics& g, bool dimmed, Paint&& paint)
{
    // The layer opened here must be closed below. paint runs exactly once, whether or not it is
    // dimmed.
    if (dimmed)
        g.beginTransparencyLayer(kDimmedOpacity);
    paint();
    if (dimmed)
        g.endTransparencyLayer();
}

// A selector's display: a dark rounded window, its current text and a drop arrow. The text box is
// the window width minus 34, floored at zero. Example: 176 wide leaves 142 for text, so the text
// never runs under the arrow.
void drawComboWindow(juce::Graphics& g, const juce::String& typeface, const juce::String& text, Rect r)
{
    fillRounded(g, juce::Colour(0xe3180f08), r, 2.5f);
    outlineRounded(g, juce::Colour(0xb8c89a54), r, 2.5f, 0.8f);
    const float textWidth = juce::jmax(0.0f, juce::jmax(0.0f, r.getWidth() - 16.0f) - 18.0f);
    drawLabel(g, typeface, text, 10.5f, false, juce::Colour(0xfff1cb81),
              {r.getX() + 8.0f, r.getY(), textWidth, r.getHeight()});

    const float cy = r.getCentreY();
    const float right = r.getRight();
    juce::Path arrow;
    // A downward triangle 11 px wide and 6 px tall, its right corner 7 px inside the window edge.
    arrow.addTriangle(right - 18.0f, cy - 3.0f, right - 7.0f, cy - 3.0f, right - 12.5f, cy + 3.0f);
    g.setColour(juce::Colour(0xffeac673));
    g.fillPath(arrow);
}

// A toggle's display. When lit, it draws a translucent 14 px halo and a bright 6 px dot; when
// unlit, only a dark dot. The label starts 21 px in and is snapped to whole pixels by truncated.
void drawPill(juce::Graphics& g, const juce::String& typeface, const juce::String& label, bool lit, Rect r)
{
    fillRounded(g, juce::Colour(0xe50e0905), r, 3.0f);
    outlineRounded(g, juce::Colour(0x9d7e5a2d), r, 3.0f, 0.85f);
    const float cy = r.getCentreY();
    if (lit)
    {
        fillEllipse(g, juce::Colour(0x47ffc84f), {r.getX() + 7.0f, cy - 7.0f, 14.0f, 14.0f});
        fillEllipse(g, juce::Colour(0xffffc84f), {r.getX() + 10.0f, cy - 3.0f, 6.0f, 6.0f});
    }
    else
    {
        fillEllipse(g, juce::Colour(0xff49341b), {r.getX() + 10.0f, cy - 3.0f, 6.0f, 6.0f});
    }
    drawLabel(g, typeface, label, 9.0f, true, juce::Colour(0xfff0cb80),
              truncated(r.getX() + 21.0f, r.getY(), r.getWidth() - 24.0f, r.getHeight()));
}

// The box is 56 x 14 and centred on cx at top y. Its text is the slider's own getTextFromValue of
// its current value. A disabled slider's text is drawn at low alpha.
void drawKnobReadout(juce::Graphics& g, const juce::String& typeface, SordelKnob& knob, float cx, float y)
{
    const Rect box(cx - 28.0f, y, 56.0f, 14.0f);
    fillRounded(g, juce::Colour(0xee130c06), box, 1.5f);
    outlineRounded(g, juce::Colour(0xc9c48d42), box, 1.5f, 0.75f);
    auto& slider = knob.slider;
    const auto text = slider.getTextFromValue(slider.getValue());
    const auto font = VtFont::make(typeface, 9.5f, 1);
    g.setColour(slider.isEnabled() ? juce::Colour(0xffffd37b) : juce::Colour(0x59ffd37b));
    g.setFont(font);
    // A text wider than the box (a tempo division with its length and tempo) is narrowed to fit rather than cut
    // off, so that the tempo stays readable.
    if (font.getStringWidthFloat(text) <= box.getWidth())
        g.drawText(text, box, juce::Justification::centred, false);
    else
        g.drawFittedText(text, box.toNearestInt(), juce::Justification::centred, 1, kReadoutMinimumScale);
}

// The live face's power switch: a lit or dark square with a highlight when on.
void drawLivePowerSwitch(juce::Graphics& g, bool on, Rect r)
{
    // Only the lit state gets the white highlight inset near the switch's top-left.
    fillRounded(g, on ? juce::Colour(0xffffb84d) : juce::Colour(0xff3b210d), r, 3.0f);
    if (on)
        fillRounded(g, juce::Colour(0xb2ffffff), {r.getX() + 7.2f, r.getY() + 6.0f, 9.6f, 8.0f}, 1.5f);
}

// Held reductions of 0.2 dB or less print at 45% alpha, matching the bar, which shows no fill in
// that range.
void drawReductionValue(juce::Graphics& g, const juce::String& typeface, float peakDb, Rect r)
{
    const auto colour = peakDb > kReductionShownDb ? kStatusText : kStatusText.withAlpha(0.45f);
    drawLabel(g, typeface, GateDrawer::reductionText(peakDb), 8.5f, false, colour, r);
}

juce::Colour reductionFill(float peakDb) { return peakDb > kReductionRedDb ? kMarkerRed : kReductionAmber; }

// ---- fallback face pieces ----

void drawSectionFrame(juce::Graphics& g, int y, int h)
{
    const float fy = static_cast<float>(y);
    const float fh = static_cast<float>(h);
    const float right = 854.0f;
    const float bottom = fy + fh;
    // The jmax guards keep the outline sizes non-negative for a section too short for the inset.
    outlineRounded(g, juce::Colour(0x99000000),
                   {6.4f, fy + 0.4f, juce::jmax(0.0f, 848.0f - 0.8f), juce::jmax(0.0f, fh - 0.8f)}, 6.0f, 2.6f);
    outlineRounded(g, juce::Colour(0x8a9f7640),
                   {7.7f, fy + 1.7f, juce::jmax(0.0f, 848.0f - 3.4f), juce::jmax(0.0f, fh - 3.4f)}, 5.0f, 0.95f);

    g.setColour(juce::Colour(0x3ee7c47b));
    g.drawLine(15.0f, fy + 1.2f, right - 9.0f, fy + 1.2f, 1.0f);
    g.setColour(juce::Colour(0xad000000));
    g.drawLine(13.0f, bottom - 1.0f, right - 7.0f, bottom - 1.0f, 1.55f);
    g.setColour(juce::Colour(0x2fbe8b42));
    g.drawLine(8.0f, fy + 19.0f, 8.0f, bottom - 19.0f, 1.0f);
    g.drawLine(right - 2.0f, fy + 19.0f, right - 2.0f, bottom - 19.0f, 1.0f);

    GateDrawer::drawScrew(g, 20.0f, fy + 14.0f, 0.6f);
    GateDrawer::drawScrew(g, right - 14.0f, fy + 14.0f, 2.2f);
    GateDrawer::drawScrew(g, 20.0f, bottom - 14.0f, 1.4f);
    GateDrawer::drawScrew(g, right - 14.0f, bottom - 14.0f, 0.2f);
}

// The name is centred in a 104 px box and the unit in an 80 px box, both on cx. A null or empty
// unit draws nothing, as with CURVE.
void drawKnobCaption(juce::Graphics& g, const juce::String& typeface, int cx, int yName, int yUnit, const char* name,
                     const char* unit)
{
    drawLabel(g, typeface, name, 9.0f, true, juce::Colour(0xffd8ba7b),
              juce::Rectangle<int>(cx - 52, yName, 104, 11).toFloat(), juce::Justification::centred);
    if (unit != nullptr && *unit != 0)
        drawLabel(g, typeface, unit, 8.0f, false, juce::Colour(0xff9e8056),
                  juce::Rectangle<int>(cx - 40, yUnit, 80, 10).toFloat(), juce::Justification::centred);
}

// The label width is estimated as 8 px per character plus 10. Example: "LEFT" over 18..194 gives
// width 42 and middle 106, so the label spans 85..127, the rule runs 18..81 and 131..194, and
// ticks drop from 388 to 396 at each end. The header row is fixed at y 382.
void drawGroupHeader(juce::Graphics& g, const juce::String& typeface, int x1, int x2, const char* label)
{
    const int tw = 8 * static_cast<int>(std::strlen(label)) + 10;
    const int mid = (x1 + x2) / 2;
    const int half = tw / 2;
    drawLabel(g, typeface, label, 9.0f, true, juce::Colour(0xc2d3a65d),
              juce::Rectangle<int>(mid - half, 382, tw, 12).toFloat(), juce::Justification::centred);
    g.setColour(juce::Colour(0xff564326));
    g.drawLine(static_cast<float>(x1), 388.0f, static_cast<float>(mid - half - 4), 388.0f, 1.0f);
    g.drawLine(static_cast<float>(mid + half + 4), 388.0f, static_cast<float>(x2), 388.0f, 1.0f);
    g.drawLine(static_cast<float>(x1), 388.0f, static_cast<float>(x1), 396.0f, 1.0f);
    g.drawLine(static_cast<float>(x2), 388.0f, static_cast<float>(x2), 396.0f, 1.0f);
}

// The label sits right-aligned in a 64 px box that ends 10 px left of x and is vertically centred
// on the 32 px switch. Then come a gradient bezel, a dark well, and a lit or dark face.
void drawPowerSwitch(juce::Graphics& g, const juce::String& typeface, const char* label, bool on, float x, float y)
{
    drawLabel(g, typeface, label, 10.5f, true, juce::Colour(0xffd9ba7a),
              juce::Rectangle<int>(static_cast<int>(x) - 74, static_cast<int>(y + 16.0f) - 7, 64, 14).toFloat(),
              juce::Justification::centredRight);

    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff9d7941), x, y, juce::Colour(0xff2a1c0c), x, y + 32.0f, false));
    g.fillRoundedRectangle({x - 3.0f, y - 3.0f, 48.0f, 38.0f}, 5.0f);
    fillRounded(g, juce::Colour(0xff0e0905), {x, y, 42.0f, 32.0f}, 3.5f);

    // The lit state draws four layers from outside in: a faint glow beyond the bezel, the orange
    // face, a pale lens and a white highlight.
    if (on)
    {
        fillRounded(g, juce::Colour(0x3ae67b27), {x - 6.0f, y - 6.0f, 54.0f, 44.0f}, 7.0f);
        fillRounded(g, juce::Colour(0xcae4772a), {x + 3.0f, y + 3.0f, 36.0f, 26.0f}, 3.0f);
        fillRounded(g, juce::Colour(0xffffc668), {x + 13.44f, y + 10.24f, 15.12f, 11.52f}, 2.5f);
        fillRounded(g, juce::Colour(0xbfffffff), {x + 17.64f, y + 13.44f, 6.72f, 5.12f}, 2.0f);
    }
    else
    {
        fillRounded(g, juce::Colour(0xff3a210d), {x + 3.0f, y + 3.0f, 36.0f, 26.0f}, 3.0f);
    }
}

// The fallback face's meter window.
constexpr float kMeterX = 469.0f;
constexpr float kMeterY = 106.0f;

// The lamp sits 269 px right of the meter window's left edge, with its label in a 50 px box just
// to its right and 1 px higher.
void drawStateLamp(juce::Graphics& g, const juce::String& typeface, float y, const char* label, bool lit,
                   juce::Colour colour)
{
    const Rect lamp(kMeterX + 269.0f, y, 10.0f, 10.0f);
    fillEllipse(g, lit ? colour : juce::Colour(0xff1e1e1a), lamp);
    g.setColour(juce::Colour(0xff594526));
    g.drawEllipse(lamp, 1.0f);
    drawLabel(g, typeface, label, 9.0f, false, kLampLabel, truncated(kMeterX + 285.0f, y - 1.0f, 50.0f, 12.0f));
}

// What the fallback face draws in place of the photographed close button.
void drawCloseButton(juce::Graphics& g, const juce::String& typeface, Rect r)
{
    fillRounded(g, juce::Colour(0xc81a1510), r, 3.0f);
    outlineRounded(g, juce::Colour(0x9d7e5a2d), r, 3.0f, 1.0f);
    drawLabel(g, typeface, "CLOSE", 10.5f, true, juce::Colour(0xffe7c07a), r, juce::Justification::centred);
}

// The photographed THRESHOLD knob, from which every knob's face is cut, is the one knob of the backdrop with a
// pointer mark (at its minimum). The live THRESHOLD knob covers it, but when that knob is dimmed its faded face
// would let the photographed pointer through, so the face paints the pointerless RANGE knob body of the same
// photograph over it: the panel then shows no pointer that is not a knob's own.
constexpr int kBlankKnobX = 166; // the RANGE knob's square, (166, 133, 56, 56), centred on (194, 161)
// A circle of 27.5 px radius, centred on the face source square, limits which part of the copied
// body is drawn.
constexpr float kKnobHoleRadius = 27.5f;

// Clips to the circle, then copies the backdrop region at x = kBlankKnobX and the same y as the
// face source square onto that square. The coordinates are backdrop pixel coordinates in the
// current origin, and the saved state drops the clip afterwards.
void coverFaceSourcePointer(juce::Graphics& g, const juce::Image& backdrop)
{
    const juce::Graphics::ScopedSaveState saved(g);
    const auto source =
        juce::Rectangle<int>(GateKnobLAF::kFaceX, GateKnobLAF::kFaceY, GateKnobLAF::kFaceSide, GateKnobLAF::kFaceSide);
    juce::Path hole;
    hole.addEllipse(source.toFloat().getCentreX() - kKnobHoleRadius, source.toFloat().getCentreY() - kKnobHoleRadius,
                    2.0f * kKnobHoleRadius, 2.0f * kKnobHoleRadius);
    g.reduceClipRegion(hole);
    g.drawImage(backdrop, source.getX(), source.getY(), source.getWidth(), source.getHeight(), kBlankKnobX,
                source.getY(), source.getWidth(), source.getHeight());
}

// The texture's seeds, fixed so that the fallback panel looks the same at every run.
constexpr juce::int64 kTextureSeed = 23610;
constexpr juce::int64 kFibreSeed = 611429;
// With every fifth fibre a stroke, 170 fibres give 34 strokes and 136 dots.
constexpr int kFibres = 170;
} // namespace

// Example: a hold of 12.34 dB prints "-12.3", and a hold of 0 prints "-0.0".
juce::String GateDrawer::reductionText(float peakDb)
{
    // The readout adds its own minus sign, so the held reduction is printed without one of its own (a negative
    // zero would print as "--0.0").
    return "-" + oneDecimal(std::abs(peakDb));
}

// The only place the peak hold moves, so it falls at the rate this method is called, while both
// paints only read grPeakDb. The segment count uses the live meter's formula. Example: -40 dB
// gives round(25 / 50 * 28) = 14 segments.
juce::String GateDrawer::updateMeter()
{
    const GateLevels levels(processor);
    levels.updatePeak(grPeakDb);
    const int lit =
        juce::jlimit(0, kSegments, juce::roundToInt((levels.level - kScaleLowDb) / kScaleSpanDb * kSegments));
    // Levels are written to two decimals, so changes smaller than that leave the string unchanged.
    // The fallback meter's hint reads autoThreshShown while the live meter's reads the parameter,
    // so both are included.
    juce::String signature;
    signature << juce::String(levels.level, 2) << "|" << lit << "|" << (levels.active ? 1 : 0) << "|"
              << juce::String(levels.threshold, 2) << "|" << (levels.open() ? 1 : 0) << "|" << juce::String(grPeakDb, 2)
              << "|" << (isOn(paramId(Param::gateAutoThresh)) ? 1 : 0) << "|" << (autoThreshShown ? 1 : 0);
    return signature;
}

void GateDrawer::paint(juce::Graphics& g)
{
    // The choice follows the backdrop image's validity at each paint, so the drawer changes faces
    // as soon as the image becomes valid or invalid.
    if (nanoBackdrop.isValid())
        paintNanoLiveFace(g);
    else
        paintFallbackFace(g);
}

// Painted after the children so the knobs do not cover their readouts. There is no panel origin
// here, so paintNanoReadouts offsets every box itself.
void GateDrawer::paintOverChildren(juce::Graphics& g)
{
    // Both faces show the readouts: the knobs have no text boxes of their own.
    paintNanoReadouts(g);
}

void GateDrawer::paintNanoLiveFace(juce::Graphics& g)
{
    const auto typeface = juce::Font::getDefaultMonospacedFontName();
    // True for every routing except dual-mono. Only then are the photographed echo row's captions
    // replaced with this face's own.
    const bool echoStrip = choiceOf(paramId(Param::gateDelayRouting)) != GateProcessor::kDualMonoRouting;

    // The photographed face and the echo row's captions change only with the routing: they come from the
    // drawer's static layer.
    const auto paintStatic = [&](juce::Graphics& sg)
    {
        sg.fillAll(kPanelBlack);
        const juce::Graphics::ScopedSaveState saved(sg);
        sg.setOrigin(panelOrigin());
        sg.drawImage(nanoBackdrop, Rect(0.0f, 0.0f, kPanelWidth, kPanelHeight), juce::RectanglePlacement::stretchToFit);
        coverFaceSourcePointer(sg, nanoBackdrop);
        // In dual-mono the photographed row and its captions stay as they are.
        if (!echoStrip)
            return;
        const juce::Rectangle<int> strip(28, 461, 804, 31);
        if (nanoMaterial.isValid())
        {
            // The material is drawn without its top and bottom 36 px, stretched into the 804 x 31
            // strip. Without the material, a flat dark fill stands in.
            sg.drawImage(nanoMaterial, strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(), 0, 36,
                         nanoMaterial.getWidth(), nanoMaterial.getHeight() - 72);
        }
        else
        {
            sg.setColour(juce::Colour(0xff100a05));
            sg.fillRect(strip);
        }
        for (std::size_t i = 0; i < kEchoSlotCx.size(); ++i)
        {
            const auto cx = static_cast<float>(kEchoSlotCx[i]);
            drawLabel(sg, typeface, names[i], 8.5f, true, juce::Colour(0xffe0b976), {cx - 43.0f, 461.0f, 86.0f, 10.0f},
                      juce::Justification::centred);
            drawLabel(sg, typeface, units[i], 7.5f, false, juce::Colour(0xffb38b50), {cx - 34.0f, 476.0f, 68.0f, 8.0f},
                      juce::Justification::centred);
        }
    };
    // The key handed to the static layer holds both images' pixel data and the strip flag, so it
    // differs whenever an image or the routing-dependent strip changes.
    DrawerStaticLayer::paint(g, *this, {nanoBackdrop.getPixelData(), nanoMaterial.getPixelData(), echoStrip ? 1 : 0},
                             paintStatic);

    // Everything below changes with parameters or levels and is painted each time in panel
    // coordinates. The saved state undoes the origin shift.
    const juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(panelOrigin());
    paintControlWindows(g, typeface);
    drawLivePowerSwitch(g, isOn(paramId(Param::gateEnable)), {781.0f, 67.0f, 24.0f, 20.0f});
    drawLivePowerSwitch(g, isOn(paramId(Param::gateDelayEnable)), {781.0f, 354.0f, 24.0f, 20.0f});
    paintLiveMeter(g, typeface);
}

// Shared by both faces. With the gate off, the detector selector is dimmed. The AUTO pill is
// dimmed as well when the detector listens to the sidechain. LINK shows lit only in dual-mono,
// whatever its toggle state.
void GateDrawer::paintControlWindows(juce::Graphics& g, const juce::String& typeface)
{
    const bool gateOn = isOn(paramId(Param::gateEnable));
    const bool dualMono = choiceOf(paramId(Param::gateDelayRouting)) == GateProcessor::kDualMonoRouting;

    maybeDimmed(g, !gateOn,
                [&] {
                    drawComboWindow(g, typeface, detectorSourceBox.getText(), {44.0f, 69.0f, 176.0f, 23.0f});
                });
    // The echo selectors and the SYNC and LINK pills are never dimmed, even when the delay is
    // switched off.
    drawComboWindow(g, typeface, echoModeBox.getText(), {44.0f, 354.0f, 168.0f, 23.0f});
    drawComboWindow(g, typeface, echoRoutingBox.getText(), {485.0f, 354.0f, 136.0f, 23.0f});

    drawPill(g, typeface, "LISTEN", listenButton.getToggleState(), {244.0f, 67.0f, 78.0f, 25.0f});
    maybeDimmed(g, !gateOn || choiceOf(paramId(Param::gateDetectorSource)) == GateProcessor::kSidechainSource,
                [&] {
                    drawPill(g, typeface, "AUTO", autoButton.getToggleState(), {477.0f, 283.0f, 95.0f, 23.0f});
                });
    drawPill(g, typeface, "SYNC", syncButton.getToggleState(), {306.0f, 354.0f, 51.0f, 23.0f});
    drawPill(g, typeface, "LINK", dualMono && linkButton.getToggleState(), {644.0f, 354.0f, 69.0f, 23.0f});
}

void GateDrawer::paintLiveMeter(juce::Graphics& g, const juce::String& typeface)
{
    const GateLevels levels(processor);

    fillRounded(g, juce::Colour(0xed0b0704), {485.0f, 139.0f, 330.0f, 44.0f}, 2.0f);
    const int lit =
        juce::jlimit(0, kSegments, juce::roundToInt((levels.level - kScaleLowDb) / kScaleSpanDb * kSegments));
    const float pitch = 330.0f / kSegments;
    for (int i = 0; i < kSegments; ++i)
    {
        const auto colour =
            i >= lit ? juce::Colour(0xff2b1e10) : (i < 12 ? juce::Colour(0xffeac073) : juce::Colour(0xffe49442));
        fillRounded(g, colour, {485.0f + static_cast<float>(i) * pitch + 1.1f, 140.5f, pitch - 2.4f, 41.0f}, 1.2f);
    }
    if (levels.active)
    {
        g.setColour(kMarkerRed);
        g.fillRect(Rect(485.0f + 330.0f * levels.thresholdFraction() - 1.2f, 136.0f, 2.4f, 50.0f));
    }

    // Status box under the meter.
    const Rect box(481.0f, 212.0f, 338.0f, 42.0f);
    fillRounded(g, juce::Colour(0xff0d0906), box, 3.0f);
    outlineRounded(g, kWindowRule, box, 3.0f, 1.0f);

    // An off threshold prints "TH OFF" instead of a number.
    const juce::String levelLine = "IN " + oneDecimal(levels.level) +
                                   (levels.active ? "  TH " + oneDecimal(levels.threshold) : juce::String("  TH OFF"));
    drawLabel(g, typeface, levelLine, 9.0f, false, kStatusText, {489.0f, 217.0f, 150.0f, 12.0f});
    drawLabel(g, typeface, "GR", 8.5f, false, kScaleText, {645.0f, 217.0f, 16.0f, 12.0f});

    fillRounded(g, juce::Colour(0xff201409), {663.0f, 219.5f, 64.0f, 7.0f}, 2.0f);
    // The fill width is grPeakDb / 60 * 62 px, inside the 64 px track. Example: a 30 dB hold fills
    // 31 px.
    if (grPeakDb > kReductionShownDb)
        fillRounded(g, reductionFill(grPeakDb),
                    {664.0f, 220.5f, juce::jmax(0.0f, grPeakDb / kMaxReductionDb * 62.0f), 5.0f}, 1.5f);
    drawReductionValue(g, typeface, grPeakDb, {730.0f, 217.0f, 34.0f, 12.0f});

    const Rect lamp(763.0f, 218.5f, 9.0f, 9.0f);
    // Green when open, amber when shut, dark when the threshold is off, which matches the OPEN,
    // SHUT and OFF label below.
    fillEllipse(g, levels.open() ? kLampGreen : levels.shut() ? kReductionAmber : juce::Colour(0xff3b2d18), lamp);
    g.setColour(kWindowRule);
    g.drawEllipse(lamp, 1.0f);
    drawLabel(g, typeface,
              levels.open()   ? "OPEN"
              : levels.shut() ? "SHUT"
                              : "OFF",
              9.0f, false, juce::Colour(0xffd8ba7a), {776.0f, 217.0f, 40.0f, 12.0f});

    // Reads the auto-threshold parameter directly, unlike the fallback meter, which uses
    // autoThreshShown.
    drawLabel(g, typeface,
              isOn(paramId(Param::gateAutoThresh)) ? "AUTO: THRESHOLD RIDES THE PROGRAM"
                                                   : "PARK THE LINE JUST UNDER THE HITS",
              8.5f, false, kHintText, {489.0f, 236.0f, 240.0f, 12.0f});
}

// Boxes are placed in drawer coordinates by adding the panel origin to each centre and row. The
// dual-mono row uses its own centres for the left and right time and feedback pairs.
void GateDrawer::paintNanoReadouts(juce::Graphics& g)
{
    const auto typeface = juce::Font::getDefaultMonospacedFontName();
    const auto o = panelOrigin().toFloat();

    struct Readout
    {
        SordelKnob* knob;
        float cx;
        const juce::Label* field = nullptr; // while it is open for typing, it shows instead of the readout
    };
    const Readout upper[] = {{&thresholdKnob, 92}, {&rangeKnob, 194}, {&attackKnob, 295}, {&holdKnob, 396}};
    const Readout lower[] = {{&releaseKnob, 92}, {&hysteresisKnob, 194}, {&curveKnob, 295}, {&blendKnob, 396}};
    const Readout echoNormal[] = {{&timeKnob, 77, &timeReadout},
                                  {&feedbackKnob, 166},
                                  {&mixKnob, 255},
                                  {&hpfKnob, 344},
                                  {&lpfKnob, 434},
                                  {&toneKnob, 522},
                                  {&modKnob, 611},
                                  {&widthKnob, 700},
                                  {&duckKnob, 789}};
    const Readout echoDual[] = {{&timeKnob, 77, &timeReadout},
                                {&feedbackKnob, 166},
                                {&timeRKnob, kTimeRReadoutCx, &timeRReadout},
                                {&feedbackRKnob, 343},
                                {&mixKnob, 446},
                                {&hpfKnob, 530},
                                {&lpfKnob, 614},
                                {&toneKnob, 696},
                                {&modKnob, 790}};

    // A generic lambda, so it takes any of the four arrays despite their different lengths.
    const auto row = [&](const auto& readouts, float y)
    {
        for (const auto& r : readouts)
            if (r.field == nullptr || !r.field->isBeingEdited())
                drawKnobReadout(g, typeface, *r.knob, o.x + r.cx, o.y + y);
    };
    row(upper, 195.0f);
    row(lower, 299.0f);
    if (choiceOf(paramId(Param::gateDelayRouting)) == GateProcessor::kDualMonoRouting)
        row(echoDual, static_cast<float>(kEchoReadoutY));
    else
        row(echoNormal, static_cast<float>(kEchoReadoutY));
}

// Builds the fallback panel texture: per-pixel noise first, then optional material overlays, then
// fibres. Because the generator is seeded and the draw order is fixed, reordering any loop or draw
// changes the pattern.
void GateDrawer::buildFallbackTexture()
{
    juce::Image texture(juce::Image::ARGB, kPanelWidth, kPanelHeight, false);
    {
        juce::Random a(kTextureSeed);
        // Each row gets a shift in -4..4 that darkens or lightens it as a whole.
        std::array<int, kPanelHeight> rowShift{};
        for (auto& shift : rowShift)
            shift = a.nextInt(9) - 4;

        // The braces end this pixel access before a Graphics draws into the same image below.
        const juce::Image::BitmapData pixels(texture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
            {
                // About 1 pixel in 92 becomes a bright speck (+23..42 instead of +11), and about 1
                // in 128 is darkened by 9. Example: v = 15 gives channels (22, 17, 11).
                int v = a.nextInt(12) + rowShift[static_cast<std::size_t>(y)];
                if (a.nextInt(92) == 0)
                    v += 23 + a.nextInt(20);
                else
                    v += 11;
                if (a.nextInt(128) == 0)
                    v -= 9;
                // The clamps keep each channel positive before the uint8 cast. Red ends in 14..61,
                // green in 9..54, blue in 4..42.
                const auto channel = [v](int low, int high, int offset)
                { return static_cast<juce::uint8>(juce::jmin(juce::jmax(v, low), high) + offset); };
                pixels.setPixelColour(x, y, juce::Colour(channel(7, 54, 7), channel(7, 52, 2), channel(8, 46, -4)));
            }
    }

    juce::Graphics g(texture);
    if (nanoMaterial.isValid())
    {
        // Three stretched copies of the material at falling opacity, the middle one shifted 82 px
        // left, then a faint dark wash over the whole panel.
        const auto overlay = [&](float opacity, Rect target)
        {
            g.setOpacity(opacity);
            g.drawImage(nanoMaterial, target, juce::RectanglePlacement::stretchToFit);
        };
        overlay(0.94f, {0.0f, 0.0f, 860.0f, 190.0f});
        overlay(0.67f, {-82.0f, 178.0f, 860.0f, 190.0f});
        overlay(0.55f, {38.0f, 355.0f, 860.0f, 189.0f});
        // Opacity goes back to 1 so the wash and the fibres are not faded by the last overlay's
        // setting.
        g.setOpacity(1.0f);
        g.setColour(juce::Colour(0x2a090603));
        g.fillRect(0, 0, kPanelWidth, kPanelHeight);
    }

    // Every fifth fibre is a pale stroke, 6..44 px across and -3..+5 px down, 0.45..0.9 px thick.
    // The others are flattened brown dots of radius 0.45..2.25. The strokes draw three extra
    // random values, which shifts every later fibre.
    juce::Random b(kFibreSeed);
    for (int i = 0; i < kFibres; ++i)
    {
        const float x = b.nextFloat() * 860.0f;
        const float y = b.nextFloat() * 544.0f;
        const float alpha = b.nextFloat();
        if (i % 5 == 0)
        {
            g.setColour(juce::Colour(0x00d8c28e).withAlpha(alpha * 0.16f + 0.1f));
            const float dx = b.nextFloat();
            const float dy = b.nextFloat();
            const float thickness = b.nextFloat();
            g.drawLine(x, y, x + dx * 38.0f + 6.0f, y + dy * 8.0f - 3.0f, thickness * 0.45f + 0.45f);
        }
        else
        {
            g.setColour(juce::Colour(0x008b6c3d).withAlpha(alpha * 0.12f + 0.05f));
            const float r = b.nextFloat() * 1.8f + 0.45f;
            g.fillEllipse(x - r, y - 0.55f * r, 2.0f * r, 1.1f * r);
        }
    }
    // Kept in a member, so paintFallbackFace rebuilds it only while it is invalid.
    fallbackTexture = texture;
}

void GateDrawer::paintFallbackFace(juce::Graphics& g)
{
    if (!fallbackTexture.isValid())
        buildFallbackTexture();

    const auto typeface = juce::Font::getDefaultMonospacedFontName();
    g.fillAll(kPanelBlack);

    const juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(panelOrigin());
    const Rect panel(0.0f, 0.0f, kPanelWidth, kPanelHeight);
    {
        const juce::Graphics::ScopedSaveState clipped(g);
        juce::Path clip;
        clip.addRoundedRectangle(panel, 8.0f);
        g.reduceClipRegion(clip);
        g.drawImage(fallbackTexture, panel, juce::RectanglePlacement::stretchToFit);

        // A vertical wash over the panel's 544 px height: warm at the top, dark at the bottom.
        juce::ColourGradient wash(juce::Colour(0x34e4bb73), 0.0f, 0.0f, juce::Colour(0x6b000000), 0.0f, 544.0f, false);
        wash.addColour(0.14, juce::Colour(0x06ffffff));
        wash.addColour(0.58, juce::Colour(0x12000000));
        g.setGradientFill(wash);
        g.fillRect(panel);

        // The gate section spans rows 4..326 and the delay section rows 332..540.
        drawSectionFrame(g, 4, 322);
        drawSectionFrame(g, 332, 208);
        outlineRounded(g, juce::Colour(0xff4c3820), {0.6f, 0.6f, 858.8f, 542.8f}, 8.0f, 1.5f);
        outlineRounded(g, juce::Colour(0x5fe6c27b), {2.0f, 2.0f, 856.0f, 540.0f}, 6.5f, 0.8f);
    }

    // The title is drawn twice: a dark copy 2 px lower acts as its shadow.
    drawLabel(g, typeface, "GATE AND DELAY", 19.0f, true, juce::Colour(0xbf000000), {42.0f, 12.0f, 320.0f, 24.0f});
    drawLabel(g, typeface, "GATE AND DELAY", 19.0f, true, juce::Colour(0xffe5c27c), {42.0f, 10.0f, 320.0f, 24.0f});
    drawLabel(g, typeface, "DETECTOR & ENVELOPE", 9.0f, false, juce::Colour(0xffaa895b), {44.0f, 34.0f, 220.0f, 12.0f});
    drawLabel(g, typeface, "DETECTOR SOURCE", 9.0f, true, juce::Colour(0xffc6a76d), {24.0f, 50.0f, 160.0f, 11.0f});
    drawLabel(g, typeface, "MODE", 9.0f, true, juce::Colour(0xffc6a76d), {485.0f, 336.0f, 60.0f, 11.0f});
    drawLabel(g, typeface, "DELAY", 14.0f, true, juce::Colour(0xffe0bc72), {42.0f, 336.0f, 70.0f, 16.0f});
    drawLabel(g, typeface, "TIME BASED EFFECT", 8.5f, false, juce::Colour(0xffa78658), {116.0f, 340.0f, 140.0f, 11.0f});

    outlineRounded(g, juce::Colour(0xb8000000), {16.0f, 96.0f, 442.0f, 228.0f}, 6.0f, 1.4f);
    outlineRounded(g, juce::Colour(0x489d7540), {17.0f, 97.0f, 442.0f, 228.0f}, 6.0f, 1.0f);
    drawLabel(g, typeface, "GATE ENVELOPE", 9.5f, true, juce::Colour(0xd1e0b66c), {30.0f, 102.0f, 140.0f, 12.0f});

    drawKnobCaption(g, typeface, 92, 118, 212, "THRESHOLD", "dB");
    drawKnobCaption(g, typeface, 194, 118, 212, "RANGE", "dB");
    drawKnobCaption(g, typeface, 295, 118, 212, "ATTACK", "ms");
    drawKnobCaption(g, typeface, 396, 118, 212, "HOLD", "ms");
    drawKnobCaption(g, typeface, 92, 224, 313, "RELEASE", "ms");
    drawKnobCaption(g, typeface, 194, 224, 313, "HYSTERESIS", "dB");
    drawKnobCaption(g, typeface, 295, 224, 313, "CURVE", nullptr);
    drawKnobCaption(g, typeface, 396, 224, 313, "BLEND", "%");

    // Captions follow dualMonoShown, not the routing parameter, so they change only when that
    // member does.
    if (dualMonoShown == 1)
    {
        struct Caption
        {
            int cx;
            const char* name;
            const char* unit;
        };
        const Caption dual[] = {{77, "L TIME", "ms"},     {166, "L FEEDBACK", "%"}, {254, "R TIME", "ms"},
                                {343, "R FEEDBACK", "%"}, {446, "MIX", "%"},        {530, "HPF", "Hz"},
                                {614, "LPF", "Hz"},       {696, "TONE", "0-100"},   {790, "MOD", "%"}};
        for (const auto& c : dual)
            drawKnobCaption(g, typeface, c.cx, 463, 477, c.name, c.unit);
        drawGroupHeader(g, typeface, 18, 194, "LEFT");
        drawGroupHeader(g, typeface, 204, 384, "RIGHT");
        drawGroupHeader(g, typeface, 398, 838, "GLOBAL");
    }
    else
    {
        for (std::size_t i = 0; i < kEchoSlotCx.size(); ++i)
            drawKnobCaption(g, typeface, kEchoSlotCx[i], 463, 477, names[i], units[i]);
    }

    drawPowerSwitch(g, typeface, "GATE", isOn(paramId(Param::gateEnable)), 788.0f, 58.0f);
    drawPowerSwitch(g, typeface, "DELAY", isOn(paramId(Param::gateDelayEnable)), 788.0f, 346.0f);
    paintFallbackMeter(g, typeface);

    // Without the photograph nothing else shows where the invisible selectors, switches and close button lie.
    paintControlWindows(g, typeface);
    drawCloseButton(g, typeface, {770.0f, 10.0f, 80.0f, 26.0f});
}

// A segment lights when the level reaches its centre dB. Example: at -40 dB, centres -65 + (i +
// 0.5) * 50 / 28 are reached for i up to 13, so 14 segments light. The 12 whose centre is below
// -44 dB are green and the rest amber.
void GateDrawer::paintFallbackMeter(juce::Graphics& g, const juce::String& typeface)
{
    const float mx = kMeterX;
    const float my = kMeterY;
    const float x0 = mx + 16.0f;
    const float y0 = my + 32.0f;
    const auto dark = juce::Colour(0xff161008);
    const auto darkRule = juce::Colour(0xff332613);

    fillRounded(g, juce::Colour(0xff0b0805), {mx, my, 365.0f, 161.0f}, 6.0f);
    outlineRounded(g, kWindowRule, {mx + 0.6f, my + 0.6f, 363.8f, 159.8f}, 6.0f, 1.2f);
    drawLabel(g, typeface, "DETECTOR", 10.0f, true, juce::Colour(0xe0e0b66c), {mx + 16.0f, my + 10.0f, 100.0f, 12.0f});

    const GateLevels levels(processor);
    const float pitch = 333.0f / kSegments;
    for (int i = 0; i < kSegments; ++i)
    {
        const float centreDb = kScaleLowDb + (static_cast<float>(i) + 0.5f) * kScaleSpanDb / kSegments;
        const Rect segment(x0 + static_cast<float>(i) * pitch, y0, pitch - 3.0f, 42.0f);
        if (levels.level >= centreDb)
        {
            const auto colour = centreDb < -44.0f ? kLampGreen : kReductionAmber;
            fillRounded(g, colour, segment, 2.0f);
            fillRounded(g, colour.withAlpha(static_cast<juce::uint8>(0x4c)),
                        {segment.getX() - 1.5f, y0 - 1.5f, pitch, 45.0f}, 3.0f);
        }
        else
        {
            fillRounded(g, dark, segment, 2.0f);
            outlineRounded(g, darkRule, segment, 2.0f, 1.0f);
        }
    }

    // Each tick sits at 333 * (dB + 65) / 50 px: -60 at 33.3, -40 at 166.5 and -20 at 299.7. Its
    // label's left edge is snapped to a whole pixel.
    for (const auto& [text, d] : {std::pair<const char*, float>{"-60", 33.3f}, {"-40", 166.5f}, {"-20", 299.7f}})
        drawLabel(g, typeface, text, 8.5f, false, kScaleText,
                  {static_cast<float>(static_cast<int>(x0 + d - 14.0f)), y0 + 46.0f, 28.0f, 10.0f},
                  juce::Justification::centred);

    if (levels.active)
    {
        g.setColour(kMarkerRed);
        g.fillRect(Rect(x0 + 333.0f * levels.thresholdFraction() - 1.2f, y0 - 4.0f, 2.4f, 50.0f));
    }

    drawLabel(g, typeface, "GR", 8.5f, false, kScaleText, {x0, my + 91.0f, 18.0f, 10.0f});
    const Rect bar(mx + 38.0f, my + 92.0f, 257.0f, 8.0f);
    fillRounded(g, dark, bar, 2.0f);
    outlineRounded(g, darkRule, bar, 2.0f, 1.0f);
    // The fill width is grPeakDb / 60 * 255 px inside the 257 px bar, so a 60 dB hold fills the
    // whole bar.
    if (grPeakDb > kReductionShownDb)
        fillRounded(g, reductionFill(grPeakDb),
                    {mx + 39.0f, my + 93.0f, juce::jmax(0.0f, grPeakDb / kMaxReductionDb * 255.0f), 6.0f}, 1.5f);
    drawReductionValue(g, typeface, grPeakDb, {mx + 299.0f, my + 91.0f, 48.0f, 10.0f});

    const juce::String status = "IN " + oneDecimal(levels.level) + " dB    THRESH " +
                                (levels.active ? oneDecimal(levels.threshold) + " dB" : juce::String("OFF"));
    drawLabel(g, typeface, status, 9.5f, false, kStatusText, {mx + 16.0f, my + 106.0f, 245.0f, 13.0f});
    drawLabel(g, typeface, autoThreshShown ? "AUTO: THRESHOLD RIDES THE VOCAL" : "PARK THE LINE JUST UNDER THE VOCAL",
              8.5f, false, kHintText, {mx + 16.0f, my + 128.0f, 245.0f, 12.0f});

    // Both lamps stay dark while the threshold is off, which this face shows in place of an OFF
    // label.
    drawStateLamp(g, typeface, my + 106.0f, "OPEN", levels.open(), kLampGreen);
    drawStateLamp(g, typeface, my + 126.0f, "SHUT", levels.shut(), kReductionAmber);
}

// Draws a shadow offset 1.2 px down, a gradient head, a 7.2 px slot through the centre at angle
// (in radians), and a small highlight at the upper left.
void GateDrawer::drawScrew(juce::Graphics& g, float cx, float cy, float angle)
{
    fillEllipse(g, juce::Colour(0xb2000000), {cx - 5.0f, cy - 3.8f, 10.0f, 10.0f});

    const Rect head(cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff8a6b3a), cx - 2.5f, cy - 3.0f, juce::Colour(0xff1d150a),
                                           cx + 2.5f, cy + 3.0f, false));
    g.fillEllipse(head);
    g.setColour(juce::Colour(0xff0b0c0d));
    g.drawEllipse(head, 0.9f);

    const float dx = 3.6f * std::cos(angle);
    const float dy = 3.6f * std::sin(angle);
    g.setColour(juce::Colour(0xe0101214));
    g.drawLine(cx - dx, cy - dy, cx + dx, cy + dy, 1.6f);

    fillEllipse(g, juce::Colour(0x47ffffff), {cx - 2.1f, cy - 2.6f, 2.75f, 2.0f});
}
