#pragma once

// The vault's own reading of WAV takes: a bounded walk of a file's chunks that finds its format and its
// sample data, a reader of the samples from there, and a streamed loader that fits a take to a sample rate
// within a memory limit. Nothing here lets JUCE parse a file.
//
// The walk reads RIFF/WAVE and RF64/WAVE (its data length from the ds64 chunk, which must come first).
// It finds "fmt " and "data" and skips every other chunk by its size (padded to even); it ends as soon as it has
// both, so chunks after them (metadata, a chunk that claims to run past the end of the file) do not matter.
// Every chunk before that must fit the file, except the data chunk, whose claimed size is cut to what the file
// holds (the walk ends there); the size the RIFF header claims is not trusted, the file's length bounds the walk.
// A file is not a take when a chunk before its "fmt " and "data" are both found runs past its end, when it has
// no "fmt " or no "data", when the walk meets more than kMaxChunks chunks before it has both, or when its format
// is not one of: PCM of 8 (unsigned), 16, 24 or 32 bits, IEEE float of 32 or 64 bits, or WAVE_FORMAT_EXTENSIBLE
// with a PCM or float subformat of those sizes; nor when it has no sample rate, no channels or no whole frame of
// samples. Of a "fmt " chunk only its first kFmtBytesRead bytes are read. The RF64 chunk table is not read.
//
// Files are opened without blocking and must be regular files (a FIFO named like a take is refused at once).
// Message thread or a worker thread; never the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace TakeFile
{
// The most chunks a walk visits before it gives a file up.
inline constexpr int kMaxChunks = 4096;
// The bytes of a "fmt " chunk that are read: the extensible format's whole header.
inline constexpr int kFmtBytesRead = 40;
// The working chunk of reading and loading: at most this many frames, at most this many bytes of them and
// no more frames than the take holds (at least one frame, however wide).
inline constexpr int kChunkFrames = 65536;
inline constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;
// The most bytes a load may allocate: the fitted two-channel buffer and the working chunk together.
inline constexpr std::int64_t kMaxLoadBytes = std::int64_t{1} << 31;

enum class Encoding
{
    unsigned8,
    signed16,
    signed24,
    signed32,
    float32,
    float64
};

// Where and how a take's samples lie in its file. frames counts the whole frames the file really holds.
struct Layout
{
    bool readable = false;
    Encoding encoding = Encoding::signed16;
    int numChannels = 0;
    int bytesPerSample = 0;
    double sampleRate = 0.0;
    std::int64_t dataOffset = 0;
    std::int64_t frames = 0;
    std::int64_t frameBytes() const { return static_cast<std::int64_t>(numChannels) * bytesPerSample; }
};

// The layout of a file from its chunks; not readable when it cannot be a take. Reads headers only.
Layout readLayout(const juce::File& file);

// A reader of the file's samples as floats from its data chunk, with the layout; null when it cannot be a
// take. Its length is the frames the file really holds.
std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file, Layout& layout);

struct LoadResult
{
    enum class Status
    {
        ok,
        unreadable, // not a take (see the walk above)
        tooLarge,   // the load would allocate more than its limit
        noMemory,   // memory would not give what the load needs
        cancelled,  // asked to stop
        readFailed, // the file could not be read to the end of its samples (it shrank, a read error)
        rateRefused // its sample rate is not one a take is loaded at (the vault's loader refuses it from the header)
    };
    Status status = Status::unreadable;
    juce::AudioBuffer<float> samples; // two channels (a mono take fills both), numSamples long; empty unless ok
    int numSamples = 0;
    double sampleRate = 0.0; // the rate of samples
    double sourceRate = 0.0; // the rate of the file (0 when unreadable)
};

// The bytes loading a take of this layout at the target rate allocates (the fitted buffer and the working
// chunk), or -1 when the fitted take would be longer than a buffer can hold.
std::int64_t loadBytes(const Layout& layout, double targetRate);

// Loads the first two channels of a take (channel 0 twice for a mono take), fitted to targetRate (<= 0: the
// file's own rate) with a 5-point Lagrange interpolator streamed chunk by chunk, into one buffer. At a
// different rate the fitted length is floor(frames * target / source), at least 1; at the file's rate the
// samples are the file's. Refuses a take that needs more than maxBytes before allocating anything. Checks
// cancel before every chunk and reports progress from 0 to 1 (when given) after every chunk.
LoadResult loadTake(const juce::File& file, double targetRate, std::int64_t maxBytes, const std::atomic<bool>& cancel,
                    const std::function<void(float progress01)>& progress = {});
} // namespace TakeFile
