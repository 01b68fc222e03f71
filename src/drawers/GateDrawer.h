#pragma once

#include "drawers/SyncDivisionKnobBinding.h"
#include "processor/PluginProcessor.h"
#include "ui/lookandfeel/GateKnobLAF.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/ParameterWidgets.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The gate-and-echo drawer: a photographed hardware face over which invisible controls take the clicks, while the
// drawer paints what the user sees of them (selector windows, pills, power switches, meters and readouts).
class GateDrawer : public juce::Component, public juce::Timer
{
public:
    explicit GateDrawer(SordelProcessor& processor);
    ~GateDrawer() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    static constexpr int kPanelWidth = 860;
    static constexpr int kPanelHeight = 544;
    static constexpr int kTimerMs = 33;
    static constexpr float kDimmedAlpha = 0.35f;
    // Centres of the echo row's nine slots in the normal arrangement, relative to the panel.
    static constexpr std::array<int, 9> kEchoSlotCx{77, 166, 255, 344, 434, 522, 611, 700, 789};
    // The echo row's readouts: the y of their boxes and the x centre of R TIME's (Dual Mono only), relative to the
    // panel; TIME's lies in the first slot in both arrangements.
    static constexpr int kEchoReadoutY = 496;
    static constexpr int kTimeRReadoutCx = 254;

    juce::Point<int> panelOrigin() const;
    // One of the fallback face's panel screws (radius 5), its slot turned by `angle` radians.
    static void drawScrew(juce::Graphics& g, float cx, float cy, float angle);
    // The gain-reduction value as the faces print it ("-" and the held reduction, one decimal).
    static juce::String reductionText(float peakDb);

    std::function<void()> onClose;

private:
    // The tests and the tools reach the controls and the shown state through GateDrawerTestAccess
    // (drawers/GateDrawerTestAccess.h).
    friend struct GateDrawerTestAccess;

    juce::Colour accentColour{0xffc99b52};
    GateKnobLAF gateKnobLAF;
    // The look of the drawer's popup lists (the selectors' and the echo times' division menus), in the drawer's
    // colours; JUCE draws a popup menu with the colours of its look-and-feel, not those of the control.
    juce::LookAndFeel_V4 popupLook;
    SordelProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Image nanoBackdrop;
    juce::Image nanoMaterial;
    juce::Image fallbackTexture;
    bool autoThreshShown = false;
    int syncShown = -1;
    // The controls; those made from a parameter own their binding. TIME and R TIME are bound by their bindings.
    ParameterCombo detectorSourceBox{parameters, Param::gateDetectorSource, detectorSourceItems(parameters)};
    LEDButton listenButton{parameters, Param::gateDetectorListen, "LISTEN"};
    SordelKnob thresholdKnob{parameters, Param::gateThreshold, "THRESHOLD"},
        rangeKnob{parameters, Param::gateRange, "RANGE"}, attackKnob{parameters, Param::gateAttack, "ATTACK"},
        holdKnob{parameters, Param::gateHold, "HOLD"}, releaseKnob{parameters, Param::gateRelease, "RELEASE"},
        hysteresisKnob{parameters, Param::gateHysteresis, "HYSTERESIS"},
        curveKnob{parameters, Param::gateCurve, "CURVE"}, blendKnob{parameters, Param::gateBlend, "BLEND"};
    ParameterBound<juce::TextButton> gatePowerButton{parameters, Param::gateEnable};
    int gateEnableShown = -1;
    int greyState = -1;
    LEDButton autoButton{parameters, Param::gateAutoThresh, "AUTO"};
    ParameterBound<juce::TextButton> echoPowerButton{parameters, Param::gateDelayEnable};
    LEDButton syncButton{parameters, Param::gateDelaySync, "SYNC"};
    LEDButton linkButton{parameters, Param::gateDelayLink, "LINK"};
    int linkShown = -1;
    ParameterCombo echoModeBox{parameters, Param::gateDelayMode};
    ParameterCombo echoRoutingBox{parameters, Param::gateDelayRouting};
    SordelKnob timeKnob{"TIME", {}}, feedbackKnob{parameters, Param::gateDelayFeedback, "FEEDBACK"},
        mixKnob{parameters, Param::gateDelayMix, "MIX"}, toneKnob{parameters, Param::gateDelayTone, "TONE"},
        modKnob{parameters, Param::gateDelayMod, "MOD"}, widthKnob{parameters, Param::gateDelayWidth, "WIDTH"},
        duckKnob{parameters, Param::gateDelayDucking, "DUCK"}, hpfKnob{parameters, Param::gateDelayHPF, "HPF"},
        lpfKnob{parameters, Param::gateDelayLPF, "LPF"}, timeRKnob{"R TIME", {}},
        feedbackRKnob{parameters, Param::gateDelayFeedbackR, "R FEEDBACK"};
    int dualMonoShown = -1;
    juce::TextButton closeButton;
    int echoEnableShown = -1;
    juce::String readoutSignature;
    float grPeakDb = 0.0f;
    juce::String meterSignature;
    // The readouts of TIME and R TIME as controls: transparent fields over the painted readouts that open the
    // division menu in sync mode and open for typing a division. Declared before the bindings, which go first.
    juce::Label timeReadout, timeRReadout;
    std::unique_ptr<SyncDivisionKnobBinding> timeBinding;
    std::unique_ptr<SyncDivisionKnobBinding> timeRBinding;

    // The 19 knobs in the order the drawer sets them up and takes their look-and-feel off.
    std::array<SordelKnob*, 19> knobsInSetupOrder();
    // The 19 knobs in the order of the readout signature.
    std::array<SordelKnob*, 19> knobsInReadoutOrder();

    void layoutEchoRow();
    void applyGateGreyState();
    // The detector selector's items: the parameter's choice names, with the noise-keyed source named "Sidechain".
    static juce::StringArray detectorSourceItems(juce::AudioProcessorValueTreeState& tree);
    bool isOn(const char* id) const;
    int choiceOf(const char* id) const;
    void close();
    void armGate();
    void refreshSyncBindings();
    void repaintPanelRegion(int x, int y, int w, int h);
    void paintNanoLiveFace(juce::Graphics& g);
    void paintNanoReadouts(juce::Graphics& g);
    void paintFallbackFace(juce::Graphics& g);
    // Face helpers, drawing in panel coordinates.
    void paintControlWindows(juce::Graphics& g, const juce::String& typeface);
    void paintLiveMeter(juce::Graphics& g, const juce::String& typeface);
    void paintFallbackMeter(juce::Graphics& g, const juce::String& typeface);
    void buildFallbackTexture();
    // One tick of the gate meter: the peak hold falls (or rises to the reduction now), and the text returned
    // changes whenever anything the meter and status area show has changed.
    juce::String updateMeter();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GateDrawer)
};
