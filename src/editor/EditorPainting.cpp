// Everything the editor draws itself rather than through a child: the canvas (background, header band, tab
// strip, the main panel's section panels, titles and lamps), the editor's own background and the version label,
// and the two images the constructor makes by drawing (the panel grain and the tab strip's magnifier cursor).
// The painter only reads the editor's state.

#include "editor/PluginEditor.h"
#include "ui/ImageCopy.h"
#include "ui/Palette.h"
#include "ui/VtFont.h"

#include <cmath>
#include <utility>

namespace
{
using Rect = juce::Rectangle<int>;

// Header band, tab strip and the main panel's offset on the canvas.
constexpr float kHeaderHeight = 96.0f;
const Rect kHeaderBand{0, 0, 900, 96};
const Rect kTabStrip{0, 96, 900, 18};

// SAFETY lamp, over the right end of the tab strip.
const juce::Colour kSafetyRed{0xffff3020};
const juce::Colour kSafetyDark{0xff20402c};
constexpr juce::uint8 kSafetyGlowAlpha = 0x47;
const juce::Rectangle<float> kSafetyGlow{876.0f, 95.0f, 16.0f, 16.0f};
const juce::Rectangle<float> kSafetyLamp{880.0f, 99.0f, 8.0f, 8.0f};
const Rect kSafetyLabel{818, 98, 44, 10};

// Tabs.
const juce::Colour kTabShadow{0xff070504};
const juce::Colour kTabActiveTop{0xffc79c5c};
const juce::Colour kTabActiveBottom{0xff8a6838};
const juce::Colour kTabHovered{0xff2a1e11};
const juce::Colour kTabIdle{0xff181109};
const juce::Colour kTabOutlineActive{0xff7a5c34};
const juce::Colour kTabOutline{0xff6b5030};
constexpr juce::uint8 kTabHighlightActiveAlpha = 0x59;
const juce::Colour kTabHighlight{0x4ca37b49};
const juce::Colour kTabTextActive{0xff241810};
const juce::Colour kTabTextIdle{0xffc18c57};
constexpr float kTabFontSize = 9.5f;

// Section panels.
const juce::Colour kPanelOuterEdge{0xff080604};
const juce::Colour kPanelInnerEdge{0xff795b37};
constexpr juce::uint8 kAccentInnerEdgeAlpha = 0xe6;
const juce::Colour kPanelBevelHighlight{0x8cbd8d55};
constexpr juce::uint8 kAccentBevelAlpha = 0x8c;
const juce::Colour kPanelBevelShadow{0xcc231810};
constexpr int kShortPanelHeight = 161;
constexpr juce::uint8 kShortPanelShadeAlpha = 0x50;
constexpr juce::uint8 kTallPanelShadeAlpha = 0x42;
constexpr float kPanelCorner = 6.0f;
constexpr float kScrewInset = 11.0f;
constexpr int kGrainSize = 200;

// Section titles.
const juce::Colour kTitleAccent{0xffe8b777};
const juce::Colour kTitle{0xffc18c57};
const juce::Colour kTitleRule{0xff765033};

// The main panel's panels and titles, in the main panel's own coordinates.
struct PanelSpec
{
    Rect area;
    bool accent;
};

struct TitleSpec
{
    const char* text;
    int x, y, width;
    bool accent;
};

struct CaptionSpec
{
    const char* text;
    Rect box;
    juce::Colour colour;
    float size;
};

struct LedSpec
{
    float cx, cy, r;
};

const PanelSpec kPanels[] = {
    {{4, 74, 190, 316}, false},    {{198, 74, 300, 316}, false},  {{502, 74, 196, 316}, false},
    {{702, 74, 194, 316}, false},  {{4, 398, 344, 144}, false},   {{354, 398, 254, 144}, true},
    {{614, 398, 168, 144}, false}, {{786, 398, 110, 144}, false},
};

// The lower row's titles start, like the upper row's, 14 units inside their panel and stop 16 short of its right
// edge, so that neither the text nor the rule runs over the corner screws.
const TitleSpec kTitles[] = {
    {"SAMPLER", 18, 90, 158, false},        {"SAMPLER SPEED", 214, 90, 120, false},
    {"PITCH", 360, 90, 100, false},         {"GLIDE", 520, 90, 168, false},
    {"SORDEL", 716, 90, 164, false},        {"SHAPE / GATE", 18, 411, 314, false},
    {"MACHINE DRIFT", 368, 411, 224, true}, {"LEVEL", 628, 411, 138, false},
    {"METERS", 800, 411, 80, false},
};

const CaptionSpec kCaptions[] = {
    {"ACTIVE MEMORY", {6, 246, 158, 12}, VtCol::textSub, 8.5f},
    {"GATE", {200, 400, 140, 11}, VtCol::textDim, 7.5f},
    {"ANALOG MOVEMENT", {292, 503, 292, 9}, VtCol::driftAccent, 7.0f},
};

const LedSpec kLeds[] = {{178.0f, 252.0f, 4.0f}, {158.0f, 407.0f, 4.0f}, {590.0f, 507.0f, 3.5f}};

// Dividers of the main panel: colour and rectangle. The rule above the panels goes first; the column divider
// between the two faders, the border between the rows and the SHAPE / GATE sub-divider lie on or between the
// panels and go after them, or the panels would cover them.
struct DividerSpec
{
    juce::Colour colour;
    Rect area;
};

const DividerSpec kTopRule{VtCol::divider, {0, 72, 900, 1}};

const DividerSpec kDividersOverPanels[] = {
    {VtCol::divider.withAlpha(static_cast<juce::uint8>(0x66)), {348, 104, 1, 274}},
    {VtCol::panelBorder, {0, 394, 900, 1}},
    {VtCol::divider.withAlpha(static_cast<juce::uint8>(0x99)), {195, 415, 1, 96}},
};

void fillDivider(juce::Graphics& g, const DividerSpec& divider)
{
    g.setColour(divider.colour);
    g.fillRect(divider.area);
}

const Rect kEvidenceStrip{4, 548, 892, 58};

// Vault lamp over the evidence strip's round window.
constexpr float kVaultLampThreshold = 0.001f;
const juce::Colour kVaultGlow{0xffe8a040};
const juce::Point<float> kVaultLampCentre{851.0f, 585.0f};
const juce::Point<float> kVaultLampEdge{920.0f, 585.0f};
const juce::Rectangle<float> kVaultGlowDisc{782.0f, 516.0f, 138.0f, 138.0f};
const juce::Colour kVaultRingInner{0xffffc060};
const juce::Colour kVaultRingOuter{0xffffd890};
const juce::Rectangle<float> kVaultRingInnerBounds{821.0f, 555.0f, 60.0f, 60.0f};
const juce::Rectangle<float> kVaultRingOuterBounds{818.0f, 552.0f, 66.0f, 66.0f};

// Corner screws of the canvas, inset from each edge.
constexpr float kCornerScrewInset = 10.0f;

// Version label and build stamp, in window pixels at the editor's bottom right.
const juce::Colour kVersionColour{0xcce8c878};
const juce::Colour kStampColour{0x55ffffff};
constexpr float kStampFontSize = 9.0f;

// Magnifier cursor.
constexpr int kCursorSize = 26;
constexpr int kCursorHotSpot = 10;

juce::Font mono(float size, bool bold) { return VtFont::mono(size, bold ? 1 : 0); }

void fillVertical(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, float y0, juce::Colour bottom,
                  float y1)
{
    g.setGradientFill(juce::ColourGradient(top, area.getX(), y0, bottom, area.getX(), y1, false));
    g.fillRect(area);
}

// A green indicator LED centred at (cx, cy) with radius r.
void drawLED(juce::Graphics& g, float cx, float cy, float r)
{
    g.setColour(juce::Colour(0x4040ff80));
    g.fillEllipse(cx - 2.0f * r, cy - 2.0f * r, 4.0f * r, 4.0f * r);

    const juce::Rectangle<float> body(cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff9cffb0), cx - 0.3f * r, cy - 0.3f * r,
                                           juce::Colour(0xff1e6e34), cx + 0.6f * r, cy + 0.6f * r, true));
    g.fillEllipse(body);

    g.setColour(juce::Colour(0xff0c2414));
    g.drawEllipse(body, 0.8f);

    g.setColour(juce::Colour(0x88ffffff));
    g.fillEllipse(cx - 0.55f * r, cy - 0.6f * r, 0.7f * r, 0.7f * r);
}

