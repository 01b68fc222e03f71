/*
 * Builds procedural artwork on top of JUCE graphics. Integer hashing feeds value noise and fractal
 * noise, and makeSurface turns these into textured images of paint, metal or paper. The drawing
 * helpers use those surfaces, gradients and soft shadows to paint panel parts such as plates,
 * screws, knobs, lenses, cards and printed or engraved type onto a juce::Graphics. Every random
 * value comes from a seed, so the same seed and size always give the same picture. pixelScale is
 * one process-wide value that metalPlate and manilaCard read to size their textures, so it must be
 * set before they draw.
 */
#include "ArtKit.h"

#include <cmath>

namespace art
{
namespace
{
// Adding 0.5 before the truncating cast rounds to nearest, and the clamp keeps out-of-range colour
// sums legal: 127.4 becomes 127, 254.7 becomes 255, and -3 becomes 0.
std::uint8_t clampByte(float v) { return static_cast<std::uint8_t>(juce::jlimit(0.0f, 255.0f, v + 0.5f)); }

// Smoothstep, 3t² - 2t³, has zero slope at 0 and 1, so neighbouring noise cells meet without
// creases; t = 0.25 gives 0.15625.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// The seed is widened to 64 bits before the multiply so it cannot wrap. A seed of 0 still yields
// 17 rather than a zero seed, and seed 1 yields 7936.
juce::Random rng(std::uint32_t seed) { return juce::Random(static_cast<juce::int64>(seed) * 7919 + 17); }
} // namespace

// Returns a reference to a function-local static, so a caller sets it once with pixelScale() =
// 2.0f and every later call sees it. It starts at 1 and is shared by the whole process.
float& pixelScale()
{
    static float scale = 1.0f;
    return scale;
}

// Same shared-reference pattern as pixelScale: one process-wide flag that starts off.
bool& debugOverlay()
{
    static bool on = false;
    return on;
}

// ---- Noise --------------------------------------------------------------------------------------------------

float hash01(int x, int y, std::uint32_t seed)
{
    // Unsigned arithmetic wraps modulo 2^32, so negative coordinates cast to uint32 and every
    // multiply are well defined. Each cell always hashes to the same value for a given seed.
    std::uint32_t h = seed * 0x9e3779b9u;
    h ^= static_cast<std::uint32_t>(x) * 0x27d4eb2du;
    h ^= static_cast<std::uint32_t>(y) * 0x165667b1u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // Only the low 24 bits are kept, which a float holds exactly. Dividing by 2^24 - 1 gives a
    // value in 0..1 inclusive.
    return static_cast<float>(h & 0xffffffu) / 16777215.0f;
}

float valueNoise(float x, float y, std::uint32_t seed)
{
    // floor, not truncation, picks the cell for negative inputs: x = -0.3 lands in cell -1 with a
    // fraction of 0.7, so the noise stays continuous across zero.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = smooth(x - fx), ty = smooth(y - fy);
    const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    // Bilinear blend of the four corner hashes, weighted by the smoothed fractions. The result
    // stays within 0..1 because it is a convex mix of values in that range.
    return juce::jmap(ty, juce::jmap(tx, a, b), juce::jmap(tx, c, d));
}

// Sums octaves, each with half the weight and about twice the frequency of the one before, and
// divides by the total weight so the result stays in 0..1. With 4 octaves the weight is 0.9375.
// octaves must be at least 1: with 0, sum and norm are both zero and the division gives NaN.
float fbm(float x, float y, float scale, int octaves, std::uint32_t seed)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o)
    {
        // Each octave gets its own seed (seed + 101·o), so the octaves are not copies of one
        // pattern at different sizes.
        sum += amp * valueNoise(x * scale, y * scale, seed + static_cast<std::uint32_t>(o) * 101u);
        norm += amp;
        amp *= 0.5f;
        // A factor slightly off 2 keeps the lattices of successive octaves from lining up.
        scale *= 2.03f;
    }
    return sum / norm;
}

// ---- Surfaces -----------------------------------------------------------------------------------------------

