// The six folder drawer panels. Each is painted in the drawer's panel units (the panel the drawer centres on
// the canvas) and scaled to the picture's pixels, around the rectangles of the drawer's layout
// (drawers/FolderDrawerLayouts.h), the ones the drawer gives its controls: every knob site is computed from its
// knob's rectangle the way the knob component and its slider divide it, so scales, knob bodies, value windows
// and captions sit where the live controls draw.

#include "ArtKit.h"
#include "KnobScales.h"
#include "Pictures.h"

#include "drawers/FolderDrawerLayouts.h"
#include "ui/Palette.h"

#include <utility>

namespace pictures
{
using namespace art;

namespace
{
// Where a knob component of the given bounds draws: its slider takes all but the bottom 15 units (the
// caption), the slider's text box is the lowest 14 of those (58 wide, centred), the rotary area the rest.
struct KnobSite
{
    // Centre of the rotary area, in panel units.
    juce::Point<float> c;
    // Room the knob has: half the smaller of the box width and the rotary height.
    float R = 0.0f;
    juce::Rectangle<float> textBox, caption;
};

// The value window is this wide whatever the knob's width. For a knob narrower than 58 the window
// starts left of the knob's box, since (w - 58) / 2 goes negative; w = 50 gives an offset of -4.
constexpr int kTextBoxWidth = 58;

// Worked example: a box 100 wide and 120 high gives sliderH = 105, boxH = 14 and rotaryH = 91.
// That puts the centre at (x + 50, y + 45.5) with R = 45.5, the text box at (x + 21, y + 91, 58,
// 14) and the caption at (x, y + 105, 100, 15).
KnobSite knobSite(const DrawerLayout::Knob& knob)
{
    const auto [x, y, w, h] = knob.box;
    const int textBoxWidth = kTextBoxWidth;
    // The caption takes the bottom 15 units, or the whole box when it is shorter than that; then
    // sliderH is 0 and R comes out 0.
    const int sliderH = h - juce::jmin(h, 15);
    // The window is 14 high, but shrinks so the rotary area keeps at least 15 units. sliderH = 20
    // gives boxH = 5 and rotaryH = 15. Below 15 the window vanishes and the rotary area takes what
    // is left.
    const int boxH = juce::jmax(0, juce::jmin(14, sliderH - 15));
    const int rotaryH = sliderH - boxH;
    KnobSite s;
    // rotaryH is an int, so 0.5f * rotaryH is computed in float; an odd height such as 91 centres
    // the knob on a half unit.
    s.c = {static_cast<float>(x) + 0.5f * static_cast<float>(w), static_cast<float>(y) + 0.5f * rotaryH};
    s.R = 0.5f * static_cast<float>(juce::jmin(w, rotaryH));
    // Integer division truncates, so for an odd leftover such as w = 61 the window sits one unit
    // left of the knob's exact centre.
    s.textBox = juce::Rectangle<int>(x + (w - textBoxWidth) / 2, y + rotaryH, textBoxWidth, boxH).toFloat();
    s.caption = juce::Rectangle<int>(x, y + sliderH, w, h - sliderH).toFloat();
    return s;
}

struct Theme
{
    juce::Colour accent;
    juce::Colour panel;
    juce::String title, subtitle;
    // Base seed for the drawer's textures. The chassis and plates add small offsets to it (+3
    // scratches, +5 title plate, +9 tone plate), so each layer gets its own pattern.
    std::uint32_t seed;
};

// The colour of printed text and scale marks: the accent lightened and partly desaturated.
juce::Colour ink(const Theme& t) { return t.accent.brighter(0.45f).withMultipliedSaturation(0.6f); }

// The drawer chassis: textured black panel tinted towards the accent, lit from the upper left, with a bevelled
// edge, corner screws and a brass title plate with the drawer's name.
struct Drawer
{
    // The picture at its final pixel size; it owns the pixels g paints into.
    juce::Image image;
    // Paints into image under a panel-units transform. finish destroys it before converting the
    // image.
    std::unique_ptr<juce::Graphics> g;
    // Panel size in layout units, the coordinate space every later drawing call uses.
    float W, H;
};

// Declared ahead because beginDrawer calls both before their definitions.
void titlePlate(juce::Graphics& g, juce::Rectangle<float> r, const Theme& t);
void closeSocket(juce::Graphics& g, juce::Rectangle<float> r);

// A layout rectangle in the panel units the pictures are painted in.
juce::Rectangle<float> rectOf(const DrawerLayout::Box& box)
{
    return juce::Rectangle<int>(box.x, box.y, box.w, box.h).toFloat();
}

// The chassis of a drawer's panel (its layout's size in panel units) with its title plate and the socket the
// CLOSE button sits in.
template <typename Layout>
Drawer beginDrawer(int pixelsW, int pixelsH, const Layout& layout, const Theme& t, float corner,
                   juce::Rectangle<float> plate)
{
    // The pixel size need not keep the panel's proportions; the transform below scales each axis
    // separately.
    const auto W = static_cast<float>(layout.panelWidth), H = static_cast<float>(layout.panelHeight);
    const auto closeButton = rectOf(layout.close);
    Drawer d;
    const Surface panel{t.panel, 0.16f, 0.006f, 0.008f, 0.04f, 0.10f, t.panel.brighter(0.25f)};
    d.image = makeSurface(pixelsW, pixelsH, panel, t.seed);
    d.g = std::make_unique<juce::Graphics>(d.image);
    d.W = W;
    d.H = H;
    auto& g = *d.g;
    // From here on, every coordinate is in panel units. The layout's rectangles can then be drawn
    // as they stand, whatever the pixel size.
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(pixelsW) / W, static_cast<float>(pixelsH) / H));
    // Only the horizontal factor is recorded for helpers that read pixelScale(). It matches the
    // vertical one only when the pixel size keeps the panel's aspect.
    pixelScale() = static_cast<float>(pixelsW) / W;
    const juce::Rectangle<float> all(0.0f, 0.0f, W, H);
    // Warm light falling from a point above the top edge, a quarter of the way in. It fades to
    // nothing towards the lower right.
    juce::ColourGradient light(juce::Colour(0x26fff0d8), W * 0.25f, -H * 0.2f, juce::Colour(0x00000000), W * 0.6f,
                               H * 0.9f, true);
    g.setGradientFill(light);
    g.fillRect(all);
    // A faint wash of the accent spreading from just above the panel's middle.
    juce::ColourGradient tint(t.accent.withAlpha(0.05f), W * 0.5f, H * 0.4f, t.accent.withAlpha(0.0f), 0.0f, 0.0f,
                              true);
    g.setGradientFill(tint);
    g.fillRect(all);
    scratches(g, all, 90, 0.045f, t.seed + 3u);
    // bevelled edge
    g.setColour(juce::Colour(0xff050403));
    // The inner edge line is inset 2.2 units further, so its corner radius is 2 less to stay
    // parallel. Every caller passes a corner of 10 or 12.
    g.drawRoundedRectangle(all.reduced(1.0f), corner, 2.4f);
    g.setColour(juce::Colour(0xff795b37));
    g.drawRoundedRectangle(all.reduced(3.2f), corner - 2.0f, 1.4f);
    g.setColour(juce::Colour(0x70bd8d55));
    // Highlights run along the top and left edges and a darker, heavier line along the bottom,
    // matching the light from the upper left.
    g.drawLine(corner + 2.0f, 4.6f, W - corner - 2.0f, 4.6f, 1.0f);
    g.drawLine(4.6f, corner + 2.0f, 4.6f, H - corner - 2.0f, 1.0f);
    g.setColour(juce::Colour(0xcc231810));
    g.drawLine(corner + 2.0f, H - 4.6f, W - corner - 2.0f, H - 4.6f, 1.4f);
    // A screw sits 15 units in from each corner. Its slot angle comes from a hash of its position
    // and the seed, so no two screws in a drawer look alike.
    for (auto p : {juce::Point<float>(15.0f, 15.0f), juce::Point<float>(W - 15.0f, 15.0f),
                   juce::Point<float>(15.0f, H - 15.0f), juce::Point<float>(W - 15.0f, H - 15.0f)})
        screw(g, p.x, p.y, 5.0f, 0.4f + hash01(juce::roundToInt(p.x), juce::roundToInt(p.y), t.seed) * 3.0f);
    // Drawn after the texture and bevel, so the plate and socket lie over them.
    titlePlate(g, plate, t);
    closeSocket(g, closeButton);
    // The caller paints its controls through d.g and then hands d to finish.
    return d;
}