// A panel screw centred at (cx, cy): shadow, domed head, rim, slot and glint.
void drawScrew(juce::Graphics& g, float cx, float cy)
{
    g.setColour(juce::Colour(0xb0000000));
    g.fillEllipse(cx - 6.5f, cy - 6.5f, 13.0f, 13.0f);

    const juce::Rectangle<float> head(cx - 5.5f, cy - 5.5f, 11.0f, 11.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff7c736a), cx - 2.2f, cy - 2.2f, juce::Colour(0xff2a2622),
                                           cx + 3.3f, cy + 3.3f, true));
    g.fillEllipse(head);

    const juce::Colour rim(0xff15120f);
    g.setColour(rim);
    g.drawEllipse(head, 0.8f);
    g.drawLine(cx - 3.025f, cy - 3.025f, cx + 3.025f, cy + 3.025f, 1.2f);

    g.setColour(juce::Colour(0x66ffffff));
    g.fillEllipse(cx - 2.75f, cy - 2.75f, 2.2f, 2.2f);
}

void drawScrews(juce::Graphics& g, juce::Rectangle<float> area, float inset)
{
    drawScrew(g, area.getX() + inset, area.getY() + inset);
    drawScrew(g, area.getRight() - inset, area.getY() + inset);
    drawScrew(g, area.getX() + inset, area.getBottom() - inset);
    drawScrew(g, area.getRight() - inset, area.getBottom() - inset);
}

