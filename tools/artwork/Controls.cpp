// The knob cap, the fader thumb and the two pictures of the main window: the header band and the strip at the
// foot of the main panel.

#include "ArtKit.h"
#include "Pictures.h"

#include "ui/Palette.h"

namespace pictures
{
using namespace art;

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// A picture of w x h pixels with a graphics context that draws in units of unitsW x unitsH.
juce::Image canvas(int w, int h, bool opaque, float unitsW, float unitsH, juce::Graphics*& out,
                   std::unique_ptr<juce::Graphics>& owner)
{
    // The third argument clears the pixels only when the picture is not opaque, so a caller
    // passing opaque = true must paint every pixel itself; both callers here pass false and start
    // from a transparent surround.
    juce::Image image(juce::Image::ARGB, w, h, !opaque);
    // The context is handed back through `owner` so it lives as long as the caller's scope, and
    // the returned juce::Image shares its pixels with the one this context draws into, so drawing
    // done after this returns lands in the caller's picture.
    owner = std::make_unique<juce::Graphics>(image);
    // Maps design units to pixels; with 360 x 360 units on a 360 x 360 picture both factors are 1,
    // so the knob cap and fader thumb draw one unit per pixel.
    owner->addTransform(juce::AffineTransform::scale(static_cast<float>(w) / unitsW, static_cast<float>(h) / unitsH));
    // Takes the horizontal factor only; the pieces that build their own textures read it, so it
    // has to be set before any of them is drawn.
    pixelScale() = static_cast<float>(w) / unitsW;
    out = owner.get();
    return image;
}
} // namespace

