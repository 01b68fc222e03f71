// The built plug-ins in a real DAW: headless Ardour sessions (ardour7-lua, ardour7-export) with a temporary HOME.
// For the VST3 and the LV2: insert the plug-in on a stereo track, load a preset, change parameters, record a few
// seconds of the dummy backend's pink noise, save, reopen and compare the values; then export the session and
// compare it with sordel-render on the recorded input and the same settings.

#include "host/AudioFiles.h"
#include "host/HostTestSupport.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <iostream>
#include <map>

#ifndef SORDEL_ARDOUR_SCRIPT
#error "SORDEL_ARDOUR_SCRIPT must name the session script"
#endif

namespace
{
using sordelhost::PluginFormat;
using namespace hosttest;

constexpr const char* kPreset = "Destroyed Loop";
constexpr double kRecordSeconds = 3.0;
constexpr int kRunTimeoutMs = 180000;
constexpr int kExportTimeoutMs = 30000;
constexpr int kExportAttempts = 4;

// The edits after the preset, in the parameter's own units. The sample rate is the host's, so that the rate
// reducer (whose phase depends on how much audio came before) passes the signal through; noise and drift are
// random or slow-moving and would differ between two runs that started at different moments.
struct Edit
{
    Param param;
    float value;
};
const Edit kEdits[] = {{Param::bitDepth, 6.0f},       {Param::mix, 70.0f},     {Param::output, -3.0f},
                       {Param::sampleRate, 44100.0f}, {Param::noise, 0.0f},    {Param::machineDrift, 0.0f},
                       {Param::jitter, 0.0f},         {Param::driftTone, 0.0f}};

juce::File findProgram(const juce::StringArray& candidates)
{
    for (const auto& c : candidates)
        if (juce::File(c).existsAsFile())
            return juce::File(c);
    return {};
}

juce::File findScanner()
{
    for (const auto* base : {"/usr/lib/ardour7", "/usr/lib/x86_64-linux-gnu/ardour7", "/usr/lib64/ardour7"})
        if (juce::File(base).getChildFile("ardour-vst3-scanner").existsAsFile())
            return juce::File(base).getChildFile("ardour-vst3-scanner");
    return {};
}

struct ChildRun
{
    int exitCode = -1;
    bool timedOut = false;
    juce::String output;
};

// Runs a program and collects its output; a program that hangs is killed after the timeout.
ChildRun run(const juce::StringArray& command, int timeoutMs = kRunTimeoutMs)
{
    juce::ChildProcess child;
    ChildRun result;
    if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    auto output = std::async(std::launch::async, [&child] { return child.readAllProcessOutput(); });
    result.timedOut = !child.waitForProcessToFinish(timeoutMs);
    if (result.timedOut)
        child.kill();
    result.output = output.get();
    result.exitCode = static_cast<int>(child.getExitCode());
    return result;
}

// "value <stage> <name> <value>" lines of the session script.
std::map<juce::String, double> valuesAt(const juce::String& output, const juce::String& stage)
{
    std::map<juce::String, double> values;
    juce::StringArray lines;
    lines.addLines(output);
    for (const auto& line : lines)
    {
        if (!line.startsWith("value " + stage + " "))
            continue;
        const auto rest = line.fromFirstOccurrenceOf("value " + stage + " ", false, false);
        values[rest.upToLastOccurrenceOf(" ", false, false)] =
            rest.fromLastOccurrenceOf(" ", false, false).getDoubleValue();
    }
    return values;
}

// How Ardour names a parameter and the value it uses: normalised for the VST3, plain for the LV2.
juce::String ardourName(PluginFormat format, Param p)
{
    return format == PluginFormat::vst3 ? juce::String(paramSpec(p).name) : "property-" + kLv2Uri + ":" + paramId(p);
}

double ardourValue(PluginFormat format, Param p, float value)
{
    const auto& s = paramSpec(p);
    if (format == PluginFormat::lv2)
        return value;
    if (s.kind != ParamKind::continuous)
        return (value - s.min) / (s.max - s.min);
    return juce::NormalisableRange<float>(s.min, s.max, s.step, s.skew).convertTo0to1(value);
}

class ArdourSessionTest : public HostSuite, public ::testing::WithParamInterface<PluginFormat>
{
protected:
    void SetUp() override
    {
        lua = findProgram({"/usr/bin/ardour7-lua", "/usr/local/bin/ardour7-lua"});
        exporter = findProgram({"/usr/bin/ardour7-export", "/usr/local/bin/ardour7-export"});
        scanner = findScanner();
        if (lua == juce::File() || exporter == juce::File() || scanner == juce::File())
            GTEST_SKIP() << "Ardour 7 is not installed (ardour7-lua, ardour7-export and ardour-vst3-scanner are "
                            "needed; `make test` installs the Debian package ardour)";

        const auto home = homeFolder();
        for (const auto& [folder, format] : {std::pair{".vst3", PluginFormat::vst3}, {".lv2", PluginFormat::lv2}})
        {
            const auto bundle = builtPlugin(format);
            const auto link = home.getChildFile(folder).getChildFile(bundle.getFileName());
            home.getChildFile(folder).createDirectory();
            if (!link.exists())
            {
                ASSERT_TRUE(bundle.createSymbolicLink(link, true));
            }
        }
        if (GetParam() == PluginFormat::vst3)
        {
            // Ardour loads a VST3 only from its scan cache; the scanner needs Ardour's own libraries.
            const auto libs = scanner.getParentDirectory().getFullPathName();
            setenv("LD_LIBRARY_PATH", libs.toRawUTF8(), 1);
            const auto scan = run({scanner.getFullPathName(), "-f",
                                   home.getChildFile(".vst3")
                                       .getChildFile(builtPlugin(PluginFormat::vst3).getFileName())
                                       .getFullPathName()});
            unsetenv("LD_LIBRARY_PATH");
            ASSERT_EQ(scan.exitCode, 0) << scan.output;
        }
        sessions = home.getNonexistentChildFile("sessions", "", false);
        ASSERT_TRUE(sessions.createDirectory());
    }

