/*
 * The plug-in's editor: it builds every widget, then moves them all into one canvas that is always
 * laid out at design size and drawn through a scale transform to fill the window. The chosen
 * scale, the vault's open state and the header animation flag are written into the parameter state
 * tree and read back through interfaceSettings(). A timer polls the processor's atomics for the
 * current program, vault capture, DSP resets and peak levels. Clicks on the canvas's tab strip
 * show one effect drawer over the main panel or toggle the vault strip, which changes the canvas
 * height and with it the window's aspect ratio.
 */
#include "editor/PluginEditor.h"

#include "drawers/GateArming.h"
#include "editor/SordelCaseFile.h"
#include "processor/Parameters.h"
#include "ui/EmbeddedPictures.h"
#include "ui/Palette.h"
#include "ui/ParameterControl.h"

#include <algorithm>
#include <cmath>

namespace
{
// Property names shared with the processor: the editor writes these into the parameter state tree
// and reads the stored values back through interfaceSettings().
constexpr const char* kGuiScaleProperty = SordelProcessor::kGuiScaleProperty;
constexpr const char* kVaultOpenProperty = SordelProcessor::kVaultOpenProperty;
constexpr const char* kHeaderAnimProperty = SordelProcessor::kHeaderAnimProperty;

// The menu's only item needs an id other than 0, because JUCE passes 0 to the callback when the
// menu is dismissed; a right-click above y 56 in canvas units opens it.
constexpr int kHeaderMenuId = 1;
constexpr int kHeaderMenuBottom = 56;
// Tabs are laid left to right from x 18 at y 96, each its own width with 3 units between: widths
// 60 and 70 give x 18..78 and 81..151.
constexpr int kTabTop = 96;
constexpr int kTabHeight = 18;
constexpr int kTabStartX = 18;
constexpr int kTabGap = 3;

// A stored scale is accepted over a wider range than the window may take: a stored 2.3 is kept and
// then clamped to 2.0, while a stored 3.0 falls back to the display fit.
constexpr float kMinSavedScale = 0.4f;
constexpr float kMaxSavedScale = 2.5f;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;
// Keeps a resize that lands within rounding of the stored scale from rewriting the property, e.g.
// 1.0003 against a stored 1.0.
constexpr double kScaleWriteTolerance = 0.0005;
constexpr int kMinWidth = 450, kMinHeight = 326, kMaxWidth = 1800, kMaxHeight = 1808;

// The safety lamp stays lit until 12 ticks pass with no further reset flag.
constexpr int kSafetyHoldTicks = 12;
// Each tick moves the glow a quarter of the way to its target: rising from 0 it reads 0.25,
// 0.4375, 0.578; falling, it snaps to 0 once below 0.004, and ticks stop animating once it is at
// or below 0.001.
constexpr float kGlowRise = 0.25f;
constexpr float kGlowVisible = 0.001f;
constexpr float kGlowRest = 0.004f;
constexpr float kGlowPhaseStep = 0.42f;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

constexpr float kFaderDragSensitivity = 2.8f;
// Read in sidechainTurnedOn: a threshold at or below this leaves the gate bypassed.
constexpr float kGateThresholdFloorDb = GateProcessor::kBypassThresholdDb; // at or below: the gate is bypassed

// Repaint areas in canvas coordinates.
const juce::Rectangle<int> kSafetyLampArea{818, 95, 74, 16};
// Matches the tab row, y 96 with height 18, so hover changes repaint only the strip.
const juce::Rectangle<int> kTabStripArea{0, 96, 900, 18};

const juce::Colour kPresetBoxBackground{0xe0140f0a};

// With both colours transparent, the button paints no body: only what is drawn behind it shows,
// and it serves as a click area.
void makeTransparent(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}

// Velocity mode with sensitivity 2.8, threshold 1 and offset 0; the final true lets the user swap
// modes with a modifier key.
void setUpFader(SnapSlider& fader, PitchSliderLAF& laf)
{
    fader.setLookAndFeel(&laf);
    fader.setSliderStyle(juce::Slider::LinearVertical);
    fader.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    fader.setVelocityBasedMode(true);
    fader.setVelocityModeParameters(kFaderDragSensitivity, 1, 0.0, true);
}

// A small rotary dragged vertically, with no text box.
void setUpBlend(juce::Slider& blend)
{
    blend.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    blend.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
}

// The readouts are 62 units wide: without side borders, and allowed to narrow their glyphs, "PITCH:  -12.00 st"
// fits whole in the label font instead of ending in an ellipsis.
void setUpReadout(PitchDisplay& readout)
{
    // Keeps one unit above and below and none at the sides.
    readout.setBorderSize(juce::BorderSize<int>(1, 0, 1, 0));
    readout.setMinimumHorizontalScale(SordelEditor::kReadoutMinHorizontalScale);
}

} // namespace

//==============================================================================
SordelEditor::ScaleCanvas::~ScaleCanvas() = default;

