// Counts heap allocations made while the processor renders: after prepareToPlay, processBlock must
// not allocate for blocks up to the prepared size.

#include "ChainTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Only the thread that renders counts: the vault's own threads may allocate meanwhile (a folder is looked at when a
// processor is made), and they are not the audio thread.
thread_local bool countAllocations = false;
std::atomic<long> allocationCount{0};

void* countedAlloc(std::size_t size)
{
    if (countAllocations)
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{
struct AllocationCase
{
    double rate;
    int preparedBlock;
    std::vector<int> blocks;
    int channels;
    int program; // factory program, or -1 for the defaults
};

TEST(RealtimeSafety, ProcessBlockAllocatesNothing)
{
    const AllocationCase cases[] = {
        {44100, 512, {512, 1, 17, 511, 64}, 2, -1},
        {48000, 64, {64, 1, 3, 63}, 2, 3},
        {96000, 1024, {1024, 333, 1}, 2, 9},
        {22050, 256, {256, 255, 1}, 1, -1},
        {44100, 128, {128, 7}, 1, 12},
        {192000, 2048, {2048, 99}, 2, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.preparedBlock << ", " << c.channels << " ch");
        auto proc = testutil::makeProcessor();
        if (c.program >= 0)
        {
            proc->currentProgram = c.program == 0 ? 1 : 0;
            proc->setCurrentProgram(c.program);
        }
        // Every stage on, so each one's per-sample path runs.
        for (const char* id : {"stutterEnable", "filterEnabled", "gateDelayEnable", "deltaMode"})
            testutil::setParam(*proc, id, 0);
        testutil::setParam(*proc, "noise", 30);
        testutil::setParam(*proc, "toneAmount", 50);
        testutil::setParam(*proc, "filterEnabled", 1);
        testutil::setParam(*proc, "gateDelayEnable", 1);
        testutil::setParam(*proc, "gateDelayMix", 40);
        testutil::FixedPlayHead head;
        head.playing = false; // the noise floor's activity ramp runs
        proc->setPlayHead(&head);
        proc->prepareToPlay(c.rate, c.preparedBlock);

        juce::AudioBuffer<float> buffer(c.channels, c.preparedBlock);
        juce::MidiBuffer midi;
        juce::Random random(11);
        allocationCount = 0;
        for (int round = 0; round < 40; ++round)
            for (int n : c.blocks)
            {
                buffer.setSize(c.channels, n, false, false, true);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, random.nextFloat() - 0.5f);
                if (round == 20)
                    testutil::setParam(*proc, "stutterEnable", 1);
                countAllocations = true;
                proc->processBlock(buffer, midi);
                countAllocations = false;
            }
        EXPECT_EQ(allocationCount.load(), 0);
        proc->setPlayHead(nullptr);
    }
}

TEST(RealtimeSafety, BypassSwitchingAllocatesNothing)
{
    // The chain runs behind the bypass and both switches crossfade; neither may allocate.
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(testing::Message() << channels << " ch");
        auto proc = testutil::makeProcessor();
        testutil::setParam(*proc, "stutterEnable", 1);
        proc->prepareToPlay(44100, 512);
        juce::AudioBuffer<float> buffer(channels, 512);
        juce::MidiBuffer midi;
        juce::Random random(5);
        allocationCount = 0;
        for (int block = 0; block < 200; ++block)
        {
            const int n = block % 3 == 0 ? 512 : 1 + block;
            buffer.setSize(channels, std::min(n, 512), false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);
            countAllocations = true;
            if ((block / 7) % 2 == 1)
                proc->processBlockBypassed(buffer, midi);
            else
                proc->processBlock(buffer, midi);
            countAllocations = false;
        }
        EXPECT_EQ(allocationCount.load(), 0);
    }
}
// Blocks before any prepare, after a prepare at a rate the chain does not run at, and longer than the prepared
// maximum (which go through in pieces) allocate nothing either.
TEST(RealtimeSafety, BlocksOutsideThePreparedSetUpAllocateNothing)
{
    struct Case
    {
        const char* what;
        double rate; // 0: never prepared
        int preparedBlock;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"never prepared", 0.0, 0, {512, 4096, 1}},
        {"prepared at 0 Hz", -1.0, 512, {512, 1000}},
        {"prepared at 10 MHz", 1.0e7, 512, {512, 1000}},
        {"blocks beyond the maximum", 48000.0, 64, {1000, 64, 4097, 65}},
        {"blocks beyond a maximum of 1", 44100.0, 1, {2, 300}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        testutil::setParam(*proc, "stutterEnable", 1);
        testutil::setParam(*proc, "gateDelayEnable", 1);
        if (c.rate != 0.0)
            proc->prepareToPlay(c.rate < 0.0 ? 0.0 : c.rate, c.preparedBlock);
        juce::AudioBuffer<float> buffer(2, 8192);
        juce::MidiBuffer midi;
        juce::Random random(17);
        allocationCount = 0;
        for (int round = 0; round < 10; ++round)
            for (int n : c.blocks)
            {
                buffer.setSize(2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, random.nextFloat() - 0.5f);
                countAllocations = true;
                if (round % 3 == 2)
                    proc->processBlockBypassed(buffer, midi);
                else
                    proc->processBlock(buffer, midi);
                countAllocations = false;
            }
        EXPECT_EQ(allocationCount.load(), 0);
    }
}
} // namespace
