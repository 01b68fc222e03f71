#pragma once

// The twelve pictures the plug-in embeds, each painted at its pixel size. Every picture is laid out in the
// design units of the place it is drawn into (a drawer panel, the header band, a knob square) and scaled to its
// pixels, so the faces, captions and knob bodies it carries line up with the controls placed over it.

#include <juce_graphics/juce_graphics.h>

namespace pictures
{
juce::Image knobCap();       // knob_cap.png, 360 x 360
juce::Image faderThumb();    // fader_thumb.png, 302 x 368
juce::Image headerArt();     // header_art.png, 1600 x 171
juce::Image evidenceStrip(); // main_evidence_strip.png, 1508 x 98

juce::Image drawerNoise();   // drawer_noise.png, 1330 x 757
juce::Image drawerJitter();  // drawer_jitter.png, 900 x 442
juce::Image drawerFilter();  // drawer_filter.png, 900 x 442
juce::Image drawerTone();    // drawer_tone.png, 900 x 442
juce::Image drawerQuality(); // drawer_quality.png, 900 x 442
juce::Image drawerStutter(); // drawer_stutter.png, 599 x 606

juce::Image gateBackdrop(); // gate_delay_nano_backdrop.jpg, 860 x 544
juce::Image gateMaterial(); // gate_delay_nano_material.jpg, 900 x 190
} // namespace pictures