// The canvas forwards each mouse event and its painting to the editor's callbacks; an event
// without a callback set is ignored.
void SordelEditor::ScaleCanvas::mouseMove(const juce::MouseEvent& e)
{
    if (onMouseMove)
        onMouseMove(e);
}

void SordelEditor::ScaleCanvas::mouseExit(const juce::MouseEvent& e)
{
    if (onMouseExit)
        onMouseExit(e);
}

void SordelEditor::ScaleCanvas::mouseDown(const juce::MouseEvent& e)
{
    if (onMouseDown)
        onMouseDown(e);
}

void SordelEditor::ScaleCanvas::paint(juce::Graphics& g)
{
    if (onPaint)
        onPaint(g);
}

//==============================================================================
void SordelEditor::ScaleConstrainer::checkBounds(juce::Rectangle<int>& bounds,
                                                 const juce::Rectangle<int>& previousBounds,
                                                 const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                 bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // A request whose width or height alone asks for a scale outside the range is forced on the editor, not
    // chosen: the size it is clamped to is not a scale to remember. A request within range but off the aspect
    // (a corner dragged freely) is corrected to the aspect and stays a choice, and so does a drag of the resize
    // corner past a limit: the user chose the limit.
    const float byWidth = static_cast<float>(bounds.getWidth()) / static_cast<float>(kDesignWidth);
    // Both ratios are taken from the request before the base class alters it, so they judge what
    // was asked for, not the corrected size.
    const float byHeight = static_cast<float>(bounds.getHeight()) / static_cast<float>(designHeight);
    // A margin of 0.001 keeps a scale that rounds to 0.5 or 2.0 inside the range.
    const auto outside = [](float scale) { return scale < kMinScale - 0.001f || scale > kMaxScale + 0.001f; };
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    // A user's drag is never marked clamped, so a drag that ends at a limit is remembered as a
    // choice.
    clamped = !userResizing && (outside(byWidth) || outside(byHeight));
    // Records the size the request ended at, so takeClamped can tell whether the size being
    // applied is this one.
    clampedSize = {bounds.getWidth(), bounds.getHeight()};
}

// JUCE's resizer calls these around a drag of the resize corner, which is what makes userResizing
// true while checkBounds runs.
void SordelEditor::ScaleConstrainer::resizeStart() { userResizing = true; }

void SordelEditor::ScaleConstrainer::resizeEnd() { userResizing = false; }

// True only when the last check clamped and the given size equals the clamped one; the flag is
// cleared either way, so the next resize is judged afresh.
bool SordelEditor::ScaleConstrainer::takeClamped(juce::Rectangle<int> size)
{
    const bool result = clamped && clampedSize == juce::Rectangle<int>(size.getWidth(), size.getHeight());
    clamped = false;
    return result;
}

//==============================================================================
void setParamValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    // An unknown id does nothing.
    auto* param = state.getParameter(id);
    if (param == nullptr)
        return;
    // The plain value passes through the parameter's own range into 0..1 before it is set, and the
    // same normalised value is sent to listeners.
    const float normalised = param->getNormalisableRange().convertTo0to1(value);
    param->setValue(normalised);
    param->sendValueChangedMessageToListeners(normalised);
}

