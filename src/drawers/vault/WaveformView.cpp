/*
 * WaveformView draws a take in one of two ways: a finished take as a cached min/max overview with
 * its region, fade curves and playhead, or a capture in progress as columns built up in an
 * offscreen image. Presses and drags pick the nearest region edge or fade handle, move it, then
 * call onRegionChanged. During a capture, showLiveCount sets numSamples and works out which strip
 * to repaint; paint then calls updateLive, which reads new samples through holdLiveSource and
 * appends columns, merging them in pairs when the image width fills. Overview::of can be
 * cancelled, its result goes in through takeOverview, and paintOverview rebuilds it whenever the
 * source or sample count no longer matches.
 */
#include "drawers/vault/WaveformView.h"

#include "dsp/FadeCurve.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour kLiveText{0xffe08070};
const juce::Colour kLiveBars{0xe6e05540};
const juce::Colour kLiveOutline{0x8ce03020};
const juce::Colour kOutsideRegion{0x88000000};
const juce::Colour kPlayhead{0xff90c070};
constexpr float kCorner = 4.0f;
constexpr float kBarScale = 0.95f;
constexpr float kCurveWidth = 1.4f;
constexpr float kLiveOutlineWidth = 1.2f;
constexpr int kOverviewCancelBins = 256; // an overview looks at its cancel flag once per this many bins

// A region value limited to 0..1; NaN becomes 0.
float clampUnit(float v) noexcept { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// A fade limited to 0..limit (limit never below 0); NaN becomes 0.
float clampFade(float v, float limit) noexcept { return v > 0.0f ? std::min(v, std::max(0.0f, limit)) : 0.0f; }

float curveGain(int curve, float t) noexcept { return FadeCurve::gain(curve, t); }

// The rectangle is inset by half a pixel so a one-pixel stroke lands inside the bounds, and its
// size never goes below zero.
juce::Rectangle<float> insetOutline(float w, float h)
{
    return {0.5f, 0.5f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f)};
}
} // namespace

WaveformView::~WaveformView() = default;

// Reads no further than both numSamples and the buffer length. While live with a counter, it also
// stays kLiveGuardSamples behind that counter. Returns 0 when there is no source, no channel, or
// the guard is larger than the count.
int WaveformView::readableSamples() const noexcept
{
    if (source == nullptr || source->getNumChannels() < 1)
        return 0;
    int n = std::min(numSamples, source->getNumSamples());
    if (live && liveCount != nullptr)
        n = std::min(n, liveCount->load() - kLiveGuardSamples);
    return std::max(0, n);
}

// Widths under two pixels count as one to avoid a division by zero. The result is not clamped (a
// drag past the edge gives values outside 0..1), so callers pass it through clampUnit. For
// example, x = 150 on a width of 300 gives 0.5.
float WaveformView::pressFraction(const juce::MouseEvent& event) const noexcept
{
    const int width = getWidth() < 2 ? 1 : getWidth();
    return static_cast<float>(event.getPosition().x) / static_cast<float>(width);
}

// At or below kHandleStrip only the region edges can be picked. Above it, a fade handle within
// kHandleReach pixels wins, and fade-in is tested first. Otherwise a press inside the region picks
// the fade on its nearer half, and a press outside picks the nearer edge; equal distances go to
// the start. Example: region 0.2..0.6 with no fades, a top-strip press at 0.3 is 0.1 from the
// start and 0.3 from the end, so it picks kFadeIn.
int WaveformView::chooseTarget(int x, int y) const noexcept
{
    const int width = getWidth() < 2 ? 1 : getWidth();
    const float w = static_cast<float>(width);
    const float xn = static_cast<float>(x) / w;
    const bool endIsNearer = std::abs(xn - regionEnd) < std::abs(xn - regionStart);
    const int nearerEdge = endIsNearer ? kRegionEnd : kRegionStart;

    if (y >= kHandleStrip)
        return nearerEdge;

    const float fx = static_cast<float>(x);
    if (fadeIn > kFadeEpsilon && std::abs(fx - (regionStart + fadeIn) * w) <= static_cast<float>(kHandleReach))
        return kFadeIn;
    if (fadeOut > kFadeEpsilon && std::abs(fx - (regionEnd - fadeOut) * w) <= static_cast<float>(kHandleReach))
        return kFadeOut;
    if (regionStart < xn && xn < regionEnd)
        return (xn - regionStart) < (regionEnd - xn) ? kFadeIn : kFadeOut;
    return nearerEdge;
}

