// The embedded pictures: each decodes to the size the interface lays out around it (a picture that fails to
// decode silently leaves the editor on its drawn fallbacks), and the content the code relies on is there.

#include "drawers/FolderDrawerLayouts.h"

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace
{
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width, height;
};

const Picture kPictures[] = {
    {"knob_cap.png", SordelImages::knob_cap_png, SordelImages::knob_cap_pngSize, 360, 360},
    {"fader_thumb.png", SordelImages::fader_thumb_png, SordelImages::fader_thumb_pngSize, 302, 368},
    {"header_art.png", SordelImages::header_art_png, SordelImages::header_art_pngSize, 1600, 171},
    {"main_evidence_strip.png", SordelImages::main_evidence_strip_png, SordelImages::main_evidence_strip_pngSize, 1508,
     98},
    {"drawer_noise.png", SordelImages::drawer_noise_png, SordelImages::drawer_noise_pngSize, 1330, 757},
    {"drawer_jitter.png", SordelImages::drawer_jitter_png, SordelImages::drawer_jitter_pngSize, 900, 442},
    {"drawer_filter.png", SordelImages::drawer_filter_png, SordelImages::drawer_filter_pngSize, 900, 442},
    {"drawer_tone.png", SordelImages::drawer_tone_png, SordelImages::drawer_tone_pngSize, 900, 442},
    {"drawer_quality.png", SordelImages::drawer_quality_png, SordelImages::drawer_quality_pngSize, 900, 442},
    {"drawer_stutter.png", SordelImages::drawer_stutter_png, SordelImages::drawer_stutter_pngSize, 599, 606},
    {"gate_delay_nano_backdrop.jpg", SordelImages::gate_delay_nano_backdrop_jpg,
     SordelImages::gate_delay_nano_backdrop_jpgSize, 860, 544},
    {"gate_delay_nano_material.jpg", SordelImages::gate_delay_nano_material_jpg,
     SordelImages::gate_delay_nano_material_jpgSize, 900, 190},
};

juce::Image decode(const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
}

float brightness(const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt(x, y);
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}
} // namespace

TEST(EmbeddedPictures, EveryPictureDecodesInItsFormatAtItsSize)
{
    for (const auto& p : kPictures)
    {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.data, nullptr);
        ASSERT_GT(p.size, 0);
        // the file's own format matches its name, so the decoder that reads it is the one the name promises
        juce::MemoryInputStream stream(p.data, static_cast<size_t>(p.size), false);
        const bool jpeg = juce::String(p.name).endsWith(".jpg");
        if (jpeg)
            EXPECT_TRUE(juce::JPEGImageFormat().canUnderstand(stream));
        else
            EXPECT_TRUE(juce::PNGImageFormat().canUnderstand(stream));
        const auto image = decode(p.data, p.size);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), p.width);
        EXPECT_EQ(image.getHeight(), p.height);
        // found under its resource name too, which is how a lookup by name would reach it
        int namedSize = 0;
        const auto resourceName = juce::String(p.name).replaceCharacter('.', '_');
        EXPECT_EQ(SordelImages::getNamedResource(resourceName.toRawUTF8(), namedSize), p.data);
        EXPECT_EQ(namedSize, p.size);
    }
}

// The knob cap and the fader thumb are drawn over the look-and-feel's own body and plate: their surround has to
// be transparent, their middle opaque.
TEST(EmbeddedPictures, CapAndThumbStandOnATransparentSurround)
{
    const auto cap = decode(SordelImages::knob_cap_png, SordelImages::knob_cap_pngSize);
    const auto thumb = decode(SordelImages::fader_thumb_png, SordelImages::fader_thumb_pngSize);
    ASSERT_TRUE(cap.isValid() && thumb.isValid());
    for (const auto* image : {&cap, &thumb})
    {
        const int w = image->getWidth(), h = image->getHeight();
        for (auto corner : {juce::Point<int>(0, 0), juce::Point<int>(w - 1, 0), juce::Point<int>(0, h - 1),
                            juce::Point<int>(w - 1, h - 1)})
            EXPECT_EQ(image->getPixelAt(corner.x, corner.y).getAlpha(), 0) << corner.toString();
        EXPECT_EQ(image->getPixelAt(w / 2, h / 2).getAlpha(), 255);
    }
    // the cap's ring is open at the bottom, where no pointer goes, and closed at the top
    EXPECT_EQ(cap.getPixelAt(180, 346).getAlpha(), 0);
    EXPECT_EQ(cap.getPixelAt(180, 16).getAlpha(), 255);
}