juce::Image makeSurface(int width, int height, const Surface& s, std::uint32_t seed)
{
    // The image is not cleared on creation because the loop writes every pixel. Each pixel is an
    // opaque colour, so alpha is always full. Noise is sampled in pixel units, so the texture's
    // look depends on the image size.
    juce::Image image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    // One grain draw per pixel in row-major order means a given seed, width and height always
    // reproduce the same grain.
    auto grainRandom = rng(seed);
    const float br = s.base.getFloatRed() * 255.0f, bg = s.base.getFloatGreen() * 255.0f,
                bb = s.base.getFloatBlue() * 255.0f;
    const float wr = s.wearColour.getFloatRed() * 255.0f, wg = s.wearColour.getFloatGreen() * 255.0f,
                wb = s.wearColour.getFloatBlue() * 255.0f;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // level is the brightness multiplier and ranges over 1 ± mottle: with mottle 0.1 and
            // an fbm value of 0.75, level is 1.05.
            float level = 1.0f + s.mottle * (fbm(fx, fy, s.mottleScale, 4, seed) - 0.5f) * 2.0f;
            if (s.brush > 0.0f)
            {
                // streaks: noise stretched along x, varying fast across rows
                const float streak = valueNoise(fx * 0.004f, fy * 0.9f, seed + 7u) * 0.6f +
                                     valueNoise(fx * 0.02f, fy * 2.3f, seed + 11u) * 0.4f;
                // The streak noise changes slowly along x and quickly along y, so brushing
                // produces horizontal lines; brush scales their swing about 1 in the same way
                // mottle does.
                level += s.brush * (streak - 0.5f) * 2.0f;
            }
            float wearMix = 0.0f;
            if (s.wear > 0.0f)
            {
                const float w = fbm(fx, fy, 0.02f, 3, seed + 31u);
                // Wear appears only where the noise exceeds 0.62 and reaches full strength by 0.62
                // + 1/6 ≈ 0.787, then is scaled by s.wear. A noise value of 0.7 gives 0.48·wear.
                wearMix = juce::jlimit(0.0f, 1.0f, (w - 0.62f) * 6.0f) * s.wear;
            }
            // The grain offset is the same for all three channels, at most ±grain·255, so it
            // shifts brightness rather than hue.
            const float gr = (grainRandom.nextFloat() - 0.5f) * 2.0f * s.grain * 255.0f;
            // level scales both the base and the wear colour before they are mixed, so worn
            // patches keep the same mottling and brushing.
            const float r = juce::jmap(wearMix, br * level, wr * level) + gr;
            const float gc = juce::jmap(wearMix, bg * level, wg * level) + gr;
            const float b = juce::jmap(wearMix, bb * level, wb * level) + gr;
            data.setPixelColour(x, y, juce::Colour(clampByte(r), clampByte(gc), clampByte(b)));
        }
    }
    return image;
}

// Fully transparent pixels are skipped and take no random draws, so the grain pattern depends on
// which pixels are transparent as well as on the seed. Alpha is kept as it was.
void addGrain(juce::Image& image, float amount, std::uint32_t seed)
{
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    auto random = rng(seed);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour(x, y);
            if (c.getAlpha() == 0)
                continue;
            // The sum of two uniform draws minus 1 gives a triangular spread in -1..1 that peaks
            // at 0, so most pixels change only a little. Blue gets 0.9 of the offset.
            const float n = (random.nextFloat() + random.nextFloat() - 1.0f) * amount * 255.0f;
            data.setPixelColour(x, y,
                                juce::Colour(clampByte(c.getRed() + n), clampByte(c.getGreen() + n),
                                             clampByte(c.getBlue() + n * 0.9f), c.getAlpha()));
        }
}

void vignette(juce::Graphics& g, juce::Rectangle<float> area, float strength)
{
    // A radial gradient from the centre to the top-left corner, so the radius is half the diagonal
    // and the corners reach the full strength alpha.
    juce::ColourGradient grad(juce::Colours::transparentBlack, area.getCentreX(), area.getCentreY(),
                              juce::Colours::black.withAlpha(strength), area.getX(), area.getY(), true);
    // The transparent stop at 0.55 leaves the inner 55% of the radius untouched, so darkening
    // starts only towards the edges.
    grad.addColour(0.55, juce::Colours::transparentBlack);
    g.setGradientFill(grad);
    g.fillRect(area);
}

