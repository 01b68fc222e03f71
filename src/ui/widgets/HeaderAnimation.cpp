#include "ui/widgets/HeaderAnimation.h"

#include "ui/ImageCopy.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
constexpr float kStepSeconds = static_cast<float>(HeaderAnimation::kTickMs) / 1000.0f;
// Per second: the pulse's phase (radians), the bands' scroll (units) and the motes' fall (heights), least and most.
constexpr float kPhasePerSecond = 5.15f;
constexpr float kScrollPerSecond = 12.1f;
constexpr float kFallLeast = 1.06f, kFallRange = 1.52f;
constexpr float kPhaseStep = kPhasePerSecond * kStepSeconds;
constexpr float kScrollStep = kScrollPerSecond * kStepSeconds;
constexpr float kSecondBandSpeed = -0.6f;
constexpr float kMoteBottom = 1.05f;
constexpr float kMoteRestart = -0.08f;
constexpr float kMinSize = 4.0f;
constexpr float kFirstBandSpeed = 1.0f;
constexpr float kGlowRadius = 0.6f; // of the height
constexpr float kGlowLow = 0.14f;   // the glow's strength at the pulse's low
constexpr float kGlowSwing = 0.2f;  // and how much it rises above it
// A backdrop serves a paint whose pixel scale is its own within this (the scale reaches a paint through
// transforms).
constexpr float kBackdropScaleTolerance = 1.0e-4f;
// Around a streak's, a point's or the glow's bounds, in units, so that a clip to them holds every pixel their
// smoothed edges touch; the glow's picture lies on the window's pixel grid, up to two units out at half scale.
constexpr float kEdgeMargin = 1.0f;
constexpr float kGlowMargin = 2.0f;
constexpr float kLightWidth = 2.0f, kLightHeight = 2.4f;

const juce::Colour kBandColour{0x12ffffff};
const juce::Colour kBandClear{0x00ffffff};
const juce::Colour kMoteColour{0xffbfd4e0};
const juce::Colour kGlowColour{0xffe0a050};
const juce::Colour kLightColour{0xffe8b060};

struct MoteLayer
{
    float alpha, length, thickness;
};
constexpr MoteLayer kFarLayer{0.5f, 0.55f, 0.8f};
constexpr MoteLayer kNearLayer{1.0f, 1.0f, 1.1f};

// The first motes fall far away, the rest near.
const MoteLayer& moteLayer(size_t index)
{
    return index < static_cast<size_t>(HeaderAnimation::kFarMotes) ? kFarLayer : kNearLayer;
}

float wrapInto(float value, float width)
{
    const float wrapped = std::fmod(value, width);
    return wrapped < 0.0f ? wrapped + width : wrapped;
}

// A soft bright band over the area that fades out towards `end`: the band's colour up to half a width before
// `end`, a ramp to clear at `end`, nothing after it. Only the part that is not clear is filled, the plain part
// without a gradient: the picture of the gradient filling the whole area, at a fraction of the work.
void fillBand(juce::Graphics& g, float end, float width, juce::Rectangle<float> area)
{
    const float rampStart = std::floor(end - 0.5f * width);
    const float plainEnd = juce::jlimit(area.getX(), area.getRight(), rampStart);
    const float clearStart = juce::jlimit(area.getX(), area.getRight(), std::ceil(end));
    if (plainEnd > area.getX())
    {
        g.setColour(kBandColour);
        g.fillRect(area.withRight(plainEnd));
    }
    if (clearStart > plainEnd)
    {
        g.setGradientFill(juce::ColourGradient(kBandColour, end - 0.5f * width, 0.0f, kBandClear, end, 0.0f, false));
        g.fillRect(area.withLeft(plainEnd).withRight(clearStart));
    }
}
} // namespace

HeaderAnimation::HeaderAnimation()
{
    setInterceptsMouseClicks(false, false);
    for (auto& light : lights)
    {
        light.x = 0.1f + 0.8f * random.nextFloat();
        light.y = 0.1f + 0.7f * random.nextFloat();
        light.brightness = 0.05f + 0.1f * random.nextFloat();
        light.flickerRate = 1.5f + 3.0f * random.nextFloat();
        light.phaseOffset = kTwoPi * random.nextFloat();
    }
}

HeaderAnimation::~HeaderAnimation() { stopTimer(); }

void HeaderAnimation::seedMotes()
{
    for (auto& mote : motes)
    {
        mote.x = random.nextFloat();
        mote.y = random.nextFloat();
        mote.length = 0.1f + 0.16f * random.nextFloat();
        mote.speed = (kFallLeast + kFallRange * random.nextFloat()) * kStepSeconds;
        mote.slant = 1.6f + 2.2f * random.nextFloat();
        mote.alpha = 0.1f + 0.14f * random.nextFloat();
    }
}

void HeaderAnimation::applyTimerRule()
{
    if (enabled && active && !covered && isShowing())
    {
        if (!isTimerRunning())
            startTimer(kTickMs);
    }
    else
    {
        stopTimer();
    }
}

