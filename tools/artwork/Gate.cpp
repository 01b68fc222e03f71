// The gate-and-echo drawer's two photographs: the backdrop, a lit picture of the whole unit in panel units
// (860 x 544, drawn unscaled), and the worn material the caption strip of its echo row is cut from.
//
// The drawer paints its live parts over the backdrop and cuts every knob face from the pixel square
// (64, 133, 56, 56), the THRESHOLD knob, which is therefore photographed with its pointer at the knob's minimum.

#include "ArtKit.h"
#include "Pictures.h"

#include "ui/Palette.h"

namespace pictures
{
using namespace art;

namespace
{
const juce::Colour kPrint{0xffe6d3a3}; // cream silk-screen
const juce::Colour kGold{0xffd8ab5c};
const juce::Colour kDimPrint{0xffa88a5a};
const juce::Colour kPanel{0xff1c1a17};
// KnobLook's pointer angle for a body without a pointer mark.
constexpr float kNoPointer = -100.0f;

// The echo row's knob centres (y 429) in the drawer's two arrangements, and the channel they all sit in.
constexpr float kEchoCx[] = {77, 166, 255, 344, 434, 522, 611, 700, 789};
constexpr float kDualMonoEchoCx[] = {77, 166, 254, 343, 446, 530, 614, 696, 790};
const juce::Rectangle<float> kEchoChannel{34.0f, 398.0f, 792.0f, 61.0f};

// The photographed knob: black knurled skirt, brushed aluminium cap, cream pointer line.
void photoKnob(juce::Graphics& g, juce::Point<float> c, float pointerAngle)
{
    KnobLook look;
    look.skirt = juce::Colour(0xff1a1816);
    look.cap = juce::Colour(0xff6e6a62);
    look.capEdge = juce::Colour(0xff0c0b0a);
    look.ring = juce::Colour(0xff3a3530);
    look.capFraction = 0.7f;
    look.knurls = 36;
    look.pointerAngle = pointerAngle;
    look.pointer = juce::Colour(0xfff4ead0);
    // the hole the shaft comes through, darker than the panel
    g.setColour(juce::Colour(0xff080706));
    g.fillEllipse(c.x - 27.5f, c.y - 27.5f, 55.0f, 55.0f);
    knobBody(g, c, 25.0f, look);
}

void caption(juce::Graphics& g, const juce::String& text, float cx, float y, float size = 8.5f)
{
    print(g, text, sans(size, true, 0.92f), {cx - 45.0f, y, 90.0f, 10.0f}, juce::Justification::centred, kPrint, 0.22f);
}

void unit(juce::Graphics& g, const juce::String& text, float cx, float y)
{
    print(g, text, sans(7.5f, false), {cx - 34.0f, y, 68.0f, 9.0f}, juce::Justification::centred, kDimPrint, 0.2f);
}

void readoutBox(juce::Graphics& g, float cx, float y)
{
    recess(g, {cx - 28.0f, y, 56.0f, 14.0f}, 1.5f, juce::Colour(0xff0c0805), 1.0f);
    g.setColour(juce::Colour(0x70c48d42));
    g.drawRoundedRectangle(cx - 28.5f, y - 0.5f, 57.0f, 15.0f, 2.0f, 0.8f);
}

// The socket a switch pill sits in. The pill itself (its LED, its label, lit or dark, dimmed or not) is painted
// live over it, so the picture carries none of it: a dimmed pill must not let a full-strength one through.
void pillFrame(juce::Graphics& g, juce::Rectangle<float> r)
{
    recess(g, r.expanded(2.0f), 5.0f, juce::Colour(0xff0b0805), 1.0f);
}

// The frame a selector window sits in; its text and arrow are painted live.
void selectorFrame(juce::Graphics& g, juce::Rectangle<float> r)
{
    recess(g, r.expanded(4.0f), 4.0f, juce::Colour(0xff0d0905), 1.2f);
    g.setColour(juce::Colour(0x80c89a54));
    g.drawRoundedRectangle(r.expanded(0.5f), 2.5f, 0.8f);
}

// A power switch's plate and socket; the switch's light is painted live in the socket.
void powerSwitch(juce::Graphics& g, juce::Rectangle<float> plate, const juce::String& label)
{
    raisedPlate(g, plate, 5.0f, juce::Colour(0xff2a2622), juce::Colour(0xff100e0c));
    print(g, label, sans(10.0f, true), {plate.getX() + 10.0f, plate.getY(), 56.0f, plate.getHeight()},
          juce::Justification::centredLeft, kPrint, 0.2f);
    const juce::Rectangle<float> socket(781.0f, plate.getY() + 12.0f, 24.0f, 20.0f);
    recess(g, socket.expanded(3.0f), 4.0f, juce::Colour(0xff050403), 1.3f);
    g.setColour(juce::Colour(0xff1a0f06));
    g.fillRoundedRectangle(socket, 3.0f);
    print(g, "ON", sans(6.5f, true), {socket.getRight() + 6.0f, socket.getY() - 2.0f, 20.0f, 8.0f},
          juce::Justification::centredLeft, kDimPrint, 0.1f);
    print(g, "OFF", sans(6.5f, true), {socket.getRight() + 6.0f, socket.getBottom() - 6.0f, 20.0f, 8.0f},
          juce::Justification::centredLeft, kDimPrint, 0.1f);
}
} // namespace

juce::Image gateBackdrop()
{
    constexpr float W = 860.0f, H = 544.0f;
    const Surface panel{kPanel, 0.16f, 0.006f, 0.0f, 0.05f, 0.2f, juce::Colour(0xff2a2620)};
    auto image = makeSurface(860, 544, panel, 1301u);
    {
        juce::Graphics g(image);
        pixelScale() = 1.0f;
        const juce::Rectangle<float> all(0.0f, 0.0f, W, H);
        scratches(g, all, 160, 0.05f, 1303u);

        // the unit's edge
        g.setColour(juce::Colour(0xff050404));
        g.drawRoundedRectangle(all.reduced(1.0f), 8.0f, 2.5f);
        g.setColour(juce::Colour(0x60c8b090));
        g.drawLine(10.0f, 3.5f, W - 10.0f, 3.5f, 1.0f);
        g.drawLine(3.5f, 10.0f, 3.5f, H - 10.0f, 1.0f);
        for (auto p : {juce::Point<float>(12.0f, 12.0f), juce::Point<float>(12.0f, H - 12.0f),
                       juce::Point<float>(W - 12.0f, H - 12.0f), juce::Point<float>(W - 12.0f, 46.0f)})
            screw(g, p.x, p.y, 5.0f, 0.3f + hash01(juce::roundToInt(p.x), juce::roundToInt(p.y), 9u) * 3.0f);

        // title and close button
        print(g, "GATE AND DELAY", sans(20.0f, true, 1.04f), {26.0f, 11.0f, 320.0f, 24.0f},
              juce::Justification::centredLeft, kPrint, 0.2f);
        print(g, "DETECTOR & ENVELOPE", sans(9.0f, true), {27.0f, 36.0f, 240.0f, 11.0f},
              juce::Justification::centredLeft, kGold, 0.15f);
        print(g, "NANO GD-2", sans(9.0f, false), {560.0f, 16.0f, 190.0f, 12.0f}, juce::Justification::centredRight,
              kDimPrint, 0.1f);
        raisedPlate(g, {770.0f, 10.0f, 80.0f, 26.0f}, 5.0f, juce::Colour(0xff332c24), juce::Colour(0xff12100d));
        print(g, "CLOSE", sans(10.0f, true), {770.0f, 10.0f, 80.0f, 26.0f}, juce::Justification::centred,
              juce::Colour(0xffe7c07a), 0.15f);

        // detector source and listen
        print(g, "DETECTOR SOURCE", sans(7.5f, true), {44.0f, 54.0f, 176.0f, 10.0f}, juce::Justification::centredLeft,
              kDimPrint, 0.1f);
        selectorFrame(g, {44.0f, 69.0f, 176.0f, 23.0f});
        pillFrame(g, {244.0f, 67.0f, 78.0f, 25.0f});
        powerSwitch(g, {717.0f, 55.0f, 116.0f, 44.0f}, "GATE");

        // gate envelope: eight knobs in two rows
        titledFrame(g, {30.0f, 106.0f, 410.0f, 224.0f}, "GATE ENVELOPE", sans(8.0f, true), kGold.withAlpha(0.75f),
                    kPanel, 16.0f);
        const float xs[] = {92.0f, 194.0f, 295.0f, 396.0f};
        const char* row1[] = {"THRESHOLD", "RANGE", "ATTACK", "HOLD"};
        const char* row2[] = {"RELEASE", "HYSTERESIS", "CURVE", "BLEND"};
        const char* units1[] = {"dB", "dB", "ms", "ms"};
        const char* units2[] = {"ms", "dB", "%", "%"};
        for (int i = 0; i < 4; ++i)
        {
            caption(g, row1[i], xs[i], 121.0f);
            // The threshold knob, photographed at its minimum, is the face every knob is cut from; the other
            // knobs' bodies carry no pointer, since a dimmed knob's face lets its body show through. (The drawer
            // covers the threshold knob's own pointer with a pointerless body while it paints.)
            photoKnob(g, {xs[i], 161.0f}, i == 0 ? kRotaryStart : kNoPointer);
            readoutBox(g, xs[i], 195.0f);
            unit(g, units1[i], xs[i], 211.0f);
            caption(g, row2[i], xs[i], 226.0f);
            photoKnob(g, {xs[i], 266.0f}, kNoPointer);
            readoutBox(g, xs[i], 299.0f);
            unit(g, units2[i], xs[i], 315.0f);
        }

        // detector window
        titledFrame(g, {469.0f, 106.0f, 365.0f, 162.0f}, "DETECTOR", sans(8.0f, true), kGold.withAlpha(0.75f), kPanel,
                    16.0f);
        print(g, "INPUT LEVEL", sans(7.5f, true), {485.0f, 120.0f, 120.0f, 10.0f}, juce::Justification::centredLeft,
              kDimPrint, 0.1f);
        const juce::Rectangle<float> meter(485.0f, 139.0f, 330.0f, 44.0f);
        recess(g, meter.expanded(3.0f), 3.0f, juce::Colour(0xff0b0704), 1.2f);
        const float pitch = 330.0f / 28.0f;
        for (int i = 0; i < 28; ++i)
        {
            g.setColour(juce::Colour(0xff2b1e10));
            g.fillRoundedRectangle(485.0f + static_cast<float>(i) * pitch + 1.1f, 140.5f, pitch - 2.4f, 41.0f, 1.2f);
            g.setColour(juce::Colour(0x18ffffff));
            g.fillRect(485.0f + static_cast<float>(i) * pitch + 1.6f, 141.0f, pitch - 3.4f, 2.0f);
        }
        for (int v = -65; v <= -15; v += 10)
        {
            const float x = 485.0f + 330.0f * static_cast<float>(v + 65) / 50.0f;
            g.setColour(kDimPrint);
            g.drawLine(x, 187.0f, x, 191.0f, 1.0f);
            print(g, juce::String(v), sans(7.0f, false), {x - 14.0f, 192.0f, 28.0f, 9.0f}, juce::Justification::centred,
                  kDimPrint, 0.1f);
        }
        for (const auto& lamp :
             {std::make_pair(748.0f, juce::String("OPEN")), std::make_pair(794.0f, juce::String("SHUT"))})
        {
            lens(g, {lamp.first, 124.0f}, 4.0f,
                 lamp.second == "OPEN" ? juce::Colour(0xff3a5a20) : juce::Colour(0xff5a3a10), juce::Colour(0xff6a6258),
                 0.0f);
            print(g, lamp.second, sans(7.0f, true), {lamp.first + 8.0f, 119.0f, 30.0f, 10.0f},
                  juce::Justification::centredLeft, kDimPrint, 0.1f);
        }
        // the status box: its lines, lamp and bar are painted live
        recess(g, {481.0f, 212.0f, 338.0f, 42.0f}, 3.0f, juce::Colour(0xff0d0906), 1.0f);
        pillFrame(g, {477.0f, 283.0f, 95.0f, 23.0f});
        print(g, "THRESHOLD FOLLOWS PROGRAM", sans(7.5f, true), {584.0f, 283.0f, 240.0f, 23.0f},
              juce::Justification::centredLeft, kDimPrint, 0.1f);

        // delay section
        titledFrame(g, {20.0f, 338.0f, 820.0f, 192.0f}, "DELAY", sans(8.0f, true), kGold.withAlpha(0.75f), kPanel,
                    16.0f);
        print(g, "MODE", sans(7.5f, true), {222.0f, 354.0f, 60.0f, 23.0f}, juce::Justification::centredLeft, kDimPrint,
              0.1f);
        selectorFrame(g, {44.0f, 354.0f, 168.0f, 23.0f});
        pillFrame(g, {306.0f, 354.0f, 51.0f, 23.0f});
        print(g, "ROUTING", sans(7.5f, true), {395.0f, 354.0f, 80.0f, 23.0f}, juce::Justification::centredRight,
              kDimPrint, 0.1f);
        selectorFrame(g, {485.0f, 354.0f, 136.0f, 23.0f});
        pillFrame(g, {644.0f, 354.0f, 69.0f, 23.0f});
        powerSwitch(g, {717.0f, 342.0f, 116.0f, 44.0f}, "DELAY");

        // Echo row. The drawer lays its knobs out in two arrangements (nine slots normally, the Dual Mono row
        // with R TIME and R FEEDBACK otherwise), so nothing photographed here may belong to one of them only: the
        // knobs sit in one long recessed channel, the readout boxes are all painted live, and the captions and
        // units below are the Dual Mono ones, which the live face covers with its own strip in every other
        // arrangement. No group headers: LEFT / RIGHT / GLOBAL would be wrong outside Dual Mono.
        recess(g, kEchoChannel, 9.0f, juce::Colour(0xff12100d), 1.0f);
        const char* names[] = {"TIME", "FEEDBACK", "R TIME", "R FEEDBACK", "MIX", "HPF", "LPF", "TONE", "MOD"};
        const char* units[] = {"ms", "%", "ms", "%", "%", "Hz", "Hz", "0-100", "%"};
        for (int i = 0; i < 9; ++i)
        {
            caption(g, names[i], kDualMonoEchoCx[i], 461.0f);
            unit(g, units[i], kDualMonoEchoCx[i], 476.0f);
        }
        print(g, "VANTREL  /  NANO GATE + ECHO  /  SER 0417", sans(7.0f, false), {28.0f, 530.0f, 400.0f, 10.0f},
              juce::Justification::centredLeft, kDimPrint.withAlpha(0.7f), 0.1f);

        if (debugOverlay())
        {
            // the live parts: knob faces (normal echo arrangement), readouts, windows, pills, switches
            g.setColour(juce::Colours::red);
            for (int i = 0; i < 4; ++i)
                for (float y : {161.0f, 266.0f})
                    g.drawEllipse(xs[i] - 26.24f, y - 26.24f, 52.48f, 52.48f, 1.0f);
            for (float x : kEchoCx)
                g.drawEllipse(x - 26.24f, 429.0f - 26.24f, 52.48f, 52.48f, 1.0f);
            g.setColour(juce::Colours::orange);
            for (float x : kDualMonoEchoCx)
                g.drawEllipse(x - 26.24f, 429.0f - 26.24f, 52.48f, 52.48f, 1.0f);
            g.setColour(juce::Colours::cyan);
            for (auto r : {juce::Rectangle<float>(44, 69, 176, 23), juce::Rectangle<float>(44, 354, 168, 23),
                           juce::Rectangle<float>(485, 354, 136, 23), juce::Rectangle<float>(244, 67, 78, 25),
                           juce::Rectangle<float>(477, 283, 95, 23), juce::Rectangle<float>(306, 354, 51, 23),
                           juce::Rectangle<float>(644, 354, 69, 23), juce::Rectangle<float>(781, 67, 24, 20),
                           juce::Rectangle<float>(781, 354, 24, 20), juce::Rectangle<float>(485, 139, 330, 44),
                           juce::Rectangle<float>(481, 212, 338, 42), juce::Rectangle<float>(770, 10, 80, 26),
                           juce::Rectangle<float>(28, 461, 804, 31)})
                g.drawRect(r, 1.0f);
            g.setColour(juce::Colours::lime);
            for (int i = 0; i < 4; ++i)
                for (float y : {195.0f, 299.0f})
                    g.drawRect(xs[i] - 28.0f, y, 56.0f, 14.0f, 1.0f);
            for (const auto* row : {kEchoCx, kDualMonoEchoCx})
                for (int i = 0; i < 9; ++i)
                    g.drawRect(row[i] - 28.0f, 496.0f, 56.0f, 14.0f, 1.0f);
        }

        // the photograph: warm key light from the upper left, falloff, a soft reflection
        juce::ColourGradient key(juce::Colour(0x46ffe2b8), 170.0f, -60.0f, juce::Colour(0x00000000), 520.0f, 520.0f,
                                 true);
        key.addColour(0.35, juce::Colour(0x1cffe2b8));
        g.setGradientFill(key);
        g.fillRect(all);
        juce::ColourGradient fill(juce::Colour(0x00000000), W * 0.4f, H * 0.4f, juce::Colour(0x1430506a), W + 40.0f,
                                  H + 40.0f, true);
        g.setGradientFill(fill);
        g.fillRect(all);
        juce::ColourGradient bounce(juce::Colour(0x00000000), W * 0.5f, H * 0.45f, juce::Colour(0x90000000), -20.0f,
                                    -10.0f, true);
        bounce.addColour(0.6, juce::Colour(0x14000000));
        g.setGradientFill(bounce);
        g.fillRect(all);
        juce::Path reflection;
        reflection.startNewSubPath(520.0f, 0.0f);
        reflection.lineTo(640.0f, 0.0f);
        reflection.lineTo(360.0f, H);
        reflection.lineTo(300.0f, H);
        reflection.closeSubPath();
        g.setColour(juce::Colour(0x07fff4e0));
        g.fillPath(reflection);
    }
    addGrain(image, 0.022f, 1307u);
    return image.convertedToFormat(juce::Image::RGB);
}

juce::Image gateMaterial()
{
    const Surface s{juce::Colour(0xff1f1812), 0.35f, 0.012f, 0.0f, 0.14f, 0.6f, juce::Colour(0xff3a2c1e)};
    auto image = makeSurface(900, 190, s, 1401u);
    {
        juce::Graphics g(image);
        const juce::Rectangle<float> all(0.0f, 0.0f, 900.0f, 190.0f);
        scratches(g, all, 220, 0.07f, 1403u);
        juce::Random random(1405);
        for (int i = 0; i < 14; ++i) // stains and rubbed patches
        {
            const float x = random.nextFloat() * 900.0f, y = random.nextFloat() * 190.0f;
            const float r = 10.0f + random.nextFloat() * 40.0f;
            juce::ColourGradient stain(juce::Colour(0x22000000), x, y, juce::Colour(0x00000000), x + r, y, true);
            g.setGradientFill(stain);
            g.fillEllipse(x - r, y - r, 2 * r, 2 * r);
        }
        juce::ColourGradient light(juce::Colour(0x20ffe0b0), 300.0f, -40.0f, juce::Colour(0x00000000), 300.0f, 190.0f,
                                   true);
        g.setGradientFill(light);
        g.fillRect(all);
        vignette(g, all, 0.45f);
    }
    addGrain(image, 0.03f, 1409u);
    return image.convertedToFormat(juce::Image::RGB);
}
} // namespace pictures