// Each scratch consumes the same fixed number of random draws, so raising count keeps the earlier
// scratches in place and only adds new ones.
void scratches(juce::Graphics& g, juce::Rectangle<float> area, int count, float alpha, std::uint32_t seed)
{
    auto random = rng(seed);
    juce::Graphics::ScopedSaveState save(g);
    // The clip is rounded to whole pixels. ScopedSaveState restores the caller's clip when the
    // function returns.
    g.reduceClipRegion(area.toNearestInt());
    for (int i = 0; i < count; ++i)
    {
        const float x = area.getX() + random.nextFloat() * area.getWidth();
        const float y = area.getY() + random.nextFloat() * area.getHeight();
        const float len = 6.0f + random.nextFloat() * 40.0f;
        // The angle is either near 0 or near 1.4 radians, each with ±0.45 of jitter, which gives
        // two loose families of directions. The length ranges over 6..46.
        const float ang = (random.nextFloat() - 0.5f) * 0.9f + (random.nextBool() ? 0.0f : 1.4f);
        const float a = alpha * (0.3f + 0.7f * random.nextFloat());
        juce::Path p;
        p.startNewSubPath(x, y);
        p.quadraticTo(x + std::cos(ang) * len * 0.5f + random.nextFloat() * 2.0f,
                      y + std::sin(ang) * len * 0.5f + random.nextFloat() * 2.0f, x + std::cos(ang) * len,
                      y + std::sin(ang) * len);
        g.setColour(juce::Colours::white.withAlpha(a));
        g.strokePath(p, juce::PathStrokeType(0.5f + random.nextFloat() * 0.5f));
        g.setColour(juce::Colours::black.withAlpha(a * 0.8f));
        // A thinner dark copy drawn 0.8 below the white stroke gives each scratch a lit edge over
        // a shadow.
        g.strokePath(p, juce::PathStrokeType(0.5f), juce::AffineTransform::translation(0.0f, 0.8f));
    }
}

// Stretches the surface image to fill the area and clips it to a rounded rectangle of the given
// corner radius. The save state puts the caller's clip back afterwards.
void fillWithSurface(juce::Graphics& g, const juce::Image& surface, juce::Rectangle<float> area, float corner)
{
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(area, corner);
    g.reduceClipRegion(clip);
    g.drawImage(surface, area, juce::RectanglePlacement::stretchToFit);
}

// ---- Type ---------------------------------------------------------------------------------------------------

namespace
{
juce::Font makeFont(const juce::String& name, float height, bool bold, float horizontalScale)
{
    // The style name is chosen by the bold flag, and the horizontal scale is applied afterwards.
    juce::Font f(name, bold ? "Bold" : "Book", height);
    f.setHorizontalScale(horizontalScale);
    return f;
}
} // namespace

// sans, serif and mono all go through makeFont and differ only in the family name.
juce::Font sans(float height, bool bold, float horizontalScale)
{
    return makeFont("DejaVu Sans", height, bold, horizontalScale);
}

juce::Font serif(float height, bool bold, float horizontalScale)
{
    return makeFont("DejaVu Serif", height, bold, horizontalScale);
}

juce::Font mono(float height, bool bold, float horizontalScale)
{
    return makeFont("DejaVu Sans Mono", height, bold, horizontalScale);
}

void print(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
           juce::Justification just, juce::Colour ink, float bleed)
{
    g.setFont(font);
    // With bleed above 0, four copies offset by half a pixel up, down, left and right are drawn at
    // ink alpha × bleed, spreading the ink. The full-strength text drawn last keeps the letters
    // sharp. A bleed of 0 draws only the text.
    if (bleed > 0.0f)
    {
        g.setColour(ink.withMultipliedAlpha(bleed));
        for (auto off : {juce::Point<float>(-0.5f, 0.0f), juce::Point<float>(0.5f, 0.0f),
                         juce::Point<float>(0.0f, -0.5f), juce::Point<float>(0.0f, 0.5f)})
            g.drawText(text, area + off, just, false);
    }
    g.setColour(ink);
    g.drawText(text, area, just, false);
}

// The light copy is drawn below by depth and the dark copy above by 0.6·depth, then the cut colour
// is drawn in place over both. This leaves a shadow on the upper edges and a lit lower edge, so
// the text looks cut into the surface. Drawing the cut colour earlier would let the offset copies
// cover it.
void engrave(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
             juce::Justification just, juce::Colour cut, float depth)
{
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha(0.35f));
    g.drawText(text, area.translated(0.0f, depth), just, false);
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.drawText(text, area.translated(0.0f, -depth * 0.6f), just, false);
    g.setColour(cut);
    g.drawText(text, area, just, false);
}

void printSpaced(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                 juce::Colour ink, float spacing)
{
    juce::GlyphArrangement ga;
    float total = 0.0f;
    juce::Array<float> widths;
    // Each character is measured on its own, so any kerning between pairs is not applied, and
    // spacing is added between neighbours.
    for (auto ch : text)
    {
        const float w = font.getStringWidthFloat(juce::String::charToString(ch));
        widths.add(w);
        total += w;
    }
    // jmax keeps empty text from subtracting a gap: length 0 adds 0 spacing rather than -spacing.
    // For "AB" with widths 8 and 9 and spacing 3, the total is 20 and drawing starts 10 left of
    // the centre.
    total += spacing * static_cast<float>(juce::jmax(0, text.length() - 1));
    float x = area.getCentreX() - total * 0.5f;
    g.setFont(font);
    g.setColour(ink);
    for (int i = 0; i < text.length(); ++i)
    {
        // Each glyph is centred in a box 2 px wider on each side than its measured width, so its
        // edges are not clipped.
        g.drawText(juce::String::charToString(text[i]),
                   juce::Rectangle<float>(x - 2.0f, area.getY(), widths[i] + 4.0f, area.getHeight()),
                   juce::Justification::centred, false);
        x += widths[i] + spacing;
    }
}