// A round cap of dark smoked brass inside a bright brass ring that is open at the bottom (where the pointer of a
// knob never goes), on a transparent surround. The look-and-feel draws the pointer over it and never turns it.
juce::Image knobCap()
{
    juce::Graphics* gp = nullptr;
    std::unique_ptr<juce::Graphics> owner;
    auto image = canvas(360, 360, false, 360.0f, 360.0f, gp, owner);
    auto& g = *gp;
    const juce::Point<float> c(180.0f, 180.0f);

    // ring, open at the bottom, with bevelled brushed brass
    juce::Path ring;
    // The arc covers the rotary sweep, 1.2π to 2.8π clockwise from twelve, widened by 0.06 rad at
    // each end; the gap left at the bottom spans 0.4π − 0.12 ≈ 1.14 rad centred on six o'clock.
    ring.addCentredArc(c.x, c.y, 164.0f, 164.0f, 0.0f, kRotaryStart - 0.06f, kRotaryEnd + 0.06f, true);
    const juce::PathStrokeType ringStroke(24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path ringShape;
    // Turning the stroke into an outline lets one shape serve as the shadow, the gradient fill,
    // the clip of the lathe marks and the dark edge; at radius 164 and width 24 it covers radii
    // 152 to 176.
    ringStroke.createStrokedPath(ringShape, ring);
    softShadow(g, ringShape, juce::Colours::black.withAlpha(0.8f), 8, {2, 5});
    juce::ColourGradient brass(juce::Colour(0xfff2cf7c), 60.0f, 30.0f, juce::Colour(0xff5a3f14), 300.0f, 330.0f, false);
    brass.addColour(0.35, VtCol::knobBrass1);
    brass.addColour(0.7, VtCol::knobBrass2);
    g.setGradientFill(brass);
    g.fillPath(ringShape);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(ringShape);
        // 140 circles stepping 24/140 from radius 152 fill the ring's band; even ones are light
        // and odd ones dark, with an alpha of 0.03 to 0.08 picked by a fixed hash so the marks
        // come out the same on each run.
        for (int i = 0; i < 140; ++i) // lathe marks across the ring
        {
            const float rr = 152.0f + 24.0f * static_cast<float>(i) / 140.0f;
            g.setColour((i % 2 == 0 ? juce::Colours::white : juce::Colours::black)
                            .withAlpha(0.03f + 0.05f * hash01(i, 3, 11u)));
            g.drawEllipse(c.x - rr, c.y - rr, 2 * rr, 2 * rr, 0.6f);
        }
        juce::Path lit;
        // Angles are radians clockwise from twelve: −2.2 to −0.2 lights the upper left of the
        // outer edge, while the inner edge at 153 is lit on the opposite side, 0.6 to 2.6, as a
        // bevel facing the light would be.
        lit.addCentredArc(c.x, c.y, 174.0f, 174.0f, 0.0f, -2.2f, -0.2f, true);
        g.setColour(juce::Colours::white.withAlpha(0.55f));
        g.strokePath(lit, juce::PathStrokeType(3.0f));
        juce::Path inner;
        inner.addCentredArc(c.x, c.y, 153.0f, 153.0f, 0.0f, 0.6f, 2.6f, true);
        g.setColour(juce::Colours::white.withAlpha(0.35f));
        g.strokePath(inner, juce::PathStrokeType(2.0f));
    }
    g.setColour(juce::Colour(0xcc1a1208));
    // Drawn after the clip is restored, so the dark line traces the whole ring outline, including
    // its rounded ends at the gap.
    g.strokePath(ringShape, juce::PathStrokeType(1.4f));

    // the gap between ring and cap
    g.setColour(juce::Colour(0xff070503));
    // Fills radius 150, just inside the ring's inner edge at 152; the cap at 141 then leaves a
    // 9-unit dark gap around itself.
    g.fillEllipse(c.x - 150.0f, c.y - 150.0f, 300.0f, 300.0f);

    // the cap, a shallow dome
    const float rc = 141.0f;
    juce::Path cap;
    cap.addEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc);
    // Radial gradient (last argument true) centred up and to the left of the middle, so the cap is
    // brightest towards the light and darkest at the lower right.
    juce::ColourGradient dome(juce::Colour(0xff8a6a38), c.x - 55.0f, c.y - 70.0f, juce::Colour(0xff160f07), c.x + 90.0f,
                              c.y + 120.0f, true);
    dome.addColour(0.35, juce::Colour(0xff5a4322));
    dome.addColour(0.7, juce::Colour(0xff2e2010));
    g.setGradientFill(dome);
    g.fillPath(cap);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(cap);
        // Rings every 2.2 units from radius 6 while below 141, 62 in all; each hash is keyed by
        // the radius times ten, rounded (ring 6.0 uses key 60), so the pattern never changes
        // between runs.
        for (float rr = 6.0f; rr < rc; rr += 2.2f) // concentric machining
        {
            const float v = hash01(juce::roundToInt(rr * 10.0f), 1, 5u);
            g.setColour((v > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha(0.025f + 0.05f * v));
            g.drawEllipse(c.x - rr, c.y - rr, 2 * rr, 2 * rr, 1.0f);
        }
        // broad specular band of a softbox above-left, and a sharp window glint
        juce::ColourGradient spec(juce::Colour(0x70fff0c8), c.x - 60.0f, c.y - 78.0f, juce::Colour(0x00fff0c8),
                                  c.x - 60.0f + 95.0f, c.y - 78.0f, true);
        // Radial, 95 units across from a point above-left of centre, fading to transparent; this
        // and the warm lower reflection are filled over the whole cap and kept inside it by the
        // clip.
        g.setGradientFill(spec);
        g.fillPath(cap);
        juce::ColourGradient lower(juce::Colour(0x00ffd890), c.x + 70.0f, c.y + 80.0f, juce::Colour(0x28ffd890),
                                   c.x + 100.0f, c.y + 115.0f, true);
        g.setGradientFill(lower);
        g.fillPath(cap);
        juce::Path rim;
        // A bright lip on the upper-left rim (−2.5 to −0.1 rad) and a wider dark one on the lower
        // right (0.8 to 3.4 rad) make the dome read as lit from the upper left.
        rim.addCentredArc(c.x, c.y, rc - 2.0f, rc - 2.0f, 0.0f, -2.5f, -0.1f, true);
        g.setColour(juce::Colour(0x90ffe4a8));
        g.strokePath(rim, juce::PathStrokeType(2.5f));
        juce::Path shadowRim;
        shadowRim.addCentredArc(c.x, c.y, rc - 3.0f, rc - 3.0f, 0.0f, 0.8f, 3.4f, true);
        g.setColour(juce::Colour(0xa0000000));
        g.strokePath(shadowRim, juce::PathStrokeType(5.0f));
    }
    // centre dimple of the lathe
    juce::ColourGradient dimple(juce::Colour(0xff140d05), c.x - 6.0f, c.y - 6.0f, juce::Colour(0xff8c6c3a), c.x + 8.0f,
                                c.y + 8.0f, false);
    // The dimple's gradient runs dark to light towards the lower right, the reverse of the dome,
    // so it reads as a hollow.
    g.setGradientFill(dimple);
    g.fillEllipse(c.x - 11.0f, c.y - 11.0f, 22.0f, 22.0f);
    g.setColour(juce::Colour(0xff0c0804));
    g.drawEllipse(c.x - 11.0f, c.y - 11.0f, 22.0f, 22.0f, 1.2f);
    // Grain goes on last, straight into the pixels, so it covers every layer alike; the fixed seed
    // keeps it identical between runs.
    addGrain(image, 0.012f, 77u);
    return image;
}

