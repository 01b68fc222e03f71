#pragma once

// Drawing kit of the artwork generator: seeded noise, procedural surfaces (painted and worn metal, brushed
// brass, paper), and the small pieces of hardware every panel picture is made of (screws, bezels, knob bodies,
// scales, engraved and printed captions). Everything is deterministic: the same seed paints the same picture.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace art
{
// Pixels per drawing unit of the picture being painted; the pieces that make their own textures (plates,
// cards) size them by it.
float& pixelScale();

// When set, the pieces that stand under live controls also outline where those controls draw (a check
// picture, never written into the resources).
bool& debugOverlay();

// ---- Noise --------------------------------------------------------------------------------------------------

// Integer hash of a lattice point, 0..1.
float hash01(int x, int y, std::uint32_t seed);

// Smooth value noise, 0..1, one lattice cell per unit.
float valueNoise(float x, float y, std::uint32_t seed);

// Fractal sum of value noise, 0..1; `scale` is lattice cells per pixel of the first octave.
float fbm(float x, float y, float scale, int octaves, std::uint32_t seed);

// ---- Surfaces -----------------------------------------------------------------------------------------------

struct Surface
{
    juce::Colour base;
    float mottle = 0.10f;       // low-frequency unevenness of the paint or metal, fraction of the base level
    float mottleScale = 0.012f; // lattice cells per pixel of the mottle
    float grain = 0.035f;       // per-pixel grain, fraction of full scale
    float brush = 0.0f;         // horizontal brushing streaks, fraction of the base level
    float wear = 0.0f;          // lighter worn patches (rubbed-through paint, polished metal)
    juce::Colour wearColour = juce::Colours::white;
};

// An opaque image of the surface.
juce::Image makeSurface(int width, int height, const Surface& surface, std::uint32_t seed);

// Adds per-pixel grain (film or paper) to an image in place; amount is a fraction of full scale.
void addGrain(juce::Image& image, float amount, std::uint32_t seed);

// Darkens towards the corners, as a lens or a lamp falls off.
void vignette(juce::Graphics& g, juce::Rectangle<float> area, float strength);

// Thin light scratches over an area, clipped to it.
void scratches(juce::Graphics& g, juce::Rectangle<float> area, int count, float alpha, std::uint32_t seed);

// Paints a surface image into a rounded rectangle (scaled to it).
void fillWithSurface(juce::Graphics& g, const juce::Image& surface, juce::Rectangle<float> area, float corner);

// ---- Type ---------------------------------------------------------------------------------------------------

juce::Font sans(float height, bool bold, float horizontalScale = 1.0f);
juce::Font serif(float height, bool bold, float horizontalScale = 1.0f);
juce::Font mono(float height, bool bold, float horizontalScale = 1.0f);

// Silk-screened print: the ink with a faint bleed.
void print(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
           juce::Justification just, juce::Colour ink, float bleed = 0.18f);

// Engraved into metal: a dark cut with a light lower lip.
void engrave(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
             juce::Justification just, juce::Colour cut, float depth = 1.0f);

// Text set with spaced letters, centred in the area.
void printSpaced(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                 juce::Colour ink, float spacing);

// ---- Hardware -----------------------------------------------------------------------------------------------

// Soft shadow of a path.
void softShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

// A slotted panel screw of radius r, slot at the given angle (radians).
void screw(juce::Graphics& g, float cx, float cy, float r, float slotAngle);

// A recessed window (sunk into the panel): dark inside, shadowed top edge, lit lower lip.
void recess(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour inside, float depth = 1.0f);

// A raised plate with a light top edge and a shadow below.
void raisedPlate(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour top, juce::Colour bottom);

// A brushed brass (or other metal) plate with bevel and screws at both ends when `screws` is true.
void metalPlate(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour metal, std::uint32_t seed,
                bool screws);

// Hairline frame printed on the panel.
void printedFrame(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour ink, float thickness);

// A frame with a title set into its top edge.
void titledFrame(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, const juce::Font& font,
                 juce::Colour ink, juce::Colour panel, float titleX);

// Scale of n ticks from angle a0 to a1 (radians clockwise from twelve o'clock) between radii r0 and r1;
// every `majorEvery`-th tick is longer (to r1 + majorExtra) and thicker.
void scale(juce::Graphics& g, juce::Point<float> c, float r0, float r1, int n, float a0, float a1, juce::Colour ink,
           int majorEvery, float majorExtra, float thickness);

// Numerals of a scale at radius r; a numeral that would touch `keepClear` (a control over the picture) is
// left out.
void scaleNumbers(juce::Graphics& g, juce::Point<float> c, float r, const juce::StringArray& labels, float a0, float a1,
                  const juce::Font& font, juce::Colour ink, juce::Rectangle<float> keepClear = {});

// Knob body seen from above, lit from the upper left: a knurled skirt and a domed, machined cap.
struct KnobLook
{
    juce::Colour skirt{0xff16130f};
    juce::Colour cap{0xff2a241c};
    juce::Colour capEdge{0xff0a0806};
    juce::Colour ring{0x00000000}; // metal trim ring between skirt and cap; transparent for none
    float capFraction = 0.74f;     // cap radius over body radius
    int knurls = 48;
    float pointerAngle = -100.0f; // radians; below -10 means no pointer mark
    juce::Colour pointer{0xffe8dcc0};
};
void knobBody(juce::Graphics& g, juce::Point<float> c, float radius, const KnobLook& look);

// A recessed groove ring, where a value ring is drawn over the picture.
void grooveRing(juce::Graphics& g, juce::Point<float> c, float radius, float width, juce::Colour inside);

// A round glass lens with a rim (lamp or window).
void lens(juce::Graphics& g, juce::Point<float> c, float radius, juce::Colour glass, juce::Colour rim, float glow);

// A manila card or tag: paper with grain, a soft shadow, optional tape.
void manilaCard(juce::Graphics& g, juce::Rectangle<float> r, float rotation, std::uint32_t seed, bool tape);

// A glass window over a dark screen, with reflections.
void glassWindow(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour screen);

// Direction of an angle measured clockwise from twelve o'clock.
inline juce::Point<float> dir(float angle) { return {std::sin(angle), -std::cos(angle)}; }

// JUCE's default rotary sweep, which every knob of the interface keeps.
inline constexpr float kRotaryStart = juce::MathConstants<float>::pi * 1.2f;
inline constexpr float kRotaryEnd = juce::MathConstants<float>::pi * 2.8f;

// ---- Output -------------------------------------------------------------------------------------------------

bool writePng(const juce::Image& image, const juce::File& file);
bool writeJpeg(const juce::Image& image, const juce::File& file, float quality);
} // namespace art
