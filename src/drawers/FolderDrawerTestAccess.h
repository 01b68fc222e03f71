#pragma once

#include "drawers/FilterDrawer.h"
#include "drawers/FolderDrawer.h"
#include "drawers/JitterDrawer.h"
#include "drawers/NoiseDrawer.h"
#include "drawers/QualityDrawer.h"
#include "drawers/StutterDrawer.h"
#include "drawers/ToneDrawer.h"

#include <type_traits>

// The one way the tests and the tools reach the private controls, picture, look-and-feel and shown state of the
// six folder drawers: they drive a drawer as a user would and read what it shows. One face serves every folder
// drawer; an accessor compiles only for the drawers that have what it names.
template <typename Drawer>
struct FolderDrawerTestAccess
{
    static_assert(std::is_base_of_v<FolderDrawer, Drawer>, "a folder drawer stands on FolderDrawer");

    Drawer& drawer;

    // What every folder drawer has: its picture, its knob look-and-feel and its close button.
    juce::Image& panelImage() { return static_cast<FolderDrawer&>(drawer).panelImage; }
    FolderKnobLAF& knobLAF() { return static_cast<FolderDrawer&>(drawer).knobLAF; }
    auto& closeButton() { return drawer.closeButton; }

    // The combo boxes and switches, by the names the drawers give them.
    auto& typeCombo() { return drawer.typeCombo; }         // noise
    auto& modelCombo() { return drawer.modelCombo; }       // filter, tone
    auto& positionCombo() { return drawer.positionCombo; } // filter
    auto& modeCombo() { return drawer.modeCombo; }         // quality, stutter
    auto& enableButton() { return drawer.enableButton; }   // filter
    auto& stutterButton() { return drawer.stutterButton; } // stutter
    auto& syncButton() { return drawer.syncButton; }       // stutter

    // The knobs.
    auto& amountKnob() { return drawer.amountKnob; }       // noise, tone
    auto& highPassKnob() { return drawer.highPassKnob; }   // noise
    auto& lowPassKnob() { return drawer.lowPassKnob; }     // noise
    auto& depthKnob() { return drawer.depthKnob; }         // jitter
    auto& rateKnob() { return drawer.rateKnob; }           // jitter, stutter
    auto& transientKnob() { return drawer.transientKnob; } // jitter, quality
    auto& blendKnob() { return drawer.blendKnob; }         // jitter, stutter
    auto& cutoffKnob() { return drawer.cutoffKnob; }       // filter
    auto& resKnob() { return drawer.resKnob; }             // filter
    auto& driveKnob() { return drawer.driveKnob; }         // filter
    auto& movementKnob() { return drawer.movementKnob; }   // filter
    auto& mixKnob() { return drawer.mixKnob; }             // filter
    auto& bodyKnob() { return drawer.bodyKnob; }           // quality
    auto& antiThinKnob() { return drawer.antiThinKnob; }   // quality
    auto& smoothKnob() { return drawer.smoothKnob; }       // quality
    auto& recoverKnob() { return drawer.recoverKnob; }     // quality

    // The stutter RATE knob's binding, and the level the tone drawer's needle shows.
    auto& rateBinding() { return drawer.rateBinding; } // stutter
    auto& vuShown() { return drawer.vuShown; }         // tone
};

namespace testutil
{
template <typename Drawer, typename = std::enable_if_t<std::is_base_of_v<FolderDrawer, Drawer>>>
FolderDrawerTestAccess<Drawer> internals(Drawer& drawer)
{
    return {drawer};
}
} // namespace testutil
