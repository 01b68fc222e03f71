// Take files as the vault meets them in the captures folder: any bytes under a ".wav" name. The probe, the
// reader (every frame it offers, read in bounded chunks) and the folder scan must agree on what the file holds
// and must neither crash, hang nor read outside it. The same bytes as a partial file a crash left: the start-up
// recovery makes a readable take of it, keeps it or removes it, and never makes a take of more frames than it held.

#include "FuzzSupport.h"

#include "vault/TakeRecovery.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
// A chunk holds at most this many samples over all channels (a header may claim 65535 channels).
constexpr int kChunkSamples = 1 << 16;
constexpr int kMaxChunkFrames = 4096;

void readEveryFrame(juce::AudioFormatReader& reader, const VaultStore::TakeInfo& info)
{
    const int channels = info.numChannels;
    const int chunk = std::clamp(kChunkSamples / channels, 1, kMaxChunkFrames);
    juce::AudioBuffer<float> buffer(channels, chunk);
    for (juce::int64 at = 0; at < info.frames; at += chunk)
    {
        const int n = static_cast<int>(std::min<juce::int64>(chunk, info.frames - at));
        reader.read(buffer.getArrayOfWritePointers(), channels, at, n);
    }
}

bool probeAgain(const juce::File& file, const VaultStore::TakeInfo& before)
{
    const auto after = VaultStore::probeTake(file);
    return after.readable == before.readable && after.frames == before.frames;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = fuzzsupport::capturesFolder();
    const auto file = folder.getChildFile("take.wav");
    fuzzsupport::clearFolder(folder, {file.getFileName()}); // the take itself is rewritten in place
    fuzzsupport::writeFile(file, data, size);

    const auto probed = VaultStore::probeTake(file);
    VaultStore::TakeInfo opened;
    if (auto reader = VaultStore::openTake(file, opened))
    {
        fuzzsupport::require(opened.readable && opened.frames >= 1 && opened.numChannels >= 1,
                             "a reader comes with a readable take");
        fuzzsupport::require(reader->lengthInSamples == opened.frames &&
                                 static_cast<int>(reader->numChannels) == opened.numChannels,
                             "the reader offers what the take info says");
        const auto frameBytes = static_cast<juce::int64>(opened.numChannels) * (reader->bitsPerSample / 8);
        fuzzsupport::require(opened.frames <= static_cast<juce::int64>(size) / frameBytes,
                             "no more frames than the file holds");
        readEveryFrame(*reader, opened);
    }
    else
        fuzzsupport::require(!opened.readable, "no reader for an unreadable take");
    fuzzsupport::require(probed.readable == opened.readable && probed.frames == opened.frames &&
                             probed.numChannels == opened.numChannels && probed.sampleRate == opened.sampleRate,
                         "probing and opening agree");

    const auto takes = VaultStore::scanFolder(folder);
    fuzzsupport::require(takes.size() == 1, "the scan lists the one take");
    fuzzsupport::require(takes[0].readable == probed.readable && takes[0].lengthSeconds == probed.seconds(),
                         "the scan sees what the probe sees");

    const auto partial =
        folder.getChildFile(juce::String(VaultPaths::kPartialPrefix) + "0f" + VaultPaths::kPartialExtension);
    fuzzsupport::writeFile(partial, data, size);
    TakeRecovery::Options options;
    options.minAgeMs = 0;
    const auto report = TakeRecovery::recover(folder, options);
    for (const auto& made : {report.recovered, report.incomplete})
        for (const auto& f : made)
        {
            const auto info = VaultStore::probeTake(f);
            fuzzsupport::require(f.getParentDirectory() == folder, "a recovered take stays in the folder");
            fuzzsupport::require(info.readable && info.frames >= 1, "a recovered take is readable");
            fuzzsupport::require(info.frames * info.numChannels <= static_cast<juce::int64>(size),
                                 "no more frames than the partial file held");
        }
    if (report.recovered.isEmpty() && report.incomplete.isEmpty() && report.removedPartials == 0)
    {
        juce::MemoryBlock left;
        fuzzsupport::require(partial.loadFileAsData(left) && left.matches(data, size),
                             "a partial file the recovery does not take is left byte for byte");
    }
    fuzzsupport::require(probeAgain(file, probed), "the recovery leaves the listed take alone");
    return 0;
}