// Adds the vignette, then releases the graphics context so nothing paints into the image
// afterwards. The conversion to RGB drops the alpha channel. The Drawer must not be painted into
// after this.
juce::Image finish(Drawer& d)
{
    vignette(*d.g, {0.0f, 0.0f, d.W, d.H}, 0.4f);
    d.g.reset();
    return d.image.convertedToFormat(juce::Image::RGB);
}

void titlePlate(juce::Graphics& g, juce::Rectangle<float> r, const Theme& t)
{
    metalPlate(g, r, 4.0f, juce::Colour(0xffb08a48), t.seed + 5u, true);
    // The title's type is half the plate's height, inset from each end by 0.9 of the height.
    engrave(g, t.title, sans(r.getHeight() * 0.5f, true, 1.1f), r.reduced(r.getHeight() * 0.9f, 0.0f),
            juce::Justification::centred, juce::Colour(0xff22160a), 1.0f);
    // The subtitle is printed 6 units below the plate. Its box runs 200 units past the plate's
    // right edge so a long subtitle is not cut short.
    print(g, t.subtitle, mono(8.5f, false), {r.getX() + 2.0f, r.getBottom() + 6.0f, r.getWidth() + 200.0f, 11.0f},
          juce::Justification::centredLeft, ink(t).withAlpha(0.8f));
}

// The sunk window where a knob's value text stands, and the knob's caption in the caption strip.
void valueAndCaption(juce::Graphics& g, const KnobSite& s, const juce::String& caption, const Theme& t,
                     float boxWidth = 0.0f)
{
    // The computed window is 58 wide; a positive boxWidth resizes it about its centre for values
    // that need more room.
    auto box = s.textBox;
    if (boxWidth > 0.0f)
        box = box.withSizeKeepingCentre(boxWidth, box.getHeight());
    // The sunk recess reaches a little beyond the window, so the live value text sits inside it
    // with a margin.
    recess(g, box.expanded(2.0f, 1.5f), 3.0f, juce::Colour(0xff070506), 1.0f);
    g.setColour(t.accent.withAlpha(0.25f));
    g.drawRoundedRectangle(box.expanded(2.5f, 2.0f), 3.5f, 0.8f);
    print(g, caption, mono(10.5f, true), s.caption, juce::Justification::centred, ink(t), 0.2f);
}

// Angle of a scale mark: where the knob points when its parameter holds the mark's value.
float markAngle(const KnobScale& scale, const ScaleMark& mark)
{
    // travelAt gives how far along the knob's travel the parameter holds the value. The angle
    // interpolates linearly from kRotaryStart to kRotaryEnd, so a mark at half travel points
    // midway between them.
    return kRotaryStart + (kRotaryEnd - kRotaryStart) * static_cast<float>(travelAt(scale.paramId, mark.value));
}

// The ticks of a knob's scale between radii r0 and r1; major marks reach `majorExtra` further and are thicker.
void scaleTicks(juce::Graphics& g, juce::Point<float> c, float r0, float r1, const KnobScale& scale, juce::Colour ink,
                float majorExtra, float thickness)
{
    for (const auto& mark : scale.marks)
    {
        // Direction from the centre towards the mark's angle.
        const auto d = dir(markAngle(scale, mark));
        const auto p0 = c + d * r0;
        const auto p1 = c + d * (r1 + (mark.major ? majorExtra : 0.0f));
        // Minor marks are drawn at three quarters of the alpha, and major ones 1.6 times as thick.
        g.setColour(ink.withMultipliedAlpha(mark.major ? 1.0f : 0.75f));
        g.drawLine(p0.x, p0.y, p1.x, p1.y, mark.major ? thickness * 1.6f : thickness);
    }
}

// The numerals of a knob's scale at radius r; one that would touch `keepClear` (a control over the picture) or
// an earlier numeral is left out.
void scaleNumerals(juce::Graphics& g, juce::Point<float> c, float r, const KnobScale& scale, const juce::Font& font,
                   juce::Colour ink, juce::Rectangle<float> keepClear = {})
{
    // Boxes of the numerals already printed. An earlier mark wins any overlap, so the order of
    // scale.marks decides which of two crowded numerals survives.
    juce::Array<juce::Rectangle<float>> placed;
    for (const auto& mark : scale.marks)
    {
        // Only major marks with a label get a numeral.
        if (!mark.major || mark.label.isEmpty())
            continue;
        const auto p = c + dir(markAngle(scale, mark)) * r;
        const float w = font.getStringWidthFloat(mark.label) + 2.0f;
        // The numeral's box is centred on the point at radius r; its width is the label's width
        // plus 2.
        const juce::Rectangle<float> box(p.x - w * 0.5f, p.y - font.getHeight() * 0.5f, w, font.getHeight());
        // An empty keepClear, the default, intersects nothing, so then no numeral is dropped for
        // it.
        if (box.intersects(keepClear))
            continue;
        bool crowded = false;
        for (const auto& other : placed)
            crowded = crowded || box.intersects(other);
        if (crowded)
            continue;
        placed.add(box);
        print(g, mark.label, font, box, juce::Justification::centred, ink, 0.1f);
    }
}

