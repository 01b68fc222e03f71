#pragma once

#include "drawers/FilterDrawer.h"
#include "drawers/GateDrawer.h"
#include "drawers/JitterDrawer.h"
#include "drawers/NoiseDrawer.h"
#include "drawers/QualityDrawer.h"
#include "drawers/StutterDrawer.h"
#include "drawers/ToneDrawer.h"
#include "drawers/vault/VaultDrawer.h"
#include "editor/CaseFileOverlay.h"
#include "processor/PluginProcessor.h"
#include "ui/lookandfeel/PitchSliderLAF.h"
#include "ui/lookandfeel/SquareKnobLAF.h"
#include "ui/widgets/HeaderAnimation.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/OutputMeter.h"
#include "ui/widgets/ParameterWidgets.h"
#include "ui/widgets/PitchDisplay.h"
#include "ui/widgets/SnapSlider.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The plug-in window. Everything is laid out once on a canvas of 900 x 652 design units (904 high while the
// vault strip is open), which is scaled to the window as a whole. The main panel below the tab strip is placed
// 40 units lower than its own coordinates.
//
// Its widgets and state are private; the tests and the tools reach them through SordelEditorTestAccess
// (editor/EditorTestAccess.h). Message thread only.
class SordelEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // The one child of the editor that parents every other component the editor creates; it forwards its paint
    // and mouse events to the editor.
    class ScaleCanvas : public juce::Component
    {
    public:
        ScaleCanvas() = default;
        ~ScaleCanvas() override;

        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        std::function<void(juce::Graphics&)> onPaint;
        std::function<void(const juce::MouseEvent&)> onMouseDown;
        std::function<void(const juce::MouseEvent&)> onMouseMove;
        std::function<void(const juce::MouseEvent&)> onMouseExit;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaleCanvas)
    };

    // The editor's size constrainer: fixed aspect and size limits, and it notes when it had to clamp a size
    // whose scale lay outside the editor's range (a host that creates the window at 128 x 128, say), so that the
    // editor does not remember that scale. A request made while the user drags the resize corner is the user's
    // choice even when it ends at a limit: it is never noted as clamped.
    class ScaleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;
        // The resize corner calls these when the user presses and releases it.
        void resizeStart() override;
        void resizeEnd() override;
        // True when the size is what the last clamped request gave; clears the note.
        bool takeClamped(juce::Rectangle<int> size);

        // The canvas height in design units, for the scale a requested height asks for.
        int designHeight = kClosedHeight;

    private:
        bool clamped = false;
        bool userResizing = false;
        juce::Rectangle<int> clampedSize;
    };

    // One tab of the tab strip.
    struct TabItem
    {
        juce::String name;
        int width = 0;
        juce::Rectangle<int> bounds;
    };

    static constexpr int kDesignWidth = 900;
    static constexpr int kClosedHeight = 652;
    static constexpr int kOpenHeight = 904;
    static constexpr int kVaultStripHeight = kOpenHeight - kClosedHeight;
    static constexpr int kMainPanelShift = 40;
    static constexpr int kTickMs = 66;
    static constexpr float kReadoutMinHorizontalScale = 0.6f;
    // The rows of the canvas that the tabs and the SAFETY lamp reach.
    static constexpr int kTabBandTop = 95;
    static constexpr int kTabBandBottom = 114;

    explicit SordelEditor(SordelProcessor& p);
    ~SordelEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // Opens or closes the vault strip.
    void setVaultOpen(bool open);

