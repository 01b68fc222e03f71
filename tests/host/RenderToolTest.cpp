// sordel-render run as a child process: bad input fails with a message and no output file; good input renders.

#include "host/AudioFiles.h"
#include "host/DemoSignal.h"
#include "host/HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace hosttest;

// What one run of the tool gave: its exit code and the text of the single stream that was
// captured.
struct RunResult
{
    int exitCode = -1;
    juce::String output; // the stream asked for
};

// Captures stdout or stderr, never both, as captureStdout chooses; if the tool cannot be started,
// the exit code stays -1.
RunResult runTool(const juce::StringArray& args, bool captureStdout)
{
    juce::StringArray command;
    command.add(renderTool().getFullPathName());
    command.addArray(args);
    juce::ChildProcess child;
    RunResult result;
    if (!child.start(command, captureStdout ? juce::ChildProcess::wantStdOut : juce::ChildProcess::wantStdErr))
        return result;
    // Reads until the tool closes its output, then waits up to 120 s for it to finish before the
    // exit code is read.
    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish(120000);
    result.exitCode = static_cast<int>(child.getExitCode());
    return result;
}

class RenderToolTest : public HostSuite
{
protected:
    void SetUp() override
    {
        // Every test gets a new, uniquely named folder under the home folder; outFile is only
        // named here, never created.
        folder = homeFolder().getNonexistentChildFile("render", "", false);
        ASSERT_TRUE(folder.createDirectory());
        outFile = folder.getChildFile("out.wav");
    }
    // Removes the folder with whatever the tool wrote into it.
    void TearDown() override { folder.deleteRecursively(false); }

    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }

    // Writes a short valid WAV for the cases that need a real input file.
    juce::String writeInput(const char* name, double rate, int channels)
    {
        // The first `channels` channels of a 0.3 s demo signal are copied, so a mono file holds
        // the demo's channel 0.
        auto signal = sordelhost::makeDemoSignal(rate, 0.3, 120.0);
        juce::AudioBuffer<float> buffer(channels, signal.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom(ch, 0, signal, ch, 0, signal.getNumSamples());
        juce::String error;
        // EXPECT, not ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(sordelhost::writeWav24(folder.getChildFile(name), buffer, rate, error)) << error;
        return path(name);
    }

    // Short renders keep the tests quick.
    juce::StringArray quick(juce::StringArray args) const
    {
        // The defaults go after the caller's arguments: output into the test folder, no tail, and
        // 0.3 s of demo.
        args.addArray({"--out", outFile.getFullPathName(), "--tail", "0", "--demo-seconds", "0.3"});
        return args;
    }

    juce::File folder, outFile;
};

struct BadInputCase
{
    const char* label;
    std::vector<std::string> args; // "@name" stands for a file of that name in the test folder
    const char* message;           // part of the expected message on stderr
};