// A picture stretched over a rectangle, fully opaque (images take the opacity of the current colour).
void drawStretched(juce::Graphics& g, const juce::Image& image, Rect area)
{
    g.setOpacity(1.0f);
    g.drawImage(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, image.getWidth(),
                image.getHeight());
}

// The header band with its artwork stretched over it.
void paintHeader(juce::Graphics& g, const juce::Image& art)
{
    fillVertical(g, kHeaderBand.toFloat(), VtCol::panelDeep, 0.0f, VtCol::panelFace, kHeaderHeight);
    if (art.isValid())
        drawStretched(g, art, kHeaderBand);
}

// The SAFETY lamp: a glow while lit, the lamp and its label in every paint.
void paintSafetyLamp(juce::Graphics& g, bool lit)
{
    if (lit)
    {
        g.setColour(kSafetyRed.withAlpha(kSafetyGlowAlpha));
        g.fillEllipse(kSafetyGlow);
    }
    g.setColour(lit ? kSafetyRed : kSafetyDark);
    g.fillEllipse(kSafetyLamp);

    g.setColour(lit ? VtCol::textGold : VtCol::textSub);
    g.setFont(mono(7.0f, true));
    g.drawText("SAFETY", kSafetyLabel, juce::Justification::centredRight, false);
}

// One tab of the strip: shadow, body, outline, top highlight and name.
void paintTab(juce::Graphics& g, const SordelEditor::TabItem& tab, bool active, bool hovered)
{
    const auto x = static_cast<float>(tab.bounds.getX());
    const auto y = static_cast<float>(tab.bounds.getY());
    const float bodyW = static_cast<float>(juce::jmax(tab.bounds.getWidth() - 3, 0));
    const float bodyH = static_cast<float>(juce::jmax(tab.bounds.getHeight() - 4, 0));
    const juce::Rectangle<float> body(x + 1.5f, y + 2.0f, bodyW, bodyH);

    g.setColour(kTabShadow);
    g.fillRoundedRectangle(x + 0.5f, y + 1.0f, bodyW + 2.0f, bodyH + 2.0f, 5.0f);

    if (active)
        g.setGradientFill(juce::ColourGradient(kTabActiveTop, body.getX(), body.getY(), kTabActiveBottom, body.getX(),
                                               body.getBottom(), false));
    else
        g.setColour(hovered ? kTabHovered : kTabIdle);
    g.fillRoundedRectangle(body, 4.0f);

    g.setColour(active ? kTabOutlineActive : kTabOutline);
    g.drawRoundedRectangle(body, 4.0f, 1.2f);

    g.setColour(active ? juce::Colours::white.withAlpha(kTabHighlightActiveAlpha) : kTabHighlight);
    g.drawLine(x + 5.5f, y + 3.0f, x + 1.5f + bodyW - 4.0f, y + 3.0f, 1.0f);

    g.setColour(active ? kTabTextActive : hovered ? VtCol::textGold : kTabTextIdle);
    g.setFont(mono(kTabFontSize, active || hovered));
    g.drawText(tab.name, tab.bounds, juce::Justification::centred, false);
}

