// The audio lifecycle as the host drives it: preparing, resetting and each block, with the host's bypass (a
// crossfade with the input delayed by the latency) around the chain and the vault's audition and capture taps.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kBypassCrossfadeSeconds = 0.01;
} // namespace

int SordelProcessor::latencyForSampleRate(double rate) { return SordelChain::latencyForSampleRate(rate); }

ParamValues SordelProcessor::currentParamValues() const
{
    ParamValues p;
    for (int k = 0; k < kNumParams; ++k)
        p.v[static_cast<std::size_t>(k)] = rawParams[static_cast<std::size_t>(k)]->load(std::memory_order_relaxed);
    return p;
}

void SordelProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    announceParametersToLv2Host(); // the LV2 client prepares right after creating the plug-in
    const int latency = chain.prepare(sampleRate, blockSize, currentParamValues());
    if (!chain.isPrepared())
    {
        // A rate the chain does not run at (a host's set-up at 0 Hz, a negative rate, NaN, 10 MHz): every block is
        // silence until the next prepare at a rate it runs at, the latency stays as reported, nothing is
        // allocated, and the vault lets go as at a release (a running capture's part so far becomes a take).
        vaultOwner.release();
        return;
    }
    const int block = chain.preparedBlockSize();
    vaultOwner.prepare(sampleRate);

    setLatencySamples(latency);
    bypassDelayLength = latency;
    bypassDelayLine.setSize(2, std::max(1, latency));
    bypassDelayLine.clear();
    bypassWritePos = 0;
    bypassScratch.setSize(2, block);
    bypassBlendStep = 1.0f / std::max(1.0f, static_cast<float>(kBypassCrossfadeSeconds * sampleRate));
    bypassBlendKnown = false;
}

void SordelProcessor::releaseResources() { vaultOwner.release(); }

void SordelProcessor::reset() { resetAllDSP(); }

void SordelProcessor::resetAllDSP() { chain.reset(); }

bool SordelProcessor::bypassRingReady(int numChannels) const
{
    return bypassDelayLength > 0 && bypassDelayLine.getNumSamples() >= bypassDelayLength &&
           bypassDelayLine.getNumChannels() >= numChannels;
}

void SordelProcessor::delayThroughBypassRing(juce::AudioBuffer<float>& buffer, int nCh, int n)
{
    int pos = bypassWritePos;
    for (int c = 0; c < nCh; ++c)
    {
        float* x = buffer.getWritePointer(c);
        float* ring = bypassDelayLine.getWritePointer(c);
        pos = bypassWritePos;
        // The block and the ring trade places, in the runs between the ring's wraps.
        for (int i = 0; i < n;)
        {
            const int run = std::min(n - i, bypassDelayLength - pos);
            std::swap_ranges(x + i, x + i + run, ring + pos);
            i += run;
            pos += run;
            if (pos >= bypassDelayLength)
                pos = 0;
        }
    }
    bypassWritePos = pos;
}

juce::AudioBuffer<float> SordelProcessor::bypassScratchView(const juce::AudioBuffer<float>& source, int nCh, int n)
{
    if (n > bypassScratch.getNumSamples())
        bypassScratch.setSize(2, n, false, false, true);
    for (int c = 0; c < nCh; ++c)
        bypassScratch.copyFrom(c, 0, source, c, 0, n);
    // Refers to the scratch memory; for two channels JUCE keeps the pointer table inside the buffer.
    return {bypassScratch.getArrayOfWritePointers(), nCh, n};
}

void SordelProcessor::blendBypass(float* const* dest, const float* const* chainOut, const float* const* delayed,
                                  int nCh, int n, float target)
{
    if (!bypassBlendKnown)
    {
        bypassBlendKnown = true;
        bypassBlend = target;
    }
    if (bypassBlend == target)
        return; // dest already holds the source that target selects
    for (int i = 0; i < n; ++i)
    {
        bypassBlend = target > bypassBlend ? std::min(target, bypassBlend + bypassBlendStep)
                                           : std::max(target, bypassBlend - bypassBlendStep);
        for (int c = 0; c < nCh; ++c)
            dest[c][i] = chainOut[c][i] + (delayed[c][i] - chainOut[c][i]) * bypassBlend;
    }
}