//==============================================================================
SordelEditor::SordelEditor(SordelProcessor& p) : juce::AudioProcessorEditor(p), audioProcessor(p)
{
    // Set first, so every child added below draws with this look and feel unless it is given its
    // own.
    setLookAndFeel(&squareKnobLAF);

    // Read before the first setSize, because canvasHeight() depends on whether the vault is open.
    vaultOpen = p.interfaceSettings().vaultOpen;
    // A design-size placeholder: resized() ignores it until sizeReady, and the scaled size is set
    // at the end.
    setSize(kDesignWidth, canvasHeight());

    // The knob cap and fader thumb replace the look-and-feel images only when they decode, so a
    // failed decode keeps their defaults.
    headerArt = EmbeddedPictures::decode("header_art_png");
    evidenceStrip = EmbeddedPictures::decode("main_evidence_strip_png");
    if (auto knobCap = EmbeddedPictures::decode("knob_cap_png"); knobCap.isValid())
        squareKnobLAF.knobImage = knobCap;
    squareKnobLAF.knobScale = 0.8f;
    if (auto thumb = EmbeddedPictures::decode("fader_thumb_png"); thumb.isValid())
        pitchSliderLAF.thumbImage = thumb;

    // Item ids are program index + 1, since a ComboBox uses id 0 for no selection; program 0 is
    // item 1.
    for (int i = 0; i < audioProcessor.getNumPrograms(); ++i)
        presetBox.addItem(audioProcessor.getProgramName(i), i + 1);
    // Sent without notification, so onChange does not call setCurrentProgram again while the box
    // is filled.
    presetBox.setSelectedId(audioProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this] { presetBoxChanged(); };
    presetBox.setColour(juce::ComboBox::backgroundColourId, kPresetBoxBackground);
    presetBox.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    presetBox.setColour(juce::ComboBox::textColourId, VtCol::textGold);
    presetBox.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(presetBox);

    // Both arrows have no drawn body and step through the programs with wraparound.
    for (auto* arrow : {&prevPresetButton, &nextPresetButton})
    {
        makeTransparent(*arrow);
        addAndMakeVisible(*arrow);
    }
    prevPresetButton.onClick = [this] { stepPreset(-1); };
    nextPresetButton.onClick = [this] { stepPreset(1); };

    // A text-less, transparent click area that toggles the vault strip.
    openVaultButton.setButtonText({});
    makeTransparent(openVaultButton);
    openVaultButton.onClick = [this] { setVaultOpen(!vaultOpen); };
    addAndMakeVisible(openVaultButton);

    addAndMakeVisible(outputMeter);
    addAndMakeVisible(deltaButton);
    addAndMakeVisible(gainMatchButton);

    // Each effect drawer is added hidden, reports its closing through drawerClosed, and gets its
    // final bounds from layoutCanvas.
    const auto addDrawer = [this](auto& drawer, auto&& make)
    {
        drawer = make();
        drawer->onClose = [this] { drawerClosed(); };
        // An effect drawer fills its whole area with its backdrop: while it is open, nothing behind it (the
        // canvas, the main panel's widgets) needs painting.
        drawer->setOpaque(true);
        addChildComponent(*drawer);
        drawer->setBounds(getLocalBounds());
    };
    addDrawer(noiseDrawer, [&] { return std::make_unique<NoiseDrawer>(parameters); });
    addDrawer(jitterDrawer, [&] { return std::make_unique<JitterDrawer>(parameters); });
    addDrawer(filterDrawer, [&] { return std::make_unique<FilterDrawer>(parameters); });
    addDrawer(toneDrawer, [&] { return std::make_unique<ToneDrawer>(parameters); });
    addDrawer(qualityDrawer, [&] { return std::make_unique<QualityDrawer>(parameters); });
    // The stutter and gate drawers take the processor, the others the parameter state.
    addDrawer(stutterDrawer, [&] { return std::make_unique<StutterDrawer>(audioProcessor); });

    // The vault drawer is not an effect drawer: it sits below the closed panel, is not made
    // opaque, starts visible only when the vault is open, and its close button collapses the
    // strip.
    vaultDrawer = std::make_unique<VaultDrawer>(audioProcessor);
    vaultDrawer->onClose = [this] { setVaultOpen(false); };
    addChildComponent(*vaultDrawer);
    vaultDrawer->setBounds(0, kClosedHeight, getWidth(), kVaultStripHeight);
    vaultDrawer->setVisible(vaultOpen);

    addDrawer(gateDrawer, [&] { return std::make_unique<GateDrawer>(audioProcessor); });

    setUpFader(speedFader, pitchSliderLAF);
    addAndMakeVisible(speedFader);
    setUpReadout(speedReadout);
    addAndMakeVisible(speedReadout);
    setUpFader(pitchFader, pitchSliderLAF);
    addAndMakeVisible(pitchFader);
    setUpReadout(pitchReadout);
    addAndMakeVisible(pitchReadout);

    for (auto* blend : {&speedBlendSlider, &pitchBlendSlider})
    {
        setUpBlend(*blend);
        addAndMakeVisible(*blend);
    }

    // Sets bit depth to 12 and sample rate to 26040 through the parameters' ranges, which notifies
    // their listeners.
    classicButton.onClick = [this]
    {
        setParamValue(audioProcessor.parameters, paramId(Param::bitDepth), 12.0f);
        setParamValue(audioProcessor.parameters, paramId(Param::sampleRate), 26040.0f);
    };
    addAndMakeVisible(classicButton);
    addAndMakeVisible(hardBitsButton);

    // Each knob's diameter factor is stored as a component property for the look and feel to read
    // when it draws the slider.
    const std::pair<SordelKnob*, double> knobs[] = {
        {&bitDepthKnob, 0.88}, {&sampleRateKnob, 0.88}, {&speedGlideKnob, 0.8}, {&pitchGlideKnob, 0.8},
        {&driveKnob, 0.88},    {&crunchKnob, 0.88},     {&jitterKnob, 0.8},     {&noiseKnob, 0.8},
        {&highPassKnob, 0.8},  {&lowPassKnob, 0.8},     {&toneKnob, 0.8},       {&thresholdKnob, 0.8},
        {&releaseKnob, 0.8},   {&driftKnob, 0.8},       {&motionKnob, 0.8},     {&stereoKnob, 0.8},
        {&mixKnob, 0.98},      {&outputKnob, 0.98}};
    // Two loops: every knob is added first, then each gets its factor.
    for (const auto& [knob, diam] : knobs)
        addAndMakeVisible(*knob);
    for (const auto& [knob, diam] : knobs)
        knob->slider.getProperties().set(SquareKnobLAF::kDiamScaleProperty, diam);
    // The two blend rotaries get a smaller factor.
    speedBlendSlider.getProperties().set(SquareKnobLAF::kDiamScaleProperty, 0.75);
    pitchBlendSlider.getProperties().set(SquareKnobLAF::kDiamScaleProperty, 0.75);

    // Both faders start with their snap points loaded but snapping off; the grid, mus and musical
    // buttons switch it on.
    speedFader.points = SnapSlider::speedRatioPoints();
    speedFader.snapEnabled = false;
    pitchFader.points = SnapSlider::musicalPoints();
    pitchFader.snapEnabled = false;

    gridButton.onClick = [this] { gridClicked(); };
    addAndMakeVisible(gridButton);
    musButton.onClick = [this] { musClicked(); };
    addAndMakeVisible(musButton);
    musicalButton.onClick = [this] { musicalClicked(); };
    addAndMakeVisible(musicalButton);
    // The readouts ask at draw time: the pitch readout names intervals while the pitch fader
    // snaps, the speed readout while mus is on.
    pitchReadout.useIntervalNames = [this] { return pitchFader.snapEnabled; };
    speedReadout.useIntervalNames = [this] { return musButton.getToggleState(); };

    manualButton.setButtonText({});
    makeTransparent(manualButton);
    // Opens the manual in the system's default browser.
    manualButton.onClick = [] { juce::URL(SORDEL_MANUAL_URL).launchInDefaultBrowser(); };
    addAndMakeVisible(manualButton);

    for (auto* zero : {&speedZeroButton, &pitchZeroButton})
    {
        zero->setColour(juce::TextButton::buttonColourId, VtCol::btnDark);
        zero->setColour(juce::TextButton::textColourOffId, VtCol::textDim);
        addAndMakeVisible(*zero);
    }
    // Synchronous notification: the fader's listeners run before the click handler returns.
    speedZeroButton.onClick = [this] { speedFader.setValue(0.0, juce::sendNotificationSync); };
    pitchZeroButton.onClick = [this] { pitchFader.setValue(0.0, juce::sendNotificationSync); };

    for (auto* button : {&snapButton, &samplerLinkButton, &speedPitchLinkButton, &noiseScButton, &jitterScButton})
        addAndMakeVisible(*button);

    // Starting a drag of threshold or release arms the gate.
    thresholdKnob.slider.onDragStart = [this] { armGate(); };
    releaseKnob.slider.onDragStart = [this] { armGate(); };
    noiseScButton.onTurnedOn = [this] { sidechainTurnedOn(); };
    jitterScButton.onTurnedOn = [this] { sidechainTurnedOn(); };

    // The overlay covers the closed panel and is shown only when shouldShow allows it for this
    // case.
    if (CaseFileOverlay::shouldShow(SordelCaseFile::caseId))
    {
        caseFileOverlay =
            std::make_unique<CaseFileOverlay>(SordelCaseFile::caseId, SordelCaseFile::title, SordelCaseFile::pages());
        addAndMakeVisible(*caseFileOverlay);
        caseFileOverlay->setBounds(getLocalBounds());
    }

    magnifierCursor = makeMagnifierCursor();
    grainTexture = makeGrainTexture();

    // Sent to the back, so every other child draws above the header animation.
    addAndMakeVisible(headerAnimation);
    headerAnimation.toBack();
    headerAnimation.glowCentre = {0.56f, 0.5f};
    // Applied only when the stored flag differs from the animation's default, so the timer rule
    // and repaint run only on a change.
    const bool storedAnim = audioProcessor.interfaceSettings().headerAnim;
    if (storedAnim != headerAnimation.enabled)
    {
        headerAnimation.enabled = storedAnim;
        headerAnimation.applyTimerRule();
        headerAnimation.repaint();
    }

    // Snapshot taken before the canvas is added, so the canvas is not moved into itself;
    // addChildComponent keeps each child's visibility, so hidden drawers stay hidden.
    const auto children = getChildren();
    addChildComponent(canvas);
    // The canvas takes clicks itself and lets its children take theirs.
    canvas.setInterceptsMouseClicks(true, true);
    for (auto* child : children)
        canvas.addChildComponent(child);
    canvas.setVisible(true);

    canvas.onPaint = [this](juce::Graphics& g) { paintCanvasFromParent(g); };
    canvas.onMouseDown = [this](const juce::MouseEvent& e) { canvasMouseDown(e); };
    canvas.onMouseMove = [this](const juce::MouseEvent& e) { canvasMouseMove(e); };
    canvas.onMouseExit = [this](const juce::MouseEvent& e) { canvasMouseExit(e); };

    // Must run after the reparenting: it walks the canvas's children to shift the main panel down.
    layoutCanvas();

    {
        // A stored scale within 0.4..2.5 is used; otherwise the window fits the primary display's
        // user area less 40 by 80 pixels, at the open-vault height and never above 1; the result
        // is clamped to 0.5..2.0. A stored 0.45 gives 0.5.
        const float saved = static_cast<float>(audioProcessor.interfaceSettings().guiScale);
        float fit = 1.0f;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            const auto area = display->userArea;
            fit = std::min({1.0f, static_cast<float>(area.getWidth() - 40) / static_cast<float>(kDesignWidth),
                            static_cast<float>(area.getHeight() - 80) / static_cast<float>(kOpenHeight)});
        }
        const float scale = (saved >= kMinSavedScale && saved <= kMaxSavedScale) ? saved : fit;
        canvasScale = juce::jlimit(kMinScale, kMaxScale, scale);
    }

    scaleConstrainer.setSizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setConstrainer(&scaleConstrainer);
    setResizable(true, true);
    // Only from here does resized() act: the design-size setSize earlier neither set a transform
    // nor stored scale 1.
    sizeReady = true;
    // The constrainer's height and aspect follow the current canvas height, which depends on the
    // vault.
    scaleConstrainer.designHeight = canvasHeight();
    scaleConstrainer.setFixedAspectRatio(static_cast<double>(kDesignWidth) / canvasHeight());
    // This setSize triggers resized(), which sets the canvas transform and may store the scale.
    setSize(juce::roundToInt(static_cast<float>(kDesignWidth) * canvasScale),
            juce::roundToInt(static_cast<float>(canvasHeight()) * canvasScale));

    startTimer(kTickMs);
}