// A brass fader cap seen from the front: grooves across its upper part, an engraved centre slot where the
// look-and-feel draws its gold line, and a smooth dished lower part.
juce::Image faderThumb()
{
    juce::Graphics* gp = nullptr;
    std::unique_ptr<juce::Graphics> owner;
    // One unit per pixel again; the body is inset 3 units on every side (3 + 296 + 3 = 302, 3 +
    // 362 + 3 = 368) so the rim bevel fits inside the picture.
    auto image = canvas(302, 368, false, 302.0f, 368.0f, gp, owner);
    auto& g = *gp;
    const juce::Rectangle<float> body(3.0f, 3.0f, 296.0f, 362.0f);
    juce::Path shape;
    shape.addRoundedRectangle(body, 24.0f);

    // Fields in declaration order: base, mottle 0.06, mottle scale 0.02, grain 0.015, brush 0.12,
    // wear 0.3 and the wear colour.
    const Surface brass{juce::Colour(0xffb08a44), 0.06f, 0.02f, 0.015f, 0.12f, 0.3f, juce::Colour(0xffe0bc70)};
    // The surface is made at the body's own size, 296 x 362, so it is drawn one texel per pixel.
    fillWithSurface(g, makeSurface(296, 362, brass, 41u), body, 24.0f);

    // This saved state lasts to the end of the function, so every later layer, the final outline
    // stroke included, is clipped to the rounded body; only the inner half of that 3-unit stroke
    // shows.
    juce::Graphics::ScopedSaveState save(g);
    g.reduceClipRegion(shape);
    // cylinder-like side shading and top light
    juce::ColourGradient sides(juce::Colour(0xb0000000), body.getX(), 0.0f, juce::Colour(0xb0000000), body.getRight(),
                               0.0f, false);
    // Dark at both sides with a light band at 30% of the width, left of centre, giving a rounded
    // front lit from the left.
    sides.addColour(0.12, juce::Colour(0x10000000));
    sides.addColour(0.3, juce::Colour(0x30fff0d0));
    sides.addColour(0.5, juce::Colour(0x00000000));
    sides.addColour(0.85, juce::Colour(0x40000000));
    g.setGradientFill(sides);
    g.fillRect(body);
    juce::ColourGradient topLight(juce::Colour(0x50fff4d8), 0.0f, body.getY(), juce::Colour(0x60000000), 0.0f,
                                  body.getBottom(), false);
    // Light at the top, clear at 45%, dark at the bottom.
    topLight.addColour(0.45, juce::Colour(0x00000000));
    g.setGradientFill(topLight);
    g.fillRect(body);

    // grooves across the upper part
    for (int i = 0; i < 8; ++i)
    {
        // Eight grooves 17 units apart from y 30 to 149; with its 2.2-unit lip the last one ends
        // near 158, clear of the slot at 176.
        const float y = 30.0f + static_cast<float>(i) * 17.0f;
        g.setColour(juce::Colour(0xd0140c04));
        // Each groove is a dark cut 6.5 units deep, a thin shadow line above it and a light lip
        // below, so it reads as cut into metal lit from above.
        g.fillRect(20.0f, y, 262.0f, 6.5f);
        g.setColour(juce::Colour(0x55000000));
        g.fillRect(20.0f, y - 1.5f, 262.0f, 1.5f);
        g.setColour(juce::Colour(0x80ffe8b0));
        g.fillRect(20.0f, y + 6.5f, 262.0f, 2.2f);
    }
    // centre slot, on the thumb's centre line
    const juce::Rectangle<float> slot(40.0f, 176.0f, 222.0f, 16.0f);
    // The slot spans y 176 to 192, centred on 184 (half of 368), and x 40 to 262, centred on 151
    // (half of 302); the look-and-feel's line lands in it only while both stay centred.
    recess(g, slot, 5.0f, juce::Colour(0xff1a1006), 1.4f);
    // dished lower part
    const juce::Rectangle<float> dish(26.0f, 212.0f, 250.0f, 128.0f);
    juce::ColourGradient dishShade(juce::Colour(0x70000000), 0.0f, dish.getY(), juce::Colour(0x40fff0c8), 0.0f,
                                   dish.getBottom(), false);
    // The dish is dark at its top and lit at its bottom, the reverse of the body's light, so it
    // looks sunk in.
    dishShade.addColour(0.5, juce::Colour(0x00000000));
    g.setGradientFill(dishShade);
    g.fillRoundedRectangle(dish, 16.0f);
    g.setColour(juce::Colour(0x60000000));
    g.drawRoundedRectangle(dish, 16.0f, 2.0f);
    g.setColour(juce::Colour(0x50ffe8b0));
    g.drawLine(dish.getX() + 16.0f, dish.getBottom() + 1.5f, dish.getRight() - 16.0f, dish.getBottom() + 1.5f, 2.0f);
    // The text area is trimmed 30 units at top and bottom, leaving y 242 to 310 inside the dish.
    engrave(g, "S-12", sans(30.0f, true, 0.9f), dish.reduced(0.0f, 30.0f), juce::Justification::centred,
            juce::Colour(0xb03a2408), 1.5f);
    // rim bevel
    g.setColour(juce::Colour(0x90fff0c8));
    g.drawRoundedRectangle(body.reduced(2.5f), 22.0f, 3.0f);
    g.setColour(juce::Colour(0xff2a1a08));
    g.strokePath(shape, juce::PathStrokeType(3.0f));
    addGrain(image, 0.01f, 43u);
    return image;
}