// Moves only the current dragTarget. An edge stops kMinRegion short of the other edge, and a fade
// is measured from its own edge toward the pointer. The steps after the switch clamp both edges to
// 0..1 and cut both fades to the region width, so moving an edge inward also shortens fades that
// no longer fit.
void WaveformView::applyEdit(float xc) noexcept
{
    const float fadeLimit = std::max(regionEnd - regionStart, kMinRegion);
    switch (dragTarget)
    {
    case kRegionStart:
        regionStart = std::min(xc, regionEnd - kMinRegion);
        break;
    case kRegionEnd:
        regionEnd = std::max(xc, regionStart + kMinRegion);
        break;
    case kFadeIn:
        fadeIn = clampFade(xc - regionStart, fadeLimit);
        break;
    case kFadeOut:
        fadeOut = clampFade(regionEnd - xc, fadeLimit);
        break;
    default:
        break;
    }
    regionStart = clampUnit(regionStart);
    regionEnd = clampUnit(regionEnd);
    fadeIn = clampFade(fadeIn, regionEnd - regionStart);
    fadeOut = clampFade(fadeOut, regionEnd - regionStart);
}

// The target is picked before the take check. With a take, the press itself already moves the
// chosen edge or fade to the pointer, just as a drag step does.
void WaveformView::mouseDown(const juce::MouseEvent& event)
{
    if (live)
        return;
    const auto pos = event.getPosition();
    dragTarget = chooseTarget(pos.x, pos.y);
    if (!hasTake())
        return;
    applyEdit(clampUnit(pressFraction(event)));
    if (onRegionChanged)
        onRegionChanged();
    repaint();
}

void WaveformView::mouseDrag(const juce::MouseEvent& event)
{
    if (live || !hasTake())
        return;
    applyEdit(clampUnit(pressFraction(event)));
    if (onRegionChanged)
        onRegionChanged();
    repaint();
}

// Each pixel column x covers samples [x*n/width, (x+1)*n/width), with at least one sample. For
// example, width 100 and n 1000 give column 3 samples 30..39. Live mode strides through the span
// so a column reads about kLiveSamplesPerColumn samples. Left and right are averaged, and a mono
// buffer reads channel 0 twice. Because hi and lo start at 0, every bar reaches the centre line.
void WaveformView::paintBars(juce::Graphics& g, int n) const
{
    const int width = getWidth();
    const float h = static_cast<float>(getHeight());
    const float half = h * 0.5f;
    const float* left = source->getReadPointer(0);
    const float* right = source->getReadPointer(source->getNumChannels() > 1 ? 1 : 0);

    g.setColour(live ? kLiveBars : VtCol::textAmber.withAlpha(static_cast<juce::uint8>(0xd9)));
    for (int x = 0; x < width; ++x)
    {
        const int s0 = static_cast<int>(static_cast<double>(x) / width * n);
        const int s1 = static_cast<int>(static_cast<double>(x + 1) / width * n);
        const int e = std::min(std::max(s1, s0 + 1), n);
        const int step = live ? std::max(1, (e - s0) / kLiveSamplesPerColumn) : 1;
        float hi = 0.0f, lo = 0.0f;
        for (int s = s0; s < e; s += step)
        {
            const float mid = (left[s] + right[s]) * 0.5f;
            hi = std::max(hi, mid);
            lo = std::min(lo, mid);
        }
        const float top = half - hi * half * kBarScale;
        const float bottom = half - lo * half * kBarScale;
        if (bottom > top)
            g.fillRect(static_cast<float>(x), top, 1.0f, bottom - top);
    }
}

