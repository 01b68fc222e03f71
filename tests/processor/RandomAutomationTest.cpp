// The whole chain under a host that automates every parameter at random: the output stays finite and
// inside the output bound at every rate and block size.

#include "ChainTestUtils.h"

#include <gtest/gtest.h>

namespace
{
TEST(RandomAutomation, OutputStaysFiniteAndBounded)
{
    struct Case
    {
        double rate;
        int block;
        int seed;
    };
    for (const auto& c : {Case{44100, 512, 1}, Case{96000, 256, 2}, Case{44100, 37, 3}, Case{22050, 128, 4}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        auto proc = testutil::makeProcessor();
        testutil::FixedPlayHead head;
        proc->setPlayHead(&head);
        proc->prepareToPlay(c.rate, c.block);
        juce::Random random(c.seed);
        juce::AudioBuffer<float> buffer(2, c.block);
        juce::MidiBuffer midi;
        const int blocks = static_cast<int>(3.0 * c.rate / c.block);
        for (int b = 0; b < blocks; ++b)
        {
            if (b % 8 == 0) // a burst of automation: a handful of parameters jump
                for (int k = 0; k < 6; ++k)
                {
                    auto* param = proc->getParameters()[random.nextInt(kNumParams)];
                    param->setValueNotifyingHost(random.nextFloat());
                }
            head.bpm = 40.0 + random.nextDouble() * 200.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                    buffer.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * (b % 50 < 25 ? 0.9f : 0.0f));
            proc->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const float s = buffer.getSample(ch, i);
                    ASSERT_TRUE(std::isfinite(s)) << "block " << b;
                    ASSERT_LE(std::abs(s), 0.945f) << "block " << b;
                }
        }
        proc->setPlayHead(nullptr);
    }
}
} // namespace
