// sordel-artwork: paints the plug-in's embedded pictures and writes them into a folder (the repository's
// resources/ folder by default). The build embeds the committed files; run this only to remake them
// (`make artwork`).

#include "ArtKit.h"
#include "Pictures.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

namespace
{
// The cap as the editor's knob look draws it (body, rim, tick scale, cap, pointer at a few values), at three
// times a 60-unit knob, to judge the pointer against the cap.
juce::Image knobCheck(const juce::Image& cap)
{
    // 540 x 180 pixels at a 3x transform gives 180 x 60 units: three 60-unit knobs side by side.
    juce::Image out(juce::Image::RGB, 540, 180, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xff0a0a0a));
    g.addTransform(juce::AffineTransform::scale(3.0f));
    for (int k = 0; k < 3; ++k)
    {
        // Centres sit at x = 30, 90 and 150; R = 0.4 * 60 = 24 units is the radius the ticks and
        // body are sized from.
        const float cx = 30.0f + 60.0f * static_cast<float>(k), cy = 30.0f, m = 60.0f, R = 0.5f * m * 0.8f;
        // The cap square is 0.704 * 60 = 42.24 units across.
        const float D = 0.88f * 0.8f * m;
        // The pointer sits at 10%, 50% and 90% of the rotary travel for k = 0, 1 and 2.
        const float a = art::kRotaryStart + (art::kRotaryEnd - art::kRotaryStart) * (0.1f + 0.4f * k);
        g.setColour(juce::Colour(0xff0e0c0a));
        g.fillEllipse(cx - 0.92f * R, cy - 0.92f * R, 1.84f * R, 1.84f * R);
        // 15 ticks span the travel in 14 equal steps; the majors at 0, 7 and 14 mark both ends and
        // the middle.
        for (int i = 0; i < 15; ++i)
        {
            const float t = art::kRotaryStart + i * (art::kRotaryEnd - art::kRotaryStart) / 14.0f;
            const auto d = art::dir(t);
            const bool major = i == 0 || i == 7 || i == 14;
            g.setColour(juce::Colour(major ? 0xffeab474 : 0xffb47e48).withAlpha(static_cast<juce::uint8>(0xe6)));
            g.drawLine(cx + d.x * 0.85f * R, cy + d.y * 0.85f * R, cx + d.x * 0.965f * R, cy + d.y * 0.965f * R,
                       major ? 1.8f : 1.1f);
        }
        // The cap's rectangle is truncated to whole units. For the first knob, cx - D/2 = 8.88
        // becomes 8 and D = 42.24 becomes 42.
        g.drawImage(
            cap, juce::Rectangle<float>(std::trunc(cx - D / 2), std::trunc(cy - D / 2), std::trunc(D), std::trunc(D)));
        const float L = 0.41f * D;
        g.setColour(juce::Colour(0x66000000));
        // The pointer angle is measured clockwise from straight up, hence sin for x and minus cos
        // for y. This darker copy, 0.9 units lower, draws under the bright pointer as a shadow.
        g.drawLine(cx, cy + 0.9f, cx + L * std::sin(a), cy - L * std::cos(a) + 0.9f, 2.2f);
        g.setColour(juce::Colour(0xffeab474));
        g.drawLine(cx, cy, cx + L * std::sin(a), cy - L * std::cos(a), 2.2f);
    }
    return out;
}