// ---- Hardware -----------------------------------------------------------------------------------------------

void softShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    // Blurs a shadow of the path's shape with the given radius and pixel offset, drawn beneath
    // whatever is painted next.
    juce::DropShadow(colour, radius, offset).drawForPath(g, path);
}

void screw(juce::Graphics& g, float cx, float cy, float r, float slotAngle)
{
    juce::Path head;
    head.addEllipse(cx - r, cy - r, 2 * r, 2 * r);
    // The shadow's blur and offset grow with the radius; the +1 keeps the blur above zero for tiny
    // screws.
    softShadow(g, head, juce::Colours::black.withAlpha(0.7f), juce::roundToInt(r * 0.6f) + 1,
               {juce::roundToInt(r * 0.15f), juce::roundToInt(r * 0.3f)});
    // countersink
    g.setColour(juce::Colour(0xff050403));
    // A near-black disc 8% larger than the head is drawn first, so a dark ring of the countersink
    // remains around the head.
    g.fillEllipse(cx - r * 1.08f, cy - r * 1.08f, r * 2.16f, r * 2.16f);
    // A radial gradient with its centre up and to the left of the head lights the head from that
    // side. The 0.45 stop adds a mid tone.
    juce::ColourGradient grad(juce::Colour(0xffb8ada0), cx - r * 0.45f, cy - r * 0.5f, juce::Colour(0xff2a2520),
                              cx + r * 0.7f, cy + r * 0.75f, true);
    grad.addColour(0.45, juce::Colour(0xff6d645a));
    g.setGradientFill(grad);
    g.fillEllipse(cx - r, cy - r, 2 * r, 2 * r);
    g.setColour(juce::Colour(0xff121009));
    g.drawEllipse(cx - r, cy - r, 2 * r, 2 * r, juce::jmax(0.6f, r * 0.1f));
    // The slot runs through the centre at slotAngle and spans 0.78 of the radius each way. The
    // jmax floors keep the slot and outline visible on small screws.
    const auto d = juce::Point<float>(std::cos(slotAngle), std::sin(slotAngle)) * (r * 0.78f);
    g.setColour(juce::Colour(0xff16120d));
    g.drawLine(cx - d.x, cy - d.y, cx + d.x, cy + d.y, juce::jmax(0.8f, r * 0.26f));
    g.setColour(juce::Colours::white.withAlpha(0.25f));
    // A faint light line just below the slot gives the slot a lit lower edge.
    g.drawLine(cx - d.x + 0.4f, cy - d.y + r * 0.16f, cx + d.x + 0.4f, cy + d.y + r * 0.16f,
               juce::jmax(0.4f, r * 0.08f));
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    g.fillEllipse(cx - r * 0.55f, cy - r * 0.6f, r * 0.45f, r * 0.35f);
}

