// The vault strip's face: the backdrop with its header and watermark, the fixed layout of its children, the take
// rows and the drag zone from which a take goes to the host.

#include "drawers/vault/VaultDrawer.h"

#include "drawers/DrawerStaticLayer.h"

#include "ui/Palette.h"
#include "ui/VtFont.h"
#include "vault/DesktopServices.h"

namespace
{
// The lamp is kLampOn while the processor reports a capture under way and kLampOff otherwise.
// kRecText colours the status word during a capture or while a take waits unsaved, and it also
// colours the message line.
const juce::Colour kLampOn{0xffe03020};
const juce::Colour kLampOff{0xff402018};
const juce::Colour kRecText{0xffe08070};
const juce::Colour kDragZoneFill{0xff161009};

// The header band fills y 3 up to this row, where a one-pixel divider is drawn. The two brass rows
// above it take y 0 to 2.
constexpr int kHeaderHeight = 26;
constexpr int kMessageX = 524, kMessageY = 172, kMessageHeight = 18;
// Rivets start at x 14 and step by 96 while x stays below w - 10. For w = 300 that gives rivets at
// 14, 110 and 206; 302 is past 290 and ends the row.
constexpr int kRivetFirstX = 14;
constexpr int kRivetStep = 96;
constexpr int kRivetMinWidth = 25;
constexpr float kRivetSize = 4.0f;

// One child's place: x, y, width, height. A negative x counts from the right edge.
struct Place
{
    // The w of a child sized from the strip's width can come out negative, and resized clamps it
    // to zero before setBounds.
    int x, y, w, h;
};

// The watermark, a figure in the unit square: a start, lines and quadratic segments (control, end), closed.
struct PathStep
{
    // A start or a line uses only x1, y1 and leaves x2, y2 at zero. A quad takes its control point
    // from x1, y1 and its end from x2, y2.
    enum Kind
    {
        start,
        line,
        quad
    } kind;
    float x1, y1, x2, y2;
};

// The first and last points lie on y 1.0, the bottom edge of the unit square. Closing the sub-path
// joins them along that edge.
constexpr PathStep kWatermark[] = {
    {PathStep::start, 0.02f, 1.0f, 0, 0},
    {PathStep::line, 0.05f, 0.8f, 0, 0},
    {PathStep::quad, 0.07f, 0.72f, 0.16f, 0.67f},
    {PathStep::quad, 0.24f, 0.63f, 0.265f, 0.52f},
    {PathStep::quad, 0.28f, 0.42f, 0.245f, 0.335f},
    {PathStep::quad, 0.13f, 0.325f, 0.115f, 0.295f},
    {PathStep::quad, 0.115f, 0.265f, 0.21f, 0.255f},
    {PathStep::line, 0.315f, 0.235f, 0, 0},
    {PathStep::quad, 0.325f, 0.115f, 0.38f, 0.06f},
    {PathStep::quad, 0.46f, 0.03f, 0.56f, 0.045f},
    {PathStep::quad, 0.65f, 0.07f, 0.685f, 0.2f},
    {PathStep::line, 0.76f, 0.235f, 0, 0},
    {PathStep::quad, 0.89f, 0.255f, 0.885f, 0.29f},
    {PathStep::quad, 0.83f, 0.325f, 0.7f, 0.335f},
    {PathStep::quad, 0.665f, 0.39f, 0.635f, 0.445f},
    {PathStep::quad, 0.685f, 0.47f, 0.715f, 0.55f},
    {PathStep::quad, 0.735f, 0.63f, 0.83f, 0.685f},
    {PathStep::quad, 0.92f, 0.73f, 0.95f, 0.82f},
    {PathStep::line, 0.98f, 1.0f, 0, 0},
};
// The bar under the figure: x, y, width, height, corner.
constexpr float kWatermarkBar[] = {0.3f, 0.795f, 0.38f, 0.028f, 0.014f};
// The unit square is scaled to 150 by 170 and its origin moved to (w - 168, h - 178). The figure
// therefore spans x w - 168 to w - 18 and y h - 178 to h - 8, keeping 18 pixels to the right edge
// and 8 to the bottom.
constexpr float kWatermarkW = 150.0f, kWatermarkH = 170.0f, kWatermarkRight = 168.0f, kWatermarkBottom = 178.0f;

juce::Path watermarkPath()
{
    juce::Path p;
    // The steps are taken in table order, so the start must come first or the lines would have no
    // sub-path to extend.
    for (const auto& s : kWatermark)
    {
        if (s.kind == PathStep::start)
            p.startNewSubPath(s.x1, s.y1);
        else if (s.kind == PathStep::line)
            p.lineTo(s.x1, s.y1);
        else
            p.quadraticTo(s.x1, s.y1, s.x2, s.y2);
    }
    // The figure is closed before the bar is added, so the bar forms its own sub-path instead of
    // joining the outline.
    p.closeSubPath();
    p.addRoundedRectangle(kWatermarkBar[0], kWatermarkBar[1], kWatermarkBar[2], kWatermarkBar[3], kWatermarkBar[4]);
    return p;
}

// The font and colour are set on every call, so calls can follow one another with different
// styles. No ellipsis is added to text wider than w.
void drawLeft(juce::Graphics& g, const juce::String& text, float size, int style, juce::Colour colour, int x, int y,
              int w, int h)
{
    g.setFont(VtFont::mono(size, style));
    g.setColour(colour);
    g.drawText(text, x, y, w, h, juce::Justification::centredLeft, false);
}
} // namespace