TEST_F(RenderToolTest, badInputFailsWithAMessageAndWritesNothing)
{
    // Bad inputs on disk: a text file named as WAV, an empty VST3-shaped folder, an LV2 bundle
    // with an unparsable manifest, and a valid 48 kHz file for the rate mismatch.
    folder.getChildFile("garbage.wav").replaceWithText("this is not audio");
    folder.getChildFile("fake.vst3").createDirectory();
    folder.getChildFile("fake.vst3").getChildFile("Contents").createDirectory();
    folder.getChildFile("fake.lv2").createDirectory();
    folder.getChildFile("fake.lv2").getChildFile("manifest.ttl").replaceWithText("not turtle");
    writeInput("stereo48k.wav", 48000.0, 2);

    const BadInputCase cases[] = {
        {"missing input", {"--in", "@missing.wav"}, "no such file"},
        {"unreadable input", {"--in", "@garbage.wav"}, "not a readable"},
        {"input at another rate", {"--in", "@stereo48k.wav", "--rate", "44100"}, "resampling is not supported"},
        {"unknown preset name", {"--preset", "No Such Preset"}, "unknown preset 'No Such Preset'"},
        {"preset index past the end", {"--preset", "15"}, "unknown preset '15'"},
        {"negative preset index", {"--preset", "-1"}, "unknown preset '-1'"},
        {"unknown parameter id", {"--set", "noSuchParam=1"}, "unknown parameter id 'noSuchParam'"},
        {"id in the wrong case", {"--set", "BitDepth=8"}, "unknown parameter id 'BitDepth'"},
        {"value above the range", {"--set", "drive=24.5"}, "out of range -12..24"},
        {"value below the range", {"--set", "bitDepth=1.99"}, "out of range 2..16"},
        {"choice index past the end", {"--set", "toneModel=5"}, "out of range 0..4"},
        {"unknown choice label", {"--set", "noiseType=Brown"}, "neither a choice index nor a label"},
        {"on/off value", {"--set", "snap=2"}, "is not on/off"},
        {"value that is not a number", {"--set", "drive=loud"}, "is not a number"},
        {"non-finite value", {"--set", "drive=nan"}, "is not a number"},
        {"setting without a value", {"--set", "drive"}, "not of the form id=value"},
        {"missing plug-in", {"--plugin", "@missing.vst3"}, "cannot load plug-in"},
        {"folder that is no VST3", {"--plugin", "@fake.vst3"}, "cannot load plug-in"},
        {"bundle that is no LV2", {"--lv2", "--plugin", "@fake.lv2"}, "cannot load plug-in"},
        {"LV2 URI that is not there", {"--lv2", "--uri", "urn:vantrel:nothing"}, "cannot load plug-in"},
        {"zero sample rate", {"--rate", "0"}, "option --rate"},
        {"fractional block size", {"--block", "12.5"}, "whole number"},
        {"unknown option", {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"option without its value", {"--preset"}, "needs a value"},
        {"output folder that does not exist", {"--out", "@no/such/folder/out.wav"}, "cannot write output"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        juce::StringArray args;
        for (const auto& a : c.args)
            args.add(a.rfind('@', 0) == 0 ? path(a.c_str() + 1) : juce::String(a));
        // --out in the case itself wins over the default one added here (the last --out counts).
        auto full = quick({});
        full.addArray(args);
        const auto run = runTool(full, false);
        // Every case must exit nonzero, print its message on stderr, write no out.wav, and create
        // none of the "no/such/folder" path.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(c.message)) << "stderr: " << run.output;
        EXPECT_FALSE(outFile.exists());
        EXPECT_FALSE(folder.getChildFile("no").exists());
    }
}

struct WrittenWav
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> audio;
};

// Reads a WAV fully into memory; an unreadable file gives a WrittenWav with zero rate, channels
// and length.
WrittenWav readBack(const juce::File& file)
{
    WrittenWav w;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return w;
    w.rate = reader->sampleRate;
    w.channels = static_cast<int>(reader->numChannels);
    w.bits = static_cast<int>(reader->bitsPerSample);
    w.length = reader->lengthInSamples;
    w.audio.setSize(w.channels, static_cast<int>(w.length));
    // Fills both stereo halves, so a mono file is read without leaving a channel empty.
    reader->read(&w.audio, 0, static_cast<int>(w.length), 0, true, true);
    return w;
}

TEST_F(RenderToolTest, rendersTheDemoThroughTheVst3WithAPresetIntoA24BitStereoWav)
{
    const auto run = runTool(quick({"--preset", "Destroyed Loop", "--set", "gateDelayEnable=on"}), true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The tool's report at its default rate of 44100 Hz: the latency matches the 44100 Hz entry of
    // the VST3 latency cases, and "Destroyed Loop" is program index 9.
    EXPECT_TRUE(run.output.contains("latency: 1905 samples")) << run.output;
    EXPECT_TRUE(run.output.contains("preset:  9 \"Destroyed Loop\"")) << run.output;
    EXPECT_TRUE(run.output.contains("tail:    8.00 s reported")) << run.output;
    EXPECT_TRUE(run.output.contains("output level: peak")) << run.output;

    const auto w = readBack(outFile);
    EXPECT_EQ(w.rate, 44100.0);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 24);
    // 0.3 s at 44100 Hz is 13230 samples; with no tail the file is exactly the demo's length.
    EXPECT_EQ(w.length, static_cast<juce::int64>(0.3 * 44100.0));
    EXPECT_GT(w.audio.getMagnitude(0, w.audio.getNumSamples()), 0.0f);
}

TEST_F(RenderToolTest, rendersAMonoWavThroughTheLv2AtTheFilesRate)
{
    const auto in = writeInput("mono48k.wav", 48000.0, 1);
    // The input file is 48 kHz mono and no --rate is given, so the render runs at the file's rate.
    const auto run = runTool(quick({"--lv2", "--in", in, "--stopped", "--block", "100"}), true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("(LV2)")) << run.output;
    const auto w = readBack(outFile);
    EXPECT_EQ(w.rate, 48000.0);
    // A mono input still comes out as a stereo file.
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.length, static_cast<juce::int64>(0.3 * 48000.0));
    // Channel 1 must carry sound, so the single input channel reaches the second output as well.
    EXPECT_GT(w.audio.getMagnitude(1, 0, w.audio.getNumSamples()), 0.0f);
}