// The header band, laid out in design units (900 x 96): the maker's plaque at the left, a smoked glass window
// with the tape spools of the capture recorder in the middle (where the recording glow appears), the MANUAL
// badge, the frame of the preset box and the two preset arrow buttons at the right.
juce::Image headerArt()
{
    // Fields in order: base, mottle 0.22, mottle scale 0.01, grain 0.012, brush 0.08; wear keeps
    // its default of 0, so there are no worn patches.
    const Surface panel{juce::Colour(0xff0f0d0b), 0.22f, 0.01f, 0.012f, 0.08f};
    // 1600 x 171 pixels for 900 x 96 units: 1600/900 ≈ 1.778 across and 171/96 ≈ 1.781 down, close
    // enough that pixelScale takes the horizontal factor alone.
    auto image = makeSurface(1600, 171, panel, 101u);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(1600.0f / 900.0f, 171.0f / 96.0f));
    pixelScale() = 1600.0f / 900.0f;
    const juce::Rectangle<float> all(0.0f, 0.0f, 900.0f, 96.0f);

    // light from above, and the brass trim along the lower edge
    juce::ColourGradient light(juce::Colour(0x22ffe0b0), 300.0f, -40.0f, juce::Colour(0x00000000), 300.0f, 90.0f, true);
    // Radial glow centred above the top edge at (300, −40) and fading out 130 units away, so only
    // the upper part of the band brightens.
    g.setGradientFill(light);
    g.fillRect(all);
    scratches(g, all, 60, 0.05f, 9u);
    juce::ColourGradient trim(VtCol::knobBrass1, 0.0f, 92.0f, VtCol::knobBrass2.darker(0.6f), 0.0f, 96.0f, false);
    g.setGradientFill(trim);
    // The brass trim fills y 92.5 to 96, with a dark line just above it at 91.5, so the trim looks
    // set below the panel face.
    g.fillRect(0.0f, 92.5f, 900.0f, 3.5f);
    g.setColour(juce::Colour(0x80000000));
    g.fillRect(0.0f, 91.5f, 900.0f, 1.0f);

    // maker's plaque
    const juce::Rectangle<float> plaque(26.0f, 12.0f, 330.0f, 72.0f);
    // The plaque spans x 26 to 356 and y 12 to 84; the recess inside it is inset 8 units on every
    // side.
    metalPlate(g, plaque, 5.0f, juce::Colour(0xff2a2218), 7u, false);
    recess(g, plaque.reduced(8.0f, 8.0f), 3.0f, juce::Colour(0xff0a0806), 0.8f);
    printSpaced(g, "VANTREL", sans(9.0f, true), {plaque.getX() + 18.0f, 22.0f, 90.0f, 12.0f}, VtCol::textDim, 3.0f);
    {
        const juce::Rectangle<float> title(40.0f, 30.0f, 220.0f, 40.0f);
        auto font = serif(36.0f, true, 1.05f);
        g.setFont(font);
        g.setColour(juce::Colour(0xff000000));
        // A black copy offset by (1.2, 1.8) goes first, and the gold one over it makes a drop
        // shadow down and to the right.
        g.drawText("SORDEL", title.translated(1.2f, 1.8f), juce::Justification::centredLeft, false);
        juce::ColourGradient gold(juce::Colour(0xfff7dc98), 0.0f, title.getY() + 6.0f, VtCol::knobBrass2, 0.0f,
                                  title.getBottom() - 4.0f, false);
        // The gold gradient runs down the text height, from y 36 to 66, with the gold text colour
        // at 55%.
        gold.addColour(0.55, VtCol::textGold);
        g.setGradientFill(gold);
        g.drawText("SORDEL", title, juce::Justification::centredLeft, false);
    }
    // Three caption lines at y 30, 42 and 54 share x 214 and a width of 134, ending at 348, inside
    // the plaque's right edge at 356.
    print(g, "SAMPLER DEGRADATION UNIT", mono(7.5f, false), {214.0f, 30.0f, 134.0f, 10.0f},
          juce::Justification::centredLeft, VtCol::manila.withAlpha(0.85f));
    print(g, "MODEL S-12 / 26k", mono(7.5f, true), {214.0f, 42.0f, 134.0f, 10.0f}, juce::Justification::centredLeft,
          VtCol::textAmber);
    print(g, "SER. 0417-VS", mono(7.0f, false), {214.0f, 54.0f, 134.0f, 10.0f}, juce::Justification::centredLeft,
          VtCol::textSub.brighter(0.3f));
    // Each screw sits 7 units in from a corner; the slot angles differ so the four heads don't
    // look copied.
    screw(g, plaque.getX() + 7.0f, plaque.getY() + 7.0f, 3.0f, 0.7f);
    screw(g, plaque.getRight() - 7.0f, plaque.getY() + 7.0f, 3.0f, 2.1f);
    screw(g, plaque.getX() + 7.0f, plaque.getBottom() - 7.0f, 3.0f, 1.4f);
    screw(g, plaque.getRight() - 7.0f, plaque.getBottom() - 7.0f, 3.0f, 0.2f);

    // smoked glass window of the capture recorder
    const juce::Rectangle<float> window(388.0f, 20.0f, 180.0f, 60.0f);
    // The plate is 6 units larger than the window on every side, forming the frame around the
    // glass.
    raisedPlate(g, window.expanded(6.0f), 9.0f, juce::Colour(0xff2b241b), juce::Colour(0xff0d0b08));
    glassWindow(g, window, 6.0f, juce::Colour(0xff17120c));
    {
        juce::Graphics::ScopedSaveState save(g);
        juce::Path clip;
        clip.addRoundedRectangle(window, 6.0f);
        // Clipped to the glass so the spools, tape and reflections never spill onto the frame.
        g.reduceClipRegion(clip);
        // tape between the spools
        const juce::Point<float> left(436.0f, 50.0f), right(520.0f, 50.0f);
        juce::Path tapePath;
        // The tape leaves the bottom of each wound pack: left at y 50 + 18.5, right at y 50 +
        // 12.5, matching the pack radii chosen in the loop below.
        tapePath.startNewSubPath(left.x - 4.0f, left.y + 18.5f);
        // At its midpoint the curve is at (0.25·432 + 0.5·478 + 0.25·523, 0.25·68.5 + 0.5·78 +
        // 0.25·62.5) ≈ (477.8, 71.8), just over the top of the guide roller drawn next, centred at
        // (478, 75) with radius 4.
        tapePath.quadraticTo(478.0f, 78.0f, right.x + 3.0f, right.y + 12.5f);
        g.setColour(juce::Colour(0xff2a1a0c));
        g.strokePath(tapePath, juce::PathStrokeType(2.0f));
        g.setColour(juce::Colour(0xff6a6258));
        g.fillEllipse(474.0f, 71.0f, 8.0f, 8.0f);
        for (auto p : {left, right})
        {
            // the wound tape, seen through the flange's windows
            const float pack = p.x < 480.0f ? 18.5f : 12.5f;
            juce::ColourGradient tape(juce::Colour(0xff4a3018), p.x - pack * 0.4f, p.y - pack * 0.4f,
                                      juce::Colour(0xff140c06), p.x + pack, p.y + pack, true);
            g.setGradientFill(tape);
            g.fillEllipse(p.x - pack, p.y - pack, 2 * pack, 2 * pack);
            for (float rr = 7.0f; rr < pack; rr += 1.3f)
            {
                g.setColour(juce::Colours::white.withAlpha(0.02f + 0.03f * hash01(juce::roundToInt(rr * 10), 2, 3u)));
                g.drawEllipse(p.x - rr, p.y - rr, 2 * rr, 2 * rr, 0.5f);
            }
            // the flange: smoked metal with three windows
            juce::Path flange;
            flange.addEllipse(p.x - 21.0f, p.y - 21.0f, 42.0f, 42.0f);
            // A different start angle per spool keeps the two reels out of step.
            const float turn = p.x > 480.0f ? 0.6f : 0.1f;
            for (int i = 0; i < 3; ++i)
            {
                // 2.0944 rad is a third of a turn, so the three windows sit evenly 12.5 units out;
                // each reaches from radius 6 to 19, inside the flange's 21 and outside the hub's
                // 5.5.
                const auto w = p + dir(turn + static_cast<float>(i) * 2.0944f) * 12.5f;
                flange.addEllipse(w.x - 6.5f, w.y - 6.5f, 13.0f, 13.0f);
            }
            // Even-odd filling turns the window circles into holes in the flange disc, so the
            // wound tape painted first shows through them.
            flange.setUsingNonZeroWinding(false);
            softShadow(g, flange, juce::Colours::black.withAlpha(0.6f), 4, {1, 2});
            juce::ColourGradient metal(juce::Colour(0xd8a89a84), p.x - 14.0f, p.y - 16.0f, juce::Colour(0xd8302820),
                                       p.x + 14.0f, p.y + 18.0f, false);
            metal.addColour(0.45, juce::Colour(0xd86a5e4e));
            g.setGradientFill(metal);
            g.fillPath(flange);
            g.setColour(juce::Colour(0xff0c0906));
            g.strokePath(flange, juce::PathStrokeType(0.8f));
            // hub with its drive tabs
            g.setColour(juce::Colour(0xff1a140e));
            g.fillEllipse(p.x - 5.5f, p.y - 5.5f, 11.0f, 11.0f);
            for (int i = 0; i < 3; ++i)
            {
                // 1.0472 rad, a sixth of a turn, puts each tab halfway between two windows; the
                // tabs run from radius 2 to 5, inside the hub.
                const auto d = dir(turn + 1.0472f + static_cast<float>(i) * 2.0944f);
                g.setColour(juce::Colour(0xff8a7e6a));
                g.drawLine(p.x + d.x * 2.0f, p.y + d.y * 2.0f, p.x + d.x * 5.0f, p.y + d.y * 5.0f, 1.6f);
            }
            g.setColour(juce::Colours::white.withAlpha(0.25f));
            g.fillEllipse(p.x - 13.0f, p.y - 17.0f, 9.0f, 5.0f);
        }
        // amber backlight and glass reflections
        juce::ColourGradient glow(juce::Colour(0x30e8a040), 478.0f, 48.0f, juce::Colour(0x00e8a040), 560.0f, 48.0f,
                                  true);
        // Radial amber glow centred at (478, 48), between the spools, fading to nothing 82 units
        // out at x 560.
        g.setGradientFill(glow);
        g.fillRect(window);
        juce::Path sheen;
        // A faint light wedge across the upper-left corner of the glass, then a fainter band over
        // its top 10 units.
        sheen.startNewSubPath(window.getX(), window.getY() + 8.0f);
        sheen.lineTo(window.getX() + 70.0f, window.getY());
        sheen.lineTo(window.getX() + 100.0f, window.getY());
        sheen.lineTo(window.getX(), window.getY() + 40.0f);
        sheen.closeSubPath();
        g.setColour(juce::Colour(0x16ffffff));
        g.fillPath(sheen);
        g.setColour(juce::Colour(0x0cffffff));
        g.fillRect(window.getX(), window.getY(), window.getWidth(), 10.0f);
    }
    // The caption sits in the 16 units above the window, outside the clip that ended with the
    // block.
    print(g, "CAPTURE TRANSPORT", mono(6.0f, true), {window.getX(), window.getY() - 16.0f, window.getWidth(), 7.0f},
          juce::Justification::centred, VtCol::textSub.brighter(0.4f));

    // MANUAL badge under the (transparent) manual button at (582, 30, 88, 36)
    const juce::Rectangle<float> manual(584.0f, 32.0f, 84.0f, 32.0f);
    // The badge is the manual button's rectangle inset by 2 on each side: (582 + 2, 30 + 2, 88 −
    // 4, 36 − 4).
    raisedPlate(g, manual, 5.0f, juce::Colour(0xff2c241a), juce::Colour(0xff100c08));
    g.setColour(VtCol::knobBrass2.withAlpha(0.8f));
    g.drawRoundedRectangle(manual.reduced(2.0f), 4.0f, 1.0f);
    {
        // a small open book
        const float bx = manual.getX() + 13.0f, by = manual.getCentreY();
        juce::Path book;
        // An open book 16 units wide, centred 13 units in from the badge's left edge, its pages
        // curving up to the spine at bx.
        book.startNewSubPath(bx - 8.0f, by - 5.0f);
        book.quadraticTo(bx - 4.0f, by - 7.0f, bx, by - 5.0f);
        book.quadraticTo(bx + 4.0f, by - 7.0f, bx + 8.0f, by - 5.0f);
        book.lineTo(bx + 8.0f, by + 6.0f);
        book.quadraticTo(bx + 4.0f, by + 4.0f, bx, by + 6.0f);
        book.quadraticTo(bx - 4.0f, by + 4.0f, bx - 8.0f, by + 6.0f);
        book.closeSubPath();
        g.setColour(VtCol::manila);
        g.fillPath(book);
        g.setColour(juce::Colour(0xff3a2a14));
        g.drawLine(bx, by - 5.0f, bx, by + 6.0f, 0.8f);
    }
    // The word starts 24 units in, past the book, which reaches x + 21.
    print(g, "MANUAL", mono(9.5f, true), manual.withTrimmedLeft(24.0f), juce::Justification::centredLeft,
          VtCol::textGold);

    // preset box frame at (680, 33, 128, 30) and its caption
    print(g, "PRESET", mono(6.5f, true), {680.0f, 21.0f, 128.0f, 9.0f}, juce::Justification::centred,
          VtCol::textSub.brighter(0.4f));
    // The recess is the preset box frame (680, 33, 128, 30) grown by 3 units on each side, and the
    // brass line at 675.5 lies 4.5 out, so the live box sits in a sunk well with a trim around it.
    recess(g, {677.0f, 30.0f, 134.0f, 36.0f}, 5.0f, juce::Colour(0xff0d0a07), 1.2f);
    g.setColour(VtCol::knobBrass2.withAlpha(0.55f));
    g.drawRoundedRectangle(675.5f, 28.5f, 137.0f, 39.0f, 6.0f, 1.0f);

    // preset arrows at (816, 34, 28, 28) and (848, 34, 28, 28)
    for (int i = 0; i < 2; ++i)
    {
        // Centres at x 830 and 862 and y 48 are the middles of the two 28-unit buttons at 816 and
        // 848; radius 13 leaves one unit free on each side.
        const juce::Point<float> c(830.0f + 32.0f * static_cast<float>(i), 48.0f);
        KnobLook button;
        button.skirt = juce::Colour(0xff5a4520);
        button.cap = juce::Colour(0xff1c1712);
        button.capFraction = 0.8f;
        // No knurls gives a plain skirt; the pointer angle keeps its default of −100, below −10,
        // so no pointer mark is drawn.
        button.knurls = 0;
        button.ring = VtCol::knobBrass2;
        knobBody(g, c, 13.0f, button);
        juce::Path arrow;
        // The first arrow points left (tip at c.x − 4.5), the second right.
        if (i == 0)
            arrow.addTriangle(c.x - 4.5f, c.y, c.x + 3.0f, c.y - 5.0f, c.x + 3.0f, c.y + 5.0f);
        else
            arrow.addTriangle(c.x + 4.5f, c.y, c.x - 3.0f, c.y - 5.0f, c.x - 3.0f, c.y + 5.0f);
        g.setColour(juce::Colour(0xff000000));
        // The same triangle in black, offset (0.5, 0.8), under the gold one gives it a shadow.
        g.fillPath(arrow, juce::AffineTransform::translation(0.5f, 0.8f));
        g.setColour(VtCol::textGold);
        g.fillPath(arrow);
    }
    print(g, "PREV   NEXT", mono(6.0f, true), {810.0f, 64.0f, 84.0f, 8.0f}, juce::Justification::centred,
          VtCol::textSub.brighter(0.4f));

    // case-file line along the bottom right
    print(g, "CASE FILE 0417  //  LOW-FI EVIDENCE PROCESSOR", mono(6.5f, false), {584.0f, 78.0f, 300.0f, 9.0f},
          juce::Justification::centredLeft, VtCol::textSub.brighter(0.2f));
    // The vignette goes last so its darkening falls over the plates and captions as well as the
    // panel.
    vignette(g, all, 0.35f);
    // The surface is opaque, so dropping the alpha channel loses nothing.
    return image.convertedToFormat(juce::Image::RGB);
}