// The vault lamp: a pulsing amber glow with two rings over the evidence strip's window.
float vaultLampPulse(float level, float phase) { return level * (0.55f + 0.45f * std::sin(phase)); }

// The glow's disc at a pulse (at 1 it is the kept picture's).
void paintVaultGlowDisc(juce::Graphics& g, float pulse)
{
    g.setGradientFill(juce::ColourGradient(kVaultGlow.withAlpha(0.4f * pulse), kVaultLampCentre,
                                           kVaultGlow.withAlpha(static_cast<juce::uint8>(0)), kVaultLampEdge, true));
    g.fillEllipse(kVaultGlowDisc);
}

void paintVaultRings(juce::Graphics& g, float pulse)
{
    g.setColour(kVaultRingInner.withAlpha(0.55f * pulse));
    g.drawEllipse(kVaultRingInnerBounds, 2.0f);
    g.setColour(kVaultRingOuter.withAlpha(0.3f * pulse));
    g.drawEllipse(kVaultRingOuterBounds, 1.0f);
}

void paintVaultGlow(juce::Graphics& g, float level, float phase)
{
    if (level <= kVaultLampThreshold)
        return;
    const float pulse = vaultLampPulse(level, phase);
    paintVaultGlowDisc(g, pulse);
    paintVaultRings(g, pulse);
}

// The plug-in's version, from the build.
#ifdef JucePlugin_VersionString
const char* const kVersion = JucePlugin_VersionString;
#else
const char* const kVersion = "0.0.0";
#endif

// "b Mmm dd yyyy hh:mm:ss": the moment this file was compiled.
juce::String buildStamp() { return juce::String("b ") + __DATE__ + " " + __TIME__; }
} // namespace

void SordelEditor::paint(juce::Graphics& g)
{
    staticLayerShown = false;
    headerAnimation.backdropShown = false;
    if (useStaticLayer && sizeReady && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        updateStaticLayer();
        if (staticLayer.whole.isValid())
        {
            // The header animation draws the layer's pixels under its top rows itself in this paint.
            headerAnimation.backdropShown = true;
            paintFromStaticLayer(g);
            staticLayerShown = true;
            return;
        }
    }
    g.fillAll(VtCol::bg);
}

void SordelEditor::paintOverChildren(juce::Graphics& g)
{
    headerAnimation.backdropShown = false;
    const int w = getWidth();
    const int h = getHeight();
    g.setFont(mono(kStampFontSize, false));
    g.setColour(kVersionColour);
    g.drawText(juce::String("v") + kVersion, w - 262, h - 12, 60, 10, juce::Justification::centredRight, false);
    g.setColour(kStampColour);
    g.drawText(buildStamp(), w - 196, h - 12, 192, 10, juce::Justification::centredRight, false);
}

void SordelEditor::paintCanvas(juce::Graphics& g)
{
    paintUnderTabs(g);
    paintTabsAndSafety(g);
    paintMainPanel(g);
    paintVaultLamp(g, vaultGlowLevel, vaultGlowPhase);
    paintCornerScrews(g);
}

void SordelEditor::paintCanvasFromParent(juce::Graphics& g)
{
    // The editor's own paint has drawn the canvas from the static layer in this paint pass.
    if (std::exchange(staticLayerShown, false))
        return;
    paintCanvas(g);
}

