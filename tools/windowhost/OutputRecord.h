#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

// What the window host's audio sent out, kept so that the takes a capture wrote can be checked against it: the
// last kSeconds of output frames in a ring, and the sample rate of every stretch between two audio restarts.
//
// The audio thread appends after every block (nothing allocates there); the message thread holds the record still
// while it checks, so that it never reads frames being written.
class OutputRecord
{
public:
    static constexpr int kSeconds = 90;
    static constexpr double kMaxRate = 48000.0;
    // A take's 24-bit sample may differ from the output it was made of by its rounding: at most one step.
    static constexpr float kOneLsb = 1.0f / 8388608.0f;

    OutputRecord();

    // Audio thread.
    void append(const juce::AudioBuffer<float>& block, int numSamples);
    void rateChanged(double sampleRate);
    bool holding() const noexcept { return hold.load(); }

    // Message thread: while held, append() drops what it is given (a check never runs during a capture).
    void setHold(bool on) noexcept { hold.store(on); }

    // Checks that the takes, laid end to end in the order the record finds them, are one unbroken stretch of the
    // output: each take matches one place of the record within one 24-bit step, at the rate that place was played
    // at, and each begins where the one before it ends. Empty when they are; else what is wrong. Call while held.
    juce::String checkTakes(const juce::Array<juce::File>& takes) const;

private:
    struct RateMark
    {
        std::int64_t frame;
        double rate;
    };

    std::int64_t findTake(const juce::AudioBuffer<float>& take, int length, juce::String& error) const;
    double rateAt(std::int64_t frame) const;
    float recorded(int channel, std::int64_t frame) const;

    juce::AudioBuffer<float> ring;
    std::vector<RateMark> rates; // appended by the audio thread at a restart, read while held
    std::atomic<int> rateCount{0};
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> hold{false};
};
