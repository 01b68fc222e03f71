#pragma once

// The noise floor: five colours of generated noise, band-limited by a high-pass and a low-pass, scaled by
// the noise amount, faded with the play activity and optionally opened and closed by the gate. The sum is
// added to the anti-image output before the channel filters.

#include "params/ParamIds.h"

#include "dsp/TptFilter.h"

#include <array>
#include <cstdint>
#include <vector>

class NoiseEngine
{
public:
    enum Colour : int
    {
        white,
        pink,
        ladder,
        vintage,
        vinyl,
        numColours
    };

    static constexpr std::array<std::uint32_t, 2> kSeeds{0x1000u, 0x9e3789b9u};
    static constexpr float kResonance = 0.70710678f;
    static constexpr float kMinHighPass = 20.0f, kMaxHighPass = 2000.0f;
    static constexpr float kMinLowPass = 500.0f, kMaxLowPass = 20000.0f;
    static constexpr double kLadderCorner = 2500.0;
    static constexpr double kVintageCorner = 1200.0;
    static constexpr float kFloorLevel = 0.03f;         // full noise amount
    static constexpr float kDetectorScale = 33.333336f; // undoes kFloorLevel for the gate's key

    // One sample of the floor: the noise to add to the chain and the gate's noise key (unit level).
    struct FloorSample
    {
        float noise = 0.0f;
        float detector = 0.0f;
    };

    void prepare(double sampleRate);
    void reset() noexcept;

    // Block setup from the raw "noiseType", "noiseHP" and "noiseLP" values; retunes the filters.
    void setup(const ParamValues& params) noexcept;

    // The coloured, filtered noise of one channel, before level and gains. Call only while the level is
    // above 0: it moves the generator and filter state.
    float processSample(int channel) noexcept;

    // The floor of one channel and sample. level is smoothedNoise (noise / 100); activityGain the sample's
    // activityGains entry (activityGainAt); gateGain the gate's channelGain of the previous sample and
    // gateNoiseRamp the value of gateNoiseSidechainRamp. A level of 0 returns silence and moves nothing.
    FloorSample floorSample(int channel, float level, float activityGain, float gateGain, float gateNoiseRamp) noexcept
    {
        if (level <= 0.0f)
            return {};
        return audibleFloorSample(channel, level, activityGain, gateGain, gateNoiseRamp);
    }

    // The floors of both channels of one frame (floorSample on each, the filters stepped side by side);
    // gateGains are the gate's channelGain of the previous sample.
    void floorFrame(float level, float activityGain, const std::array<float, 2>& gateGains, float gateNoiseRamp,
                    FloorSample (&out)[2]) noexcept
    {
        if (level <= 0.0f)
            out[0] = out[1] = {};
        else
            audibleFloorFrame(level, activityGain, gateGains, gateNoiseRamp, out);
    }

    // The activity gain of sample i: 1 while the activity ramp rests at unity, else its per-sample entry.
    static float activityGainAt(const std::vector<float>& activityGains, bool activityAtUnity, int i) noexcept
    {
        return activityAtUnity ? 1.0f : activityGains[static_cast<std::size_t>(i)];
    }

    // The pink filter's pole sections before its last, direct one.
    static constexpr std::size_t kPinkSections = 6;

private:
    // Tests that look at the vinyl crackle's envelope reach it through this one accessor.
    friend struct NoiseEngineTestAccess;

    double sampleRateHz = 44100.0;
    int type = pink;
    std::array<std::uint32_t, 2> seed{kSeeds};
    // The pink filter's six pole sections, both channels side by side (section k of channel c at 2k + c), and
    // its last, direct section.
    alignas(16) std::array<float, 2 * kPinkSections> pinkState{};
    alignas(8) std::array<float, 2> pinkLast{};
    alignas(8) std::array<float, 2> ladderLowpass{};
    alignas(8) std::array<float, 2> vintageLowpass{};
    std::array<float, 2> crackleEnv{};
    float ladderCoef = 0.0f;
    float vintageCoef = 0.0f;
    // The band filters' coefficients (both channels'); their states, per channel, side by side.
    dsp::TptFilter highPass;
    dsp::TptFilter lowPass;
    alignas(8) std::array<float, 2> highState1{}, highState2{}, lowState1{}, lowState2{};

    FloorSample audibleFloorSample(int channel, float level, float activityGain, float gateGain,
                                   float gateNoiseRamp) noexcept;
    void audibleFloorFrame(float level, float activityGain, const std::array<float, 2>& gateGains, float gateNoiseRamp,
                           FloorSample (&out)[2]) noexcept;
    float pinkSample(int channel, float w) noexcept;
    float colour(int channel) noexcept;
    dsp::Lanes2 pinkFrame(dsp::Lanes2 w) noexcept;
    dsp::Lanes2 colourFrame() noexcept;
    float vinylCrackle(std::size_t ch, float p) noexcept;
    FloorSample scaleFloor(float filtered, float level, float activityGain, float gateGain,
                           float gateNoiseRamp) const noexcept;
    void clearColourState() noexcept;
    void setCutoffs(float highPassHz, float lowPassHz) noexcept;
};