void SordelEditor::paintUnderTabs(juce::Graphics& g)
{
    countFreshArea(g);
    const juce::Rectangle<float> whole(0.0f, 0.0f, static_cast<float>(kDesignWidth),
                                       static_cast<float>(canvasHeight()));
    fillVertical(g, whole, VtCol::panelFace, 0.0f, VtCol::bg, whole.getHeight());
    paintHeader(g, headerArt);
    g.setColour(VtCol::panelDeep);
    g.fillRect(kTabStrip);
}

void SordelEditor::paintTabsAndSafety(juce::Graphics& g)
{
    paintSafetyLamp(g, safetyFlash);
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        const auto& tab = tabs[i];
        const bool active = tab.name == "VAULT" ? vaultOpen : tab.name == activeTab;
        paintTab(g, tab, active, static_cast<int>(i) == hoveredTab);
    }
}

void SordelEditor::paintMainPanel(juce::Graphics& g)
{
    countFreshArea(g);
    juce::Graphics::ScopedSaveState mainPanel(g);
    g.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(kMainPanelShift)));

    fillDivider(g, kTopRule);
    for (const auto& panel : kPanels)
        drawSectionPanel(g, panel.area, panel.accent);
    for (const auto& title : kTitles)
        drawSectionHeader(g, title.text, title.x, title.y, title.width, title.accent);
    for (const auto& caption : kCaptions)
    {
        g.setColour(caption.colour);
        g.setFont(mono(caption.size, false));
        g.drawText(caption.text, caption.box, juce::Justification::centred, false);
    }
    for (const auto& led : kLeds)
        drawLED(g, led.cx, led.cy, led.r);
    for (const auto& divider : kDividersOverPanels)
        fillDivider(g, divider);

    if (evidenceStrip.isValid())
        drawStretched(g, evidenceStrip, kEvidenceStrip);
}

void SordelEditor::paintVaultLamp(juce::Graphics& g, float level, float phase)
{
    juce::Graphics::ScopedSaveState mainPanel(g);
    g.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(kMainPanelShift)));
    paintVaultGlow(g, level, phase);
}

void SordelEditor::paintCornerScrews(juce::Graphics& g)
{
    drawScrews(g, {0.0f, 0.0f, static_cast<float>(kDesignWidth), static_cast<float>(canvasHeight())},
               kCornerScrewInset);
}

void SordelEditor::countFreshArea(juce::Graphics& g)
{
    const auto area = g.getClipBounds().getIntersection({0, 0, kDesignWidth, canvasHeight()});
    freshlyPaintedArea += static_cast<juce::int64>(area.getWidth()) * area.getHeight();
}

//==============================================================================
// The static layer.

namespace
{
// A design rectangle of the canvas in window pixels: the pixel rows and columns it touches.
juce::Rectangle<int> toPixels(juce::Rectangle<int> design, float scale)
{
    return (design.toFloat() * scale).getSmallestIntegerContainer();
}

// The rows of the tab strip's pixels that nothing but the strip's band, the header art's lowest row and vector
// drawing reach: from the SAFETY lamp's top down to, but not into, the first row of the panels' grain.
juce::Rectangle<int> tabBandPixels(int width, float scale)
{
    const int top = static_cast<int>(std::floor(static_cast<float>(SordelEditor::kTabBandTop) * scale));
    const int bottom = static_cast<int>(std::floor(static_cast<float>(SordelEditor::kTabBandBottom) * scale));
    return {0, top, width, juce::jmax(0, bottom - top)};
}
} // namespace

SordelEditor::StaticLayerKey SordelEditor::currentStaticLayerKey() const
{
    return {getWidth(),
            getHeight(),
            canvasScale,
            canvasHeight(),
            headerArt.getPixelData(),
            evidenceStrip.getPixelData(),
            grainTexture.getPixelData()};
}

