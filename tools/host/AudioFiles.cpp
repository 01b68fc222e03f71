/*
 * Moves audio between files and float buffers for the host tool. readAudioFile opens a file with
 * JUCE's basic formats, rejects anything that is not mono or stereo, empty, too long or rateless,
 * and decodes it into a two-channel buffer. writeWav24 writes a buffer as 24-bit WAV through a
 * temporary file that replaces the target only at the end. Both return false on failure and put
 * the path and the reason into error.
 */
#include "host/AudioFiles.h"

#include <limits>
#include <memory>

namespace sordelhost
{
namespace
{
constexpr int kOutputBits = 24;
} // namespace

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error,
                   int* bitsPerSample)
{
    if (!file.existsAsFile())
    {
        error = "cannot read input '" + file.getFullPathName() + "': no such file";
        return false;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        error = "cannot read input '" + file.getFullPathName() + "': not a readable WAV or AIFF file";
        return false;
    }
    const auto channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
    {
        error = "cannot read input '" + file.getFullPathName() + "': " + juce::String(channels) +
                " channels (mono or stereo only)";
        return false;
    }
    // Bounding the length to half of INT_MAX keeps the cast to int below in range.
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max() / 2 ||
        reader->sampleRate <= 0.0)
    {
        error = "cannot read input '" + file.getFullPathName() + "': empty or unusable audio data";
        return false;
    }
    const auto length = static_cast<int>(reader->lengthInSamples);
    // The buffer is always two channels wide and cleared first, whatever the file holds.
    buffer.setSize(2, length);
    buffer.clear();
    if (!reader->read(&buffer, 0, length, 0, true, true))
    {
        error = "cannot read input '" + file.getFullPathName() + "': read error";
        return false;
    }
    // A mono file's single channel is copied into the right channel, so callers always get stereo.
    if (channels == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, length);
    sampleRate = reader->sampleRate;
    if (bitsPerSample != nullptr)
        *bitsPerSample = static_cast<int>(reader->bitsPerSample);
    return true;
}

bool writeWav24(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    const auto fail = [&](const juce::String& why)
    {
        error = "cannot write output '" + file.getFullPathName() + "': " + why;
        return false;
    };
    if (file.isDirectory())
        return fail("it is a folder");
    if (!file.getParentDirectory().isDirectory())
        return fail("its folder does not exist");

    // The temporary file is a sibling of the target; if any step below fails, the temporary is
    // dropped and the target is never touched.
    juce::TemporaryFile temp(file);
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk())
            return fail("cannot create the file");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), kOutputBits, {}, 0));
        if (writer == nullptr)
            return fail("the WAV writer refused the format");
        // Once createWriterFor has succeeded, the writer deletes the stream itself. If it fails,
        // the unique_ptr still owns the stream and frees it on return.
        stream.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
            return fail("write error");
        if (!writer->flush())
            return fail("write error");
    }
    // The inner block has already destroyed the writer, closing the stream, so the temporary is
    // complete before it replaces the target.
    if (!temp.overwriteTargetFileWithTemporary())
        return fail("cannot move the finished file into place");
    return true;
}
} // namespace sordelhost