template <typename Piece>
void SordelProcessor::inPreparedPieces(juce::AudioBuffer<float>& buffer, Piece&& piece)
{
    const int n = buffer.getNumSamples();
    const int largest = chain.preparedBlockSize();
    if (n <= largest)
    {
        piece(buffer);
        return;
    }
    // A host's block beyond the prepared maximum goes through in pieces of that size, so that nothing on the audio
    // thread grows. The views refer to the block's own channels (JUCE keeps a stereo view's pointers inside it).
    for (int start = 0; start < n; start += largest)
    {
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                      std::min(largest, n - start));
        piece(view);
    }
}

void SordelProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    deliverPendingHostNotices();
    const juce::ScopedNoDenormals noDenormals;
    if (!chain.isPrepared())
        return; // the input passes as it is
    inPreparedPieces(buffer, [this](juce::AudioBuffer<float>& piece) { processBypassedPiece(piece); });
}

void SordelProcessor::processBypassedPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int nCh = std::min(buffer.getNumChannels(), 2);
    if (nCh == 0 || n == 0 || !bypassRingReady(nCh))
        return;
    // The chain goes on running on a copy, unheard, so that releasing the bypass finds it current.
    auto unheard = bypassScratchView(buffer, nCh, n);
    runChain(unheard, nCh, n, false);
    delayThroughBypassRing(buffer, nCh, n);
    blendBypass(buffer.getArrayOfWritePointers(), unheard.getArrayOfReadPointers(), buffer.getArrayOfReadPointers(),
                nCh, n, 1.0f);
}

bool SordelProcessor::noiseFloorActive()
{
    if (vaultCapturing.load() || auditionPlaying.load() || isNonRealtime())
        return true;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return true;
    const auto position = playHead->getPosition();
    return !position.hasValue() || position->getIsPlaying();
}

float SordelProcessor::hostTempo()
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto hostTempo = position->getBpm(); hostTempo.hasValue() && *hostTempo > 0.1)
                return static_cast<float>(*hostTempo);
    return 0.0f;
}

void SordelProcessor::feedInput(juce::AudioBuffer<float>& buffer, int nCh, int n)
{
    if (auditionPlaying.load() && auditionPreFx.load())
        renderAuditionBlock(buffer, nCh, n);
}

void SordelProcessor::runChain(juce::AudioBuffer<float>& buffer, int nCh, int n, bool live)
{
    chain.process(buffer, getTotalNumInputChannels(), nCh, n, currentParamValues(), *this, live);
}

void SordelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    ignoreNextProgramChange.exchange(false);
    deliverPendingHostNotices();
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;
    if (!chain.isPrepared())
    {
        // Never prepared, or last prepared at a rate the chain does not run at.
        buffer.clear();
        return;
    }
    inPreparedPieces(buffer, [this](juce::AudioBuffer<float>& piece) { processPiece(piece); });
}

void SordelProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int nCh = std::min(buffer.getNumChannels(), 2);

    // The bypass ring hears the input of every block, so that engaging the bypass finds it current;
    // while a release crossfade runs, the delayed input it hands back is faded out.
    const bool bypassReady = bypassRingReady(nCh);
    juce::AudioBuffer<float> delayed;
    if (bypassReady)
    {
        delayed = bypassScratchView(buffer, nCh, n);
        delayThroughBypassRing(delayed, nCh, n);
    }
    runChain(buffer, nCh, n, true);
    if (bypassReady)
        blendBypass(buffer.getArrayOfWritePointers(), buffer.getArrayOfReadPointers(), delayed.getArrayOfReadPointers(),
                    nCh, n, 0.0f);

    if (auditionPlaying.load() && !auditionPreFx.load())
        renderAuditionBlock(buffer, nCh, n);
    captureTap(buffer, nCh, n);

    dsp::raisePeak(outputPeakL, dsp::channelPeak(buffer, 0, n));
    dsp::raisePeak(outputPeakR, dsp::channelPeak(buffer, nCh > 1 ? 1 : 0, n));
}