void SordelEditor::updateStaticLayer()
{
    const auto key = currentStaticLayerKey();
    if (staticLayer.whole.isValid() && key == staticLayer.key)
        return;
    staticLayer = {};
    headerAnimation.setBackdrop({}, 0.0f);
    if (key.width <= 0 || key.height <= 0)
        return;

    // One pass, in the canvas painter's order, with the transform and clip a paint of the canvas inside the
    // editor has: the parts under the tab strip are kept before the main panel covers them, the parts under the
    // vault lamp before the corner screws.
    // Opaque (it starts with a fill of the whole window): drawn as a plain copy of its pixels.
    juce::Image image(juce::Image::RGB, key.width, key.height, false);
    const auto band = tabBandPixels(key.width, canvasScale).getIntersection(image.getBounds());
    const auto lamp = toPixels(vaultLampArea(), canvasScale).getIntersection(image.getBounds());
    juce::Image underTabs, underLamp;
    {
        juce::Graphics lg(image);
        lg.fillAll(VtCol::bg);
        juce::Graphics::ScopedSaveState canvasState(lg);
        applyCanvasTransform(lg);
        paintUnderTabs(lg);
    }
    if (!band.isEmpty())
        underTabs = image.getClippedImage(band).createCopy();
    {
        juce::Graphics lg(image);
        applyCanvasTransform(lg);
        paintMainPanel(lg);
    }
    if (!lamp.isEmpty())
        underLamp = image.getClippedImage(lamp).createCopy();
    {
        juce::Graphics lg(image);
        applyCanvasTransform(lg);
        paintCornerScrews(lg);
    }
    staticLayer.key = key;
    staticLayer.whole = image;
    staticLayer.underTabs = underTabs;
    staticLayer.tabBand = band;
    staticLayer.underLamp = underLamp;
    staticLayer.lampArea = lamp;
    ++staticLayerBuilds;

    // The header's rows above the tab strip's band hold nothing but the layer (and the animation over it).
    const auto header = toPixels(headerAnimation.getBounds(), canvasScale)
                            .getIntersection(image.getBounds())
                            .withBottom(band.isEmpty() ? 0 : band.getY());
    headerAnimation.setBackdrop(header.isEmpty() ? juce::Image() : image.getClippedImage(header), canvasScale);
}

const juce::Image& SordelEditor::vaultGlowPicture()
{
    if (vaultGlow.isValid() && vaultGlowScale == canvasScale)
        return vaultGlow;
    // The disc's pixels in the window, from their corner on the pixel grid, in the canvas's transform.
    const auto disc = kVaultGlowDisc.translated(0.0f, static_cast<float>(kMainPanelShift));
    vaultGlowPixels = (disc * canvasScale).getSmallestIntegerContainer();
    vaultGlow = juce::Image(juce::Image::ARGB, vaultGlowPixels.getWidth(), vaultGlowPixels.getHeight(), true);
    juce::Graphics picture(vaultGlow);
    picture.setOrigin(-vaultGlowPixels.getPosition());
    applyCanvasTransform(picture);
    picture.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(kMainPanelShift)));
    paintVaultGlowDisc(picture, 1.0f);
    vaultGlowScale = canvasScale;
    return vaultGlow;
}

const juce::Image& SordelEditor::tabBandPicture()
{
    const TabBandKey key{staticLayerBuilds, activeTab, vaultOpen, safetyFlash, hoveredTab};
    const auto area = staticLayer.tabBand;
    if (key == tabBandKey && tabBand.getBounds() == area.withZeroOrigin())
        return tabBand;
    if (tabBand.getBounds() != area.withZeroOrigin())
        tabBand = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Graphics band(tabBand);
    // The window's pixels, moved by whole pixels: painted as in the window.
    band.setOrigin(-area.getPosition());
    band.drawImageAt(staticLayer.underTabs, area.getX(), area.getY());
    applyCanvasTransform(band);
    paintTabsAndSafety(band);
    paintMainPanel(band);
    paintCornerScrews(band);
    tabBandKey = key;
    return tabBand;
}

