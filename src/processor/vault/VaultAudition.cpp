// The audition player: a region of a loaded take, with fades, played in place of the input or
// the output on the audio thread.

#include "dsp/FadeCurve.h"
#include "processor/PluginProcessor.h"
#include "processor/vault/VaultHandshake.h"

#include <cmath>

namespace
{
// Plays a region of a loaded take on the audio thread, with fade-in and fade-out gains, while the
// message thread passes loading on to the vault's owner and starts playback. The region's bounds,
// fades, curves and loop flag are atomics read afresh each block; vaultPlayAudition sets the start
// position and raises the playing flag, and renderAuditionBlock writes the region over the first
// one or two output channels. The flag is lowered when a region without the loop runs out, or when
// the region is under 64 frames.
constexpr int kMinRegion = 64; // a shorter region does not play
}

int SordelProcessor::vaultAuditionLimit() const { return vaultOwner.auditionLimit(); }

double SordelProcessor::vaultPreparedRate() const { return vaultOwner.preparedRate(); }

void SordelProcessor::vaultLoadAudition(const juce::AudioBuffer<float>& take) { vaultOwner.loadAudition(take, 0.0); }

bool SordelProcessor::vaultLoadAuditionAt(const juce::AudioBuffer<float>& take, double rate)
{
    return vaultOwner.loadAudition(take, rate);
}

bool SordelProcessor::vaultHandOverAudition(juce::AudioBuffer<float>&& copy, double rate)
{
    return vaultOwner.handOverAudition(std::move(copy), rate);
}

bool SordelProcessor::vaultPlayAudition()
{
    const int length = auditionLength.load();
    if (length <= 0)
        return false;
    // Bounds are clamped to the take and may come in either order: a start of 1000 and an end of
    // 960 gives a distance of 40, which is refused.
    const int a = juce::jlimit(0, length, auditionRegionStart.load());
    const int b = juce::jlimit(0, length, auditionRegionEnd.load());
    if (std::abs(b - a) < kMinRegion)
        return false;
    // Playback starts at the lower bound, whichever bound that is.
    auditionPosition.exchange(std::min(a, b));
    auditionPlaying.exchange(true);
    return true;
}

void SordelProcessor::renderAuditionBlock(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    auditionRendering.exchange(true);
    if (auditionPlaying.load())
    {
        // The smaller of the buffer's size and the take's length, so no read goes past the buffer.
        const int end = std::min(auditionBuffer.getNumSamples(), auditionLength.load());
        const int a = juce::jlimit(0, std::max(0, end), auditionRegionStart.load());
        const int b = juce::jlimit(0, std::max(0, end), auditionRegionEnd.load());
        const int lo = std::min(a, b), hi = std::max(a, b);
        const int regionLength = hi - lo;
        const bool loop = auditionLoop.load();
        if (regionLength < kMinRegion)
        {
            auditionPlaying.store(false);
        }
        else
        {
            const int fadeIn = juce::jlimit(0, regionLength, auditionFadeInSamples.load());
            const int fadeOut = juce::jlimit(0, regionLength, auditionFadeOutSamples.load());
            const int inCurve = auditionFadeInCurve.load(), outCurve = auditionFadeOutCurve.load();
            // At most two channels are written; a mono take feeds both through the second source
            // pointer.
            const int written = std::min({numChannels, 2, buffer.getNumChannels()});
            const float* sources[2] = {auditionBuffer.getReadPointer(0),
                                       auditionBuffer.getReadPointer(auditionBuffer.getNumChannels() > 1 ? 1 : 0)};
            float* dest[2] = {buffer.getWritePointer(0), written > 1 ? buffer.getWritePointer(1) : nullptr};
            // A position on the region's end has played the region: without the loop that is its end, not a new
            // start (a region of whole blocks ends exactly on a block's end). From elsewhere outside it starts over.
            const int position = auditionPosition.load();
            int j = (position >= lo && position < hi) ? position : lo;
            bool ended = !loop && position == hi;
            for (int i = 0; i < numSamples; ++i)
            {
                // With the loop, reaching hi wraps back: lo 100, hi 164, j 164 goes back to 100.
                if (!ended && j >= hi)
                {
                    if (loop)
                        j = lo;
                    else
                        ended = true;
                }
                if (ended)
                {
                    for (int c = 0; c < written; ++c)
                        dest[c][i] = 0.0f;
                    continue;
                }
                const float gain = FadeCurve::regionGain(j - lo, regionLength, fadeIn, fadeOut, inCurve, outCurve);
                for (int c = 0; c < written; ++c)
                {
                    const float s = (j >= 0 && j < end) ? sources[c][j] : 0.0f;
                    // Non-finite samples become silence; the rest are clamped to [-1, 1] before
                    // the gain is applied.
                    dest[c][i] = std::isfinite(s) ? juce::jlimit(-1.0f, 1.0f, s) * gain : 0.0f;
                }
                ++j;
            }
            // The next block resumes from here; without the loop an ended region leaves j at hi,
            // which the next block reads as ended.
            auditionPosition.exchange(j);
            if (ended)
                auditionPlaying.store(false);
        }
    }
    // Lowered with release order, after every read of the buffer in this block.
    auditionRendering.store(false, std::memory_order_release);
}