SordelEditor::~SordelEditor()
{
    // The timer stops first; the look-and-feel pointers are cleared before those member objects
    // are destroyed, so no component refers to them afterward.
    stopTimer();
    speedFader.setLookAndFeel(nullptr);
    pitchFader.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

//==============================================================================
void SordelEditor::resized()
{
    // Guards against construction-time calls and a zero width, which would give scale 0.
    if (!sizeReady || getWidth() <= 0)
        return;
    // The scale comes from the width alone: a width 1.5 times kDesignWidth gives 1.5, and the
    // height is then checked against it.
    canvasScale = static_cast<float>(getWidth()) / static_cast<float>(kDesignWidth);
    // The canvas stays at design size; only its transform changes.
    canvas.setBounds(0, 0, kDesignWidth, canvasHeight());
    canvas.setTransform(juce::AffineTransform::scale(canvasScale));

    // A size the editor was forced into is shown but not remembered: one whose scale lies outside the range,
    // one off the design's aspect, or one the constrainer had to clamp a host's request into. A drag of the resize
    // corner that ends at a limit is remembered: the constrainer does not note it as clamped.
    const bool clamped = scaleConstrainer.takeClamped(getBounds());
    const bool inRange = canvasScale >= kMinScale - 0.001f && canvasScale <= kMaxScale + 0.001f;
    // In aspect when the height is within one pixel of canvasHeight() times the scale.
    const bool inAspect =
        std::abs(static_cast<float>(getHeight()) - static_cast<float>(canvasHeight()) * canvasScale) <= 1.0f;
    if (clamped || !inRange || !inAspect)
        return;

    auto& state = audioProcessor.parameters.state;
    const double saved = audioProcessor.interfaceSettings().guiScale;
    // Written only when it differs from the stored value by more than the tolerance, so repeated
    // resizes at one scale do not touch the state tree.
    if (std::abs(saved - static_cast<double>(canvasScale)) > kScaleWriteTolerance)
        state.setProperty(kGuiScaleProperty, static_cast<double>(canvasScale), nullptr);
}

void SordelEditor::layoutCanvas()
{
    // The overlay and effect drawers cover the closed panel's height only; the vault strip lies
    // below it.
    canvas.setBounds(0, 0, kDesignWidth, canvasHeight());
    if (caseFileOverlay != nullptr)
        caseFileOverlay->setBounds(0, 0, kDesignWidth, kClosedHeight);
    for (auto* drawer : effectDrawers())
        if (drawer != nullptr)
            drawer->setBounds(0, 0, kDesignWidth, kClosedHeight);
    if (vaultDrawer != nullptr)
        vaultDrawer->setBounds(0, kClosedHeight, kDesignWidth, kVaultStripHeight);

    int x = kTabStartX;
    for (auto& tab : tabs)
    {
        tab.bounds = {x, kTabTop, tab.width, kTabHeight};
        x += tab.width + kTabGap;
    }

    // The header animation spans the width down to the tab row.
    headerAnimation.setBounds(0, 0, kDesignWidth, kTabTop);

    // Coordinates are design units before the shift below.
    manualButton.setBounds(582, 30, 88, 36);
    presetBox.setBounds(680, 33, 128, 30);
    prevPresetButton.setBounds(816, 34, 28, 28);
    nextPresetButton.setBounds(848, 34, 28, 28);
    // DELTA stands left of the SAFETY lamp's label (818 .. 862), which it would otherwise cover.
    deltaButton.setBounds(756, 96, 56, 16);
    bitDepthKnob.setBounds(10, 90, 82, 98);
    sampleRateKnob.setBounds(102, 90, 82, 98);
    classicButton.setBounds(16, 222, 162, 22);
    hardBitsButton.setBounds(16, 268, 162, 20);
    gridButton.setBounds(214, 90, 48, 16);
    musButton.setBounds(266, 90, 48, 16);
    musicalButton.setBounds(360, 90, 100, 16);
    speedFader.setBounds(210, 108, 128, 262);
    speedBlendSlider.setBounds(212, 371, 22, 22);
    speedReadout.setBounds(238, 376, 62, 16);
    speedZeroButton.setBounds(304, 376, 18, 16);
    pitchFader.setBounds(358, 108, 128, 262);
    pitchBlendSlider.setBounds(360, 371, 22, 22);
    pitchReadout.setBounds(386, 376, 62, 16);
    pitchZeroButton.setBounds(452, 376, 18, 16);
    speedGlideKnob.setBounds(508, 100, 80, 92);
    pitchGlideKnob.setBounds(508, 202, 80, 92);
    snapButton.setBounds(598, 108, 92, 20);
    samplerLinkButton.setBounds(598, 134, 92, 20);
    speedPitchLinkButton.setBounds(598, 160, 92, 20);
    driveKnob.setBounds(706, 90, 82, 98);
    crunchKnob.setBounds(800, 90, 82, 98);
    jitterKnob.setBounds(710, 212, 74, 88);
    noiseKnob.setBounds(806, 212, 74, 88);
    highPassKnob.setBounds(8, 414, 56, 92);
    lowPassKnob.setBounds(72, 414, 56, 92);
    toneKnob.setBounds(136, 414, 56, 92);
    thresholdKnob.setBounds(200, 414, 62, 92);
    releaseKnob.setBounds(270, 414, 62, 92);
    noiseScButton.setBounds(200, 508, 132, 14);
    jitterScButton.setBounds(200, 524, 128, 14);
    driftKnob.setBounds(360, 414, 64, 92);
    motionKnob.setBounds(436, 414, 64, 92);
    stereoKnob.setBounds(512, 414, 64, 92);
    mixKnob.setBounds(618, 410, 80, 104);
    outputKnob.setBounds(700, 410, 80, 104);
    gainMatchButton.setBounds(622, 518, 154, 18);
    outputMeter.setVisible(true);
    outputMeter.setBounds(798, 428, 86, 96);
    openVaultButton.setBounds(526, 560, 168, 34);

    // Every canvas child not in these lists is moved down by kMainPanelShift. Repeated calls do
    // not add up because each shifted child gets its bounds above first; a child added without a
    // setBounds here would move further at every call.
    const juce::Component* const unmoved[] = {&headerAnimation,      &presetBox,        &manualButton,
                                              &prevPresetButton,     &nextPresetButton, &deltaButton,
                                              caseFileOverlay.get(), vaultDrawer.get()};
    const auto drawers = effectDrawers();
    for (auto* child : canvas.getChildren())
    {
        if (std::find(std::begin(unmoved), std::end(unmoved), child) != std::end(unmoved) ||
            std::find(drawers.begin(), drawers.end(), child) != drawers.end())
            continue;
        child->setTopLeftPosition(child->getX(), child->getY() + kMainPanelShift);
    }
}

// The order matches drawerTabs in canvasMouseDown, which indexes this list by tab name; entries
// are null before creation.
std::vector<juce::Component*> SordelEditor::effectDrawers() const
{
    return {noiseDrawer.get(),   jitterDrawer.get(),  filterDrawer.get(), toneDrawer.get(),
            qualityDrawer.get(), stutterDrawer.get(), gateDrawer.get()};
}

// The first tab whose bounds hold the point, or -1 when none does.
int SordelEditor::tabIndexAt(juce::Point<int> position) const
{
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].bounds.contains(position))
            return static_cast<int>(i);
    return -1;
}

