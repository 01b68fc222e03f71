#pragma once

#include "drawers/GateDrawer.h"

#include <array>

// The one way the tests and the tools reach the gate drawer's private controls, pictures and shown state: they
// drive the drawer as a user would and read what it shows.
struct GateDrawerTestAccess
{
    GateDrawer& drawer;

    // The look-and-feels and the pictures.
    auto& gateKnobLAF() { return drawer.gateKnobLAF; }
    auto& popupLook() { return drawer.popupLook; }
    auto& nanoBackdrop() { return drawer.nanoBackdrop; }
    auto& fallbackTexture() { return drawer.fallbackTexture; }

    // The gate's controls.
    auto& detectorSourceBox() { return drawer.detectorSourceBox; }
    auto& listenButton() { return drawer.listenButton; }
    auto& thresholdKnob() { return drawer.thresholdKnob; }
    auto& rangeKnob() { return drawer.rangeKnob; }
    auto& attackKnob() { return drawer.attackKnob; }
    auto& holdKnob() { return drawer.holdKnob; }
    auto& releaseKnob() { return drawer.releaseKnob; }
    auto& hysteresisKnob() { return drawer.hysteresisKnob; }
    auto& curveKnob() { return drawer.curveKnob; }
    auto& blendKnob() { return drawer.blendKnob; }
    auto& gatePowerButton() { return drawer.gatePowerButton; }
    auto& autoButton() { return drawer.autoButton; }

    // The echo's controls, the readout fields of TIME and R TIME and their bindings.
    auto& echoPowerButton() { return drawer.echoPowerButton; }
    auto& syncButton() { return drawer.syncButton; }
    auto& linkButton() { return drawer.linkButton; }
    auto& echoModeBox() { return drawer.echoModeBox; }
    auto& echoRoutingBox() { return drawer.echoRoutingBox; }
    auto& timeKnob() { return drawer.timeKnob; }
    auto& feedbackKnob() { return drawer.feedbackKnob; }
    auto& mixKnob() { return drawer.mixKnob; }
    auto& toneKnob() { return drawer.toneKnob; }
    auto& modKnob() { return drawer.modKnob; }
    auto& widthKnob() { return drawer.widthKnob; }
    auto& duckKnob() { return drawer.duckKnob; }
    auto& hpfKnob() { return drawer.hpfKnob; }
    auto& lpfKnob() { return drawer.lpfKnob; }
    auto& timeRKnob() { return drawer.timeRKnob; }
    auto& feedbackRKnob() { return drawer.feedbackRKnob; }
    auto& closeButton() { return drawer.closeButton; }
    auto& timeReadout() { return drawer.timeReadout; }
    auto& timeRReadout() { return drawer.timeRReadout; }
    auto& timeBinding() { return drawer.timeBinding; }
    auto& timeRBinding() { return drawer.timeRBinding; }

    // What the drawer last showed: the echo row's arrangement, the readouts' text and the meter's peak hold.
    auto& dualMonoShown() { return drawer.dualMonoShown; }
    auto& readoutSignature() { return drawer.readoutSignature; }
    auto& grPeakDb() { return drawer.grPeakDb; }

    // The knobs in the drawer's two orders, and its steps.
    std::array<SordelKnob*, 19> knobsInSetupOrder() { return drawer.knobsInSetupOrder(); }
    std::array<SordelKnob*, 19> knobsInReadoutOrder() { return drawer.knobsInReadoutOrder(); }
    void layoutEchoRow() { drawer.layoutEchoRow(); }
    void applyGateGreyState() { drawer.applyGateGreyState(); }
};

namespace testutil
{
inline GateDrawerTestAccess internals(GateDrawer& drawer) { return {drawer}; }
} // namespace testutil