// bins is at most n, so every bin holds at least one sample. Bin b covers b*n/bins up to
// (b+1)*n/bins, computed in 64 bits so the product cannot overflow int. samples stays at its
// default when there is nothing to read.
WaveformView::Overview WaveformView::Overview::of(const juce::AudioBuffer<float>& samples, int n,
                                                  const std::atomic<bool>* cancel)
{
    Overview o;
    n = std::min(n, samples.getNumSamples());
    if (n <= 0 || samples.getNumChannels() <= 0)
        return o;
    const int bins = std::min(n, kOverviewBins);
    o.low.assign(static_cast<size_t>(bins), 0.0f);
    o.high.assign(static_cast<size_t>(bins), 0.0f);
    o.samples = n;
    const float* left = samples.getReadPointer(0);
    const float* right = samples.getReadPointer(samples.getNumChannels() > 1 ? 1 : 0);
    for (int b = 0; b < bins; ++b)
    {
        // A cancelled build returns an empty overview rather than the partly filled one.
        if (cancel != nullptr && b % kOverviewCancelBins == 0 && cancel->load())
            return {};
        const int s0 = static_cast<int>(static_cast<juce::int64>(b) * n / bins);
        const int s1 = std::max(s0 + 1, static_cast<int>(static_cast<juce::int64>(b + 1) * n / bins));
        float hi = 0.0f, lo = 0.0f;
        for (int s = s0; s < s1; ++s)
        {
            const float mid = (left[s] + right[s]) * 0.5f;
            hi = std::max(hi, mid);
            lo = std::min(lo, mid);
        }
        o.low[static_cast<size_t>(b)] = lo;
        o.high[static_cast<size_t>(b)] = hi;
    }
    return o;
}

// Records which buffer the overview came from, so paintOverview can tell when it is stale.
void WaveformView::takeOverview(Overview built) noexcept
{
    overview = std::move(built);
    overviewSource = source;
    overviewValid = true;
}

// A stale overview is rebuilt here on the paint thread, with no cancel flag. Each pixel column
// then takes the extremes of the bins it spans, using the same at-least-one rule as the sample
// spans.
void WaveformView::paintOverview(juce::Graphics& g, int n)
{
    if (!overviewValid || overviewSource != source || overview.samples != n)
        takeOverview(Overview::of(*source, n));
    const int width = getWidth();
    const int bins = static_cast<int>(overview.low.size());
    const float half = static_cast<float>(getHeight()) * 0.5f;
    g.setColour(VtCol::textAmber.withAlpha(static_cast<juce::uint8>(0xd9)));
    for (int x = 0; x < width; ++x)
    {
        const int b0 = static_cast<int>(static_cast<double>(x) / width * bins);
        const int b1 = static_cast<int>(static_cast<double>(x + 1) / width * bins);
        const int e = std::min(std::max(b1, b0 + 1), bins);
        float hi = 0.0f, lo = 0.0f;
        for (int b = b0; b < e; ++b)
        {
            hi = std::max(hi, overview.high[static_cast<size_t>(b)]);
            lo = std::min(lo, overview.low[static_cast<size_t>(b)]);
        }
        const float top = half - hi * half * kBarScale;
        const float bottom = half - lo * half * kBarScale;
        if (bottom > top)
            g.fillRect(static_cast<float>(x), top, 1.0f, bottom - top);
    }
}