void SordelEditor::setVaultOpen(bool open)
{
    // Without this, a repeated call would rescan or resize for nothing.
    if (open == vaultOpen)
        return;
    vaultOpen = open;

    if (vaultDrawer != nullptr && open)
    {
        auto& drawer = *vaultDrawer;
        drawer.setVisible(true);
        // The drawer remembers the selection by take, not by row (the rescan may put a new take at the head or
        // drop one, and the old row index would then name another take), writes pending edits before the rescan
        // replaces the list, and clears its loaded take when that take has gone.
        if (!audioProcessor.vaultCapturing.load())
            drawer.rescanKeepingSelection();
    }
    else if (vaultDrawer != nullptr)
    {
        // Closing the strip stops any audition playback.
        audioProcessor.auditionPlaying.store(false);
        vaultDrawer->setVisible(false);
    }

    // The canvas height changes with the vault, so the layout, the constrainer's height and
    // aspect, and the window size are redone at the same scale before the state is stored.
    layoutCanvas();
    scaleConstrainer.designHeight = canvasHeight();
    scaleConstrainer.setFixedAspectRatio(static_cast<double>(kDesignWidth) / canvasHeight());
    setSize(juce::roundToInt(static_cast<float>(kDesignWidth) * canvasScale),
            juce::roundToInt(static_cast<float>(canvasHeight()) * canvasScale));
    audioProcessor.parameters.state.setProperty(kVaultOpenProperty, vaultOpen, nullptr);
    canvas.repaint();
}