void recess(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour inside, float depth)
{
    // lit lower lip and shadowed upper lip of the cut
    g.setColour(juce::Colours::white.withAlpha(0.10f * depth));
    // Two lips 1.2 px larger than the cut are drawn. The light one is shifted down and the dark
    // one, drawn second, is shifted up, so only a thin lit strip along the bottom edge remains
    // visible.
    g.fillRoundedRectangle(r.expanded(1.2f).translated(0.0f, 0.9f), corner + 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.fillRoundedRectangle(r.expanded(1.2f).translated(0.0f, -0.4f), corner + 1.0f);
    // The floor runs from darker at the top to slightly brighter at the bottom, matching light
    // from above.
    juce::ColourGradient grad(inside.darker(0.6f), r.getX(), r.getY(), inside.brighter(0.08f), r.getX(), r.getBottom(),
                              false);
    g.setGradientFill(grad);
    g.fillRoundedRectangle(r, corner);
    // inner shadow along the top
    juce::Graphics::ScopedSaveState save(g);
    juce::Path clip;
    clip.addRoundedRectangle(r, corner);
    g.reduceClipRegion(clip);
    // The inner shadow fades out over 8 px, or over the full height if the recess is shorter.
    // depth scales it and the lit lip, while the dark lip stays fixed.
    juce::ColourGradient shade(juce::Colours::black.withAlpha(0.65f * depth), r.getX(), r.getY(),
                               juce::Colours::transparentBlack, r.getX(), r.getY() + juce::jmin(8.0f, r.getHeight()),
                               false);
    g.setGradientFill(shade);
    g.fillRect(r);
}

void raisedPlate(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour top, juce::Colour bottom)
{
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    softShadow(g, p, juce::Colours::black.withAlpha(0.8f), 6, {1, 3});
    juce::ColourGradient grad(top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false);
    g.setGradientFill(grad);
    g.fillPath(p);
    g.setColour(juce::Colours::white.withAlpha(0.18f));
    // The highlight stops short of the corners by the corner radius so it does not cross the
    // rounded ends. It sits 0.7 below the top edge.
    g.drawLine(r.getX() + corner, r.getY() + 0.7f, r.getRight() - corner, r.getY() + 0.7f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.strokePath(p, juce::PathStrokeType(1.0f));
}

void metalPlate(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour metal, std::uint32_t seed,
                bool screws)
{
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    softShadow(g, p, juce::Colours::black.withAlpha(0.85f), 7, {1, 3});
    // the plate is brushed at the pixel size it is drawn at
    const auto scaleX = pixelScale();
    const int w = juce::jmax(4, juce::roundToInt(r.getWidth() * scaleX));
    const int h = juce::jmax(4, juce::roundToInt(r.getHeight() * scaleX));
    const Surface s{metal, 0.10f, 0.02f, 0.02f, 0.10f, 0.35f, metal.brighter(0.35f)};
    fillWithSurface(g, makeSurface(w, h, s, seed), r, corner);
    // The clip to the plate's outline stays in force until return, so the sheen, bevel lines and
    // screws below are all drawn inside the plate.
    juce::Graphics::ScopedSaveState save(g);
    g.reduceClipRegion(p);
    // a broad reflection of the room light across the plate
    juce::ColourGradient sheen(juce::Colours::white.withAlpha(0.0f), r.getX(), r.getY(),
                               juce::Colours::black.withAlpha(0.35f), r.getX(), r.getBottom(), false);
    // Brightest near 18% of the height, fading by 45% and darkening towards the bottom edge, like
    // a broad reflection from above.
    sheen.addColour(0.18, juce::Colours::white.withAlpha(0.22f));
    sheen.addColour(0.45, juce::Colours::white.withAlpha(0.02f));
    g.setGradientFill(sheen);
    g.fillRect(r);
    // bevel
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    g.drawLine(r.getX() + corner, r.getY() + 0.8f, r.getRight() - corner, r.getY() + 0.8f, 1.2f);
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.drawLine(r.getX() + corner, r.getBottom() - 0.8f, r.getRight() - corner, r.getBottom() - 0.8f, 1.4f);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.strokePath(p, juce::PathStrokeType(1.0f));
    if (screws)
    {
        // The screw radius is at most 4.2 and shrinks on short plates to 16% of the height. Each
        // screw sits 2.2 radii in from an end at the vertical centre.
        const float sr = juce::jmin(4.2f, r.getHeight() * 0.16f);
        // The slot angles depend on seed % 7 and seed % 5, so plates with different seeds show
        // differently turned screws.
        screw(g, r.getX() + sr * 2.2f, r.getCentreY(), sr, 0.6f + static_cast<float>(seed % 7) * 0.3f);
        screw(g, r.getRight() - sr * 2.2f, r.getCentreY(), sr, 2.1f + static_cast<float>(seed % 5) * 0.4f);
    }
}

void printedFrame(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour ink, float thickness)
{
    g.setColour(ink);
    g.drawRoundedRectangle(r, corner, thickness);
}

void titledFrame(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, const juce::Font& font,
                 juce::Colour ink, juce::Colour panel, float titleX)
{
    g.setColour(ink);
    g.drawRoundedRectangle(r, 4.0f, 1.0f);
    const float tw = font.getStringWidthFloat(title) + 12.0f;
    // The gap box is 12 tall and centred on the frame's top edge, titleX in from the left, and 12
    // wider than the title.
    const juce::Rectangle<float> gap(r.getX() + titleX, r.getY() - 6.0f, tw, 12.0f);
    g.setColour(panel);
    // Only the middle 4 px of the gap are filled with the panel colour, which is enough to hide
    // the frame line under the title.
    g.fillRect(gap.reduced(0.0f, 4.0f));
    print(g, title, font, gap, juce::Justification::centred, ink, 0.12f);
}

void scale(juce::Graphics& g, juce::Point<float> c, float r0, float r1, int n, float a0, float a1, juce::Colour ink,
           int majorEvery, float majorExtra, float thickness)
{
    for (int i = 0; i < n; ++i)
    {
        // Ticks are evenly spaced with the first at a0 and the last at a1. n must be at least 2,
        // since with n = 1 the division is 0/0.
        const float t = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n - 1);
        // Major ticks fall every majorEvery ticks counting from the first, so with n = 11 and
        // majorEvery = 5 they are ticks 0, 5 and 10. A majorEvery of 0 or less disables them.
        const bool major = majorEvery > 0 && i % majorEvery == 0;
        const auto d = dir(t);
        const auto p0 = c + d * r0;
        const auto p1 = c + d * (r1 + (major ? majorExtra : 0.0f));
        g.setColour(ink.withMultipliedAlpha(major ? 1.0f : 0.75f));
        g.drawLine(p0.x, p0.y, p1.x, p1.y, major ? thickness * 1.6f : thickness);
    }
}

void scaleNumbers(juce::Graphics& g, juce::Point<float> c, float r, const juce::StringArray& labels, float a0, float a1,
                  const juce::Font& font, juce::Colour ink, juce::Rectangle<float> keepClear)
{
    const int n = labels.size();
    for (int i = 0; i < n; ++i)
    {
        // Empty labels keep their slot, so later labels stay on the same angles as the ticks.
        if (labels[i].isEmpty())
            continue;
        // jmax(1, n - 1) keeps a single label from dividing by zero; it is placed at a0.
        const float t = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(juce::jmax(1, n - 1));
        const auto p = c + dir(t) * r;
        const float w = font.getStringWidthFloat(labels[i]) + 4.0f;
        const juce::Rectangle<float> box(p.x - w * 0.5f, p.y - font.getHeight() * 0.5f, w, font.getHeight());
        // Any label whose box touches keepClear is left out entirely rather than moved.
        if (box.intersects(keepClear))
            continue;
        print(g, labels[i], font, box, juce::Justification::centred, ink, 0.1f);
    }
}

void knobBody(juce::Graphics& g, juce::Point<float> c, float radius, const KnobLook& look)
{
    const float R = radius;
    juce::Path body;
    body.addEllipse(c.x - R, c.y - R, 2 * R, 2 * R);
    // contact shadow and the long shadow of a light from the upper left
    softShadow(g, body, juce::Colours::black.withAlpha(0.9f), juce::roundToInt(R * 0.22f) + 2,
               {juce::roundToInt(R * 0.10f), juce::roundToInt(R * 0.2f)});
    softShadow(g, body, juce::Colours::black.withAlpha(0.5f), juce::roundToInt(R * 0.5f) + 2,
               {juce::roundToInt(R * 0.22f), juce::roundToInt(R * 0.4f)});
    // skirt with knurling
    juce::ColourGradient skirt(look.skirt.brighter(0.7f), c.x - R * 0.6f, c.y - R * 0.8f, look.skirt.darker(0.8f),
                               c.x + R * 0.6f, c.y + R * 0.9f, false);
    g.setGradientFill(skirt);
    g.fillPath(body);
    for (int i = 0; i < look.knurls; ++i)
    {
        const float t = juce::MathConstants<float>::twoPi * static_cast<float>(i) / static_cast<float>(look.knurls);
        const auto d = dir(t);
        // lit rises towards 1 as the direction points to negative x and y, which on screen is up
        // and left. Knurls on the lower right come out dullest.
        const float lit = 0.5f + 0.5f * (-d.x * 0.7f - d.y * 0.7f); // faces towards the upper left catch light
        g.setColour(juce::Colours::white.withAlpha(0.05f + 0.16f * lit));
        const auto p0 = c + d * (R * 0.86f), p1 = c + d * (R * 0.99f);
        g.drawLine(p0.x, p0.y, p1.x, p1.y, juce::jmax(0.6f, R * 0.035f));
        // The dark line sits halfway between two lit knurls, so the ridges alternate light and
        // dark around the skirt.
        const auto q = dir(t + 0.5f * juce::MathConstants<float>::twoPi / static_cast<float>(look.knurls));
        const auto q0 = c + q * (R * 0.86f), q1 = c + q * (R * 0.99f);
        g.setColour(juce::Colours::black.withAlpha(0.35f));
        g.drawLine(q0.x, q0.y, q1.x, q1.y, juce::jmax(0.5f, R * 0.03f));
    }
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.drawEllipse(c.x - R, c.y - R, 2 * R, 2 * R, juce::jmax(0.7f, R * 0.03f));
    const float rc = R * look.capFraction;
    // A transparent ring colour means no ring. Otherwise the ring is 0.07·R wider than the cap on
    // every side.
    if (!look.ring.isTransparent())
    {
        const float rr = rc + R * 0.07f;
        juce::ColourGradient ring(look.ring.brighter(0.6f), c.x - rr, c.y - rr, look.ring.darker(0.7f), c.x + rr,
                                  c.y + rr, false);
        g.setGradientFill(ring);
        g.fillEllipse(c.x - rr, c.y - rr, 2 * rr, 2 * rr);
    }
    // the cap: a shallow dome with concentric machining
    g.setColour(look.capEdge);
    g.fillEllipse(c.x - rc - 0.8f, c.y - rc - 0.8f, 2 * rc + 1.6f, 2 * rc + 1.6f);
    juce::ColourGradient cap(look.cap.brighter(0.55f), c.x - rc * 0.5f, c.y - rc * 0.6f, look.cap.darker(0.6f),
                             c.x + rc * 0.7f, c.y + rc * 0.8f, true);
    cap.addColour(0.5, look.cap);
    g.setGradientFill(cap);
    g.fillEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc);
    // Machining circles start at 12% of the cap radius and are at least 1.1 px apart, so small
    // caps do not get solid fills.
    for (float rr = rc * 0.12f; rr < rc; rr += juce::jmax(1.1f, rc * 0.055f))
    {
        g.setColour(juce::Colours::white.withAlpha(0.035f));
        g.drawEllipse(c.x - rr, c.y - rr, 2 * rr, 2 * rr, 0.5f);
    }
    // specular highlight and a faint rim light
    juce::ColourGradient spec(juce::Colours::white.withAlpha(0.32f), c.x - rc * 0.35f, c.y - rc * 0.45f,
                              juce::Colours::white.withAlpha(0.0f), c.x - rc * 0.35f + rc * 0.6f, c.y - rc * 0.45f,
                              true);
    g.setGradientFill(spec);
    g.fillEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc);
    juce::Path rim;
    // With JUCE's angles measured clockwise from twelve o'clock, -2.4 to -0.3 radians spans the
    // cap's left side up to just short of the top.
    rim.addCentredArc(c.x, c.y, rc - 0.6f, rc - 0.6f, 0.0f, -2.4f, -0.3f, true);
    g.setColour(juce::Colours::white.withAlpha(0.22f));
    g.strokePath(rim, juce::PathStrokeType(juce::jmax(0.6f, rc * 0.04f)));
    // A pointerAngle of -10 or below means no pointer is drawn.
    if (look.pointerAngle > -10.0f)
    {
        const auto d = dir(look.pointerAngle);
        const auto p0 = c + d * (rc * 0.18f), p1 = c + d * (rc * 0.92f);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        // A dark copy offset by (0.6, 0.9) and drawn wider sits under the pointer as its shadow.
        g.drawLine(p0.x + 0.6f, p0.y + 0.9f, p1.x + 0.6f, p1.y + 0.9f, juce::jmax(1.2f, rc * 0.13f));
        g.setColour(look.pointer);
        g.drawLine(p0.x, p0.y, p1.x, p1.y, juce::jmax(1.0f, rc * 0.1f));
    }
}