// Sizes both images in physical pixels, so there is one column per device pixel. samplesRead
// returns to 0, so extendLive rebuilds every column from the start. binSamples doubles until
// n/binSamples fits the width. For example, n = 5000 and 400 columns go 1, 2, 4, 8 (625 is still
// too many), then 16 (312 fits). The well is drawn once here, not on each paint.
void WaveformView::resetLive(float pixelScale, int n)
{
    auto& live = liveColumns;
    live.pixelScale = pixelScale;
    live.size = getLocalBounds();
    live.from = source;
    live.samplesRead = 0;
    live.high.clear();
    live.low.clear();
    const auto pixels = (getLocalBounds().toFloat() * pixelScale).getSmallestIntegerContainer();
    const int columns = std::max(1, pixels.getWidth());
    // The smallest power-of-two bin length that fits what is there into the width, at least one sample.
    live.binSamples = 1;
    while (n / live.binSamples > columns)
        live.binSamples *= 2;
    live.high.reserve(static_cast<size_t>(columns));
    live.low.reserve(static_cast<size_t>(columns));
    live.picture = juce::Image(juce::Image::ARGB, columns, std::max(1, pixels.getHeight()), true);
    live.well = juce::Image(juce::Image::ARGB, columns, std::max(1, pixels.getHeight()), true);
    drawLiveWell();
}

// Draws the background at physical scale so paintLive can lay it under the columns at
// 1/pixelScale.
void WaveformView::drawLiveWell()
{
    auto& live = liveColumns;
    juce::Graphics g(live.well);
    g.addTransform(juce::AffineTransform::scale(live.pixelScale));
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setColour(VtCol::vaultWell);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kCorner);
    g.setColour(VtCol::dispBorder);
    g.drawRoundedRectangle(insetOutline(w, h), kCorner, 1.0f);
}

// The bin index is the column's x in image pixels, and the height comes from the picture, not from
// the component.
void WaveformView::drawLiveColumn(int bin)
{
    auto& live = liveColumns;
    const float half = static_cast<float>(live.picture.getHeight()) * 0.5f;
    const float hi = live.high[static_cast<size_t>(bin)], lo = live.low[static_cast<size_t>(bin)];
    const float top = half - hi * half * kBarScale;
    const float bottom = half - lo * half * kBarScale;
    juce::Graphics g(live.picture);
    g.setColour(kLiveBars);
    if (bottom > top)
        g.fillRect(static_cast<float>(bin), top, 1.0f, bottom - top);
}

// Each kept bin takes the extremes of a pair. An odd last bin is dropped, and samplesRead goes
// back to the end of the last full pair so those samples are read again at the doubled length.
// Example: 401 bins of 16 become 200 bins of 32 with samplesRead 6400. The picture is cleared and
// every merged column redrawn.
void WaveformView::mergeLiveBins()
{
    auto& live = liveColumns;
    const size_t merged = live.high.size() / 2;
    for (size_t b = 0; b < merged; ++b)
    {
        live.high[b] = std::max(live.high[2 * b], live.high[2 * b + 1]);
        live.low[b] = std::min(live.low[2 * b], live.low[2 * b + 1]);
    }
    live.high.resize(merged);
    live.low.resize(merged);
    live.samplesRead = static_cast<int>(merged) * live.binSamples * 2;
    live.binSamples *= 2;
    live.picture.clear(live.picture.getBounds());
    for (int b = 0; b < static_cast<int>(merged); ++b)
        drawLiveColumn(b);
}

// Only whole bins are added; a partial tail waits until enough samples arrive. Merging as soon as
// the count reaches the width keeps every column inside the picture.
void WaveformView::extendLive(int n)
{
    auto& live = liveColumns;
    const float* left = source->getReadPointer(0);
    const float* right = source->getReadPointer(source->getNumChannels() > 1 ? 1 : 0);
    const int columns = live.picture.getWidth();
    while (live.samplesRead + live.binSamples <= n)
    {
        const int s0 = live.samplesRead, e = s0 + live.binSamples;
        const int step = std::max(1, live.binSamples / kLiveSamplesPerColumn);
        float hi = 0.0f, lo = 0.0f;
        for (int s = s0; s < e; s += step)
        {
            const float mid = (left[s] + right[s]) * 0.5f;
            hi = std::max(hi, mid);
            lo = std::min(lo, mid);
        }
        live.high.push_back(hi);
        live.low.push_back(lo);
        live.samplesRead = e;
        drawLiveColumn(static_cast<int>(live.high.size()) - 1);
        if (static_cast<int>(live.high.size()) >= columns)
            mergeLiveBins();
    }
}

