// The embedded pictures: each decodes to the size the interface lays out around it (a picture that fails to
// decode silently leaves the editor on its drawn fallbacks), and the content the code relies on is there.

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
