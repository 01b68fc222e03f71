/*
 * Synthesises deterministic test audio by summing short voices into a stereo buffer.
 * makeDemoSignal walks the timeline in sixteenth notes and schedules drum, bass and pad voices
 * through addVoice. addVoice renders one voice with a linear pitch sweep, an optional one-pole
 * high-pass, short attack and release ramps and an exponential decay, panned with equal-power
 * gains. The fixed Random seed and the fixed order of calls make the same arguments give the same
 * samples every run. The mix is then scaled so its peak is kDemoPeak and faded to silence over its
 * last 10 ms.
 */
#include "host/DemoSignal.h"

#include <algorithm>
#include <cmath>

namespace sordelhost
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kDemoPeak = 0.7079458f; // -3 dBFS
constexpr double kFadeSeconds = 0.01;

struct DemoVoice
{
    double start;    // seconds
    double length;   // seconds
    double freq;     // Hz; 0 for noise
    double freqEnd;  // Hz at the end (pitch sweep), equal to freq for none
    double decay;    // seconds to fall by 1/e
    float level;     // linear
    float pan;       // -1 left .. 1 right
    int shape;       // 0 sine, 1 noise, 2 soft saw
    double highpass; // one-pole high-pass corner for noise, Hz (0: none)
};

void addVoice(juce::AudioBuffer<float>& out, double rate, const DemoVoice& v, juce::Random& random)
{
    const auto first = static_cast<int>(v.start * rate);
    const auto count = static_cast<int>(v.length * rate);
    // Equal-power pan: pan 0 gives both sides sqrt(0.5), about 0.707 of level, while pan -1 gives
    // full level left and silence right.
    const float gainL = v.level * std::sqrt(0.5f * (1.0f - v.pan));
    const float gainR = v.level * std::sqrt(0.5f * (1.0f + v.pan));
    // One-pole coefficient exp(-2*pi*fc/rate); at 48 kHz, 700 Hz gives about 0.912.
    const float hpCoef = v.highpass > 0.0 ? static_cast<float>(std::exp(-kTwoPi * v.highpass / rate)) : 0.0f;
    double phase = 0.0;
    float hpIn = 0.0f, hpOut = 0.0f;
    // A voice reaching past the buffer's end is cut off there.
    for (int i = 0; i < count && first + i < out.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double f = v.freq + (v.freqEnd - v.freq) * (t / v.length);
        phase += f / rate;
        // Keeps the phase in [0, 1), so the saw formula always sees one period.
        phase -= std::floor(phase);
        float x = 0.0f;
        if (v.shape == 0)
            x = static_cast<float>(std::sin(kTwoPi * phase));
        else if (v.shape == 1)
            x = random.nextFloat() * 2.0f - 1.0f;
        else
            x = static_cast<float>(std::tanh(2.0 * (2.0 * phase - 1.0)) * 0.8);
        if (hpCoef > 0.0f)
        {
            // y[n] = c * (y[n-1] + x[n] - x[n-1]): the standard one-pole high-pass, applied before
            // the envelope.
            hpOut = hpCoef * (hpOut + x - hpIn);
            hpIn = x;
            x = hpOut;
        }
        // Linear 2 ms attack and 5 ms release to the voice's end, multiplied by exp(-t/decay);
        // decay is the 1/e time.
        const double attack = std::min(1.0, t / 0.002);
        const double release = std::min(1.0, (v.length - t) / 0.005);
        const auto env = static_cast<float>(attack * release * std::exp(-t / v.decay));
        out.addSample(0, first + i, x * env * gainL);
        out.addSample(1, first + i, x * env * gainR);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal(double sampleRate, double seconds, double bpm)
{
    const auto length = std::max(1, static_cast<int>(seconds * sampleRate));
    juce::AudioBuffer<float> out(2, length);
    out.clear();
    // A fixed seed makes the noise voices repeat exactly from run to run.
    juce::Random random(0x5eed);
    const double beat = 60.0 / bpm;
    const double sixteenth = beat / 4.0;
    // A minor: root notes of the bass line and the pad's chord (A, C, E), one bar each.
    const double bassNotes[] = {55.0, 55.0, 43.65, 49.0};
    const double padChords[][3] = {
        {220.0, 261.63, 329.63}, {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66}};

    // At 120 bpm a sixteenth is 0.125 s, so 16 steps make a 2-second bar.
    for (int step = 0; step * sixteenth < seconds; ++step)
    {
        const double t = step * sixteenth;
        const int inBar = step % 16;
        // The kick falls on steps 0, 6 and 10 of each bar and sweeps from 110 Hz down to 42 Hz
        // over 0.35 s.
        if (inBar == 0 || inBar == 6 || inBar == 10)
            addVoice(out, sampleRate, {t, 0.35, 110.0, 42.0, 0.12, 0.9f, 0.0f, 0, 0.0}, random);
        if (inBar == 4 || inBar == 12)
        {
            addVoice(out, sampleRate, {t, 0.2, 0.0, 0.0, 0.05, 0.45f, 0.1f, 1, 700.0}, random);
            addVoice(out, sampleRate, {t, 0.12, 190.0, 170.0, 0.04, 0.35f, 0.1f, 0, 0.0}, random);
        }
        // Hats fall on every even step; steps 2, 6, 10 and 14 get the longer 30 ms decay.
        if (inBar % 2 == 0)
            addVoice(out, sampleRate, {t, 0.05, 0.0, 0.0, inBar % 4 == 2 ? 0.03 : 0.012, 0.18f, -0.4f, 1, 6000.0},
                     random);
        // Bass plays on each beat and on step 7, with the root chosen from a four-bar cycle.
        if (inBar % 4 == 0 || inBar == 7)
        {
            const int bar = (step / 16) % 4;
            addVoice(out, sampleRate, {t, sixteenth * 3.0, bassNotes[bar], bassNotes[bar], 0.4, 0.35f, 0.0f, 2, 0.0},
                     random);
        }
        if (inBar == 0)
        {
            const int bar = (step / 16) % 4;
            // Each pad note rises by 0.3% over its four beats, panned left, centre and right; the
            // middle note uses the soft saw.
            for (int n = 0; n < 3; ++n)
                addVoice(out, sampleRate,
                         {t, beat * 4.0, padChords[bar][n], padChords[bar][n] * 1.003, 2.5, 0.09f,
                          n == 0 ? -0.6f : (n == 1 ? 0.0f : 0.6f), n == 1 ? 2 : 0, 0.0},
                         random);
        }
    }

    // Normalises the largest absolute sample over both channels to -3 dBFS; a silent buffer is
    // left as it is.
    const float peak = out.getMagnitude(0, length);
    if (peak > 0.0f)
        out.applyGain(kDemoPeak / peak);
    // The fade is capped at half the length, so a very short buffer is not faded over more samples
    // than it holds.
    const auto fade = std::min(length / 2, static_cast<int>(kFadeSeconds * sampleRate));
    out.applyGainRamp(length - fade, fade, 1.0f, 0.0f);
    return out;
}
} // namespace sordelhost