void HeaderAnimation::setCovered(bool isCovered)
{
    if (isCovered == covered)
        return;
    covered = isCovered;
    applyTimerRule();
}

void HeaderAnimation::visibilityChanged() { applyTimerRule(); }

void HeaderAnimation::parentHierarchyChanged() { applyTimerRule(); }

float HeaderAnimation::bandEnd(float speed) const { return wrapInto(speed * scroll, static_cast<float>(getWidth())); }

juce::Line<float> HeaderAnimation::moteLine(size_t index) const
{
    const auto& mote = motes[index];
    const float x = mote.x * static_cast<float>(getWidth());
    const float y = mote.y * static_cast<float>(getHeight());
    return {x, y, x + mote.slant, y + moteLayer(index).length * mote.length * static_cast<float>(getHeight())};
}

juce::Rectangle<float> HeaderAnimation::lightArea(const Light& light) const
{
    return {light.x * static_cast<float>(getWidth()), light.y * static_cast<float>(getHeight()), kLightWidth,
            kLightHeight};
}

void HeaderAnimation::timerCallback()
{
    const float firstBand = bandEnd(kFirstBandSpeed), secondBand = bandEnd(kSecondBandSpeed);
    pulsePhase += kPhaseStep;
    if (pulsePhase > kTwoPi)
        pulsePhase -= kTwoPi;
    scroll += kScrollStep;
    // A band that wrapped round jumps back to the left edge: the kept layer is out of date at once.
    const bool wrapped = bandEnd(kFirstBandSpeed) < firstBand || bandEnd(kSecondBandSpeed) > secondBand;
    if (wrapped || ++stepsSinceBandLayer >= kBandLayerSteps)
        bandLayerStale = true;
    for (auto& mote : motes)
    {
        mote.y += mote.speed;
        if (mote.y > kMoteBottom)
        {
            mote.y = kMoteRestart;
            mote.x = random.nextFloat();
        }
    }
    repaint();
}

void HeaderAnimation::paintBands(juce::Graphics& g) const
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    fillBand(g, bandEnd(kFirstBandSpeed), width, {0.0f, 0.0f, width, height});
    fillBand(g, bandEnd(kSecondBandSpeed), width, {0.0f, 0.15f * height, width, height});
}

// The glow at a strength; the kept picture is the glow at full strength, which drawn at a strength is the same.
void HeaderAnimation::paintGlow(juce::Graphics& g, float strength) const
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const float cx = width * glowCentre.x;
    const float cy = height * glowCentre.y;
    const float radius = kGlowRadius * height;
    g.setGradientFill(juce::ColourGradient(kGlowColour.withAlpha(strength), cx, cy, kGlowColour.withAlpha(0.0f),
                                           cx + radius, cy, true));
    g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

const juce::Image& HeaderAnimation::bandLayerFor(float pixelScale)
{
    if (bandLayerStale || pixelScale != bandLayerScale || bandLayerSize != getLocalBounds())
    {
        const auto pixels = (getLocalBounds().toFloat() * pixelScale).getSmallestIntegerContainer();
        if (bandLayer.getWidth() != pixels.getWidth() || bandLayer.getHeight() != pixels.getHeight())
            bandLayer = juce::Image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        else
            bandLayer.clear(bandLayer.getBounds());
        juce::Graphics layer(bandLayer);
        layer.addTransform(juce::AffineTransform::scale(pixelScale));
        paintBands(layer);
        bandLayerReach = bandsReach();
        bandLayerScale = pixelScale;
        bandLayerSize = getLocalBounds();
        bandLayerStale = false;
        stepsSinceBandLayer = 0;
        ++bandLayerPaintings;
    }
    return bandLayer;
}

juce::Rectangle<float> HeaderAnimation::glowSquare() const
{
    const float radius = kGlowRadius * static_cast<float>(getHeight());
    return {static_cast<float>(getWidth()) * glowCentre.x - radius,
            static_cast<float>(getHeight()) * glowCentre.y - radius, 2.0f * radius, 2.0f * radius};
}

const juce::Image& HeaderAnimation::glowPictureFor(float pixelScale)
{
    if (pixelScale != glowPictureScale || glowPictureSize != getLocalBounds())
    {
        // Only the glow's square, from its corner on the window's pixel grid.
        const auto pixels = (glowSquare() * pixelScale).getSmallestIntegerContainer();
        glowPicture = juce::Image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics picture(glowPicture);
        picture.addTransform(juce::AffineTransform::scale(pixelScale)
                                 .translated(static_cast<float>(-pixels.getX()), static_cast<float>(-pixels.getY())));
        paintGlow(picture, 1.0f);
        glowPictureOrigin = pixels.getPosition();
        glowPictureScale = pixelScale;
        glowPictureSize = getLocalBounds();
    }
    return glowPicture;
}

void HeaderAnimation::setBackdrop(const juce::Image& pixels, float pixelScale)
{
    backdrop = pixels;
    backdropScale = pixelScale;
    stillPaintedAt = -1;
}