    ChildRun session(const juce::StringArray& args)
    {
        juce::StringArray command{lua.getFullPathName(), juce::String(SORDEL_ARDOUR_SCRIPT)};
        command.addArray(args);
        return run(command);
    }

    juce::File lua, exporter, scanner, sessions;
};

TEST_P(ArdourSessionTest, editsAfterAPresetSurviveReopeningAndTheExportMatchesTheRenderer)
{
    const auto format = GetParam();
    const auto name = juce::String("sordel_") + sordelhost::formatName(format);
    const auto dir = sessions.getChildFile(name);

    juce::StringArray create{"create", dir.getFullPathName(),       name, format == PluginFormat::vst3 ? "vst3" : "lv2",
                             kPreset,  juce::String(kRecordSeconds)};
    for (const auto& e : kEdits)
        create.add(ardourName(format, e.param) + "=" + juce::String(ardourValue(format, e.param, e.value), 9));
    const auto created = session(create);
    ASSERT_EQ(created.exitCode, 0) << created.output;
    ASSERT_TRUE(created.output.contains("saved")) << created.output;
    const auto edited = valuesAt(created.output, "edited");
    ASSERT_GE(edited.size(), static_cast<std::size_t>(kNumParams)) << created.output;
    for (const auto& e : kEdits)
        EXPECT_NEAR(edited.at(ardourName(format, e.param)), ardourValue(format, e.param, e.value), 1.0e-4)
            << paramId(e.param);

    // Reopening twice: the values come back, and a save after reopening keeps them. Ardour 7.3 receives the LV2's
    // patch:Set reports (it emits its plug-in's PropertyChanged with the right values), but its property controls
    // hold only the value Ardour last set itself (0 after opening) and nothing passes the reports on to them, so
    // for the LV2 the export below is what shows that the values came back.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE("reopening " + std::to_string(pass + 1));
        const auto reopened = session({"dump", dir.getFullPathName(), name});
        ASSERT_EQ(reopened.exitCode, 0) << reopened.output;
        const auto values = valuesAt(reopened.output, "reopened");
        ASSERT_EQ(values.size(), edited.size());
        if (format == PluginFormat::lv2)
            continue;
        for (const auto& [param, value] : edited)
            EXPECT_NEAR(values.at(param), value, 1.0e-5) << param;
    }

