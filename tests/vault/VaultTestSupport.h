#pragma once

// Shared set-up of the vault tests: a temporary HOME for every test, prepared processors, waiting takes,
// reading written WAV files back, and running a step in a child process with a file-size limit (a full disk).

#include "TemporaryHome.h"
#include "processor/ProcessorTestUtils.h"
#include "vault/VaultStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vaulttest
{
// Every vault test runs with its own empty HOME, so the captures folder starts missing.
class VaultTest : public ::testing::Test
{
protected:
    void SetUp() override { home = std::make_unique<testutil::TemporaryHome>(); }
    void TearDown() override { home.reset(); }

    static juce::File captures() { return VaultStore::capturesFolder(); }
    juce::File homeFolder() const { return home->path(); }
    juce::File musicFolder() const { return homeFolder().getChildFile("Music"); }

private:
    std::unique_ptr<testutil::TemporaryHome> home;
};

inline std::unique_ptr<SordelProcessor> preparedProcessor(double rate = 44100.0, int block = 512)
{
    auto proc = testutil::makeProcessor();
    proc->prepareToPlay(rate, block);
    return proc;
}

inline void process(SordelProcessor& proc, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    proc.processBlock(buffer, midi);
}

// A take whose channels differ and whose every sample differs: left rises, right falls, within -1..1.
inline juce::AudioBuffer<float> rampTake(int channels, int n)
{
    juce::AudioBuffer<float> take(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            take.setSample(c, i, (c == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1) / static_cast<float>(n + 1));
    return take;
}

// Makes the processor hold a stopped capture of these samples, waiting to be written.
inline void setWaitingTake(SordelProcessor& proc, const juce::AudioBuffer<float>& samples)
{
    proc.vaultCapturing = false;
    proc.captureBuffer.makeCopyOf(samples);
    proc.capturedSamples = samples.getNumSamples();
}

struct WavContents
{
    bool read = false;
    int channels = 0;
    int bits = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> samples;
};

inline WavContents readWav(const juce::File& file)
{
    WavContents wav;
    juce::WavAudioFormat format;
    auto in = file.createInputStream();
    if (in == nullptr)
        return wav;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(in.release(), true));
    if (reader == nullptr)
        return wav;
    wav.read = true;
    wav.channels = static_cast<int>(reader->numChannels);
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.sampleRate = reader->sampleRate;
    wav.frames = reader->lengthInSamples;
    wav.samples.setSize(wav.channels, static_cast<int>(wav.frames));
    reader->read(&wav.samples, 0, static_cast<int>(wav.frames), 0, true, true);
    return wav;
}

// Every file in a folder, hidden files included.
inline juce::Array<juce::File> filesIn(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, false, "*");
}

inline void writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text));
}

// Runs a step in a forked child whose files may not grow beyond limitBytes, as on a full disk (the limit
// works for root too, unlike permissions). The step returns an empty text when all its checks held, else
// what failed. Returns the child's text, or a note when the child died.
inline std::string runWithFileSizeLimit(rlim_t limitBytes, const std::function<std::string()>& step)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0)
    {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        std::string message = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? step() : "setrlimit failed";
        if (::write(fds[1], message.data(), message.size()) < 0)
            message = "?";
        ::close(fds[1]);
        ::_exit(message.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string message;
    char chunk[256];
    for (ssize_t got; (got = ::read(fds[0], chunk, sizeof(chunk))) > 0;)
        message.append(chunk, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "child died: " + message;
    return message;
}

// Lifts the child's file-size limit again (the hard limit was left as it was).
inline bool liftFileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
} // namespace vaulttest