// The gate drawer cuts every knob face from the backdrop's square (64, 133, 56, 56) and shows it unturned at the
// knob's minimum: the square must hold a round knob centred in it, with its pointer mark at the rotary start
// angle (JUCE's default, 1.2 pi clockwise from twelve o'clock).
TEST(EmbeddedPictures, GateBackdropKnobCropShowsAKnobPointingAtItsMinimum)
{
    const auto backdrop =
        decode(SordelImages::gate_delay_nano_backdrop_jpg, SordelImages::gate_delay_nano_backdrop_jpgSize);
    ASSERT_TRUE(backdrop.isValid());
    const auto crop = backdrop.getClippedImage({64, 133, 56, 56});
    const float cx = 28.0f, cy = 28.0f;

    // the cap in the middle is lit metal, clearly brighter than the panel at the crop's corners
    float capLevel = 0.0f, cornerLevel = 0.0f;
    int capCount = 0;
    for (int y = 22; y <= 34; ++y)
        for (int x = 22; x <= 34; ++x)
        {
            capLevel += brightness(crop, x, y);
            ++capCount;
        }
    capLevel /= static_cast<float>(capCount);
    for (auto corner :
         {juce::Point<int>(1, 1), juce::Point<int>(54, 1), juce::Point<int>(1, 54), juce::Point<int>(54, 54)})
        cornerLevel += 0.25f * brightness(crop, corner.x, corner.y);
    EXPECT_GT(capLevel, cornerLevel + 40.0f);

    // the knob is round and centred: in every direction the cap, 12 pixels out, is lit metal and the edge of
    // the square, 27 pixels out, is the dark hole around the knob
    for (int step = 0; step < 8; ++step)
    {
        const float t = juce::MathConstants<float>::twoPi * static_cast<float>(step) / 8.0f;
        const float dx = std::sin(t), dy = -std::cos(t);
        SCOPED_TRACE(step);
        const float onCap = brightness(crop, juce::roundToInt(cx + dx * 12.0f), juce::roundToInt(cy + dy * 12.0f));
        const float outside = brightness(crop, juce::roundToInt(cx + dx * 27.0f), juce::roundToInt(cy + dy * 27.0f));
        EXPECT_GT(onCap, outside + 30.0f);
        EXPECT_LT(outside, 40.0f);
    }

    // the brightest direction around the cap, half-way out, is the pointer mark at the start angle
    const float start = juce::MathConstants<float>::pi * 1.2f;
    float bestAngle = 0.0f, best = -1.0f;
    for (int step = 0; step < 360; step += 2)
    {
        const float t = juce::degreesToRadians(static_cast<float>(step));
        float level = 0.0f;
        for (float r = 6.0f; r <= 11.0f; r += 1.0f)
            level += brightness(crop, juce::roundToInt(cx + std::sin(t) * r), juce::roundToInt(cy - std::cos(t) * r));
        if (level > best)
        {
            best = level;
            bestAngle = t;
        }
    }
    const float offset = std::remainder(bestAngle - start, juce::MathConstants<float>::twoPi);
    EXPECT_LT(std::abs(offset), juce::degreesToRadians(12.0f))
        << "pointer found at " << juce::radiansToDegrees(bestAngle) << " degrees";
}