void SordelEditor::applyCanvasTransform(juce::Graphics& g) const
{
    // As a transformed child is painted inside its parent.
    if (canvas.isTransformed())
        g.addTransform(canvas.getTransform());
    g.reduceClipRegion(canvas.getBounds());
    g.setOrigin(canvas.getPosition());
}

bool SordelEditor::lampShows() const { return vaultGlowLevel > kVaultLampThreshold && !staticLayer.lampArea.isEmpty(); }

void SordelEditor::paintFromStaticLayer(juce::Graphics& g)
{
    // Images take the opacity of the current colour.
    g.setOpacity(1.0f);
    {
        // The open vault strip paints every window pixel it wholly covers itself, over whatever lies beneath.
        const juce::Graphics::ScopedSaveState whole(g);
        if (vaultDrawer != nullptr && vaultDrawer->isVisible() && vaultDrawer->isOpaque())
        {
            const auto strip = vaultDrawer->getBounds().toFloat() * canvasScale;
            const int left = static_cast<int>(std::ceil(strip.getX()));
            const int top = static_cast<int>(std::ceil(strip.getY()));
            const int right = static_cast<int>(std::floor(strip.getRight()));
            const int bottom = static_cast<int>(std::floor(strip.getBottom()));
            if (right > left && bottom > top)
                g.excludeClipRegion({left, top, right - left, bottom - top});
        }
        // And the header animation, while it runs, draws the layer's pixels under its top rows with its bands.
        if (headerAnimation.drawsBackdropAt(canvasScale))
            g.excludeClipRegion(headerAnimation.backdropArea());
        // The tab strip's band and the lit vault lamp come from their own opaque pictures below.
        if (!staticLayer.tabBand.isEmpty())
            g.excludeClipRegion(staticLayer.tabBand);
        if (lampShows())
            g.excludeClipRegion(staticLayer.lampArea);
        drawVisiblePart(g, staticLayer.whole, 0, 0);
    }

    // The tab strip and the SAFETY lamp: what lies under them from the layer, then them and what the painter
    // draws over them, in its order.
    if (!staticLayer.tabBand.isEmpty() && g.clipRegionIntersects(staticLayer.tabBand))
    {
        juce::Graphics::ScopedSaveState band(g);
        g.reduceClipRegion(staticLayer.tabBand);
        g.drawImageAt(tabBandPicture(), staticLayer.tabBand.getX(), staticLayer.tabBand.getY());
    }

    // The vault lamp while it shows: the layer without the corner screws under it, the screws over it.
    if (lampShows() && g.clipRegionIntersects(staticLayer.lampArea))
    {
        juce::Graphics::ScopedSaveState lamp(g);
        g.reduceClipRegion(staticLayer.lampArea);
        g.setOpacity(1.0f);
        g.drawImageAt(staticLayer.underLamp, staticLayer.lampArea.getX(), staticLayer.lampArea.getY());
        // The glow's disc from its kept picture, pixel on pixel, at the pulse's strength.
        const float pulse = vaultLampPulse(vaultGlowLevel, vaultGlowPhase);
        const auto& glow = vaultGlowPicture();
        g.setOpacity(pulse);
        g.drawImageAt(glow, vaultGlowPixels.getX(), vaultGlowPixels.getY());
        g.setOpacity(1.0f);
        applyCanvasTransform(g);
        {
            juce::Graphics::ScopedSaveState mainPanel(g);
            g.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(kMainPanelShift)));
            paintVaultRings(g, pulse);
        }
        paintCornerScrews(g);
    }
}

