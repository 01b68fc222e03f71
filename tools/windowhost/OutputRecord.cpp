/*
 * Keeps what the host's audio sent out so that take files can be checked against it. Frames live
 * in a stereo ring, addressed by an ever-growing frame count `written`, beside a list of marks
 * naming the frame where each sample rate began. The audio thread fills both through append and
 * rateChanged. checkTakes, run while hold is set so append leaves the ring alone, reads each take,
 * finds its one matching place in the ring, checks the rate there, and then requires the takes to
 * join end to end.
 */
#include "OutputRecord.h"

#include "vault/TakeFile.h"

#include <algorithm>
#include <cmath>

namespace
{
// Restarts beyond this many are not marked, so later frames keep the last marked rate.
constexpr int kMaxRateMarks = 256;
// A float compare of a 24-bit step leaves room for the float's own rounding of the output.
constexpr float kTolerance = OutputRecord::kOneLsb * 1.001f;

struct Placed
{
    juce::String name;
    std::int64_t start;
    int length;
};
} // namespace

OutputRecord::OutputRecord()
{
    // 90 s at 48 kHz gives 4,320,000 frames per channel; at a higher rate the ring spans fewer
    // seconds.
    ring.setSize(2, static_cast<int>(kSeconds * kMaxRate));
    ring.clear();
    // Sized once here, so rateChanged only fills a slot and never allocates on the audio thread.
    rates.resize(kMaxRateMarks);
}

void OutputRecord::append(const juce::AudioBuffer<float>& block, int numSamples)
{
    // A dropped block does not advance `written`, so it leaves no frames in the count.
    if (hold.load())
        return;
    const auto size = static_cast<std::int64_t>(ring.getNumSamples());
    auto at = written.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i, ++at)
    {
        // Frame 4,320,005 wraps to slot 5, overwriting the oldest frame.
        const auto slot = static_cast<int>(at % size);
        ring.setSample(0, slot, block.getSample(0, i));
        // A mono block is stored on both channels.
        ring.setSample(1, slot, block.getSample(block.getNumChannels() > 1 ? 1 : 0, i));
    }
    // Release pairs with the acquire in findTake, so every sample written above is visible once
    // the new count is read.
    written.store(at, std::memory_order_release);
}

void OutputRecord::rateChanged(double sampleRate)
{
    const int count = rateCount.load(std::memory_order_relaxed);
    if (count >= kMaxRateMarks)
        return;
    rates[static_cast<size_t>(count)] = {written.load(std::memory_order_relaxed), sampleRate};
    rateCount.store(count + 1, std::memory_order_release);
}

double OutputRecord::rateAt(std::int64_t frame) const
{
    double rate = 0.0;
    const int count = rateCount.load(std::memory_order_acquire);
    // Marks are added in rising frame order, so the last one at or before the frame wins; a frame
    // before every mark gets 0.
    for (int i = 0; i < count; ++i)
        if (rates[static_cast<size_t>(i)].frame <= frame)
            rate = rates[static_cast<size_t>(i)].rate;
    return rate;
}

float OutputRecord::recorded(int channel, std::int64_t frame) const
{
    return ring.getSample(channel, static_cast<int>(frame % ring.getNumSamples()));
}

std::int64_t OutputRecord::findTake(const juce::AudioBuffer<float>& take, int length, juce::String& error) const
{
    const auto end = written.load(std::memory_order_acquire);
    // The oldest frame the ring still holds, or 0 before it has wrapped.
    const auto first = std::max<std::int64_t>(0, end - ring.getNumSamples());
    const auto matchesAt = [&](std::int64_t start)
    {
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                if (std::abs(take.getSample(c, i) - recorded(c, start + i)) > kTolerance)
                    return false;
        return true;
    };
    std::int64_t found = -1;
    int matches = 0;
    // Every start is tried and every match counted, since a take must match exactly one place.
    for (auto start = first; start + length <= end; ++start)
        if (matchesAt(start))
        {
            found = start;
            ++matches;
        }
    if (matches == 0)
        error = "it is nowhere in the output";
    else if (matches > 1)
        error = "it matches " + juce::String(matches) + " places of the output";
    return error.isEmpty() ? found : -1;
}

juce::String OutputRecord::checkTakes(const juce::Array<juce::File>& takes) const
{
    std::vector<Placed> placed;
    juce::AudioBuffer<float> samples;
    for (const auto& file : takes)
    {
        TakeFile::Layout layout;
        const auto reader = TakeFile::openReader(file, layout);
        if (reader == nullptr)
            return file.getFileName() + " is not a readable take";
        // A take longer than the ring could never be found whole.
        if (layout.frames <= 0 || layout.frames > ring.getNumSamples())
            return file.getFileName() + " holds " + juce::String(layout.frames) + " frames, more than the record";
        const int length = static_cast<int>(layout.frames);
        samples.setSize(2, length);
        reader->read(&samples, 0, length, 0, true, layout.numChannels > 1);
        // A mono take is copied to the right channel so it compares against both.
        if (layout.numChannels < 2)
            samples.copyFrom(1, 0, samples, 0, 0, length);

        juce::String error;
        const auto start = findTake(samples, length, error);
        if (start < 0)
            return file.getFileName() + ": " + error;
        const double rate = rateAt(start);
        // Differing rates at the take's first and last frames mean a restart mark lies inside it.
        if (!juce::approximatelyEqual(rateAt(start + length - 1), rate))
            return file.getFileName() + " runs across an audio restart";
        if (!juce::approximatelyEqual(layout.sampleRate, rate))
            return file.getFileName() + " says " + juce::String(layout.sampleRate) + " Hz, but was played at " +
                   juce::String(rate) + " Hz";
        placed.push_back({file.getFileName(), start, length});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    for (size_t i = 1; i < placed.size(); ++i)
    {
        // A take at 1000 of 500 frames followed by one at 1600 gives a gap of 100, "after".
        const auto gap = placed[i].start - (placed[i - 1].start + placed[i - 1].length);
        if (gap != 0)
            return placed[i].name + " begins " + juce::String(gap) + " frames " + (gap > 0 ? "after" : "before") +
                   " the end of " + placed[i - 1].name;
    }
    return {};
}