//==============================================================================
void SordelEditor::timerCallback()
{
    // The box follows program changes made elsewhere, without firing onChange.
    const int program = audioProcessor.getCurrentProgram();
    if (presetBox.getSelectedId() != program + 1)
        presetBox.setSelectedId(program + 1, juce::dontSendNotification);

    const bool capturing = audioProcessor.vaultCapturing.load();
    // The header animation runs only while capturing, with new motes seeded each time a capture
    // starts.
    if (capturing != headerAnimation.active)
    {
        headerAnimation.active = capturing;
        if (capturing)
            headerAnimation.seedMotes();
        headerAnimation.applyTimerRule();
        headerAnimation.repaint();
    }
    // An open effect drawer covers the header and the vault lamp: nothing of them shows until it closes.
    const auto drawers = effectDrawers();
    // Any visible effect drawer covers the header and vault lamp.
    const bool covered = std::any_of(drawers.begin(), drawers.end(),
                                     [](const juce::Component* d) { return d != nullptr && d->isVisible(); });
    headerAnimation.setCovered(covered);

    // Animates while capturing and until a fade reaches 0; the phase wraps to stay within 0..2π,
    // and the lamp repaints only when not covered.
    if (capturing || vaultGlowLevel > kGlowVisible)
    {
        const float target = capturing ? 1.0f : 0.0f;
        vaultGlowLevel += (target - vaultGlowLevel) * kGlowRise;
        if (!capturing && vaultGlowLevel < kGlowRest)
            vaultGlowLevel = 0.0f;
        vaultGlowPhase += kGlowPhaseStep;
        if (vaultGlowPhase > kTwoPi)
            vaultGlowPhase -= kTwoPi;
        if (!covered)
            canvas.repaint(vaultLampArea());
    }

    // exchange clears the flag, so each reset is seen once and restarts the hold.
    if (audioProcessor.dspWasReset.exchange(false))
    {
        safetyHoldTicks = kSafetyHoldTicks;
        if (!safetyFlash)
        {
            safetyFlash = true;
            canvas.repaint(kSafetyLampArea);
        }
    }
    else if (safetyFlash)
    {
        // Counting down from 12, the lamp goes out on the twelfth tick with no reset.
        if (safetyHoldTicks-- <= 1)
        {
            safetyFlash = false;
            canvas.repaint(kSafetyLampArea);
        }
    }

    // exchange resets each peak to 0, so each tick reads the peak since the last; the meter keeps
    // the larger of that and its level, input in slot 0 and the louder output channel in slot 1.
    const float inPeak = audioProcessor.inputPeak.exchange(0.0f);
    const float outL = audioProcessor.outputPeakL.exchange(0.0f);
    const float outR = audioProcessor.outputPeakR.exchange(0.0f);
    const float outPeak = std::max(outL, outR);
    outputMeter.levels[0] = std::max(outputMeter.levels[0], std::abs(inPeak));
    outputMeter.levels[1] = std::max(outputMeter.levels[1], std::abs(outPeak));

    if (toneDrawer != nullptr && toneDrawer->isVisible())
        toneDrawer->vuTarget = juce::jlimit(-20.0f, 3.0f, 20.0f * std::log10(std::max(1.0e-5f, outPeak)) + 20.0f);
}

