/*
 * Builds the five pages of the editor's briefing from UTF-8 literals. page() pairs a title with a
 * list of paragraph literals to make a CaseFileOverlay::Page, and paragraphs() decodes and joins
 * the body text. pages() returns the pages in the order they are read.
 */
#include "editor/SordelCaseFile.h"

#include <initializer_list>

namespace
{
// Texts are UTF-8 (the dashes are em dashes); paragraphs are separated by one empty line.
juce::String paragraphs(std::initializer_list<const char*> texts)
{
    // Each literal is decoded explicitly as UTF-8 rather than through the default char*
    // conversion, so the em dashes in the texts come through as single characters.
    juce::StringArray parts;
    for (const auto* text : texts)
        parts.add(juce::String::fromUTF8(text));
    // Paragraphs are separated by one blank line with no trailing separator: {"A", "B"} becomes
    // "A\n\nB", a single paragraph stays as it is, and an empty list gives an empty string.
    return parts.joinIntoString("\n\n");
}

CaseFileOverlay::Page page(const char* pageTitle, std::initializer_list<const char*> body)
{
    // The page is brace-initialised as {title, body}, and the title goes through the same UTF-8
    // decoding as the paragraphs.
    return {juce::String::fromUTF8(pageTitle), paragraphs(body)};
}
} // namespace

// A fresh vector is built on every call.
std::vector<CaseFileOverlay::Page> SordelCaseFile::pages()
{
    // The last page's final paragraph begins with a run of spaces that pushes the signature line
    // to the right, and those spaces are kept exactly as written.
    return {
        page("WHAT YOU ARE HOLDING",
             {"SORDEL is an original vintage-inspired sampler degradation processor built around 12-bit texture, "
              "low-clock aliasing, varispeed movement, machine drift, noise, gate, and musical destruction.",
              "Run anything through it — drums, bass, vocals, a full mix. It destroys beautifully.",
              "Use MIX to blend processed with dry. Use DELTA to hear only what the processor is doing."}),
        page("THE FADERS — SPEED + PITCH",
             {"SAMPLER SPEED changes pitch and time together — like a real varispeed deck slowing down or speeding "
              "up. Everything moves.",
              "PITCH shifts pitch only. Time stays fixed.",
              "GLIDE controls how fast each fader reaches its target. Crank it up for slow pitch bends and lazy speed "
              "shifts.",
              "Range: -24 to +24 semitones on both."}),
        page("THE SORDEL — BIT DEPTH + SAMPLE RATE",
             {"BIT DEPTH: 12-bit is the classic sweet spot. Go lower for heavy crunch. 4-bit is broken in the best "
              "way.",
              "SAMPLE RATE: ~26k is the classic 12-bit sampler reference clock. Lower values introduce aliasing and "
              "lo-fi smear.",
              "DRIVE pushes saturation before the converters. CRUNCH adds asymmetric harmonic distortion.",
              "Press 12 / 26k to snap both to the classic settings instantly."}),
        page("NOISE + GATE",
             {"NOISE adds a vinyl-style noise floor.",
              "THRESHOLD and RELEASE control the gate. Grab either and the gate arms itself. Raise THRESHOLD to gate "
              "everything below a certain level — tighten up loose material or create rhythmic chops.",
              "NOISE SC: the noise bed rides the gate — hiss and crackle under the music while it plays, gone when it "
              "stops. Your signal itself passes unchopped.",
              "JITTER SC: the wobble rides the gate the same way — instability while the track leans in, steady when "
              "it gets quiet.",
              "Want the old noise-triggered stutter? Open the GATE/DELAY folder and set DETECTOR to Noise."}),
        page("MACHINE DRIFT + THE MIX",
             {"MACHINE DRIFT makes the plugin behave like aging hardware. Drive, sample rate, and tone wander "
              "independently on L and R.",
              "DRIFT = amount.  MOTION = speed.  STEREO = how much L and R diverge.",
              "HIGH PASS / LOW PASS shape the wet signal. TONE tilts the frequency balance. MIX blends wet and dry. "
              "OUTPUT is your final level.",
              "You are now cleared for operation.", "                                          — Vantrel"}),
    };
}
