#pragma once

// Machine drift: a per-channel modulated delay moved by a slow wow and a faster flutter sine, which
// also swings the channel low-pass in time with the wow. The dry path follows its delay offset.

#include "params/ParamIds.h"

#include <array>
#include <cmath>
#include <vector>

class MachineDrift
{
public:
    static constexpr int kChannels = 2;
    static constexpr double kBaseDelaySeconds = 0.005;
    static constexpr double kMaxDelaySeconds = 0.011;
    static constexpr int kRingPadding = 4;
    static constexpr double kToneTimeSeconds = 0.01;
    static constexpr float kMinWowHz = 0.3f, kWowSpanHz = 1.5f;
    static constexpr float kMinFlutterHz = 5.0f, kFlutterSpanHz = 4.0f;
    static constexpr double kWowDepthSeconds = 0.0035;
    static constexpr double kFlutterDepthSeconds = 0.0003;
    static constexpr float kDepthCoef = 0.0015f;
    static constexpr float kToneFloor = 0.00001f;
    static constexpr float kMinDelaySamples = 1.0f;

    // Samples of delay this stage adds to the wet path at a rate while it rests (its base delay, counted in
    // the latency). The dry path follows the offsets around it.
    static int latencyFor(double sampleRate) noexcept
    {
        return static_cast<int>(std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRate)));
    }

    void prepare(double sampleRate);
    void reset();

    // Block setup from the raw "machineDrift", "driftMotion" and "driftTone" values.
    void setup(const ParamValues& params);

    // Once per sample frame, before the channels: oscillators, tone modulation and depth smoothing.
    void advance() noexcept;

    // The same for the next count frames (count <= kMaxRun) at once, the sines four at a time: the frames then
    // take their delays in turn with takeFrame(), each as advance() would have set it. toneSwing() and the
    // depths read the state after the run.
    static constexpr int kMaxRun = 32;
    void advanceRun(int count) noexcept;

private:
    void stepPhases() noexcept;
    float nextToneMod() const noexcept;
    bool glidesStand() const noexcept;
    bool depthsMove(float wow, float flutter) const noexcept;
    float boundedDelay(float d) const noexcept;

public:
    void takeFrame() noexcept
    {
        if (runNext < runCount)
            frameDelay = runDelay[static_cast<std::size_t>(runNext++)];
        frameOffset = frameDelay - baseDelay;
    }

    // Stage 10 after the DC blocker: writes x into channel c's ring and returns the delayed sample.
    float process(int c, float x) noexcept
    {
        const auto ch = static_cast<size_t>(c);
        float* r = ring[ch].data();
        int& pos = writePos[ch];
        r[pos] = x;
        delayOffset[ch] = frameOffset;
        const Tap tap = tapAt(pos);
        pos = pos + 1 < ringLength ? pos + 1 : 0;
        return r[tap.i] * (1.0f - tap.f) + r[tap.i1] * tap.f;
    }

    // The stage for both channels of one frame: while their rings stand at one position (always, once both
    // run), the delay's split into index and fraction serves both.
    void processFrame(float (&x)[2]) noexcept
    {
        if (writePos[0] != writePos[1])
        {
            x[0] = process(0, x[0]);
            x[1] = process(1, x[1]);
            return;
        }
        float* r0 = ring[0].data();
        float* r1 = ring[1].data();
        const int pos = writePos[0];
        r0[pos] = x[0];
        r1[pos] = x[1];
        delayOffset = {frameOffset, frameOffset};
        const Tap tap = tapAt(pos);
        writePos[0] = writePos[1] = pos + 1 < ringLength ? pos + 1 : 0;
        x[0] = r0[tap.i] * (1.0f - tap.f) + r0[tap.i1] * tap.f;
        x[1] = r1[tap.i] * (1.0f - tap.f) + r1[tap.i1] * tap.f;
    }

    // The low-pass swing the channel filters apply this chunk: toneMod x cos(wow phase), 0 without tone modulation.
    float toneSwing() const noexcept { return toneMod > 0.0f ? toneMod * std::cos(wowPhase) : 0.0f; }

    // Current delay minus the base delay of channel c, as set by its last process() call.
    float getDelayOffset(int c) const noexcept { return delayOffset[static_cast<size_t>(c)]; }
    float getBaseDelay() const noexcept { return baseDelay; }
    float getMaxDelay() const noexcept { return maxDelay; }
    // Whole samples the dry ring needs beyond the latency to follow the largest offset.
    int getMaxDelayOffsetSamples() const noexcept { return static_cast<int>(std::ceil(maxDelay - baseDelay)); }

    float getWowRate() const noexcept { return wowRate; }
    float getFlutterRate() const noexcept { return flutterRate; }
    float getWowDepth() const noexcept { return wowDepth; }
    float getFlutterDepth() const noexcept { return flutterDepth; }
    float getToneMod() const noexcept { return toneMod; }

private:
    void updateSteps() noexcept;

    double sampleRateHz = 44100.0;
    float baseDelay = 220.0f;
    float maxDelay = 485.0f;
    int ringLength = 0;
    float wowRate = 0.5f;
    float flutterRate = 6.0f;
    float wowDepthTarget = 0.0f, flutterDepthTarget = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f;
    float toneTarget = 0.0f;
    float toneMod = 0.0f;
    float toneCoef = 0.0023f;
    std::array<std::vector<float>, kChannels> ring;
    std::array<int, kChannels> writePos{};
    // The oscillator phases, shared by both channels; their steps per sample follow the block's rates.
    float wowPhase = 0.0f;
    float flutterPhase = 0.0f;
    float wowStep = 0.0f;
    float flutterStep = 0.0f;
    float rateHz = 44100.0f;
    // Summed depths below this leave baseDelay as the frame's delay whatever the sines: they are skipped.
    float restDepth = 0.0f;
    std::array<float, kChannels> delayOffset{};
    float frameDelay = 220.0f;             // this frame's delay in samples, set by advance()
    float frameOffset = 0.0f;              // frameDelay - baseDelay
    std::array<float, kMaxRun> runDelay{}; // the delays of the frames of the last run
    int runCount = 0, runNext = 0;

    // The two ring points and the fraction of the linear read at this frame's delay behind pos.
    struct Tap
    {
        int i, i1;
        float f;
    };

    // The read position p = pos - frameDelay (-ringLength < p < ringLength - 1), wrapped into the ring: the
    // same index and fraction as splitting the wrapped position in double precision.
    Tap tapAt(int pos) const noexcept
    {
        float p = static_cast<float>(pos) - frameDelay;
        if (!std::isfinite(p))
            p = 0.0f;
        int i = static_cast<int>(p);
        if (static_cast<float>(i) > p)
            --i; // floor of a negative position
        const float f = p - static_cast<float>(i);
        if (i < 0)
            i += ringLength;
        return {i, i + 1 < ringLength ? i + 1 : 0, f};
    }
};