// A knob whose body is part of the picture (glow style): tick scale and numerals, the groove the value ring
// is drawn in, and a knurled body under the pointer. Where a control lies over the scale (`keepClear`), the
// ticks stop short of it and its numerals are left out, so that none hides under the control.
void glowKnobSite(juce::Graphics& g, const DrawerLayout::Knob& knob, const char* picture,
                  const DrawerLayout::Glow& style, const Theme& t, float boxWidth = 0.0f,
                  juce::Rectangle<float> keepClear = {})
{
    // The layout's glow style moves the knob's centre away from the site's centre, by an amount
    // given in radii of the site.
    const auto s = knobSite(knob);
    const juce::String caption(knob.caption);
    const auto& marks = knobScale(picture, knob.caption);
    const auto c = s.c + juce::Point<float>(style.centreX * s.R, style.centreY * s.R);
    // Ring radius and ring width are fractions of R. With R = 40, ringRadius 0.6 and ringWidth
    // 0.1, rho = 24 and u = 4.
    const float rho = style.ringRadius * s.R, u = style.ringWidth * s.R;
    // Ticks start just outside the ring. With the numbers above they run from 28.2 to 29.8, majors
    // reach 31.2, and numerals stand at 39.2.
    const float tick0 = rho + 1.05f * u, tick1 = rho + 1.45f * u;
    {
        // The saved state confines the exclusion to the ticks. Numerals deal with keepClear by
        // being skipped instead.
        const juce::Graphics::ScopedSaveState save(g);
        // excludeClipRegion takes an integer rectangle, so the float rectangle is widened to the
        // smallest one that covers it.
        if (!keepClear.isEmpty())
            g.excludeClipRegion(keepClear.getSmallestIntegerContainer());
        scaleTicks(g, c, tick0, tick1, marks, ink(t).withAlpha(0.8f), 0.35f * u, 1.0f);
    }
    scaleNumerals(g, c, tick1 + 0.35f * u + 8.0f, marks, mono(8.0f, true), ink(t).withAlpha(0.9f), keepClear);
    // Drawn after the ticks, so the groove covers their inner ends.
    grooveRing(g, c, rho, u, juce::Colour(0xff0b0908));
    KnobLook look;
    look.skirt = juce::Colour(0xff1b1814);
    look.cap = juce::Colour(0xff2c2722);
    look.ring = t.accent.withMultipliedBrightness(0.55f).withMultipliedSaturation(0.6f);
    look.capFraction = 0.72f;
    // The body's radius stays 0.78 ring widths inside the ring radius, leaving the groove visible
    // around it.
    knobBody(g, c, rho - 0.78f * u, look);
    valueAndCaption(g, s, caption, t, boxWidth);
    // Debug guides for lining the picture up with the live control: the value ring's path in
    // yellow and a pointer at 70% of travel in cyan. The text box is outlined in red and the
    // caption strip in lime.
    if (debugOverlay())
    {
        juce::Path ring;
        ring.addCentredArc(c.x, c.y, rho, rho, 0.0f, kRotaryStart, kRotaryEnd, true);
        g.setColour(juce::Colours::yellow.withAlpha(0.5f));
        g.strokePath(ring, juce::PathStrokeType(u));
        const auto tip = c + dir(kRotaryStart + 0.7f * (kRotaryEnd - kRotaryStart)) * (style.pointerLength * s.R);
        g.setColour(juce::Colours::cyan);
        // The pointer line never gets thinner than 3 units, so it stays visible on small knobs.
        g.drawLine(c.x, c.y, tip.x, tip.y, juce::jmax(0.07f * s.R, 3.0f));
        g.setColour(juce::Colours::red);
        g.drawRect(s.textBox, 1.0f);
        g.setColour(juce::Colours::lime);
        g.drawRect(s.caption, 1.0f);
    }
}

// A knob the look-and-feel draws whole (full style): a sunk well under its body, a printed outer ring and
// numerals beyond its own tick scale.
void fullKnobSite(juce::Graphics& g, const DrawerLayout::Knob& knob, const char* picture, const Theme& t)
{
    const auto s = knobSite(knob);
    const juce::String caption(knob.caption);
    const auto& marks = knobScale(picture, knob.caption);
    // Unlike the glow style, this knob is not moved off the site's centre.
    const auto c = s.c;
    juce::Path well;
    // The well has a radius of 0.78 R.
    well.addEllipse(c.x - 0.78f * s.R, c.y - 0.78f * s.R, 1.56f * s.R, 1.56f * s.R);
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    // A faint light disc drawn under the well, a little wider and reaching 0.04 R lower. It shows
    // as a thin lit rim at the sides and bottom.
    g.fillEllipse(c.x - 0.8f * s.R, c.y - 0.78f * s.R, 1.6f * s.R, 1.6f * s.R);
    // The well darkens towards its top, as if its upper lip shades it.
    juce::ColourGradient dark(juce::Colour(0xff000000), c.x, c.y - 0.78f * s.R, juce::Colour(0xff141210), c.x,
                              c.y + 0.78f * s.R, false);
    g.setGradientFill(dark);
    g.fillPath(well);
    // a turned metal bezel just inside the look-and-feel's tick scale
    const float rb = 0.765f * s.R;
    juce::ColourGradient bezel(ink(t).withMultipliedBrightness(0.9f).withAlpha(0.9f), c.x - rb, c.y - rb,
                               juce::Colour(0xff15120f), c.x + rb * 0.6f, c.y + rb, false);
    g.setGradientFill(bezel);
    g.drawEllipse(c.x - rb, c.y - rb, 2 * rb, 2 * rb, 0.045f * s.R);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    // A black hairline just inside the bezel, inset by 0.03 R on each side.
    g.drawEllipse(c.x - rb + 0.03f * s.R, c.y - rb + 0.03f * s.R, 2 * rb - 0.06f * s.R, 2 * rb - 0.06f * s.R, 0.8f);
    juce::Path arc;
    // A printed arc at 0.95 R over the knob's whole travel, with the scale's ticks on it from 0.93
    // to 0.97 R.
    arc.addCentredArc(c.x, c.y, 0.95f * s.R, 0.95f * s.R, 0.0f, kRotaryStart, kRotaryEnd, true);
    g.setColour(ink(t).withAlpha(0.45f));
    g.strokePath(arc, juce::PathStrokeType(1.0f));
    scaleTicks(g, c, 0.93f * s.R, 0.97f * s.R, marks, ink(t).withAlpha(0.35f), 0.03f * s.R, 0.8f);
    // The numerals stand at 1.08 R, outside the ticks, and no area is kept clear for this style.
    scaleNumerals(g, c, 1.08f * s.R, marks, mono(8.5f, true), ink(t).withAlpha(0.9f));
    // No boxWidth is passed, so the value window keeps its computed 58-unit width.
    valueAndCaption(g, s, caption, t);
    if (debugOverlay())
    {
        g.setColour(juce::Colours::yellow.withAlpha(0.6f));
        g.fillEllipse(c.x - 0.73f * s.R, c.y - 0.73f * s.R, 1.46f * s.R, 1.46f * s.R);
        // Debug: a cyan reference scale over the whole travel, alongside the text box and caption
        // outlines.
        scale(g, c, 0.8f * s.R, 0.9f * s.R, 11, kRotaryStart, kRotaryEnd, juce::Colours::cyan, 5, 0.0f, 1.5f);
        g.setColour(juce::Colours::red);
        g.drawRect(s.textBox, 1.0f);
        g.setColour(juce::Colours::lime);
        g.drawRect(s.caption, 1.0f);
    }
}

