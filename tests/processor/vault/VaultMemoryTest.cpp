// The vault when memory runs short: a job of the library thread that runs out of memory fails as a failed file
// operation does (its caller is told, nothing half-written is left) and the thread goes on with the next jobs; a
// take that cannot be copied aside for want of memory is not lost (what the capture buffer holds is written from
// there), and a capture that cannot get its buffer does not start.

#include "MessagePump.h"
#include "processor/vault/CaptureVault.h"
#include "vault/VaultTestSupport.h"
#include "vault/WriteHooks.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <optional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORDEL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SORDEL_TEST_ASAN 1
#endif

namespace
{
using vaulttest::preparedProcessor;
using vaulttest::rampTake;

class VaultMemory : public vaulttest::VaultTest
{
protected:
    void TearDown() override
    {
        WriteHooks::set(nullptr);
        vaulttest::VaultTest::TearDown();
    }
    // Every file in the captures folder (a partial file left would be one).
    int allFiles() const { return vaulttest::filesIn(captures()).size(); }
};

// Between two parts of a take's samples, memory gives out (as the faded copy or a writer's buffer would).
void failBetweenParts(WriteHooks::Point point)
{
    if (point == WriteHooks::Point::partWritten)
        throw std::bad_alloc();
}

TEST_F(VaultMemory, ALibraryJobThatRunsOutOfMemoryIsToldAndTheThreadGoesOn)
{
    auto proc = preparedProcessor();
    auto& vault = proc->vault();
    ASSERT_TRUE(vault.waitForLibrary(testpump::kGenerousWaitMs));
    ASSERT_TRUE(vault.makeCapturesFolder().isDirectory());
    constexpr int kFrames = 3 << 20; // a long region: written on the library thread
    ASSERT_FALSE(CaptureVault::exportsAtOnce(kFrames));
    const auto source = std::make_shared<const juce::AudioBuffer<float>>(rampTake(2, kFrames));
    VaultStore::Fades fades;
    fades.fadeIn = 4800;
    std::optional<CaptureVault::Outcome> told;
    const auto exportIt = [&]
    {
        told.reset();
        vault.exportRegionSoon(source, 0, kFrames, 44100.0, fades, "long", true,
                               [&told](const CaptureVault::Outcome& outcome) { told = outcome; });
        ASSERT_TRUE(vault.waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(told.has_value()) << "the export's caller is told";
    };

    WriteHooks::set(failBetweenParts);
    exportIt();
    WriteHooks::set(nullptr);
    EXPECT_FALSE(told->ok());
    EXPECT_EQ(told->error, "EXPORT FAILED: NOT ENOUGH MEMORY");
    EXPECT_EQ(allFiles(), 0) << "nothing half-written is left";
    EXPECT_TRUE(vault.takes().empty());

    // A job whose own work runs out of memory ends, and the jobs after it run.
    int freed = 0;
    vault.onFreed = [&freed]
    {
        if (++freed == 1)
            throw std::bad_alloc();
    };
    vault.freeSoon(std::make_shared<int>(1));
    vault.freeSoon(std::make_shared<int>(2));
    ASSERT_TRUE(vault.waitForLibrary(testpump::kGenerousWaitMs)) << "the library's work is counted as done";
    EXPECT_EQ(freed, 2);
    vault.onFreed = nullptr;
    EXPECT_FALSE(vault.libraryBusy());

    exportIt();
    ASSERT_TRUE(told->ok()) << told->error;
    EXPECT_EQ(vault.takes().size(), 1u);
    const auto wav = vaulttest::readWav(told->file);
    EXPECT_EQ(wav.frames, kFrames);
}

#ifndef SORDEL_TEST_ASAN
std::string wholeRamp(const juce::File& file, int frames)
{
    if (!file.existsAsFile())
        return "the take was not written";
    const auto wav = vaulttest::readWav(file);
    if (wav.frames != frames || wav.channels != 2)
        return "the written take is not whole";
    const auto ramp = rampTake(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; i += 997)
            if (std::abs(wav.samples.getSample(c, i) - ramp.getSample(c, i)) > 1e-6f)
                return "the written samples differ";
    return {};
}

// The address space this process holds, from /proc.
std::int64_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmSize:")
        {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Limits the address space to what is held now, takes up all the memory that is left in pieces of a MiB (what
// the allocator kept free inside its heap included), and gives back a few: small allocations still come, a copy of a
// long take will not. Child processes only: what it takes is never given back.
bool limitAddressSpace()
{
    const auto held = addressSpaceBytes();
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = static_cast<rlim_t>(held + (1 << 20));
    if (held <= 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
        return false;
    constexpr int kMaxPieces = 1 << 16;
    constexpr int kPiecesGivenBack = 8;
    static void* pieces[kMaxPieces];
    int taken = 0;
    while (taken < kMaxPieces && (pieces[taken] = std::malloc(1 << 20)) != nullptr)
        ++taken;
    for (int i = 0; i < kPiecesGivenBack && taken > 0; ++i)
        std::free(pieces[--taken]);
    return taken < kMaxPieces;
}

bool liftAddressSpaceLimit()
{
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = space.rlim_max;
    return ::setrlimit(RLIMIT_AS, &space) == 0;
}
#endif

// Memory will not give a copy of the captured samples (a long take, the address space limited): a stopped take is
// written from the capture buffer itself, a capture that the host's restart would split ends there with its take
// kept, and a capture that cannot get its buffer does not start (the strip is told); with memory back, all goes on.
TEST_F(VaultMemory, ATakeThatCannotBeCopiedForWantOfMemoryIsWrittenFromTheCaptureBuffer)
{
#ifdef SORDEL_TEST_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves address space of its own";
#else
    constexpr double kRate = 192000.0;
    constexpr int kFrames = 6 << 20; // 48 MiB as two channels of floats; the capture buffer holds a minute
    const auto take = rampTake(2, kFrames);
    enum class Then
    {
        stopped,
        release,
        newRate
    };
    for (const auto then : {Then::stopped, Then::release, Then::newRate})
    {
        SCOPED_TRACE(static_cast<int>(then));
        auto proc = preparedProcessor(kRate);
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        juce::Thread::sleep(100); // the writer's last step ended: the child inherits no lock it held
        // A capture as CAPTURE and the audio thread leave it, set here without waking this process's writer (which
        // must not write it beside the child): running, or stopped by the audio thread at the end of a block.
        ASSERT_GE(proc->captureCapacity, kFrames);
        proc->captureBuffer.setSize(2, proc->captureCapacity);
        proc->captureBuffer.clear();
        for (int c = 0; c < 2; ++c)
            proc->captureBuffer.copyFrom(c, 0, take, c, 0, kFrames);
        proc->capturedSamples = kFrames;
        proc->vaultCapturing = then != Then::stopped;

        // In the child only this thread runs: every step is one asked for here.
        const auto steps = [&]() -> std::string
        {
            if (!limitAddressSpace())
                return "setrlimit failed";
            // The vault's part of the host's calls (the chain's own preparing allocates besides).
            if (then == Then::release)
                proc->vault().release();
            else if (then == Then::newRate)
                proc->vault().prepare(44100.0);
            if (then != Then::stopped)
            {
                if (proc->vaultCapturing.load())
                    return "the capture went on without its part set aside";
                if (!proc->vaultNotice().contains("MEMORY"))
                    return "the strip is not told the capture stopped: " + proc->vaultNotice().toStdString();
            }
            if (proc->vaultWaitingTakeCount() != 1)
                return "the take does not wait";
            const auto written = proc->vaultFinalizeCapture();
            if (proc->captureBuffer.getNumSamples() != 0)
                return "the copy did not fail: the limit did not bite";
            if (proc->vaultTakeWaiting() || proc->vaultCaptures().size() != 1 || !written.existsAsFile())
                return "the take still waits or is not listed";
            if (!limitAddressSpace()) // the written take's memory is free again: taken up once more
                return "setrlimit failed";
            if (proc->vaultStartCapture())
                return "a capture started without its buffer";
            if (!proc->vaultNotice().contains("NOT ENOUGH MEMORY"))
                return "the strip is not told why the capture did not start";
            if (!liftAddressSpaceLimit())
                return "could not lift the limit";
            if (auto problem = wholeRamp(written, kFrames); !problem.empty())
                return problem;
            if (!proc->vaultStartCapture() || proc->captureBuffer.getNumSamples() < proc->captureCapacity)
                return "no capture once memory was back";
            return {};
        };
        rlimit files{};
        ::getrlimit(RLIMIT_FSIZE, &files);
        const auto failure = vaulttest::runWithFileSizeLimit(files.rlim_cur,
                                                             [&]() -> std::string
                                                             {
                                                                 try
                                                                 {
                                                                     return steps();
                                                                 }
                                                                 catch (const std::bad_alloc&)
                                                                 {
                                                                     return "the vault let an allocation failure out";
                                                                 }
                                                             });
        EXPECT_EQ(failure, "");
        proc->vaultCapturing = false;
        proc->capturedSamples = 0; // the child wrote the take; this copy of the processor has nothing to write
        EXPECT_TRUE(captures().deleteRecursively());
    }
#endif
}
} // namespace