namespace
{
// A glow-style drawer knob in the picture of its drawer's panel: the panel's size, the knob's rectangle and the
// glow look (ring radius and centre offset, fractions of R) of the drawer's layout. Its slider takes all but the
// bottom 15 units, its text box the lowest 14 of those, and the knob is centred in the rest with R half its
// shorter side.
struct GlowKnob
{
    const char* picture;
    const char* data;
    int size;
    int panelW, panelH;
    DrawerLayout::Box box;
    DrawerLayout::Glow glow;
};

template <typename Layout>
GlowKnob glowKnob(const char* name, const char* data, int size, const Layout& layout, const DrawerLayout::Knob& knob)
{
    return {name, data, size, layout.panelWidth, layout.panelHeight, knob.box, layout.glow};
}

const GlowKnob kGlowKnobs[] = {
    glowKnob("noise AMOUNT", SordelImages::drawer_noise_png, SordelImages::drawer_noise_pngSize, kNoiseLayout,
             kNoiseLayout.amount),
    glowKnob("noise LOW PASS", SordelImages::drawer_noise_png, SordelImages::drawer_noise_pngSize, kNoiseLayout,
             kNoiseLayout.lowPass),
    glowKnob("tone AMOUNT", SordelImages::drawer_tone_png, SordelImages::drawer_tone_pngSize, kToneLayout,
             kToneLayout.amount),
    glowKnob("quality BODY", SordelImages::drawer_quality_png, SordelImages::drawer_quality_pngSize, kQualityLayout,
             kQualityLayout.body),
    glowKnob("quality TRANSIENT", SordelImages::drawer_quality_png, SordelImages::drawer_quality_pngSize,
             kQualityLayout, kQualityLayout.transient),
    glowKnob("stutter RATE", SordelImages::drawer_stutter_png, SordelImages::drawer_stutter_pngSize, kStutterLayout,
             kStutterLayout.rate),
    glowKnob("stutter BLEND", SordelImages::drawer_stutter_png, SordelImages::drawer_stutter_pngSize, kStutterLayout,
             kStutterLayout.blend),
};
} // namespace

// The glow-style drawers draw only a ring and a pointer: the knob body under them is the picture's. Where the
// look-and-feel centres its ring, the picture must show a lit knob cap, and along the ring a dark groove.
TEST(EmbeddedPictures, DrawerKnobBodiesSitWhereTheGlowRingsAreDrawn)
{
    for (const auto& k : kGlowKnobs)
    {
        SCOPED_TRACE(k.picture);
        const auto image = decode(k.data, k.size);
        ASSERT_TRUE(image.isValid());
        const float sx = static_cast<float>(image.getWidth()) / static_cast<float>(k.panelW);
        const float sy = static_cast<float>(image.getHeight()) / static_cast<float>(k.panelH);
        const auto& b = k.box;
        const int rotaryH = b.h - 15 - 14;
        const float R = 0.5f * static_cast<float>(std::min(b.w, rotaryH));
        const float gx = static_cast<float>(b.x) + 0.5f * static_cast<float>(b.w) + k.glow.centreX * R;
        const float gy = static_cast<float>(b.y) + 0.5f * static_cast<float>(rotaryH) + k.glow.centreY * R;
        const float rho = k.glow.ringRadius * R;
        auto at = [&](float px, float py)
        { return brightness(image, juce::roundToInt(px * sx), juce::roundToInt(py * sy)); };
        // the cap, a little up and left of the centre where the light falls on it
        const float cap = at(gx - 0.1f * rho, gy - 0.1f * rho);
        // the groove at twelve o'clock and at three and nine, inside the sweep
        for (auto d : {juce::Point<float>(0, -1), juce::Point<float>(1, 0), juce::Point<float>(-1, 0)})
        {
            const float groove = at(gx + d.x * rho, gy + d.y * rho);
            EXPECT_LT(groove, 25.0f) << d.toString();
            EXPECT_GT(cap, groove + 20.0f) << d.toString();
        }
    }
}

// The tone drawer's needle swings in the window (411, 113, 277, 95) of its panel: the picture shows the lit
// dial of the meter there, and the pivot's neighbourhood below the window is panel, not dial.
TEST(EmbeddedPictures, ToneDrawerShowsTheMeterDialBehindTheNeedleWindow)
{
    const auto image = decode(SordelImages::drawer_tone_png, SordelImages::drawer_tone_pngSize);
    ASSERT_TRUE(image.isValid());
    const float sx = static_cast<float>(image.getWidth()) / 860.0f;
    const float sy = static_cast<float>(image.getHeight()) / 422.0f;
    auto at = [&](float px, float py)
    { return brightness(image, juce::roundToInt(px * sx), juce::roundToInt(py * sy)); };
    for (auto p : {juce::Point<float>(470, 190), juce::Point<float>(650, 190), juce::Point<float>(520, 150)})
        EXPECT_GT(at(p.x, p.y), 120.0f) << p.toString();
    EXPECT_LT(at(559, 296), 60.0f);
}