// A section of the panel: a hairline frame in the accent with its title set into the top edge.
void section(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, const Theme& t)
{
    // the section is pressed a little into the panel: darker, shadowed under its top edge, lit along its foot
    g.setColour(juce::Colours::black.withAlpha(0.16f));
    // The section is first darkened evenly.
    g.fillRoundedRectangle(r, 4.0f);
    {
        // The shade is clipped to the rounded section, so its top corners stay round. It fades out
        // over the top 16 units.
        juce::Graphics::ScopedSaveState save(g);
        juce::Path clip;
        clip.addRoundedRectangle(r, 4.0f);
        g.reduceClipRegion(clip);
        juce::ColourGradient shade(juce::Colours::black.withAlpha(0.35f), r.getX(), r.getY(),
                                   juce::Colours::transparentBlack, r.getX(), r.getY() + 16.0f, false);
        g.setGradientFill(shade);
        g.fillRect(r);
    }
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    // A highlight line one unit below the bottom edge, where the pressed-in section meets the lit
    // panel.
    g.drawLine(r.getX() + 4.0f, r.getBottom() + 1.0f, r.getRight() - 4.0f, r.getBottom() + 1.0f, 1.0f);
    titledFrame(g, r, title, mono(8.5f, true), t.accent.withAlpha(0.5f), t.panel, 18.0f);
}

void comboFrame(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, const Theme& t)
{
    // The recess reaches 4 units beyond the combo box and the accent outline 5. That 5 is the
    // reach the noise drawer allows for around its TYPE box.
    recess(g, r.expanded(4.0f), 5.0f, juce::Colour(0xff080607), 1.2f);
    g.setColour(t.accent.withAlpha(0.35f));
    g.drawRoundedRectangle(r.expanded(5.0f), 6.0f, 1.0f);
    // The label stands 17 units above the box; an empty label prints nothing.
    if (label.isNotEmpty())
        print(g, label, mono(8.5f, true), {r.getX(), r.getY() - 17.0f, r.getWidth(), 10.0f},
              juce::Justification::centredLeft, ink(t).withAlpha(0.85f));
    if (debugOverlay())
    {
        g.setColour(juce::Colours::orange);
        g.drawRect(r, 1.0f);
    }
}

// A printed frequency axis (20 Hz to 20 kHz, logarithmic) with the reach of the drawer's two filter knobs
// marked along it: each bar runs from its parameter's lowest to its highest frequency.
void filterReach(juce::Graphics& g, juce::Rectangle<float> r, const Theme& t)
{
    recess(g, r, 4.0f, juce::Colour(0xff09070a), 1.0f);
    // The inner area leaves 10 units at the sides and 12 at the top and bottom, which holds the
    // frequency labels below the axis.
    const auto inner = r.reduced(10.0f, 12.0f);
    // Maps frequency onto the inner width on a log scale. log10(hz / 20) / 3 is 0 at 20 Hz and 1
    // at 20 kHz, so 200 Hz lands a third of the way across. Frequencies outside that span fall
    // outside the inner area.
    const auto xOf = [&](double hz)
    { return inner.getX() + inner.getWidth() * static_cast<float>(std::log10(hz / 20.0) / 3.0); };
    const double marks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    for (double hz : marks)
    {
        const float x = xOf(hz);
        g.setColour(ink(t).withAlpha(0.35f));
        g.drawVerticalLine(juce::roundToInt(x), inner.getY(), inner.getBottom());
        // Frequencies of 1000 and up are shown in thousands with a k: 2000 prints as 2k and 500 as
        // 500.
        const auto text =
            hz >= 1000.0 ? juce::String(juce::roundToInt(hz / 1000.0)) + "k" : juce::String(juce::roundToInt(hz));
        print(g, text, mono(7.0f, false), {x - 15.0f, inner.getBottom() + 1.0f, 30.0f, 9.0f},
              juce::Justification::centred, ink(t).withAlpha(0.6f), 0.0f);
    }
    const struct
    {
        const char* paramId;
        const char* caption;
        float y;
    } reaches[] = {{"noiseHP", "HIGH PASS", inner.getY() + 9.0f}, {"noiseLP", "LOW PASS", inner.getY() + 24.0f}};
    for (const auto& reach : reaches)
    {
        // The bar spans the parameter's range, from its start to its end frequency.
        const auto range = rangeOf(reach.paramId);
        const float x0 = xOf(range.getStart()), x1 = xOf(range.getEnd());
        g.setColour(t.accent.withAlpha(0.16f));
        g.fillRoundedRectangle(x0, reach.y - 5.0f, x1 - x0, 10.0f, 3.0f);
        g.setColour(t.accent.withAlpha(0.75f));
        g.drawRoundedRectangle(x0, reach.y - 5.0f, x1 - x0, 10.0f, 3.0f, 1.0f);
        // The bar's caption is inset 6 units from each end of the bar.
        print(g, reach.caption, mono(7.0f, true), {x0 + 6.0f, reach.y - 5.0f, x1 - x0 - 12.0f, 10.0f},
              juce::Justification::centredLeft, ink(t).withAlpha(0.85f), 0.0f);
    }
    print(g, "FILTER REACH", mono(7.5f, true), {r.getX() + 8.0f, r.getY() + 1.0f, 200.0f, 10.0f},
          juce::Justification::centredLeft, ink(t).withAlpha(0.7f), 0.0f);
}

