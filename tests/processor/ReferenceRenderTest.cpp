// The chain's sound against stored renders: the default state, every factory preset and each busy stage
// setting render a fixed synthetic mix, and the output must match the stored render within kMaxResidualDb
// (the power of the difference against the reference's power). The chain uses a few bounded approximations
// (a rational tanh, for one), so the match is not bit for bit; each case prints its residual.
//
// The exceptions: in the cases of kQuantiserStepCases the drive's output, moved by the rational tanh within its
// bound (4e-7), crosses a step of the 12-bit crusher now and then, so a loud sample lands one step away; that
// residual is the crusher's own step noise on a handful of samples (with the crusher off the same cases stay
// within -108 dB), and these cases are held to kQuantiserStepResidualDb instead.
//
// The references are 24-bit WAV files in fixtures/. To write them anew from the current
// code (only when a change of sound is intended): SORDEL_WRITE_REFERENCES=1 sordel_tests
// --gtest_filter='ReferenceRender.*'

#include "ChainTestUtils.h"
#include "StageSettings.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kRenderSamples = 24000; // 0.5 s
constexpr int kReferenceBits = 24;
constexpr double kMaxResidualDb = -90.0;
constexpr double kQuantiserStepResidualDb = -82.0;
const char* const kQuantiserStepCases[] = {"preset-classic-speed-down", "preset-old-sampler-bus", "stage-speed-7"};

double residualBoundFor(const std::string& name)
{
    for (const char* c : kQuantiserStepCases)
        if (name == c)
            return kQuantiserStepResidualDb;
    return kMaxResidualDb;
}

struct RenderCase
{
    std::string name;
    int program = testutil::kDefaultState;
    const testutil::StageSetting* setting = nullptr;
};

std::string fileNameFor(const juce::String& label)
{
    return label.toLowerCase()
        .replaceCharacters(" /+", "--p")
        .retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789-")
        .toStdString();
}

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases{{"default", testutil::kDefaultState, nullptr}};
    SordelProcessor names;
    for (int program = 0; program < names.getNumPrograms(); ++program)
        cases.push_back({"preset-" + fileNameFor(names.getProgramName(program)), program, nullptr});
    for (const auto& setting : testutil::stageSettings())
        cases.push_back({"stage-" + fileNameFor(setting.label), testutil::kDefaultState, &setting});
    return cases;
}

std::vector<std::vector<float>> render(const RenderCase& renderCase)
{
    auto processor = testutil::makeProcessor();
    testutil::selectState(*processor, renderCase.program);
    if (renderCase.setting != nullptr)
        testutil::applyStageSetting(*processor, *renderCase.setting);
    processor->prepareToPlay(kRate, kBlockSize);
    return testutil::runBlocks(*processor, testsignal::music(kRate, kRenderSamples), {kBlockSize});
}

juce::File fixturesDir() { return juce::File(SORDEL_TEST_FIXTURES); }

bool writeWav(const juce::File& file, const std::vector<std::vector<float>>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), kRate, static_cast<unsigned>(audio.size()), kReferenceBits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    std::vector<const float*> channels;
    for (const auto& c : audio)
        channels.push_back(c.data());
    return writer->writeFromFloatArrays(channels.data(), static_cast<int>(channels.size()),
                                        static_cast<int>(audio[0].size()));
}

std::vector<std::vector<float>> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    const int n = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), n);
    reader->read(&buffer, 0, n, 0, true, true);
    std::vector<std::vector<float>> audio;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + n);
    return audio;
}

// Power of the difference relative to the reference's power, in dB.
double residualDb(const std::vector<std::vector<float>>& out, const std::vector<std::vector<float>>& ref)
{
    double diff = 0.0, power = 0.0;
    for (std::size_t c = 0; c < ref.size(); ++c)
        for (std::size_t i = 0; i < ref[c].size(); ++i)
        {
            const double d = static_cast<double>(out[c][i]) - ref[c][i];
            diff += d * d;
            power += static_cast<double>(ref[c][i]) * ref[c][i];
        }
    if (diff == 0.0)
        return -400.0;
    return 10.0 * std::log10(diff / std::max(power, 1e-30));
}

bool writingReferences() { return std::getenv("SORDEL_WRITE_REFERENCES") != nullptr; }
} // namespace

TEST(ReferenceRender, WritesReferencesOnRequest)
{
    if (!writingReferences())
        GTEST_SKIP() << "set SORDEL_WRITE_REFERENCES to write the reference renders";
    ASSERT_TRUE(fixturesDir().createDirectory());
    for (const auto& renderCase : renderCases())
    {
        const auto audio = render(renderCase);
        ASSERT_TRUE(writeWav(fixturesDir().getChildFile(renderCase.name + ".wav"), audio)) << renderCase.name;
    }
}

TEST(ReferenceRender, EveryPresetAndStageSettingMatchesItsReference)
{
    if (writingReferences())
        GTEST_SKIP() << "writing the references";
    const auto cases = renderCases();
    for (const auto& renderCase : cases)
    {
        SCOPED_TRACE(renderCase.name);
        const auto reference = readWav(fixturesDir().getChildFile(renderCase.name + ".wav"));
        ASSERT_EQ(reference.size(), 2u);
        ASSERT_EQ(reference[0].size(), static_cast<std::size_t>(kRenderSamples));
        const auto audio = render(renderCase);
        const double residual = residualDb(audio, reference);
        std::printf("%-32s residual %7.1f dB\n", renderCase.name.c_str(), residual);
        EXPECT_LE(residual, residualBoundFor(renderCase.name));
    }
}
