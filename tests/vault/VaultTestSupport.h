#pragma once

// Shared set-up of the vault tests: a temporary HOME for every test, prepared processors, waiting takes,
// reading written WAV files back, and running a step in a child process with a file-size limit (a full disk).

#include "TemporaryHome.h"
#include "processor/ProcessorTestUtils.h"
#include "vault/EditsLock.h"
#include "vault/VaultStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// Holds a folder's edits lock on a thread of its own, as another instance would, until destroyed.
struct LockHeldElsewhere
{
    explicit LockHeldElsewhere(const juce::File& folder)
        : thread(
              [this, folder]
              {
                  const VaultStore::EditsLock lock(folder);
                  held = lock.held();
                  taken.signal();
                  release.wait(-1);
              })
    {
        taken.wait(-1);
    }
    ~LockHeldElsewhere()
    {
        release.signal();
        thread.join();
    }
    std::atomic<bool> held{false};
    juce::WaitableEvent taken, release;
    std::thread thread;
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
// Writes the samples as a plain WAV file of their own channel count and the given bit depth (not as the vault
// writes takes: any channel count, any depth). False when no writer could be made.
inline bool writePlainWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), rate, static_cast<unsigned int>(samples.getNumChannels()), bits, juce::StringPairArray(), 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
}

inline juce::Array<juce::File> filesIn(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, false, "*");
}

// Sets a file's modification time this many seconds into the past.
inline void age(const juce::File& file, int seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0) << file.getFullPathName();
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

namespace vaulttest
{
// A captures folder a user's own files and a crash could have left, next to two good takes: a FIFO named like
// a take, a take whose data chunk claims 0xFFFFFFF0 bytes, a take cut short of what its header says, a take
// with a sample rate of 0, and an edits file nested far deeper than any parser's stack.
struct HostileFolder
{
    static constexpr int kGoodFrames = 4410;
    static constexpr int kLyingFrames = 8000;     // what the lying take really holds
    static constexpr int kTruncatedFrames = 3000; // what the cut take still holds of its 6000
    static constexpr int kNesting = 300000;

    // Offset of a chunk's size field in a WAV file's bytes, or -1.
    static long chunkSizeOffset(const juce::MemoryBlock& bytes, const char* id)
    {
        const auto* data = static_cast<const char*>(bytes.getData());
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp(data + i, id, 4) == 0)
                return static_cast<long>(i + 4);
        return -1;
    }
    static void patch(const juce::File& file, const char* chunk, int offsetInChunk, juce::uint32 value)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        const long at = chunkSizeOffset(bytes, chunk);
        ASSERT_GE(at, 0);
        auto* data = static_cast<unsigned char*>(bytes.getData()) + at + offsetInChunk;
        for (int b = 0; b < 4; ++b)
            data[b] = static_cast<unsigned char>((value >> (8 * b)) & 0xff);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    static juce::File take(const juce::File& folder, const juce::String& name, int frames)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_EQ(VaultStore::writeStereoWav(file, rampTake(2, frames), 0, frames, 44100.0), file);
        return file;
    }

    explicit HostileFolder(const juce::File& folder)
    {
        folder.createDirectory();
        good = take(folder, "good.wav", kGoodFrames);
        take(folder, "another.wav", kGoodFrames);
        lying = take(folder, "lying.wav", kLyingFrames);
        patch(lying, "data", 0, 0xFFFFFFF0u);
        truncated = take(folder, "truncated.wav", 2 * kTruncatedFrames);
        EXPECT_TRUE(truncated.getSize() > kTruncatedFrames * 6);
        EXPECT_EQ(::truncate(truncated.getFullPathName().toRawUTF8(), truncated.getSize() - kTruncatedFrames * 6), 0);
        rateZero = take(folder, "rate zero.wav", 1000);
        patch(rateZero, "fmt ", 8, 0); // the sample rate field: four bytes past the format tag and channels
        fifo = folder.getChildFile("x.wav");
        EXPECT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
        edits = folder.getChildFile(VaultStore::kEditsFileName);
        nested = juce::String::repeatedString("[", kNesting);
        EXPECT_TRUE(edits.replaceWithText(nested));
    }

    juce::File good, lying, truncated, rateZero, fifo, edits;
    juce::String nested;
};
} // namespace vaulttest