// Runs read inside holdLiveSource when one is set, so the caller can guard the buffer while it is
// read; otherwise read runs directly.
void WaveformView::whileLiveSourceHeld(const std::function<void()>& read)
{
    if (holdLiveSource)
        holdLiveSource(read);
    else
        read();
}

// kept is true only while the column state still matches this buffer, size and scale, and the
// count has not gone back. done is the number of whole bins n would fill. If the state no longer
// matches, or done would fill the width, the whole view repaints. If no new whole bin appears,
// liveChanged is emptied and nothing repaints.
void WaveformView::showLiveCount(int count)
{
    numSamples = count > kLiveGuardSamples ? count - kLiveGuardSamples : 0;
    int n = 0;
    whileLiveSourceHeld([this, &n] { n = readableSamples(); });
    const auto& live = liveColumns;
    const int columns = live.picture.getWidth();
    const bool kept = live.from == source && live.size == getLocalBounds() && live.binSamples > 0 &&
                      live.pixelScale > 0.0f && n >= live.samplesRead;
    const int done = kept ? n / live.binSamples : 0;
    if (!kept || done >= columns)
    {
        liveChanged = getLocalBounds(); // the columns start again or halve
        repaint();
        return;
    }
    const int first = static_cast<int>(live.high.size());
    if (done <= first)
    {
        liveChanged = {};
        return;
    }
    // The new columns' pixels, in units, rounded outwards.
    const auto x0 = static_cast<int>(std::floor(static_cast<float>(first) / live.pixelScale)) - 1;
    const auto x1 = static_cast<int>(std::ceil(static_cast<float>(done) / live.pixelScale)) + 1;
    liveChanged = juce::Rectangle<int>(x0, 0, x1 - x0, getHeight()).getIntersection(getLocalBounds());
    repaint(liveChanged);
}

// Returns false when nothing is readable yet, which sends paint to the empty well with its
// "listening..." text. The reset runs inside the hold, so it sees the same n that extendLive
// reads.
bool WaveformView::updateLive(float pixelScale)
{
    bool any = false;
    whileLiveSourceHeld(
        [this, pixelScale, &any]
        {
            const int n = readableSamples();
            if (n < 1)
                return;
            any = true;
            auto& live = liveColumns;
            // A new capture (the count went back), another buffer, size or scale: the columns start again.
            if (live.from != source || n < live.samplesRead || pixelScale != live.pixelScale ||
                live.size != getLocalBounds())
                resetLive(pixelScale, n);
            extendLive(n);
        });
    return any;
}

// The well and the columns are both drawn at 1/pixelScale, so they map one image pixel to one
// device pixel. The outline goes on top in unit coordinates.
void WaveformView::paintLive(juce::Graphics& g)
{
    auto& live = liveColumns;
    const float pixelScale = live.pixelScale;
    // The well and the columns, pixel on pixel: the columns grow from the left edge, one per bin.
    const auto toUnits = juce::AffineTransform::scale(1.0f / pixelScale);
    g.drawImageTransformed(live.well, toUnits);
    g.drawImageTransformed(live.picture, toUnits);
    g.setColour(kLiveOutline);
    g.drawRoundedRectangle(insetOutline(static_cast<float>(getWidth()), static_cast<float>(getHeight())), kCorner,
                           kLiveOutlineWidth);
}