// The thumb as the fader look draws it on a 128-unit fader (slot, track, plate, picture, centre line), at three
// times its size.
juce::Image thumbCheck(const juce::Image& thumb)
{
    // 384 x 240 pixels at 3x gives 128 x 80 units, one fader of width W.
    juce::Image out(juce::Image::RGB, 384, 240, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xff0a0a0a));
    g.addTransform(juce::AffineTransform::scale(3.0f));
    // The track is 12 units wide, centred in the right 60% of the fader: 51.2 + (76.8 - 12) / 2 =
    // 83.6.
    const float W = 128.0f, trackX = 0.4f * W + (0.6f * W - 12.0f) / 2.0f, pos = 40.0f;
    g.setColour(juce::Colour(0xff080604));
    g.fillRoundedRectangle(trackX - 3.0f, 0.0f, 18.0f, 80.0f, 4.0f);
    g.setColour(juce::Colour(0xff0a0a0a));
    g.fillRoundedRectangle(trackX, 0.0f, 12.0f, 80.0f, 3.0f);
    // th keeps the thumb picture's 302:368 proportions. tx centres the thumb in the same 60%
    // column, and ty centres it vertically on pos = 40.
    const float tw = 0.62f * (0.6f * W - 4.0f), th = tw * 368.0f / 302.0f, tx = 0.4f * W + (0.6f * W - tw) / 2.0f,
                ty = pos - th / 2.0f;
    g.setColour(juce::Colour(0x88000000));
    g.fillRoundedRectangle(tx + 1.5f, ty + 2.5f, tw, th, 4.0f);
    g.setColour(juce::Colour(0xff15110c));
    g.fillRoundedRectangle(tx, ty, tw, th, 4.0f);
    g.drawImage(thumb, juce::Rectangle<float>(std::trunc(tx), std::trunc(ty), std::trunc(tw), std::trunc(th)));
    g.setColour(juce::Colour(0xff060504));
    g.drawRoundedRectangle(tx, ty, tw, th, 4.0f, 1.0f);
    g.setColour(juce::Colour(0xffe9c46a).withAlpha(static_cast<juce::uint8>(0xd9)));
    g.fillRect(tx + 0.18f * tw, pos - 1.0f, 0.64f * tw, 2.0f);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    // Sets up the JUCE GUI subsystem for the lifetime of main, ahead of any image painting.
    const juce::ScopedJuceInitialiser_GUI juce;
    // A relative first argument is resolved against the working directory; without one, pictures
    // go to the build-configured resources folder.
    juce::File outDir(argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                               : juce::File(SORDEL_RESOURCES_DIR));
    // an optional second folder receives PNG copies of the JPEG pictures, for looking at them
    const juce::File previewDir(argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])
                                         : juce::File());
    // An existing folder counts as success; only a failure to create it stops the run.
    if (!outDir.createDirectory())
    {
        std::cerr << "cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    struct Job
    {
        const char* name;
        std::function<juce::Image()> paint;
    };
    const Job jobs[] = {
        {"knob_cap.png", pictures::knobCap},
        {"fader_thumb.png", pictures::faderThumb},
        {"header_art.png", pictures::headerArt},
        {"main_evidence_strip.png", pictures::evidenceStrip},
        {"drawer_noise.png", pictures::drawerNoise},
        {"drawer_jitter.png", pictures::drawerJitter},
        {"drawer_filter.png", pictures::drawerFilter},
        {"drawer_tone.png", pictures::drawerTone},
        {"drawer_quality.png", pictures::drawerQuality},
        {"drawer_stutter.png", pictures::drawerStutter},
        {"gate_delay_nano_backdrop.jpg", pictures::gateBackdrop},
        {"gate_delay_nano_material.jpg", pictures::gateMaterial},
    };

    // The third argument keeps only jobs whose file name contains it, so "drawer" runs the six
    // drawer pictures. A filter can only be given after both folder arguments.
    const juce::String only = argc > 3 ? juce::String(argv[3]) : juce::String();
    int failures = 0;
    for (const auto& job : jobs)
    {
        const juce::String name(job.name);
        if (only.isNotEmpty() && !name.contains(only))
            continue;
        const auto image = job.paint();
        const auto file = outDir.getChildFile(name);
        const bool jpeg = name.endsWith(".jpg");
        const bool ok = jpeg ? art::writeJpeg(image, file, 0.85f) : art::writePng(image, file);
        // The JPEG is decoded back from disk before the PNG copy is made, so the preview shows the
        // compressed result, not the painted image.
        if (ok && jpeg && previewDir != juce::File())
        {
            previewDir.createDirectory();
            const auto decoded = juce::ImageFileFormat::loadFrom(file);
            art::writePng(decoded, previewDir.getChildFile(name + ".png"));
        }
        if (ok && previewDir != juce::File() && name.startsWith("fader"))
            art::writePng(thumbCheck(image), previewDir.getChildFile(name + ".check.png"));
        if (ok && previewDir != juce::File() && name.startsWith("knob"))
            art::writePng(knobCheck(image), previewDir.getChildFile(name + ".check.png"));
        // The remaining pictures are painted a second time with the overlay flag on. The flag is
        // switched off again before the next job, whose real file must be painted without
        // outlines.
        if (ok && previewDir != juce::File() && !name.startsWith("knob") && !name.startsWith("fader"))
        {
            // a check picture with the live controls' places outlined
            art::debugOverlay() = true;
            art::writePng(job.paint(), previewDir.getChildFile(name + ".check.png"));
            art::debugOverlay() = false;
        }
        std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ", " << file.getSize() << " bytes)\n";
        failures += ok ? 0 : 1;
    }
    // Only failures of the main writes count towards the exit status; preview and check writes are
    // not checked.
    return failures == 0 ? 0 : 1;
}