void VaultDrawer::paint(juce::Graphics& g)
{
    // The face that stays the same from frame to frame comes from the strip's kept layer; what the processor's
    // state changes (the lamp, the status word, the message line) is painted over it. None of them touches what
    // the face draws after them in a paint of everything, so the order makes no difference to the pixels.
    DrawerStaticLayer::paint(
        g, *this, {}, [this](juce::Graphics& lg) { paintStaticFace(lg); }, getPosition());

    const int w = getWidth();
    const float fw = static_cast<float>(w);
    // The flag is read once, so the lamp and the status colour agree within one frame. A take
    // counts as unsaved only when no capture is running.
    const bool capturing = processor.vaultCapturing.load();
    const bool unsaved = !capturing && processor.vaultTakeWaiting();
    g.setColour(capturing ? kLampOn : kLampOff);
    // The lamp sits 256 pixels from the right edge and the status word starts at w - 242. At w =
    // 900 the lamp covers x 644 to 653 and the status runs from 658 to 768.
    g.fillEllipse(fw - 256.0f, 9.0f, 9.0f, 9.0f);
    drawLeft(g, statusText(), 9.0f, 1, capturing || unsaved ? kRecText : VtCol::textSub, w - 242, 4, 110, 20);

    // The message line beside the drag zone: a take waiting unwritten, or the last failure.
    if (const auto message = messageText(); message.isNotEmpty())
    {
        g.setFont(VtFont::mono(8.5f, 1));
        g.setColour(kRecText);
        // The width leaves 10 pixels at the right edge. At w = 900 it is 366, and below w = 534 it
        // clamps to 0. The text stays on one line and may be squeezed to 80% before it is cut.
        g.drawFittedText(message, kMessageX, kMessageY, std::max(0, w - kMessageX - 10), kMessageHeight,
                         juce::Justification::centredLeft, 1, 0.8f);
    }
}

void VaultDrawer::paintStaticFace(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);

    // The gradient runs vertically, from panelDeep at the top to bg at the bottom.
    g.setGradientFill(juce::ColourGradient(VtCol::panelDeep, 0.0f, 0.0f, VtCol::bg, 0.0f, fh, false));
    g.fillRect(0, 0, w, h);

    g.setColour(VtCol::knobBrass3);
    g.fillRect(0, 0, w, 2);
    g.setColour(VtCol::knobBrass1.withAlpha(static_cast<juce::uint8>(0x59)));
    g.fillRect(0, 2, w, 1);
    g.setColour(VtCol::panelSection);
    g.fillRect(0, 3, w, kHeaderHeight - 3);
    g.setColour(VtCol::divider);
    g.fillRect(0, kHeaderHeight, w, 1);

    if (w >= kRivetMinWidth)
    {
        g.setColour(VtCol::knobBrass2.withAlpha(static_cast<juce::uint8>(0x80)));
        for (int x = kRivetFirstX; x < w - 10; x += kRivetStep)
            g.fillEllipse(static_cast<float>(x), 9.0f, kRivetSize, kRivetSize);
    }

    drawLeft(g, "SORDEL VAULT", 11.0f, 1, VtCol::textGold, 30, 4, 130, 20);
    drawLeft(g, juce::String::fromUTF8("\xc2\xb7 EVIDENCE TRAY"), 9.0f, 0, VtCol::textSub, 160, 4, 150, 20);
    // This label is anchored to the right edge. At w = 900 it spans x 472 to 632, ending before
    // the lamp at 644.
    drawLeft(g, juce::String::fromUTF8("VANTREL LAB \xe2\x80\x94 CLASSIFIED"), 9.0f, 1,
             VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x8c)), w - 428, 4, 160, 20);

    auto mapped = watermarkPath();
    mapped.applyTransform(
        juce::AffineTransform::scale(kWatermarkW, kWatermarkH).translated(fw - kWatermarkRight, fh - kWatermarkBottom));
    g.setColour(VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x0d)));
    g.fillPath(mapped);
    g.setColour(VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x1a)));
    // The outline is stroked over the fill with a stronger alpha, so the figure's edge shows over
    // its faint body.
    g.strokePath(mapped, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour(VtCol::divider.withAlpha(static_cast<juce::uint8>(0xb2)));
    // This vertical divider lies between the list column, which ends at x 288, and the waveform
    // column, which starts at 302. It runs from y 32 and is clamped at zero height on a short
    // strip.
    g.fillRect(292, 32, 1, std::max(0, h - 40));

    drawLeft(g, "CASE FILES", 9.0f, 1, VtCol::textDim, 10, 30, 120, 12);
}