void SordelEditor::drawSectionPanel(juce::Graphics& g, juce::Rectangle<int> area, bool accent)
{
    const auto a = area.toFloat();
    const float x = a.getX();
    const float y = a.getY();
    const float w = a.getWidth();
    const float h = a.getHeight();

    {
        juce::Graphics::ScopedSaveState clipped(g);
        juce::Path outline;
        outline.addRoundedRectangle(a, kPanelCorner);
        g.reduceClipRegion(outline);

        if (grainTexture.isValid())
        {
            g.setOpacity(1.0f); // images take the opacity of the current colour
            const auto size = static_cast<float>(kGrainSize);
            g.drawImageTransformed(grainTexture, juce::AffineTransform::scale(w / size, h / size).translated(x, y));
        }
        else
        {
            g.setColour(VtCol::panelSection);
            g.fillRoundedRectangle(a, kPanelCorner);
        }

        const auto shadeAlpha = area.getHeight() < kShortPanelHeight ? kShortPanelShadeAlpha : kTallPanelShadeAlpha;
        g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, x + w / 2.0f, y,
                                               juce::Colours::black.withAlpha(shadeAlpha), x + w / 2.0f, y + h, false));
        g.fillRect(a);
    }

    g.setColour(kPanelOuterEdge);
    g.drawRoundedRectangle(x + 0.6f, y + 0.6f, juce::jmax(w - 1.2f, 0.0f), juce::jmax(h - 1.2f, 0.0f), kPanelCorner,
                           2.6f);

    g.setColour(accent ? VtCol::driftAccent.withAlpha(kAccentInnerEdgeAlpha) : kPanelInnerEdge);
    g.drawRoundedRectangle(x + 2.4f, y + 2.4f, juce::jmax(w - 4.8f, 0.0f), juce::jmax(h - 4.8f, 0.0f), 5.0f, 1.5f);

    g.setColour(accent ? VtCol::driftAccent.brighter(0.3f).withAlpha(kAccentBevelAlpha) : kPanelBevelHighlight);
    g.drawLine(x + 6.0f, y + 2.4f, x + w - 6.0f, y + 2.4f, 1.0f);
    g.drawLine(x + 2.4f, y + 6.0f, x + 2.4f, y + h - 6.0f, 1.0f);

    g.setColour(kPanelBevelShadow);
    g.drawLine(x + 6.0f, y + h - 2.4f, x + w - 6.0f, y + h - 2.4f, 1.2f);

    drawScrews(g, a, kScrewInset);
}

void SordelEditor::drawSectionHeader(juce::Graphics& g, const juce::String& text, int x, int y, int width, bool accent)
{
    g.setColour(accent ? kTitleAccent : kTitle);
    g.setFont(mono(9.0f, true));
    g.drawText(text, x + 4, y - 12, width - 4, 11, juce::Justification::centredLeft, false);
    g.setColour(kTitleRule);
    g.fillRect(x + 2, y, width - 4, 1);
}

juce::Image SordelEditor::makeGrainTexture()
{
    // A dark brown grain with sparse brighter specks, from a fixed seed so that every editor shows the same.
    constexpr juce::int64 kSeed = 0xdecaf;
    constexpr float kSpeckChance = 0.07f;
    juce::Random random(kSeed);
    juce::Image image(juce::Image::ARGB, kGrainSize, kGrainSize, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < kGrainSize; ++y)
        for (int x = 0; x < kGrainSize; ++x)
        {
            const int n = random.nextInt(16);
            const int e = random.nextFloat() < kSpeckChance ? random.nextInt(20) : 0;
            pixels.setPixelColour(x, y,
                                  juce::Colour(static_cast<juce::uint8>(36 + n + e),
                                               static_cast<juce::uint8>(28 + n + e),
                                               static_cast<juce::uint8>(21 + n + (3 * e) / 4)));
        }
    return image;
}

juce::MouseCursor SordelEditor::makeMagnifierCursor()
{
    juce::Image image(juce::Image::ARGB, kCursorSize, kCursorSize, true);
    {
        juce::Graphics g(image);
        const juce::Rectangle<float> lens(3.0f, 3.0f, 14.0f, 14.0f);
        g.setColour(VtCol::vtBlue.withAlpha(static_cast<juce::uint8>(0x40)));
        g.fillEllipse(lens);
        g.setColour(VtCol::knobBrass1);
        g.drawEllipse(lens, 2.2f);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x59)));
        g.drawLine(6.5f, 6.15f, 9.65f, 4.4f, 1.4f);
        g.setColour(VtCol::knobBrass2);
        g.drawLine(15.04f, 15.04f, 24.0f, 24.0f, 3.4f);
    }
    return juce::MouseCursor(image, kCursorHotSpot, kCursorHotSpot);
}