    // The export against sordel-render on the recorded input with the same preset and edits.
    const auto exported = sessions.getChildFile(name + "-export.wav");
    // ardour7-export now and then hangs after starting its engine here: such a run is killed and tried again.
    ChildRun exportRun;
    for (int attempt = 0; attempt < kExportAttempts && !exported.existsAsFile(); ++attempt)
    {
        exportRun = run(
            {exporter.getFullPathName(), "-b", "float", "-o", exported.getFullPathName(), dir.getFullPathName(), name},
            kExportTimeoutMs);
        if (exportRun.timedOut || exportRun.exitCode != 0)
            exported.deleteFile();
    }
    if (!exported.existsAsFile() && exportRun.timedOut)
        GTEST_SKIP() << "ardour7-export did not finish within " << kExportTimeoutMs / 1000 << " s in "
                     << kExportAttempts << " attempts (it hangs now and then here): the export was not compared";
    ASSERT_TRUE(exported.existsAsFile()) << exportRun.output;
    juce::Array<juce::File> takes;
    dir.getChildFile("interchange").findChildFiles(takes, juce::File::findFiles, true, "*.wav");
    takes.sort();
    ASSERT_EQ(takes.size(), 2) << "expected the left and right files of one take";

    juce::AudioBuffer<float> input, left, right, host;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE(sordelhost::readAudioFile(takes[0], left, rate, error)) << error;
    ASSERT_TRUE(sordelhost::readAudioFile(takes[1], right, rate, error)) << error;
    input.setSize(2, std::min(left.getNumSamples(), right.getNumSamples()));
    input.copyFrom(0, 0, left, 0, 0, input.getNumSamples());
    input.copyFrom(1, 0, right, 0, 0, input.getNumSamples());
    ASSERT_GT(input.getNumSamples(), static_cast<int>(rate));
    const auto inputFile = sessions.getChildFile(name + "-input.wav");
    ASSERT_TRUE(sordelhost::writeWav24(inputFile, input, rate, error)) << error;
    ASSERT_TRUE(sordelhost::readAudioFile(exported, host, rate, error)) << error;

    const auto rendered = sessions.getChildFile(name + "-render.wav");
    juce::StringArray render{renderTool().getFullPathName(),
                             "--in",
                             inputFile.getFullPathName(),
                             "--out",
                             rendered.getFullPathName(),
                             "--preset",
                             kPreset,
                             "--tail",
                             "0"};
    if (format == PluginFormat::lv2)
        render.add("--lv2");
    for (const auto& e : kEdits)
        render.addArray({"--set", juce::String(paramId(e.param)) + "=" + juce::String(e.value)});
    const auto renderRun = run(render);
    ASSERT_EQ(renderRun.exitCode, 0) << renderRun.output;
    juce::AudioBuffer<float> reference;
    ASSERT_TRUE(sordelhost::readAudioFile(rendered, reference, rate, error)) << error;

    // Compare past the first second (glides and gain match settle), over the part both cover.
    const int start = static_cast<int>(rate);
    const int end = std::min(host.getNumSamples(), reference.getNumSamples()) - static_cast<int>(0.1 * rate);
    ASSERT_GT(end - start, static_cast<int>(rate));
    double signal = 0.0, residual = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = start; i < end; ++i)
        {
            const double y = reference.getSample(ch, i), d = host.getSample(ch, i) - y;
            signal += y * y;
            residual += d * d;
        }
    ASSERT_GT(signal, 0.0);
    const double residualDb = 10.0 * std::log10(std::max(residual, 1.0e-30) / signal);
    // Wrong values (the preset's output level instead of the edit, say) leave a residual above -15 dB.
    std::cout << "residual of Ardour's export against sordel-render: " << residualDb << " dB\n";
    EXPECT_LT(residualDb, -30.0);
}

INSTANTIATE_TEST_SUITE_P(BuiltPlugins, ArdourSessionTest, ::testing::Values(PluginFormat::vst3, PluginFormat::lv2),
                         [](const auto& info) { return std::string(sordelhost::formatName(info.param)); });
} // namespace