bool HeaderAnimation::drawsBackdropAt(float pixelScale) const
{
    if (!backdropShown || !useKeptLayers || !enabled || !active || !isVisible() || !backdrop.isValid() ||
        std::abs(pixelScale - backdropScale) > kBackdropScaleTolerance)
        return false;
    // The backdrop must lie within the overlay's pixels.
    const auto pixels = (getLocalBounds().toFloat() * pixelScale).getSmallestIntegerContainer();
    return static_cast<float>(getWidth()) >= kMinSize && static_cast<float>(getHeight()) >= kMinSize &&
           pixels.contains(backdrop.getBounds());
}

const juce::Image& HeaderAnimation::stillPictureFor(float pixelScale)
{
    const auto& layer = bandLayerFor(pixelScale);
    if (stillPaintedAt != bandLayerPaintings || !stillPicture.isValid())
    {
        if (stillPicture.getBounds() != backdrop.getBounds())
            stillPicture = juce::Image(juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), false);
        juce::Graphics still(stillPicture);
        still.drawImageAt(backdrop, 0, 0);
        // Beyond the bands' reach the layer is clear.
        still.reduceClipRegion(0, 0, static_cast<int>(std::ceil(bandLayerReach * pixelScale)), backdrop.getHeight());
        still.drawImageAt(layer, 0, 0);
        stillPaintedAt = bandLayerPaintings;
    }
    return stillPicture;
}

void HeaderAnimation::paintStill(juce::Graphics& g, float pixelScale, const juce::AffineTransform& toUnits)
{
    const auto& still = stillPictureFor(pixelScale);
    const juce::Graphics::ScopedSaveState pixels(g);
    g.addTransform(toUnits); // in the window's pixels from here
    drawVisiblePart(g, still, 0, 0);

    // The rows below the backdrop: the band layer over what the editor drew there.
    const int height = (getLocalBounds().toFloat() * pixelScale).getSmallestIntegerContainer().getHeight();
    if (still.getHeight() < height)
    {
        g.reduceClipRegion(0, still.getHeight(), static_cast<int>(std::ceil(bandLayerReach * pixelScale)),
                           height - still.getHeight());
        drawVisiblePart(g, bandLayer, 0, 0);
    }
}

// How far right the bands reach now: beyond it a band layer painted now is clear.
float HeaderAnimation::bandsReach() const
{
    return std::min(static_cast<float>(getWidth()),
                    std::ceil(std::max(bandEnd(kFirstBandSpeed), bandEnd(kSecondBandSpeed))) + 1.0f);
}

void HeaderAnimation::paint(juce::Graphics& g)
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    if (!enabled || !active || width < kMinSize || height < kMinSize)
        return;

    // The kept layers hold the window's pixels: drawn back at one unit per pixel, they land pixel on pixel.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto toUnits = juce::AffineTransform::scale(1.0f / pixelScale);
    if (drawsBackdropAt(pixelScale))
        paintStill(g, pixelScale, toUnits);
    else if (useKeptLayers)
    {
        const juce::Graphics::ScopedSaveState save(g);
        const auto& layer = bandLayerFor(pixelScale);
        g.reduceClipRegion(juce::Rectangle<float>(0.0f, 0.0f, bandLayerReach, height).getSmallestIntegerContainer());
        g.drawImageTransformed(layer, toUnits);
    }
    else
        paintBands(g);

    // Each part is drawn within a clip to its own bounds: the renderer's work for a shape grows with the clip's
    // size, not the shape's.
    for (size_t i = 0; i < motes.size(); ++i)
    {
        const auto line = moteLine(i);
        const auto& layer = moteLayer(i);
        const auto bounds = juce::Rectangle<float>(line.getStart(), line.getEnd())
                                .expanded(0.5f * layer.thickness + kEdgeMargin)
                                .getSmallestIntegerContainer();
        if (!g.clipRegionIntersects(bounds))
            continue;
        const juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(bounds);
        g.setColour(kMoteColour.withAlpha(layer.alpha * motes[i].alpha));
        g.drawLine(line, layer.thickness);
    }

    const auto glowBounds = glowSquare().expanded(kGlowMargin).getSmallestIntegerContainer();
    if (g.clipRegionIntersects(glowBounds))
    {
        const juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(glowBounds);
        const float strength = kGlowLow + kGlowSwing * (0.5f + 0.5f * std::sin(pulsePhase));
        if (useKeptLayers)
        {
            g.setOpacity(strength);
            const auto& glow = glowPictureFor(pixelScale);
            g.drawImageTransformed(glow,
                                   juce::AffineTransform::translation(glowPictureOrigin.toFloat()).followedBy(toUnits));
        }
        else
            paintGlow(g, strength);
    }

    for (const auto& light : lights)
    {
        const auto area = lightArea(light);
        const auto bounds = area.expanded(kEdgeMargin).getSmallestIntegerContainer();
        if (!g.clipRegionIntersects(bounds))
            continue;
        const juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(bounds);
        const float flicker = 0.55f + 0.45f * std::sin(pulsePhase * light.flickerRate + light.phaseOffset);
        g.setColour(kLightColour.withAlpha(flicker * 1.7f * light.brightness));
        g.fillRect(area);
    }
}