//==============================================================================
void SordelEditor::canvasMouseDown(const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // The deletion check dismisses the menu if the editor goes first, and the callback holds only
    // a SafePointer.
    if (e.mods.isPopupMenu() && pos.y < kHeaderMenuBottom)
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel(&squareKnobLAF);
        menu.addItem(kHeaderMenuId, "Vault recording animation", true, headerAnimation.enabled);
        menu.showMenuAsync(juce::PopupMenu::Options().withDeletionCheck(*this), headerMenuCallback());
        return;
    }

    const int index = tabIndexAt(pos);
    if (index < 0)
        return;

    // Every effect drawer is hidden before the tab's drawer is shown, so at most one stays open.
    for (auto* drawer : effectDrawers())
        if (drawer != nullptr)
            drawer->setVisible(false);

    // The tab's name picks its drawer by its position in drawerTabs; VAULT toggles the strip and
    // keeps SAMPLER active, and any other tab just leaves the drawers closed.
    const auto& name = tabs[static_cast<size_t>(index)].name;
    const auto drawers = effectDrawers();
    static const char* const drawerTabs[] = {"NOISE", "JITTER", "FILTER", "TONE", "QUALITY", "STUTTER", "GATE/DELAY"};
    const auto* match = std::find_if(std::begin(drawerTabs), std::end(drawerTabs),
                                     [&name](const char* tabName) { return name == tabName; });
    if (match != std::end(drawerTabs) && drawers[static_cast<size_t>(match - std::begin(drawerTabs))] != nullptr)
    {
        auto* drawer = drawers[static_cast<size_t>(match - std::begin(drawerTabs))];
        activeTab = name;
        drawer->setVisible(true);
        drawer->toFront(true);
    }
    else if (name == "VAULT" && vaultDrawer != nullptr)
    {
        activeTab = "SAMPLER";
        setVaultOpen(!vaultOpen);
    }
    else
    {
        activeTab = "SAMPLER";
    }
    canvas.repaint();
}