void closeSocket(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The socket is sunk 4 units beyond the button with a brass outline at 5. The button itself is
    // drawn by the live control.
    recess(g, r.expanded(4.0f), 6.0f, juce::Colour(0xff0a0806), 1.3f);
    g.setColour(VtCol::knobBrass2.withAlpha(0.5f));
    g.drawRoundedRectangle(r.expanded(5.0f), 7.0f, 1.0f);
    if (debugOverlay())
    {
        g.setColour(juce::Colours::orange);
        g.drawRect(r, 1.0f);
    }
}

void typedNotes(juce::Graphics& g, juce::Rectangle<float> card, float rotation, std::uint32_t seed,
                const juce::String& heading, const juce::StringArray& lines)
{
    // manilaCard draws the card at the rotation. The text below is rotated the same way about the
    // card's centre so it lies on the card.
    manilaCard(g, card, rotation, seed, true);
    // Restores the transform when the function returns, so the rotation reaches no later drawing.
    juce::Graphics::ScopedSaveState save(g);
    g.addTransform(juce::AffineTransform::rotation(rotation, card.getCentreX(), card.getCentreY()));
    const juce::Colour typed(0xff33240f);
    print(g, heading, mono(10.0f, true), {card.getX() + 10.0f, card.getY() + 8.0f, card.getWidth() - 20.0f, 13.0f},
          juce::Justification::centredLeft, typed, 0.15f);
    g.setColour(typed.withAlpha(0.5f));
    g.drawLine(card.getX() + 10.0f, card.getY() + 23.0f, card.getRight() - 10.0f, card.getY() + 23.0f, 0.8f);
    // The first line starts 28 units below the card's top, under the rule, and each line steps 12
    // units. An empty string leaves a blank line. The card's height is not checked, so it must be
    // sized for its lines: seven lines end at 28 + 6 × 12 + 11 = 111 units.
    float y = card.getY() + 28.0f;
    for (const auto& line : lines)
    {
        print(g, line, mono(8.5f, false), {card.getX() + 10.0f, y, card.getWidth() - 16.0f, 11.0f},
              juce::Justification::centredLeft, typed.withAlpha(0.9f), 0.15f);
        y += 12.0f;
    }
}

// A glass screen with a graticule, for the traces some drawers show.
void scopeScreen(juce::Graphics& g, juce::Rectangle<float> r, const Theme& t,
                 const std::function<void(juce::Graphics&, juce::Rectangle<float>)>& trace)
{
    // The screen's bezel plate reaches 8 units beyond the glass.
    raisedPlate(g, r.expanded(8.0f), 8.0f, juce::Colour(0xff2a2520), juce::Colour(0xff0c0a09));
    glassWindow(g, r, 5.0f, t.accent.withMultipliedBrightness(0.12f).withMultipliedSaturation(0.5f));
    // The clip to the rounded glass applies to the graticule, the trace and the sheen, and is
    // undone on return.
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(r, 5.0f);
    g.reduceClipRegion(clip);
    g.setColour(t.accent.withAlpha(0.14f));
    // Eight divisions across and four down; only the inner lines are drawn, since the edges are
    // the glass's border.
    for (int i = 1; i < 8; ++i)
        g.drawVerticalLine(juce::roundToInt(r.getX() + r.getWidth() * static_cast<float>(i) / 8.0f), r.getY(),
                           r.getBottom());
    for (int i = 1; i < 4; ++i)
        g.drawHorizontalLine(juce::roundToInt(r.getY() + r.getHeight() * static_cast<float>(i) / 4.0f), r.getX(),
                             r.getRight());
    // The trace gets the screen's rectangle. It is drawn after the graticule and before the sheen,
    // so the glass's reflection lies over it.
    trace(g, r);
    juce::ColourGradient sheen(juce::Colour(0x22ffffff), r.getX(), r.getY(), juce::Colour(0x00ffffff), r.getX(),
                               r.getCentreY(), false);
    g.setGradientFill(sheen);
    g.fillRect(r.withHeight(r.getHeight() * 0.5f));
}