// A scale printed round a knob must not run under a control that lies over it: the noise drawer's TYPE selector
// hangs over the top of the AMOUNT scale, so under the box the picture holds only the selector's dark frame, with
// no numeral or tick in it.
TEST(EmbeddedPictures, NoiseScaleStaysClearOfTheTypeSelector)
{
    const auto image = decode(SordelImages::drawer_noise_png, SordelImages::drawer_noise_pngSize);
    ASSERT_TRUE(image.isValid());
    const auto& l = kNoiseLayout;
    const float sx = static_cast<float>(image.getWidth()) / static_cast<float>(l.panelWidth);
    const float sy = static_cast<float>(image.getHeight()) / static_cast<float>(l.panelHeight);
    const auto box = juce::Rectangle<int>(l.type.x, l.type.y, l.type.w, l.type.h).toFloat().reduced(1.0f);
    float brightest = 0.0f;
    for (int y = juce::roundToInt(box.getY() * sy); y < juce::roundToInt(box.getBottom() * sy); ++y)
        for (int x = juce::roundToInt(box.getX() * sx); x < juce::roundToInt(box.getRight() * sx); ++x)
            brightest = juce::jmax(brightest, brightness(image, x, y));
    EXPECT_LT(brightest, 60.0f);
}

namespace
{
// How strongly one direction round a knob's cap stands out from its neighbours: a pointer mark is a bright
// line across the cap, light and shade on a plain cap change only slowly with the angle.
float pointerContrast(const juce::Image& image, juce::Point<float> centre)
{
    constexpr int kSteps = 90;
    float level[kSteps];
    for (int i = 0; i < kSteps; ++i)
    {
        const float t = juce::MathConstants<float>::twoPi * static_cast<float>(i) / kSteps;
        level[i] = 0.0f;
        for (float r = 6.0f; r <= 11.0f; r += 1.0f)
            level[i] += brightness(image, juce::roundToInt(centre.x + std::sin(t) * r),
                                   juce::roundToInt(centre.y - std::cos(t) * r)) /
                        6.0f;
    }
    float contrast = 0.0f;
    for (int i = 0; i < kSteps; ++i)
    {
        const float around = 0.5f * (level[(i + 10) % kSteps] + level[(i + kSteps - 10) % kSteps]);
        contrast = juce::jmax(contrast, level[i] - around);
    }
    return contrast;
}
} // namespace

// Under every live control of the gate drawer the backdrop carries no state of its own: only the THRESHOLD knob,
// the face every knob is cut from, shows a pointer; the other knob bodies, the pill sockets, the selector windows
// and the status box are bare, so that a dimmed control never lets a picture's pointer, pill or text through.
TEST(EmbeddedPictures, GateBackdropUnderLiveControlsCarriesNoStateOfItsOwn)
{
    const auto backdrop =
        decode(SordelImages::gate_delay_nano_backdrop_jpg, SordelImages::gate_delay_nano_backdrop_jpgSize);
    ASSERT_TRUE(backdrop.isValid());
    const float threshold = pointerContrast(backdrop, {92.0f, 161.0f});
    EXPECT_GT(threshold, 40.0f) << "the THRESHOLD face keeps its pointer";
    const juce::Point<float> bareKnobs[] = {{194, 161}, {295, 161}, {396, 161}, {92, 266},
                                            {194, 266}, {295, 266}, {396, 266}};
    for (const auto& k : bareKnobs)
        EXPECT_LT(pointerContrast(backdrop, k), 0.4f * threshold) << k.toString();

    const juce::Rectangle<int> bare[] = {
        {244, 67, 78, 25},   {477, 283, 95, 23}, {306, 354, 51, 23},  {644, 354, 69, 23}, // pills
        {44, 69, 176, 23},   {44, 354, 168, 23}, {485, 354, 136, 23},                     // selector windows
        {481, 212, 338, 42},                                                              // status box
    };
    for (const auto& r : bare)
    {
        float brightest = 0.0f;
        const auto inside = r.reduced(3);
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                brightest = juce::jmax(brightest, brightness(backdrop, x, y));
        EXPECT_LT(brightest, 70.0f) << r.toString();
    }
}