void SordelEditor::canvasMouseMove(const juce::MouseEvent& e)
{
    const int index = tabIndexAt(e.getPosition());
    // Repaints the strip only when the hovered tab changes; the cursor is the magnifier over a
    // tab.
    if (index != hoveredTab)
    {
        hoveredTab = index;
        canvas.repaint(kTabStripArea);
    }
    canvas.setMouseCursor(index >= 0 ? magnifierCursor : juce::MouseCursor::NormalCursor);
}

void SordelEditor::canvasMouseExit(const juce::MouseEvent&)
{
    if (hoveredTab != -1)
    {
        hoveredTab = -1;
        canvas.repaint(kTabStripArea);
    }
    canvas.setMouseCursor(juce::MouseCursor::NormalCursor);
}

std::function<void(int)> SordelEditor::headerMenuCallback()
{
    // The callback does nothing if the editor was destroyed before the menu returned.
    return [safe = juce::Component::SafePointer<SordelEditor>(this)](int result)
    {
        if (auto* editor = safe.getComponent())
            editor->headerMenuResult(result);
    };
}

void SordelEditor::headerMenuResult(int result)
{
    // Ignores 0, what a dismissed menu returns.
    if (result != kHeaderMenuId)
        return;
    headerAnimation.enabled = !headerAnimation.enabled;
    headerAnimation.applyTimerRule();
    headerAnimation.repaint();
    audioProcessor.parameters.state.setProperty(kHeaderAnimProperty, headerAnimation.enabled, nullptr);
}

//==============================================================================
void SordelEditor::presetBoxChanged()
{
    // Item id back to program index: item 1 is program 0.
    audioProcessor.setCurrentProgram(presetBox.getSelectedId() - 1);
    audioProcessor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
}

void SordelEditor::stepPreset(int delta)
{
    const int n = audioProcessor.getNumPrograms();
    if (n < 1)
        return;
    // Adding n keeps the sum non-negative for a step of -1: with 5 programs, 0 - 1 gives 4, and 4
    // + 1 gives 0.
    const int index = (n + audioProcessor.getCurrentProgram() + delta) % n;
    audioProcessor.setCurrentProgram(index);
    presetBox.setSelectedId(index + 1, juce::dontSendNotification);
    audioProcessor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
}

void SordelEditor::gridClicked()
{
    // Grid and mus exclude each other; the other button is cleared without notification so its
    // handler does not run. Turning grid off stops snapping but keeps the points.
    const bool on = gridButton.getToggleState();
    if (on)
    {
        musButton.setToggleState(false, juce::dontSendNotification);
        speedFader.points = SnapSlider::speedRatioPoints();
    }
    speedFader.snapEnabled = on;
    speedFader.repaint();
}

void SordelEditor::musClicked()
{
    // Mus on loads musical points; off restores the speed-ratio points and stops snapping.
    const bool on = musButton.getToggleState();
    if (on)
    {
        gridButton.setToggleState(false, juce::dontSendNotification);
        speedFader.points = SnapSlider::musicalPoints();
    }
    else
    {
        speedFader.points = SnapSlider::speedRatioPoints();
    }
    speedFader.snapEnabled = on;
    speedFader.repaint();
}

void SordelEditor::musicalClicked()
{
    pitchFader.snapEnabled = musicalButton.getToggleState();
    pitchFader.repaint();
}

// The leading :: reaches the free function, which this member's name hides.
void SordelEditor::armGate() { ::armGate(audioProcessor.parameters); }

// Turning on a sidechain arms the gate; when the threshold sits at or below the bypass floor and
// auto threshold is off, auto threshold is switched on as a gesture, so the gate does not stay
// bypassed.
void SordelEditor::sidechainTurnedOn()
{
    armGate();
    const auto* threshold = parameters.getRawParameterValue(paramId(Param::gateThreshold));
    const auto* autoThresh = parameters.getRawParameterValue(paramId(Param::gateAutoThresh));
    auto* autoParam = parameters.getParameter(paramId(Param::gateAutoThresh));
    // Returns when any of the three parameters is missing.
    if (threshold == nullptr || autoThresh == nullptr || autoParam == nullptr)
        return;
    if (threshold->load() <= kGateThresholdFloorDb && autoThresh->load() <= 0.5f)
        setNormalisedWithGesture(*autoParam, 1.0f);
}

void SordelEditor::drawerClosed()
{
    // A closed drawer returns the tab strip to SAMPLER.
    activeTab = "SAMPLER";
    repaint();
}