void grooveRing(juce::Graphics& g, juce::Point<float> c, float radius, float width, juce::Colour inside)
{
    juce::Path ring;
    // The groove covers only the arc between kRotaryStart and kRotaryEnd.
    ring.addCentredArc(c.x, c.y, radius, radius, 0.0f, kRotaryStart, kRotaryEnd, true);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    // The strokes go from widest to narrowest: a faint light stroke shifted down for the lit lower
    // lip, a dark stroke for the cut, then the inside colour shifted down by 0.5.
    g.strokePath(ring, juce::PathStrokeType(width + 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 juce::AffineTransform::translation(0.0f, 0.8f));
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    g.strokePath(ring, juce::PathStrokeType(width + 1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(inside);
    g.strokePath(ring, juce::PathStrokeType(width * 0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 juce::AffineTransform::translation(0.0f, 0.5f));
}

void lens(juce::Graphics& g, juce::Point<float> c, float radius, juce::Colour glass, juce::Colour rim, float glow)
{
    const float R = radius;
    juce::Path p;
    // The bezel is 1.3 times the glass radius, and a near-black ring at 1.04 R separates it from
    // the glass.
    p.addEllipse(c.x - R * 1.3f, c.y - R * 1.3f, R * 2.6f, R * 2.6f);
    softShadow(g, p, juce::Colours::black.withAlpha(0.8f), juce::roundToInt(R * 0.4f) + 2, {1, 2});
    juce::ColourGradient bezel(rim.brighter(0.7f), c.x - R, c.y - R * 1.3f, rim.darker(0.8f), c.x + R, c.y + R * 1.3f,
                               false);
    g.setGradientFill(bezel);
    g.fillPath(p);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(c.x - R * 1.3f, c.y - R * 1.3f, R * 2.6f, R * 2.6f, 1.0f);
    g.setColour(juce::Colour(0xff030202));
    g.fillEllipse(c.x - R * 1.04f, c.y - R * 1.04f, R * 2.08f, R * 2.08f);
    // glow adds to how far the centre colour is brightened, so a larger glow makes the lamp look
    // lit.
    juce::ColourGradient inner(glass.brighter(0.4f + glow), c.x - R * 0.2f, c.y - R * 0.25f, glass.darker(0.9f), c.x,
                               c.y + R, true);
    g.setGradientFill(inner);
    g.fillEllipse(c.x - R, c.y - R, 2 * R, 2 * R);
    // faceted pattern of a lamp jewel
    for (int i = 0; i < 8; ++i)
    {
        const float t = juce::MathConstants<float>::twoPi * static_cast<float>(i) / 8.0f;
        const auto d = dir(t);
        g.setColour(juce::Colours::black.withAlpha(0.12f));
        g.drawLine(c.x + d.x * R * 0.3f, c.y + d.y * R * 0.3f, c.x + d.x * R * 0.95f, c.y + d.y * R * 0.95f, 0.8f);
    }
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    g.fillEllipse(c.x - R * 0.55f, c.y - R * 0.62f, R * 0.45f, R * 0.3f);
    g.setColour(juce::Colours::white.withAlpha(0.15f));
    juce::Path refl;
    // 2 to 3 radians, clockwise from twelve o'clock, places the faint reflection arc on the lower
    // right of the glass.
    refl.addCentredArc(c.x, c.y, R * 0.8f, R * 0.8f, 0.0f, 2.0f, 3.0f, true);
    g.strokePath(refl, juce::PathStrokeType(R * 0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void manilaCard(juce::Graphics& g, juce::Rectangle<float> r, float rotation, std::uint32_t seed, bool tape)
{
    juce::Graphics::ScopedSaveState save(g);
    // The rotation is about the card's centre and applies to everything drawn below. The save
    // state removes it and the later clip on return.
    g.addTransform(juce::AffineTransform::rotation(rotation, r.getCentreX(), r.getCentreY()));
    juce::Path p;
    p.addRoundedRectangle(r, 2.0f);
    softShadow(g, p, juce::Colours::black.withAlpha(0.75f), 5, {1, 3});
    const auto scaleX = pixelScale();
    const Surface paper{juce::Colour(0xffcdb98c), 0.09f, 0.03f, 0.03f, 0.0f, 0.5f, juce::Colour(0xff9a8558)};
    // The surface is sized from the unrotated card dimensions times pixelScale, at least 4 px a
    // side.
    fillWithSurface(g,
                    makeSurface(juce::jmax(4, juce::roundToInt(r.getWidth() * scaleX)),
                                juce::jmax(4, juce::roundToInt(r.getHeight() * scaleX)), paper, seed),
                    r, 2.0f);
    g.reduceClipRegion(p);
    // age: darker, foxed edges
    juce::ColourGradient edge(juce::Colours::transparentBlack, r.getCentreX(), r.getCentreY(), juce::Colour(0x66593f1a),
                              r.getX(), r.getY(), true);
    edge.addColour(0.6, juce::Colours::transparentBlack);
    g.setGradientFill(edge);
    g.fillRect(r);
    if (tape)
    {
        // The tape strip is 28% of the card width, centred horizontally, 11 tall, and starts 4
        // above the top edge. It is drawn under the card's clip.
        const juce::Rectangle<float> t(r.getCentreX() - r.getWidth() * 0.14f, r.getY() - 4.0f, r.getWidth() * 0.28f,
                                       11.0f);
        g.setColour(juce::Colour(0x70e8e0c8));
        g.fillRect(t);
        g.setColour(juce::Colour(0x30ffffff));
        g.drawRect(t, 0.6f);
    }
}

void glassWindow(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour screen)
{
    // The recess is 3 px larger than the screen with a matching larger corner, so a dark lip
    // surrounds the glass.
    recess(g, r.expanded(3.0f), corner + 2.0f, juce::Colour(0xff0c0a08), 1.2f);
    juce::ColourGradient inner(screen.brighter(0.3f), r.getCentreX(), r.getCentreY(), screen.darker(0.7f), r.getX(),
                               r.getY(), true);
    g.setGradientFill(inner);
    g.fillRoundedRectangle(r, corner);
}

// ---- Output -------------------------------------------------------------------------------------------------

bool writePng(const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because JUCE's FileOutputStream appends to an existing file.
    // The result is false if the stream did not open or encoding failed.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

bool writeJpeg(const juce::Image& image, const juce::File& file, float quality)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::JPEGImageFormat jpeg;
    // JUCE takes the JPEG quality as a value from 0 to 1.
    jpeg.setQuality(quality);
    return out.openedOk() && jpeg.writeImageToStream(image, out);
}
} // namespace art