// The strip at the foot of the main panel, laid out in its own units (892 x 58): a manila evidence tag, the
// OPEN VAULT button face under the (transparent) button at strip (522, 12, 168, 34) and the vault lamp lens at
// strip (847, 37), where the editor draws its glow.
juce::Image evidenceStrip()
{
    // Fields in order: base, mottle 0.25, mottle scale 0.015, grain 0.012; brush and wear keep
    // their zero defaults.
    const Surface panel{juce::Colour(0xff0e0c0a), 0.25f, 0.015f, 0.012f};
    auto image = makeSurface(1508, 98, panel, 202u);
    juce::Graphics g(image);
    // 1508/892 ≈ 1.691 across and 98/58 ≈ 1.690 down; pixelScale again takes the horizontal
    // factor.
    g.addTransform(juce::AffineTransform::scale(1508.0f / 892.0f, 98.0f / 58.0f));
    pixelScale() = 1508.0f / 892.0f;
    const juce::Rectangle<float> all(0.0f, 0.0f, 892.0f, 58.0f);
    // Linear, from light at the top edge to dark at the bottom.
    juce::ColourGradient light(juce::Colour(0x1effe8c0), 0.0f, 0.0f, juce::Colour(0x30000000), 0.0f, 58.0f, false);
    g.setGradientFill(light);
    g.fillRect(all);
    g.setColour(juce::Colour(0xff795b37));
    g.drawRoundedRectangle(all.reduced(1.0f), 5.0f, 1.2f);
    g.setColour(juce::Colour(0x50bd8d55));
    g.drawLine(6.0f, 2.6f, 886.0f, 2.6f, 1.0f);
    scratches(g, all, 40, 0.05f, 5u);
    // The screws sit at both ends at the strip's mid-height, 29 of 58 units.
    screw(g, 11.0f, 29.0f, 4.0f, 0.9f);
    screw(g, 881.0f, 29.0f, 4.0f, 2.3f);

    // evidence tag, punched and held by a brass eyelet
    const juce::Rectangle<float> tag(22.0f, 8.0f, 484.0f, 42.0f);
    // The card is tilted by −0.004 rad; the same rotation about the tag's centre is applied below
    // so everything printed on it follows the tilt.
    manilaCard(g, tag, -0.004f, 303u, false);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.addTransform(juce::AffineTransform::rotation(-0.004f, tag.getCentreX(), tag.getCentreY()));
        const juce::Colour ink(0xff3a2a14);
        // The eyelet is a small lens with near-black glass and no glow, 14 units in from the tag's
        // left edge; the ruled line at 28 marks the punched margin.
        lens(g, {tag.getX() + 14.0f, tag.getCentreY()}, 4.0f, juce::Colour(0xff050403), VtCol::knobBrass1, 0.0f);
        g.setColour(ink.withAlpha(0.6f));
        g.drawLine(tag.getX() + 28.0f, tag.getY() + 4.0f, tag.getX() + 28.0f, tag.getBottom() - 4.0f, 0.8f);
        print(g, "EVIDENCE", mono(10.5f, true), {tag.getX() + 36.0f, tag.getY() + 4.0f, 120.0f, 14.0f},
              juce::Justification::centredLeft, ink, 0.1f);
        print(g, "No. 0417-S", mono(10.5f, false), {tag.getX() + 104.0f, tag.getY() + 4.0f, 120.0f, 14.0f},
              juce::Justification::centredLeft, ink, 0.1f);
        print(g, "ITEM: CAPTURED OUTPUT  /  DO NOT ERASE", mono(8.0f, false),
              {tag.getX() + 36.0f, tag.getY() + 21.0f, 280.0f, 11.0f}, juce::Justification::centredLeft,
              ink.withAlpha(0.85f), 0.1f);
        // 46 bars 2.9 units apart span about 133 units from x + 300, matching the 134-unit caption
        // under them; a bar whose fixed hash exceeds 0.6 is 1.8 wide, the rest 0.9.
        for (int i = 0; i < 46; ++i) // filing code
        {
            const float w = hash01(i, 2, 9u) > 0.6f ? 1.8f : 0.9f;
            g.setColour(ink.withAlpha(0.8f));
            g.fillRect(tag.getX() + 300.0f + static_cast<float>(i) * 2.9f, tag.getY() + 7.0f, w, 17.0f);
        }
        print(g, "VAULT 60s  24-BIT", mono(7.0f, false), {tag.getX() + 300.0f, tag.getY() + 26.0f, 134.0f, 10.0f},
              juce::Justification::centredLeft, ink.withAlpha(0.8f), 0.1f);
        // a red rubber stamp
        juce::Graphics::ScopedSaveState stamp(g);
        // A second rotation, −0.12 rad about the stamp box's centre (right − 62 + 28 = right −
        // 34), stacked on the card's tilt; both saved states end with this block, so the button
        // face below is drawn upright.
        g.addTransform(juce::AffineTransform::rotation(-0.12f, tag.getRight() - 34.0f, tag.getCentreY()));
        const juce::Rectangle<float> box(tag.getRight() - 62.0f, tag.getCentreY() - 9.0f, 56.0f, 18.0f);
        g.setColour(juce::Colour(0x99b02418));
        g.drawRoundedRectangle(box, 2.0f, 1.6f);
        // Zero bleed, so the stamp's letters get no halo of spread ink.
        print(g, "FILED", mono(10.0f, true), box, juce::Justification::centred, juce::Colour(0x99b02418), 0.0f);
    }

    // OPEN VAULT button face
    const juce::Rectangle<float> button(523.0f, 13.0f, 166.0f, 32.0f);
    // The face is the live button's rectangle (522, 12, 168, 34) inset by one unit on each side.
    raisedPlate(g, button, 6.0f, juce::Colour(0xff2e261b), juce::Colour(0xff0e0b08));
    g.setColour(VtCol::knobBrass2);
    g.drawRoundedRectangle(button.reduced(2.0f), 5.0f, 1.2f);
    {
        // vault wheel
        const juce::Point<float> w(button.getX() + 19.0f, button.getCentreY());
        g.setColour(VtCol::knobBrass1);
        g.drawEllipse(w.x - 8.0f, w.y - 8.0f, 16.0f, 16.0f, 1.6f);
        // Six spokes a sixth of a turn apart run from radius 2.5 to 10.5, past the rim at 8, so
        // their ends stand out as the wheel's handles.
        for (int i = 0; i < 6; ++i)
        {
            const auto d = dir(static_cast<float>(i) * kPi / 3.0f);
            g.drawLine(w.x + d.x * 2.5f, w.y + d.y * 2.5f, w.x + d.x * 10.5f, w.y + d.y * 10.5f, 1.4f);
        }
        g.fillEllipse(w.x - 2.5f, w.y - 2.5f, 5.0f, 5.0f);
    }
    // The engraved label starts 34 units in, past the wheel whose spokes end about 29.5 in, and
    // stops 8 short of the right edge.
    engrave(g, "OPEN VAULT", mono(12.0f, true), button.withTrimmedLeft(34.0f).withTrimmedRight(8.0f),
            juce::Justification::centred, VtCol::textGold, 0.8f);

    // vault lamp
    print(g, "VAULT", mono(7.0f, true), {706.0f, 18.0f, 110.0f, 9.0f}, juce::Justification::centredRight,
          VtCol::textDim);
    // Both lamp captions are right-justified to end at x 816, just left of the lens.
    print(g, "REC / READY", mono(6.5f, false), {706.0f, 30.0f, 110.0f, 9.0f}, juce::Justification::centredRight,
          VtCol::textSub.brighter(0.3f));
    // Radius 12.5 centred at (847, 37), so the lens spans x 834.5 to 859.5; its glow stays 0
    // because the editor draws the lit state over it.
    lens(g, {847.0f, 37.0f}, 12.5f, juce::Colour(0xff5a3410), VtCol::knobBrass2, 0.0f);
    // Opaque like the header, so it too is stored as RGB.
    return image.convertedToFormat(juce::Image::RGB);
}
} // namespace pictures
