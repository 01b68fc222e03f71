// Take files as the vault meets them in the captures folder: any bytes under a ".wav" name. The probe, the
// reader (every frame it offers, read in bounded chunks) and the folder scan must agree on what the file holds
// and must neither crash, hang nor read outside it. The same bytes as a partial file a crash left: the start-up
// recovery makes a readable take of it, keeps it or removes it, and never makes a take of more frames than it held.
// The same bytes loaded as the strip loads a take, at a host rate the last byte picks (8, 44.1, 48 or 192 kHz), with
// the loader's memory limit in force: refused from the header (its rate, its cost) or fitted within the limit, and
// the fitted samples refitted on the loader's thread to another host rate, within it too.

#include "FuzzSupport.h"

#include "processor/vault/TakeLoader.h"
#include "processor/vault/VaultHandshake.h"
#include "vault/TakeRecovery.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

constexpr double kHostRates[] = {8000.0, 44100.0, 48000.0, 192000.0};

// The length the loader fits a take of these frames to: the frames at their own rate, else scaled.
std::int64_t fittedLength(std::int64_t frames, double from, double to)
{
    return juce::approximatelyEqual(from, to)
               ? frames
               : std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(frames / (from / to))));
}

// Loads the take as the strip does at hostRate, then refits what it loaded to refitRate on the loader's thread.
void loadAndRefit(const juce::File& file, double hostRate, double refitRate)
{
    using Status = TakeFile::LoadResult::Status;
    const int audition = vaultCapacityFor(hostRate);
    const auto layout = TakeFile::readLayout(file);
    const auto refusal = TakeLoader::refusal(layout, hostRate, audition);
    if (refusal != Status::ok)
        fuzzsupport::require(TakeLoader::loadsAtOnce(file, hostRate, audition), "a refusal is decided at once");
    auto loaded = TakeLoader::loadNow(file, hostRate, audition);
    const auto& result = loaded.result;
    fuzzsupport::require(result.status == refusal || (refusal == Status::ok && result.status == Status::noMemory),
                         "the load does what its header decides");
    fuzzsupport::require((refusal == Status::rateRefused) ==
                             (layout.readable && !(layout.sampleRate >= TakeLoader::kMinTakeRate &&
                                                   layout.sampleRate <= TakeLoader::kMaxTakeRate)),
                         "a take is refused for its rate only when its rate is out of bounds");
    if (result.status != Status::ok)
    {
        fuzzsupport::require(result.samples.getNumSamples() == 0 && !loaded.auditionReady,
                             "a refused load keeps nothing");
        return;
    }
    const auto expected = fittedLength(layout.frames, layout.sampleRate, hostRate);
    fuzzsupport::require(result.numSamples == expected && result.samples.getNumChannels() == 2 &&
                             result.samples.getNumSamples() == result.numSamples,
                         "the fitted take has its fitted length on two channels");
    fuzzsupport::require(TakeLoader::loadCost(layout, hostRate, audition) <= TakeFile::kMaxLoadBytes,
                         "what a load allocates is within the limit");
    if (loaded.auditionReady)
    {
        const int copied = std::min(audition, result.numSamples);
        fuzzsupport::require(loaded.audition.getNumChannels() == 2 && loaded.audition.getNumSamples() == copied,
                             "the audition copy holds the audition's frames");
        for (int c = 0; c < 2; ++c)
            fuzzsupport::require(copied < 1 ||
                                     std::memcmp(loaded.audition.getReadPointer(c), result.samples.getReadPointer(c),
                                                 static_cast<std::size_t>(copied) * sizeof(float)) == 0,
                                 "the audition copy is the take's start");
    }

    static TakeLoader loader; // one loader's thread for every input, as a strip keeps one
    const int length = result.numSamples;
    auto samples = std::make_shared<const juce::AudioBuffer<float>>(std::move(loaded.result.samples));
    loader.startRefit(file, samples, length, hostRate, refitRate, vaultCapacityFor(refitRate));
    loader.waitUntilFinished();
    const auto refit = loader.takeFinished();
    fuzzsupport::require(refit != nullptr, "a refit lands");
    const auto refitted = refit->result.status;
    const auto refitLength = fittedLength(length, hostRate, refitRate);
    const auto refitCost = 8 * refitLength + TakeLoader::auditionBytes(refitLength, vaultCapacityFor(refitRate));
    fuzzsupport::require(refitted == (refitCost <= TakeFile::kMaxLoadBytes ? Status::ok : Status::tooLarge) ||
                             refitted == Status::noMemory,
                         "a refit is refused only over the limit");
    if (refitted == Status::ok)
        fuzzsupport::require(refit->result.numSamples == refitLength &&
                                 refit->result.samples.getNumSamples() == refitLength,
                             "the refitted take has its fitted length");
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

    const std::uint8_t picks = size > 0 ? data[size - 1] : 0;
    loadAndRefit(file, kHostRates[picks & 3], kHostRates[(picks >> 2) & 3]);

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