TEST_F(RenderToolTest, listsWhatTheHostSees)
{
    const auto presets = runTool({"--list-presets"}, true);
    ASSERT_EQ(presets.exitCode, 0);
    juce::StringArray lines;
    lines.addLines(presets.output.trimEnd());
    ASSERT_EQ(lines.size(), 15);
    // The first program carries the "*" that marks the current one when no preset is chosen.
    EXPECT_TRUE(lines[0].contains("* Classic 12/26")) << lines[0];
    EXPECT_TRUE(lines[14].contains("Full Mix Ghost")) << lines[14];

    const auto params = runTool({"--list-params", "--set", "bitDepth=8"}, true);
    ASSERT_EQ(params.exitCode, 0);
    lines.clearQuick();
    lines.addLines(params.output.trimEnd());
    // For example, with 30 layout parameters the listing would have 33 lines.
    ASSERT_EQ(lines.size(), 1 + kNumParams + 2); // header, the layout, "Bypass" and "Program"
    EXPECT_TRUE(lines[1].contains("bitDepth")) << lines[1];
    // Values are listed with two decimals, so the --set value 8 shows as "8.00".
    EXPECT_TRUE(lines[1].trimEnd().endsWith("8.00")) << lines[1]; // the current value after --set
    // lines[kNumParams] is the last layout parameter, since the listing's first line is a header.
    EXPECT_TRUE(lines[kNumParams].contains("toneAmount")) << lines[kNumParams];
    EXPECT_FALSE(outFile.exists());
}
// The bounds of a range are values of the parameter: written in decimal they pass although their double lies
// just beyond the float bound.
TEST_F(RenderToolTest, acceptsTheBoundsOfEveryRange)
{
    // Each continuous parameter's minimum and maximum, formatted from float by juce::String, is
    // passed through --set; with --list-params this checks they are accepted without rendering.
    juce::StringArray args{"--list-params"};
    for (int k = 0; k < kNumParams; ++k)
    {
        const auto& spec = paramSpec(static_cast<Param>(k));
        if (spec.kind == ParamKind::continuous)
            for (const float bound : {spec.min, spec.max})
                args.addArray({"--set", juce::String(spec.id) + "=" + juce::String(bound)});
    }
    const auto listing = runTool(args, false);
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    // One bound-like value also goes through a full render, not just the listing.
    const auto run = runTool(quick({"--set", "gateAttack=0.1"}), true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The LV2 and the VST3 list the presets with the same indexes, --preset N picks the same program in both, and the
// parameters listed after a preset hold its values.
TEST_F(RenderToolTest, presetsHaveTheSameIndexesInBothFormats)
{
    const auto vst3 = runTool({"--list-presets"}, true);
    const auto lv2 = runTool({"--lv2", "--list-presets"}, true);
    ASSERT_EQ(vst3.exitCode, 0);
    ASSERT_EQ(lv2.exitCode, 0);
    // The whole listings, indexes, names and current-program mark, must match character for
    // character.
    EXPECT_EQ(lv2.output, vst3.output);

    for (const bool useLv2 : {false, true})
    {
        SCOPED_TRACE(useLv2 ? "LV2" : "VST3");
        juce::StringArray args{"--preset", "9", "--list-params", "--list-presets"};
        if (useLv2)
            args.add("--lv2");
        const auto run = runTool(args, true);
        ASSERT_EQ(run.exitCode, 0);
        juce::StringArray lines;
        lines.addLines(run.output.trimEnd());
        bool sawBitDepth = false, sawCurrent = false;
        for (const auto& line : lines)
        {
            // Both flags keep the result of the last matching line; the bitDepth value may be
            // printed as "8.00" or as "8".
            if (line.contains(" bitDepth "))
                sawBitDepth = line.trimEnd().endsWith("8.00") || line.trimEnd().endsWith(" 8");
            if (line.contains("*"))
                sawCurrent = line.contains("9 * Destroyed Loop");
        }
        EXPECT_TRUE(sawBitDepth) << run.output;
        EXPECT_TRUE(sawCurrent) << run.output;
    }
    // A render, not just a listing, must report program 9 when the preset comes through the LV2.
    const auto lv2Render = runTool(quick({"--lv2", "--preset", "9"}), true);
    ASSERT_EQ(lv2Render.exitCode, 0) << lv2Render.output;
    EXPECT_TRUE(lv2Render.output.contains("preset:  9 \"Destroyed Loop\"")) << lv2Render.output;
}
} // namespace