// The fade-in runs from regionStart to regionStart + fadeIn, and the fade-out ends at regionEnd. A
// fade that is too small, or shorter than one pixel, is skipped; the negated tests also skip NaN.
// The curve has len/3 segments, at least 8 (60 pixels give 20). The fade-out reads the gain at 1 -
// t, so its curve falls toward the end. The shade closes the curve to the top edge, and the handle
// dot sits at the fade's inner end.
void WaveformView::paintFade(juce::Graphics& g, bool isFadeIn) const
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float fade = isFadeIn ? fadeIn : fadeOut;
    const float xa = isFadeIn ? regionStart * w : (regionEnd - fadeOut) * w;
    const float xb = isFadeIn ? (regionStart + fadeIn) * w : regionEnd * w;
    const float len = xb - xa;
    if (!(fade > kFadeEpsilon) || !(len >= 1.0f))
        return;

    const int k = std::max(static_cast<int>(len) / 3, 8);
    juce::Path curve;
    curve.startNewSubPath(xa, isFadeIn ? h : 0.0f);
    for (int i = 0; i <= k; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(k);
        const float gain =
            isFadeIn ? curveGain(fadeInCurve, t) : curveGain(fadeOutCurve, juce::jlimit(0.0f, 1.0f, 1.0f - t));
        curve.lineTo(xa + t * len, h * (1.0f - gain));
    }

    juce::Path shade(curve);
    shade.lineTo(isFadeIn ? xa : xb, 0.0f);
    shade.closeSubPath();
    g.setColour(VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x24)));
    g.fillPath(shade);

    g.setColour(VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0xd9)));
    g.strokePath(curve, juce::PathStrokeType(kCurveWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float hx = isFadeIn ? xb : xa;
    g.setColour(VtCol::vtBlue);
    g.fillEllipse(hx - 4.0f, 2.0f, 8.0f, 8.0f);
}

// A capture with readable samples is drawn from the live images alone. Otherwise the empty well
// and either a message or the finished take is drawn. Leaving live mode drops the column state, so
// the next capture starts its columns again.
void WaveformView::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (live && updateLive(g.getInternalContext().getPhysicalPixelScaleFactor()))
    {
        paintLive(g);
        return;
    }
    if (!live)
        liveColumns.from = nullptr; // the next capture starts its columns afresh

    g.setColour(VtCol::vaultWell);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kCorner);
    g.setColour(VtCol::dispBorder);
    g.drawRoundedRectangle(insetOutline(w, h), kCorner, 1.0f);

    const int n = live ? 0 : readableSamples(); // a live source that holds samples was painted above
    if (n < 1)
    {
        g.setFont(VtFont::mono(9.0f, 0));
        g.setColour(live ? kLiveText : VtCol::textSub);
        g.drawText(live ? "listening..." : "no capture selected", getLocalBounds(), juce::Justification::centred,
                   false);
        return;
    }

    if (live)
        paintBars(g, n);
    else
        paintOverview(g, n);

    if (live)
    {
        g.setColour(kLiveOutline);
        g.drawRoundedRectangle(insetOutline(w, h), kCorner, kLiveOutlineWidth);
        return;
    }

    // Dims outside the region and draws gold edge lines, with the start tab at the top and the end
    // tab at the bottom. A negative playhead is hidden, and values above 1 are held at the right
    // edge.
    const float xs = regionStart * w;
    const float xe = regionEnd * w;
    g.setColour(kOutsideRegion);
    if (xs > 0.0f)
        g.fillRect(0.0f, 0.0f, xs, h);
    if (w - xe > 0.0f)
        g.fillRect(xe, 0.0f, w - xe, h);

    paintFade(g, true);
    paintFade(g, false);

    g.setColour(VtCol::textGold);
    g.fillRect(xs - 1.0f, 0.0f, 2.0f, h);
    g.fillRect(xe - 1.0f, 0.0f, 2.0f, h);
    g.fillRect(xs - 3.0f, 0.0f, 6.0f, 6.0f);
    g.fillRect(xe - 3.0f, h - 6.0f, 6.0f, 6.0f);

    if (playhead >= 0.0f)
    {
        const float px = std::min(playhead, 1.0f) * w;
        g.setColour(kPlayhead);
        g.fillRect(px - 0.5f, 0.0f, 1.5f, h);
    }
}
