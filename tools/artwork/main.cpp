// sordel-artwork: paints the plug-in's embedded pictures and writes them into a folder (the repository's
// resources/ folder by default). The build embeds the committed files; run this only to remake them
// (`make artwork`).

#include "ArtKit.h"
#include "Pictures.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::File outDir(argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                               : juce::File(SORDEL_RESOURCES_DIR));
    // an optional second folder receives PNG copies of the JPEG pictures, for looking at them
    const juce::File previewDir(argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])
                                         : juce::File());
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
        if (ok && jpeg && previewDir != juce::File())
        {
            previewDir.createDirectory();
            const auto decoded = juce::ImageFileFormat::loadFrom(file);
            art::writePng(decoded, previewDir.getChildFile(name + ".png"));
        }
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
    return failures == 0 ? 0 : 1;
}