void VaultDrawer::resized()
{
    const int w = getWidth();
    // Only the waveform's width and the close button's x follow the strip's width. At w = 900 the
    // waveform spans x 302 to 890 and the close button starts at 826.
    const std::pair<juce::Component*, Place> places[] = {
        {&takeList, {10, 44, 278, 122}},        {&nameField, {10, 172, 278, 22}},
        {&folderButton, {10, 200, 136, 22}},    {&clearButton, {152, 200, 136, 22}},
        {&waveform, {302, 32, w - 312, 100}},   {&captureButton, {302, 140, 96, 24}},
        {&stopButton, {404, 140, 64, 24}},      {&playButton, {484, 140, 60, 24}},
        {&haltButton, {550, 140, 32, 24}},      {&loopButton, {588, 140, 52, 24}},
        {&autoTrimButton, {656, 140, 86, 24}},  {&resetButton, {748, 140, 62, 24}},
        {&processButton, {818, 140, 72, 24}},   {&dragZone, {302, 174, 210, 62}},
        {&exportButton, {524, 193, 84, 24}},    {&fadeInCurveBox, {618, 193, 84, 24}},
        {&fadeOutCurveBox, {708, 193, 84, 24}}, {&closeButton, {w - 74, 3, 64, 20}},
    };
    for (const auto& [child, p] : places)
        child->setBounds(p.x, p.y, std::max(0, p.w), p.h);
}

void VaultDrawer::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A row index past the end of vaultCaptures() draws nothing instead of indexing outside it.
    if (row < 0 || row >= getNumRows())
        return;
    const auto& take = processor.vaultCaptures()[static_cast<size_t>(row)];
    if (selected)
    {
        g.setColour(VtCol::btnOn);
        g.fillRect(0, 0, width, height);
    }
    g.setFont(VtFont::mono(9.0f, 0));
    g.setColour(selected ? VtCol::textGold : VtCol::textDim);
    // The name gets width - 70 and ends with an ellipsis when too long. This leaves the right-hand
    // column, from width - 60 to width - 8, for the length.
    g.drawText(take.name, 8, 0, width - 70, height, juce::Justification::centredLeft, true);
    g.setColour(VtCol::textSub);
    // The length is shown with one decimal, so 12.34 seconds reads "12.3s". A take that cannot be
    // read shows "unreadable" instead.
    g.drawText(take.readable ? juce::String(take.lengthSeconds, 1) + "s" : juce::String("unreadable"), width - 60, 0,
               52, height, juce::Justification::centredRight, false);
}

// ---- Drag zone -------------------------------------------------------------------------------------

VaultDrawer::DragZone::~DragZone() = default;

void VaultDrawer::DragZone::mouseDown(const juce::MouseEvent&)
{
    // Each press clears the flag, so one press can start at most one drag.
    dragStarted = false;
    if (onPress)
        onPress();
}

void VaultDrawer::DragZone::mouseDrag(const juce::MouseEvent&)
{
    // Every later drag event of the same press returns here. A press with no getFileToDrag set
    // never drags.
    if (dragStarted || !getFileToDrag)
        return;
    dragStarted = true;
    const auto file = getFileToDrag();
    // When no usable file comes back, nothing goes to the host. The flag stays set, so the user
    // must press again to retry.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        DesktopServices::dragFileToHost(file, this);
}

void VaultDrawer::DragZone::paint(juce::Graphics& g)
{
    // The rectangle is inset by one pixel so the one-pixel outline stays inside the bounds. The
    // clamps keep a tiny zone from giving a negative size.
    const auto r = juce::Rectangle<float>(1.0f, 1.0f, std::max(0.0f, static_cast<float>(getWidth()) - 2.0f),
                                          std::max(0.0f, static_cast<float>(getHeight()) - 2.0f));
    g.setColour(kDragZoneFill);
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(VtCol::knobBrass3.withAlpha(static_cast<juce::uint8>(0x80)));
    g.drawRoundedRectangle(r, 4.0f, 1.0f);
    g.setFont(VtFont::mono(9.5f, 1));
    g.setColour(VtCol::textAmber);
    g.drawText("DRAG TO DAW", getLocalBounds(), juce::Justification::centred, false);
}