private:
    friend struct SordelEditorTestAccess;

    // The 66 ms tick.
    void timerCallback() override;

    // Gives the canvas, the overlays, the drawers, the tabs and every widget their bounds in design units.
    void layoutCanvas();
    // The canvas's mouse handlers: tab strip, header menu, hover cursor.
    void canvasMouseDown(const juce::MouseEvent& e);
    void canvasMouseMove(const juce::MouseEvent& e);
    void canvasMouseExit(const juce::MouseEvent& e);
    // The header menu's result handler. It holds the editor weakly: a result that arrives after the editor has
    // closed does nothing.
    std::function<void(int)> headerMenuCallback();
    void headerMenuResult(int result);
    // Preset box change, and the preset arrows (delta -1 or +1, wrapping).
    void presetBoxChanged();
    void stepPreset(int delta);
    // Fader snapping buttons.
    void gridClicked();
    void musClicked();
    void musicalClicked();
    // Gate arming: a THRESHOLD or RELEASE drag, or a side-chain switch turned on.
    void armGate();
    void sidechainTurnedOn();
    // What an effect drawer's close callback does.
    void drawerClosed();

    // Painting (EditorPainting.cpp). paintCanvas paints the whole canvas, in this order: what lies under the
    // tab strip (background, header band and art, the strip's band), the tabs and the SAFETY lamp, the main
    // panel, the vault lamp, the corner screws.
    void paintCanvas(juce::Graphics& g);
    void paintUnderTabs(juce::Graphics& g);
    void paintTabsAndSafety(juce::Graphics& g);
    void paintMainPanel(juce::Graphics& g);
    void paintVaultLamp(juce::Graphics& g, float level, float phase);
    void paintCornerScrews(juce::Graphics& g);
    // The canvas's own paint: nothing when the editor's paint has just drawn it from the static layer.
    void paintCanvasFromParent(juce::Graphics& g);
    void drawSectionPanel(juce::Graphics& g, juce::Rectangle<int> area, bool accent);
    static void drawSectionHeader(juce::Graphics& g, const juce::String& text, int x, int y, int width, bool accent);
    static juce::Image makeGrainTexture();
    static juce::MouseCursor makeMagnifierCursor();

    // The static layer: the editor's background and the canvas without what changes between frames (tabs,
    // SAFETY lamp, vault lamp), painted once per window size, scale and set of pictures, in window pixels, with
    // the parts that lie under the tab strip and under the vault lamp kept apart. The editor's paint draws the
    // canvas from it (the changing parts painted over their own parts of it, and what the painter draws after
    // them painted again there), which gives the pixels of painting the whole canvas. Used where the window's
    // pixels are the editor's own (a physical scale of 1); elsewhere the canvas paints itself.
    struct StaticLayerKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        int canvasHeight = 0;
        const void* headerArt = nullptr;
        const void* evidenceStrip = nullptr;
        const void* grain = nullptr;
        bool operator==(const StaticLayerKey& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && canvasHeight == o.canvasHeight &&
                   headerArt == o.headerArt && evidenceStrip == o.evidenceStrip && grain == o.grain;
        }
    };
    struct StaticLayer
    {
        StaticLayerKey key;
        juce::Image whole;
        juce::Image underTabs; // the pixels of tabBand before the tabs are drawn
        juce::Rectangle<int> tabBand;
        juce::Image underLamp; // the pixels of lampArea before the corner screws are drawn
        juce::Rectangle<int> lampArea;
    };
    // The tab strip's band as painted over the static layer (tabs, SAFETY lamp, and what is painted over them), kept
    // while nothing it shows changes: a frame that only reaches into the band (the header animation's lowest rows)
    // copies it instead of painting the tabs and the main panel there again.
    struct TabBandKey
    {
        int layerBuild = -1;
        juce::String activeTab;
        bool vaultOpen = false, safetyFlash = false;
        int hoveredTab = -1;
        bool operator==(const TabBandKey& o) const
        {
            return layerBuild == o.layerBuild && activeTab == o.activeTab && vaultOpen == o.vaultOpen &&
                   safetyFlash == o.safetyFlash && hoveredTab == o.hoveredTab;
        }
    };
    StaticLayerKey currentStaticLayerKey() const;
    void updateStaticLayer();
    // The band's picture for what it shows now, painted afresh when that changed.
    const juce::Image& tabBandPicture();
    // The vault lamp's glow at full strength in window pixels (at vaultGlowPixels), drawn at the pulse's strength.
    const juce::Image& vaultGlowPicture();
    void paintFromStaticLayer(juce::Graphics& g);
    // Whether the vault lamp is lit enough to be drawn over the static layer.
    bool lampShows() const;
    void applyCanvasTransform(juce::Graphics& g) const;
    void countFreshArea(juce::Graphics& g);

    // The square of the canvas that the vault lamp reaches, above the vault strip (which covers the rest while it
    // is open).
    static juce::Rectangle<int> vaultLampArea()
    {
        return juce::Rectangle<int>(782, 556, 138, 138).getIntersection({0, 0, kDesignWidth, kClosedHeight});
    }

    // The canvas height in design units for the vault state.
    int canvasHeight() const noexcept { return vaultOpen ? kOpenHeight : kClosedHeight; }
    // Index of the first tab containing a canvas position, or -1.
    int tabIndexAt(juce::Point<int> position) const;
    // The seven effect drawers, in tab order (NOISE ... GATE/DELAY); null entries are skipped by the callers.
    std::vector<juce::Component*> effectDrawers() const;

    SordelProcessor& audioProcessor;
    SquareKnobLAF squareKnobLAF;
    PitchSliderLAF pitchSliderLAF;
    ScaleConstrainer scaleConstrainer;
    bool safetyFlash = false;
    int safetyHoldTicks = 0;
    float vaultGlowLevel = 0.0f;
    float vaultGlowPhase = 0.0f;
    int hoveredTab = -1;
    juce::MouseCursor magnifierCursor;
    bool vaultOpen = false;
    ScaleCanvas canvas;
    float canvasScale = 1.0f;
    bool sizeReady = false;
    std::vector<TabItem> tabs{{"SAMPLER", 94, {}}, {"NOISE", 64, {}},      {"JITTER", 68, {}},
                              {"FILTER", 64, {}},  {"TONE", 54, {}},       {"QUALITY", 82, {}},
                              {"STUTTER", 82, {}}, {"GATE/DELAY", 92, {}}, {"VAULT", 62, {}}};
    juce::String activeTab{"SAMPLER"};
    std::unique_ptr<NoiseDrawer> noiseDrawer;
    std::unique_ptr<JitterDrawer> jitterDrawer;
    std::unique_ptr<FilterDrawer> filterDrawer;
    std::unique_ptr<ToneDrawer> toneDrawer;
    std::unique_ptr<QualityDrawer> qualityDrawer;
    std::unique_ptr<StutterDrawer> stutterDrawer;
    std::unique_ptr<VaultDrawer> vaultDrawer;
    std::unique_ptr<GateDrawer> gateDrawer;
    juce::Image headerArt;
    juce::Image evidenceStrip;
    juce::Image grainTexture;
    HeaderAnimation headerAnimation;

    // The main panel's widgets; those made from a parameter own their binding.
    juce::AudioProcessorValueTreeState& parameters{audioProcessor.parameters};
    SordelKnob bitDepthKnob{parameters, Param::bitDepth, "BIT DEPTH", "12-bit"};
    SordelKnob sampleRateKnob{parameters, Param::sampleRate, "SAMPLE RATE", "26.04k"};
    juce::TextButton classicButton{"12 / 26k"};
    LEDButton hardBitsButton{parameters, Param::bitMode, "HARD BITS"};
    ParameterBound<SnapSlider> speedFader{parameters, Param::samplerSpeed};
    ParameterBound<SnapSlider> pitchFader{parameters, Param::modernPitch};
    PitchDisplay speedReadout{parameters, paramId(Param::samplerSpeed), "SPEED"};
    PitchDisplay pitchReadout{parameters, paramId(Param::modernPitch), "PITCH"};
    SordelKnob speedGlideKnob{parameters, Param::speedGlide, "SPD GLIDE"};
    SordelKnob pitchGlideKnob{parameters, Param::pitchGlide, "PCH GLIDE"};
    LEDButton snapButton{parameters, Param::snap, "SNAP"};
    LEDButton musicalButton{"MUSICAL"};
    LEDButton gridButton{"GRID"};
    LEDButton musButton{"MUS"};
    juce::TextButton speedZeroButton{"0"};
    juce::TextButton pitchZeroButton{"0"};
    ParameterBound<juce::Slider> speedBlendSlider{parameters, Param::speedBlend};
    ParameterBound<juce::Slider> pitchBlendSlider{parameters, Param::pitchBlend};
    juce::TextButton manualButton{"MANUAL"};
    LEDButton samplerLinkButton{parameters, Param::samplerLink, "S.LINK"};
    LEDButton speedPitchLinkButton{parameters, Param::speedPitchLink, "S+P LINK"};
    juce::TextButton openVaultButton{"OPEN VAULT"};
    SordelKnob driveKnob{parameters, Param::drive, "DRIVE"};
    SordelKnob crunchKnob{parameters, Param::crunch, "CRUNCH"};
    SordelKnob jitterKnob{parameters, Param::jitter, "JITTER"};
    SordelKnob noiseKnob{parameters, Param::noise, "NOISE"};
    SordelKnob highPassKnob{parameters, Param::hpf, "HIGH PASS"};
    SordelKnob lowPassKnob{parameters, Param::lpf, "LOW PASS"};
    SordelKnob toneKnob{parameters, Param::tone, "TONE"};
    SordelKnob thresholdKnob{parameters, Param::gateThreshold, "THRESHOLD"};
    SordelKnob releaseKnob{parameters, Param::gateRelease, "RELEASE"};
    LEDButton noiseScButton{parameters, Param::gateNoiseSC, "NOISE SC"};
    LEDButton jitterScButton{parameters, Param::gateJitterSC, "JITTER SC"};
    SordelKnob driftKnob{parameters, Param::machineDrift, "DRIFT"};
    SordelKnob motionKnob{parameters, Param::driftMotion, "MOTION"};
    SordelKnob stereoKnob{parameters, Param::driftStereo, "STEREO"};
    SordelKnob mixKnob{parameters, Param::mix, "MIX"};
    SordelKnob outputKnob{parameters, Param::output, "OUTPUT"};
    juce::ComboBox presetBox;
    juce::TextButton prevPresetButton;
    juce::TextButton nextPresetButton;
    OutputMeter outputMeter;
    LEDButton deltaButton{parameters, Param::deltaMode, "DELTA"};
    LEDButton gainMatchButton{parameters, Param::autoGain, "GAIN MATCH"};

    std::unique_ptr<CaseFileOverlay> caseFileOverlay;

    // Painting from the static layer (off: the canvas paints everything itself, as a reference).
    bool useStaticLayer = true;
    StaticLayer staticLayer;
    TabBandKey tabBandKey;
    juce::Image tabBand;
    juce::Image vaultGlow;
    juce::Rectangle<int> vaultGlowPixels;
    float vaultGlowScale = 0.0f;
    bool staticLayerShown = false;
    // How often the static layer was made, and the canvas area (square design units) that the static parts were
    // painted into afresh, the layer's own making included: what paints cost beyond copying the layer.
    int staticLayerBuilds = 0;
    juce::int64 freshlyPaintedArea = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SordelEditor)
};

// Sets a parameter from a plain value as a host-visible change without a gesture; an unknown id does nothing.
void setParamValue(juce::AudioProcessorValueTreeState& state, const juce::String& id, float value);