// A glowing phosphor trace through the given points.
void phosphor(juce::Graphics& g, const juce::Path& p, juce::Colour colour)
{
    // Three passes, from a wide faint halo to a thin bright core, give the glow.
    g.setColour(colour.withAlpha(0.12f));
    g.strokePath(p, juce::PathStrokeType(6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(colour.withAlpha(0.3f));
    g.strokePath(p, juce::PathStrokeType(2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(colour.brighter(0.6f));
    g.strokePath(p, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::Image drawerNoise()
{
    const Theme t{juce::Colour(0xffe87bb6), juce::Colour(0xff141013), "NOISE FLOOR",
                  "HISS - HUM - CRACKLE  /  GENERATOR", 501u};
    const auto& l = kNoiseLayout;
    const char* const picture = "drawer_noise.png";
    // The picture is 1330 by 757 pixels; the plate rectangle is in panel units.
    auto d = beginDrawer(1330, 757, l, t, 10.0f, {26.0f, 22.0f, 300.0f, 42.0f});
    auto& g = *d.g;
    section(g, {30.0f, 106.0f, 600.0f, 360.0f}, "SOURCE", t);
    const auto typeBox = rectOf(l.type);
    comboFrame(g, typeBox, "TYPE", t);
    // the TYPE selector hangs over the top of the AMOUNT scale (its frame reaches 5 units beyond the box)
    glowKnobSite(g, l.amount, picture, l.glow, t, 0.0f, typeBox.expanded(7.0f));
    glowKnobSite(g, l.highPass, picture, l.glow, t);
    glowKnobSite(g, l.lowPass, picture, l.glow, t);
    // The reach chart sits along the foot of the SOURCE section.
    filterReach(g, {60.0f, 384.0f, 550.0f, 60.0f}, t);
    // a scope with the hiss on it
    scopeScreen(g, {652.0f, 112.0f, 180.0f, 120.0f}, t,
                [&](juce::Graphics& gg, juce::Rectangle<float> r)
                {
                    juce::Path p;
                    // A fixed seed, so the hiss trace comes out the same on every render.
                    auto random = juce::Random(5150);
                    // 181 points across the screen's width.
                    for (int i = 0; i <= 180; ++i)
                    {
                        const float x = r.getX() + r.getWidth() * static_cast<float>(i) / 180.0f;
                        const float y = r.getCentreY() + (random.nextFloat() - 0.5f) * r.getHeight() * 0.55f *
                                                             (0.6f + 0.4f * std::sin(static_cast<float>(i) * 0.07f));
                        if (i == 0)
                            p.startNewSubPath(x, y);
                        else
                            p.lineTo(x, y);
                    }
                    phosphor(gg, p, t.accent);
                });
    print(g, "FLOOR MONITOR", mono(8.0f, true), {652.0f, 242.0f, 180.0f, 10.0f}, juce::Justification::centred,
          ink(t).withAlpha(0.7f));
    // The empty string in the list leaves a blank line before the last note.
    typedNotes(g, {654.0f, 292.0f, 176.0f, 140.0f}, -0.03f, 511u, "NOISE TYPES",
               {"WHITE    flat hiss", "PINK     -3 dB / oct", "LADDER   filtered", "VINTAGE  tape bed",
                "VINYL    crackle", "", "heard while playing"});
    return finish(d);
}

juce::Image drawerJitter()
{
    const Theme t{juce::Colour(0xffb27ce6), juce::Colour(0xff110f15), "CLOCK JITTER", "SAMPLE CLOCK INSTABILITY", 602u};
    const auto& l = kJitterLayout;
    const char* const picture = "drawer_jitter.png";
    auto d = beginDrawer(900, 442, l, t, 12.0f, {26.0f, 22.0f, 290.0f, 40.0f});
    auto& g = *d.g;
    scopeScreen(g, {388.0f, 28.0f, 300.0f, 56.0f}, t,
                [&](juce::Graphics& gg, juce::Rectangle<float> r)
                {
                    juce::Path p; // a clock pulse train whose edges wander
                    float x = r.getX() + 4.0f;
                    const float hi = r.getY() + 14.0f, lo = r.getBottom() - 14.0f;
                    p.startNewSubPath(x, lo);
                    // Each pass draws one pulse. The low phase lasts 10 + wander and the high
                    // phase 10 - wander / 2, so a pulse's period changes by only half its edge
                    // shift. The last pulse can run past the right edge, where the screen's clip
                    // cuts it off.
                    for (int i = 0; x < r.getRight(); ++i)
                    {
                        // The wander is a hashed value, centred by subtracting 0.5 and scaled by
                        // 7; i keys it, so each pulse keeps the same offset from render to render.
                        const float wander = (hash01(i, 1, 77u) - 0.5f) * 7.0f;
                        x += 10.0f + wander;
                        p.lineTo(x, lo);
                        p.lineTo(x, hi);
                        x += 10.0f - wander * 0.5f;
                        p.lineTo(x, hi);
                        p.lineTo(x, lo);
                    }
                    phosphor(gg, p, t.accent);
                });
    print(g, "TIMEBASE", mono(8.0f, true), {388.0f, 92.0f, 300.0f, 10.0f}, juce::Justification::centred,
          ink(t).withAlpha(0.7f));
    section(g, {40.0f, 118.0f, 780.0f, 258.0f}, "CLOCK", t);
    // All four clock knobs are drawn whole by the look-and-feel, so each site gets only a well, a
    // ring and numerals.
    for (const auto* knob : {&l.depth, &l.rate, &l.transient, &l.blend})
        fullKnobSite(g, *knob, picture, t);
    manilaCard(g, {42.0f, 386.0f, 300.0f, 22.0f}, 0.004f, 611u, false);
    // The label is inset 10 units into the card, which is drawn with a barely visible tilt.
    print(g, "CAL. 44.1 / 48 kHz    LOT 7    QC: OK", mono(8.5f, false), {52.0f, 386.0f, 290.0f, 22.0f},
          juce::Justification::centredLeft, juce::Colour(0xff33240f), 0.1f);
    return finish(d);
}

juce::Image drawerFilter()
{
    const Theme t{juce::Colour(0xff8ad457), juce::Colour(0xff0f120e), "FILTER",
                  "RESONANT MULTIMODE  /  FIVE PLACEMENTS", 703u};
    const auto& l = kFilterLayout;
    const char* const picture = "drawer_filter.png";
    auto d = beginDrawer(900, 442, l, t, 10.0f, {26.0f, 22.0f, 230.0f, 40.0f});
    auto& g = *d.g;
    // The curve sits at 55% of the screen's height, with a Gaussian peak 0.42 high at f = 0.55.
    // Past the peak it rolls off with a slope of 1.6. The trace rises to 0.13 of the height at the
    // peak and would end at 1.27 at f = 1, below the screen, where the clip cuts it.
    scopeScreen(g, {430.0f, 26.0f, 270.0f, 72.0f}, t,
                [&](juce::Graphics& gg, juce::Rectangle<float> r)
                {
                    juce::Path p; // a resonant low-pass response
                    for (int i = 0; i <= 120; ++i)
                    {
                        const float f = static_cast<float>(i) / 120.0f;
                        const float peak = 0.42f * std::exp(-std::pow((f - 0.55f) / 0.05f, 2.0f));
                        const float roll = f < 0.55f ? 0.0f : (f - 0.55f) * 1.6f;
                        const float y = r.getY() + r.getHeight() * (0.55f - peak + roll);
                        const float x = r.getX() + r.getWidth() * f;
                        if (i == 0)
                            p.startNewSubPath(x, y);
                        else
                            p.lineTo(x, y);
                    }
                    phosphor(gg, p, t.accent);
                });
    section(g, {30.0f, 118.0f, 816.0f, 262.0f}, "SECTION", t);
    comboFrame(g, rectOf(l.model), "MODEL", t);
    comboFrame(g, rectOf(l.position), "POSITION", t);
    // The enable switch gets only a sunk socket 3 units around it, with no frame or label.
    recess(g, rectOf(l.enable).expanded(3.0f), 5.0f, juce::Colour(0xff080706));
    for (const auto* knob : {&l.cutoff, &l.res, &l.drive, &l.movement, &l.mix})
        fullKnobSite(g, *knob, picture, t);
    manilaCard(g, {520.0f, 388.0f, 300.0f, 22.0f}, -0.004f, 711u, false);
    print(g, "LADDER / VINTAGE / SAMPLER   24 dB", mono(8.5f, false), {530.0f, 388.0f, 290.0f, 22.0f},
          juce::Justification::centredLeft, juce::Colour(0xff33240f), 0.1f);
    return finish(d);
}

juce::Image drawerTone()
{
    const Theme t{juce::Colour(0xff6fc4ec), juce::Colour(0xff0e1013), "TONE", "FIVE VOICINGS  /  OUTPUT VU", 804u};
    const auto& l = kToneLayout;
    auto d = beginDrawer(900, 442, l, t, 10.0f, {26.0f, 22.0f, 220.0f, 40.0f});
    auto& g = *d.g;
    section(g, {40.0f, 118.0f, 330.0f, 280.0f}, "VOICE", t);
    comboFrame(g, rectOf(l.model), "MODEL", t);
    // The tone drawer's one knob uses the glow style, with its scale taken from the tone picture.
    glowKnobSite(g, l.amount, "drawer_tone.png", l.glow, t);

    // the VU meter: a backlit manila dial in the needle window, pivot below the window
    const juce::Rectangle<float> window(411.0f, 113.0f, 277.0f, 95.0f);
    raisedPlate(g, window.expanded(10.0f), 8.0f, juce::Colour(0xff2c2822), juce::Colour(0xff0d0c0b));
    recess(g, window.expanded(3.0f), 4.0f, juce::Colour(0xff050403), 1.3f);
    {
        juce::Graphics::ScopedSaveState save(g);
        // Everything on the dial, up to the glass sheen, is clipped to the needle window.
        g.reduceClipRegion(window.toNearestInt());
        juce::ColourGradient dial(juce::Colour(0xfff4e2b0), window.getCentreX(), window.getBottom() - 10.0f,
                                  juce::Colour(0xffb09868), window.getX(), window.getY(), true);
        g.setGradientFill(dial);
        g.fillRect(window);
        // The pivot comes from the layout, so the printed scale turns about the point the live
        // needle turns about.
        const juce::Point<float> pivot(l.needlePivotX, l.needlePivotY);
        // Three parallel tables, one entry per major mark: the level, its angle in degrees and the
        // printed magnitude. The loop below reads all three for each of nine indices.
        const float levels[] = {-20, -10, -7, -5, -3, 0, 1, 2, 3};
        const float angles[] = {-41.4f, -28, -22, -17, -11, 0, 16, 30, 41.4f};
        const char* labels[] = {"20", "10", "7", "5", "3", "0", "1", "2", "3"};
        const float rad = juce::MathConstants<float>::pi / 180.0f;
        const juce::Colour dialInk(0xff2a1e10), red(0xffb02818);
        // red zone from 0 to +3
        juce::Path redArc;
        // JUCE arc angles run clockwise from straight up, so the red zone starts at 0 dB pointing
        // up and ends at the full-scale +3 mark at 41.4 degrees.
        redArc.addCentredArc(pivot.x, pivot.y, 163.0f, 163.0f, 0.0f, 0.0f, 41.4f * rad, true);
        g.setColour(red.withAlpha(0.85f));
        g.strokePath(redArc, juce::PathStrokeType(5.0f));
        juce::Path arc;
        arc.addCentredArc(pivot.x, pivot.y, 160.0f, 160.0f, 0.0f, -41.4f * rad, 41.4f * rad, true);
        g.setColour(dialInk);
        g.strokePath(arc, juce::PathStrokeType(1.2f));
        for (int i = 0; i < 9; ++i)
        {
            const auto dd = dir(angles[i] * rad);
            const auto p0 = pivot + dd * 160.0f, p1 = pivot + dd * 173.0f;
            // Marks above 0 are printed in red to match the red zone.
            const juce::Colour c = levels[i] > 0.0f ? red : dialInk;
            g.setColour(c);
            g.drawLine(p0.x, p0.y, p1.x, p1.y, 1.6f);
            // Numerals stand at radius 148, inside the scale arc at 160.
            const auto lp = pivot + dd * 148.0f;
            // The tables hold magnitudes only, so the sign is added here: -20 prints as "-20", 2
            // as "+2" and 0 with no sign.
            print(g, (levels[i] > 0.0f ? "+" : (levels[i] < 0.0f ? "-" : "")) + juce::String(labels[i]),
                  mono(8.5f, true), {lp.x - 14.0f, lp.y - 5.0f, 28.0f, 10.0f}, juce::Justification::centred, c, 0.0f);
        }
        // Minor ticks every 4.6 degrees from the left end; those right of 0 dB are red.
        for (float a = -41.4f; a < 41.4f; a += 4.6f) // minor ticks
        {
            const auto dd = dir(a * rad);
            const auto p0 = pivot + dd * 160.0f, p1 = pivot + dd * 166.0f;
            g.setColour((a > 0.0f ? red : dialInk).withAlpha(0.7f));
            g.drawLine(p0.x, p0.y, p1.x, p1.y, 0.8f);
        }
        // Debug: needles of the layout's length at four angles, for checking the live needle
        // against the scale.
        if (debugOverlay())
            for (float a : {-41.4f, -17.0f, 0.0f, 30.0f})
            {
                const auto tip = pivot + dir(a * rad) * l.needleLength;
                g.setColour(juce::Colours::magenta);
                g.drawLine(pivot.x, pivot.y, tip.x, tip.y, 1.5f);
            }
        print(g, "VU", serif(20.0f, true), {529.0f, 172.0f, 60.0f, 24.0f}, juce::Justification::centred, dialInk, 0.0f);
        print(g, "VANTREL", mono(6.5f, true), {420.0f, 192.0f, 80.0f, 10.0f}, juce::Justification::centredLeft,
              dialInk.withAlpha(0.6f), 0.0f);
        // warm lamp falloff and the glass
        juce::ColourGradient falloff(juce::Colour(0x00000000), window.getCentreX(), window.getBottom(),
                                     juce::Colour(0x60301800), window.getX(), window.getY(), true);
        g.setGradientFill(falloff);
        g.fillRect(window);
        // A faint band of glass reflection, 120 units wide at the top and 60 at the bottom, along
        // the window's left side.
        juce::Path sheen;
        sheen.startNewSubPath(window.getX(), window.getY());
        sheen.lineTo(window.getX() + 120.0f, window.getY());
        sheen.lineTo(window.getX() + 60.0f, window.getBottom());
        sheen.lineTo(window.getX(), window.getBottom());
        sheen.closeSubPath();
        g.setColour(juce::Colour(0x10ffffff));
        g.fillPath(sheen);
    }
    print(g, "OUTPUT LEVEL", mono(8.0f, true), {411.0f, 222.0f, 277.0f, 10.0f}, juce::Justification::centred,
          ink(t).withAlpha(0.75f));
    // the five voicings, engraved on a plate
    const juce::Rectangle<float> plate(420.0f, 246.0f, 260.0f, 128.0f);
    metalPlate(g, plate, 5.0f, juce::Colour(0xff2e2b28), t.seed + 9u, false);
    // Two parallel lists, indexed together by the loop; each voicing's note stands on its row.
    const juce::StringArray models{"PUNCH", "BRITISH", "CONSOLE", "LADDER", "SORDEL"};
    const juce::StringArray notes{"tight low end", "warm mids", "glue / sheen", "dark / round", "house colour"};
    for (int i = 0; i < models.size(); ++i)
    {
        // Rows are 21 units apart from 14 units down, so the fifth row ends at 14 + 4 × 21 + 12 =
        // 110 units, within the plate's 128.
        const float y = plate.getY() + 14.0f + static_cast<float>(i) * 21.0f;
        g.setColour(t.accent.withAlpha(0.8f));
        g.fillEllipse(plate.getX() + 16.0f, y + 3.0f, 6.0f, 6.0f);
        engrave(g, models[i], mono(10.0f, true), {plate.getX() + 30.0f, y, 90.0f, 12.0f},
                juce::Justification::centredLeft, ink(t), 0.8f);
        print(g, notes[i], mono(8.5f, false), {plate.getX() + 120.0f, y, 130.0f, 12.0f},
              juce::Justification::centredLeft, VtCol::manila.withAlpha(0.75f));
    }
    return finish(d);
}

juce::Image drawerQuality()
{
    const Theme t{juce::Colour(0xffefc170), juce::Colour(0xff13110d), "QUALITY", "VARISPEED & PITCH ENGINE", 905u};
    const auto& l = kQualityLayout;
    auto d = beginDrawer(900, 442, l, t, 10.0f, {26.0f, 22.0f, 250.0f, 40.0f});
    auto& g = *d.g;
    // A note card in the upper right, tilted slightly, listing the three modes.
    typedNotes(g, {440.0f, 22.0f, 270.0f, 88.0f}, 0.02f, 911u, "MODES",
               {"VINTAGE  crunchy, stepped", "SMOOTH   rounded glide", "HIGH     clean, costly"});
    section(g, {30.0f, 128.0f, 800.0f, 262.0f}, "ENGINE", t);
    comboFrame(g, rectOf(l.mode), "MODE", t);
    // All five engine knobs use the glow style from the quality layout.
    for (const auto* knob : {&l.body, &l.antiThin, &l.smooth, &l.recover, &l.transient})
        glowKnobSite(g, *knob, "drawer_quality.png", l.glow, t);
    return finish(d);
}

juce::Image drawerStutter()
{
    const Theme t{juce::Colour(0xff5fb4e8), juce::Colour(0xff0d0f12), "STUTTER", "RECYCLE  /  BUFFER REPEAT", 1006u};
    const auto& l = kStutterLayout;
    const char* const picture = "drawer_stutter.png";
    auto d = beginDrawer(599, 606, l, t, 10.0f, {26.0f, 20.0f, 250.0f, 40.0f});
    auto& g = *d.g;
    section(g, {20.0f, 92.0f, 560.0f, 260.0f}, "LOOP ENGINE", t);
    // each switch sits in a socket with its label printed under it
    constexpr float kSwitchLabelY = 158.0f, kSwitchLabelHeight = 10.0f;
    const std::pair<DrawerLayout::Box, const char*> switches[] = {{l.stutter, "ENGAGE"}, {l.sync, "TEMPO"}};
    // Every socket is sunk before any label is printed, so no label lies under a neighbouring
    // socket's recess.
    for (const auto& [box, label] : switches)
        recess(g, rectOf(box).expanded(3.0f), 6.0f, juce::Colour(0xff060708), 1.2f);
    for (const auto& [box, label] : switches)
    {
        const auto r = rectOf(box);
        print(g, label, mono(8.0f, true), {r.getX(), kSwitchLabelY, r.getWidth(), kSwitchLabelHeight},
              juce::Justification::centred, ink(t).withAlpha(0.7f));
    }
    comboFrame(g, rectOf(l.mode), "BLEND MODE", t);
    typedNotes(g, {40.0f, 182.0f, 220.0f, 72.0f}, -0.02f, 1011u, "RECYCLE",
               {"DEPTH  feeds the loop back", "MIX    blends beside it"});
    constexpr float kRateBoxWidth = 100.0f; // wide enough for a division and its time
    glowKnobSite(g, l.rate, picture, l.glow, t, kRateBoxWidth);
    glowKnobSite(g, l.blend, picture, l.glow, t);
    // the buffer: a phrase cut into slices and repeated
    scopeScreen(g, {36.0f, 392.0f, 528.0f, 150.0f}, t,
                [&](juce::Graphics& gg, juce::Rectangle<float> r)
                {
                    // Six equal slices, shaded alternately, each holding its own decaying burst.
                    const int slices = 6;
                    const float sw = r.getWidth() / static_cast<float>(slices);
                    for (int s = 0; s < slices; ++s)
                    {
                        const float x0 = r.getX() + sw * static_cast<float>(s);
                        gg.setColour(t.accent.withAlpha(s % 2 == 0 ? 0.10f : 0.05f));
                        gg.fillRect(x0, r.getY(), sw, r.getHeight());
                        juce::Path p;
                        for (int i = 0; i <= 60; ++i)
                        {
                            const float f = static_cast<float>(i) / 60.0f;
                            // Each burst decays along its slice; the last two slices play at 0.6
                            // of the level.
                            const float env = std::exp(-f * 3.0f) * (s < 4 ? 1.0f : 0.6f);
                            // Odd slices are shifted by one radian in phase. A hash keyed on point
                            // and slice adds a little roughness.
                            const float y = r.getCentreY() + std::sin(f * 38.0f + static_cast<float>(s % 2)) * env *
                                                                 r.getHeight() * 0.36f *
                                                                 (0.7f + 0.3f * hash01(i, s, 3u));
                            if (i == 0)
                                p.startNewSubPath(x0 + 2.0f, y);
                            else
                                p.lineTo(x0 + 2.0f + (sw - 4.0f) * f, y);
                        }
                        phosphor(gg, p, t.accent);
                        gg.setColour(t.accent.withAlpha(0.6f));
                        // A brighter divider marks each slice's left edge.
                        gg.drawVerticalLine(juce::roundToInt(x0), r.getY(), r.getBottom());
                    }
                });
    print(g, "BUFFER  /  SLICES REPEAT ON THE GRID", mono(8.0f, true), {36.0f, 552.0f, 528.0f, 12.0f},
          juce::Justification::centred, ink(t).withAlpha(0.7f));
    return finish(d);
}
} // namespace pictures
