#include "dsp/ChainControls.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSmootherSteps = 960;  // 20 ms
constexpr int kSidechainSteps = 480; // 10 ms

// Steps the frame controls until the ramp of the given length has run; the last frame.
ChainControls::Frame stepFrames(ChainControls& controls, int steps)
{
    ChainControls::Frame frame;
    for (int i = 0; i < steps; ++i)
        frame = controls.nextFrame();
    return frame;
}

// Each control stepped every frame follows its own parameter, scaled as the stages read it, over its ramp, and
// moves no other control.
TEST(ChainControls, EachFrameControlRampsToItsParameterOverItsRamp)
{
    struct Case
    {
        ChainControl control;
        Param param;
        float value, expected;
        int steps;
    };
    const Case cases[] = {
        {ChainControl::drive, Param::drive, 12.0f, 12.0f, kSmootherSteps},
        {ChainControl::crunch, Param::crunch, 40.0f, 0.4f, kSmootherSteps},
        {ChainControl::reducedRate, Param::sampleRate, 8000.0f, 8000.0f, kSmootherSteps},
        {ChainControl::lpf, Param::lpf, 3000.0f, 3000.0f, kSmootherSteps},
        {ChainControl::hpf, Param::hpf, 300.0f, 300.0f, kSmootherSteps},
        {ChainControl::tone, Param::tone, -50.0f, -0.5f, kSmootherSteps},
        {ChainControl::mix, Param::mix, 75.0f, 0.75f, kSmootherSteps},
        {ChainControl::output, Param::output, -6.0f, -6.0f, kSmootherSteps},
        {ChainControl::noise, Param::noise, 20.0f, 0.2f, kSmootherSteps},
        {ChainControl::gateBlend, Param::gateBlend, 60.0f, 0.6f, kSmootherSteps},
        {ChainControl::gateSidechain, Param::gateJitterSC, 1.0f, 1.0f, kSidechainSteps},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.param));
        ChainControls controls;
        ParamValues p;
        controls.prepare(kRate, p);
        ASSERT_TRUE(controls.frameControlsRest());
        p[c.param] = c.value;
        controls.setTargets(p);
        EXPECT_FALSE(controls.frameControlsRest());
        const auto beforeEnd = stepFrames(controls, c.steps - 1);
        EXPECT_NE(beforeEnd[c.control], c.expected);
        EXPECT_FALSE(controls.frameControlsRest());
        const auto end = controls.nextFrame();
        EXPECT_FLOAT_EQ(end[c.control], c.expected);
        EXPECT_TRUE(controls.frameControlsRest());
        for (int k = 0; k < ChainControls::kNumFrameControls; ++k)
        {
            if (static_cast<ChainControl>(k) == c.control)
                continue;
            EXPECT_EQ(end.values[k], 0.0f) << "control " << k;
        }
    }
}

// The gate's side-chain ramps: the noise side-chain turns both on, the jitter's only the general one.
TEST(ChainControls, TheGateSidechainsFollowTheirSwitches)
{
    struct Case
    {
        bool noise, jitter;
        float sidechain, noiseSidechain;
    };
    const Case cases[] = {
        {false, false, 0.0f, 0.0f}, {true, false, 1.0f, 1.0f}, {false, true, 1.0f, 0.0f}, {true, true, 1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        ChainControls controls;
        ParamValues p;
        p[Param::gateNoiseSC] = c.noise ? 1.0f : 0.0f;
        p[Param::gateJitterSC] = c.jitter ? 1.0f : 0.0f;
        controls.prepare(kRate, p);
        const auto snapped = controls.nextFrame();
        EXPECT_EQ(snapped[ChainControl::gateSidechain], c.sidechain) << c.noise << c.jitter;
        EXPECT_EQ(snapped[ChainControl::gateNoiseSidechain], c.noiseSidechain) << c.noise << c.jitter;
    }
}

// The bit depth moves a chunk at a time, apart from the frame's controls: its ramp leaves them resting.
TEST(ChainControls, TheBitDepthRampsByChunksAndLeavesTheFrameResting)
{
    ChainControls controls;
    ParamValues p;
    p[Param::bitDepth] = 16.0f;
    controls.prepare(kRate, p);
    p[Param::bitDepth] = 4.0f;
    controls.setTargets(p);
    EXPECT_TRUE(controls.frameControlsRest());
    EXPECT_FLOAT_EQ(controls.advanceBitDepth(kSmootherSteps / 2), 10.0f);
    EXPECT_EQ(controls.advanceBitDepth(kSmootherSteps / 2), 4.0f);
}
} // namespace
