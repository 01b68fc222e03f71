// sordel-render: renders audio offline through the built Vantrel Sordel plug-in binary, loaded as a host loads it.

#include "host/AudioFiles.h"
#include "host/DemoSignal.h"
#include "host/OfflineRender.h"
#include "host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#ifndef SORDEL_DEFAULT_VST3
// Empty defaults mean no built plug-in is known; run then stops with a usage error unless --plugin
// is given.
#define SORDEL_DEFAULT_VST3 ""
#endif
#ifndef SORDEL_DEFAULT_LV2
#define SORDEL_DEFAULT_LV2 ""
#endif
#ifndef SORDEL_LV2_URI
// Used as the --uri default and spliced into the help text at compile time.
#define SORDEL_LV2_URI "urn:vantrel:sordel"
#endif

namespace
{
constexpr const char* kProgram = "sordel-render";
constexpr double kDefaultRate = 44100.0;
constexpr int kDefaultBlock = 512;
constexpr double kDefaultTempo = 120.0;
constexpr double kDefaultDemoSeconds = 4.0;
// Upper bounds accepted by --rate, --block and, for --tail and --demo-seconds, seconds.
constexpr double kMaxRate = 768000.0;
constexpr int kMaxBlock = 65536;
constexpr double kMaxSeconds = 600.0;
// 2 for bad command lines, where fail adds a --help hint; 1 for failures while running.
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

const char* const kHelp =
    "usage: sordel-render [options]\n"
    "Renders a WAV file (or, without --in, a generated demo of drums, bass and chords) through the built\n"
    "Vantrel Sordel plug-in, loaded through JUCE's plug-in hosting, and writes a 24-bit WAV.\n"
    "\n"
    "  --plugin PATH       plug-in to load (default: the built VST3, or with --lv2 the built LV2 bundle)\n"
    "  --lv2               load the LV2 bundle instead of the VST3\n"
    "  --uri URI           LV2 plug-in URI (default: " SORDEL_LV2_URI ")\n"
    "  --in FILE           input WAV or AIFF, mono or stereo (default: the demo signal)\n"
    "  --out FILE          output WAV (default: sordel-out.wav)\n"
    "  --rate HZ           sample rate (default: the input's rate, 44100 for the demo); must match the input\n"
    "  --block N           block size in samples (default: 512)\n"
    "  --preset NAME|N     factory preset by name, or by index in the order --list-presets shows\n"
    "  --set ID=VALUE      set a parameter by id in its own units (repeatable; applied after --preset)\n"
    "  --tempo BPM         host tempo (default: 120)\n"
    "  --stopped           host transport stopped (default: playing)\n"
    "  --tail SECONDS      seconds rendered after the input (default: the tail the plug-in reports)\n"
    "  --demo-seconds S    length of the demo signal (default: 4)\n"
    "  --list-params       print the parameters the host sees and exit\n"
    "  --list-presets      print the presets the host sees and exit\n"
    "  --help              print this help\n"
    "The output is aligned with the input: the plug-in's latency is rendered and dropped.\n";

struct Options
{
    juce::String pluginPath;
    bool lv2 = false;
    juce::String uri = SORDEL_LV2_URI;
    juce::String inPath;
    juce::String outPath = "sordel-out.wav";
    // 0 lets run take the input file's rate, or 44100 for the demo.
    double rate = 0.0; // 0: not given
    int block = kDefaultBlock;
    juce::String preset;
    juce::StringArray settings;
    double tempo = kDefaultTempo;
    bool stopped = false;
    // Negative renders the tail the plug-in reports, as RenderSettings reads it.
    double tail = -1.0;
    double demoSeconds = kDefaultDemoSeconds;
    bool listParams = false;
    bool listPresets = false;
    bool help = false;
};

// Returns `code` so callers can write `return fail(...)`.
int fail(int code, const juce::String& message)
{
    std::cerr << kProgram << ": " << message.toStdString() << "\n";
    if (code == kUsageExit)
        std::cerr << "(" << kProgram << " --help lists the options)\n";
    return code;
}

bool parseReal(const juce::String& text, double lo, double hi, double& value)
{
    const auto s = text.trim().toStdString();
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // Bounds are inclusive, so "--tail 0" is accepted; an empty or partly numeric string fails.
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(value) && value >= lo && value <= hi;
}

bool parseArgs(int argc, char** argv, Options& o, juce::String& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        // Consumes the next argument by advancing `i`, so an option and its value are skipped
        // together; an option in last place fails.
        const auto value = [&](juce::String& out)
        {
            if (i + 1 >= argc)
            {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = juce::String(juce::CharPointer_UTF8(argv[++i]));
            return true;
        };
        const auto real = [&](double lo, double hi, double& out)
        {
            juce::String text;
            if (!value(text))
                return false;
            if (!parseReal(text, lo, hi, out))
            {
                error = "option " + arg + ": '" + text + "' is not a number in " + juce::String(lo) + ".." +
                        juce::String(hi);
                return false;
            }
            return true;
        };

        juce::String text;
        double number = 0.0;
        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--lv2")
            o.lv2 = true;
        else if (arg == "--stopped")
            o.stopped = true;
        else if (arg == "--list-params")
            o.listParams = true;
        else if (arg == "--list-presets")
            o.listPresets = true;
        else if (arg == "--plugin")
        {
            if (!value(o.pluginPath))
                return false;
        }
        else if (arg == "--uri")
        {
            if (!value(o.uri))
                return false;
        }
        else if (arg == "--in")
        {
            if (!value(o.inPath))
                return false;
        }
        else if (arg == "--out")
        {
            if (!value(o.outPath))
                return false;
        }
        else if (arg == "--preset")
        {
            if (!value(o.preset))
                return false;
        }
        else if (arg == "--set")
        {
            if (!value(text))
                return false;
            // Settings accumulate in command-line order; every other option keeps only its last
            // value.
            o.settings.add(text);
        }
        else if (arg == "--rate")
        {
            if (!real(1.0, kMaxRate, o.rate))
                return false;
        }
        else if (arg == "--block")
        {
            // Parsed as a real so "512.0" is accepted as 512 while "512.5" is refused below.
            if (!real(1.0, kMaxBlock, number))
                return false;
            if (number != std::floor(number))
            {
                error = "option --block: the block size must be a whole number";
                return false;
            }
            o.block = static_cast<int>(number);
        }
        else if (arg == "--tempo")
        {
            if (!real(1.0, 999.0, o.tempo))
                return false;
        }
        else if (arg == "--tail")
        {
            if (!real(0.0, kMaxSeconds, o.tail))
                return false;
        }
        else if (arg == "--demo-seconds")
        {
            if (!real(0.01, kMaxSeconds, o.demoSeconds))
                return false;
        }
        else
        {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Checked after the loop so that "--out ''" is rejected as well as a blank name.
    if (o.outPath.trim().isEmpty())
    {
        error = "option --out needs a file name";
        return false;
    }
    return true;
}

juce::File fileFromArgument(const juce::String& path)
{
    // getChildFile resolves a relative path against the working directory and keeps an absolute
    // one as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

void listParameters(sordelhost::PluginHost& host)
{
    std::cout << "index  id                    name                      default          current\n";
    for (int h = 0; h < host.numHostParameters(); ++h)
    {
        auto* p = host.hostParameter(h);
        const auto param = host.layoutParamOf(h);
        // Parameters the wrapper adds have no layout id and show "-".
        const juce::String id = param ? juce::String(paramId(*param)) : juce::String("-");
        const auto line = juce::String(h).paddedLeft(' ', 5) + "  " + id.paddedRight(' ', 20) + "  " +
                          p->getName(64).paddedRight(' ', 24) + "  " +
                          p->getText(p->getDefaultValue(), 32).paddedRight(' ', 15) + "  " + p->getCurrentValueAsText();
        std::cout << line.toStdString() << "\n";
    }
}

void listPresets(sordelhost::PluginHost& host)
{
    // In the plug-in's own program order, whatever order the host lists them in; --preset N takes these indexes.
    const auto names = sordelhost::PluginHost::pluginProgramNames();
    // For VST3 the host's current program is mapped by name; -1 marks none, so no line gets the
    // "*".
    const int current = host.currentPluginProgram();
    for (int i = 0; i < names.size(); ++i)
        std::cout << juce::String(i).paddedLeft(' ', 3).toStdString() << (i == current ? " * " : "   ")
                  << names[i].toStdString() << "\n";
}

int run(const Options& o)
{
    // Input first, so that a bad input fails before the plug-in is loaded.
    juce::AudioBuffer<float> input;
    double rate = o.rate > 0.0 ? o.rate : kDefaultRate;
    juce::String error;
    const bool listing = o.listParams || o.listPresets;
    // Listing needs no audio, so the input is neither read nor generated then.
    if (o.inPath.isNotEmpty() && !listing)
    {
        double fileRate = 0.0;
        if (!sordelhost::readAudioFile(fileFromArgument(o.inPath), input, fileRate, error))
            return fail(kFailureExit, error);
        // A half-hertz tolerance absorbs rounding in the file's rate: --rate 48000 on a 44100 Hz
        // file fails, while 44100 matches 44100.3.
        if (o.rate > 0.0 && std::abs(o.rate - fileRate) > 0.5)
            return fail(kFailureExit, "input '" + o.inPath + "' is at " + juce::String(fileRate, 0) +
                                          " Hz but --rate asks for " + juce::String(o.rate, 0) +
                                          " Hz; resampling is not supported");
        rate = fileRate;
    }
    else if (!listing)
    {
        input = sordelhost::makeDemoSignal(rate, o.demoSeconds, o.tempo);
    }

    const auto format = o.lv2 ? sordelhost::PluginFormat::lv2 : sordelhost::PluginFormat::vst3;
    const juce::String defaultPath = o.lv2 ? SORDEL_DEFAULT_LV2 : SORDEL_DEFAULT_VST3;
    const auto pluginPath = o.pluginPath.isNotEmpty() ? o.pluginPath : defaultPath;
    if (pluginPath.isEmpty())
        return fail(kUsageExit, "no plug-in given and no built plug-in known: use --plugin PATH");
    const auto pluginFile = fileFromArgument(pluginPath);
    // The plug-in is created at the input's rate, so the host rate and the render rate agree.
    auto host = sordelhost::PluginHost::load(pluginFile, format, o.uri, rate, o.block, error);
    if (host == nullptr)
        return fail(kFailureExit, error);

    // The preset is applied before the --set values so that individual settings override it; both
    // happen before listing, so the listing shows the resulting values.
    if (o.preset.isNotEmpty() && !host->selectProgram(o.preset, error))
        return fail(kFailureExit, error);
    for (const auto& setting : o.settings)
        if (!host->applySetting(setting, error))
            return fail(kFailureExit, error);

    if (listing)
    {
        if (o.listParams)
            listParameters(*host);
        if (o.listPresets)
            listPresets(*host);
        return 0;
    }

    sordelhost::RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = o.block;
    settings.bpm = o.tempo;
    settings.playing = !o.stopped;
    settings.tailSeconds = o.tail;
    // compensateLatency keeps its default, so the latency is rendered and dropped as the help text
    // says.
    const auto result = sordelhost::renderOffline(host->instance(), input, settings);

    const auto outFile = fileFromArgument(o.outPath);
    if (!sordelhost::writeWav24(outFile, result.output, rate, error))
        return fail(kFailureExit, error);

    const int program = host->currentPluginProgram();
    std::cout << "plug-in: " << host->instance().getName().toStdString() << " (" << sordelhost::formatName(format)
              << ") " << pluginFile.getFullPathName().toStdString() << "\n";
    if (program >= 0)
        std::cout << "preset:  " << program << " \""
                  << sordelhost::PluginHost::pluginProgramNames()[program].toStdString() << "\"\n";
    std::cout << "input:   " << (o.inPath.isNotEmpty() ? o.inPath.toStdString() : std::string("demo signal")) << ", "
              << juce::String(input.getNumSamples() / rate, 2).toStdString() << " s at "
              << juce::String(rate, 0).toStdString() << " Hz, block " << o.block << ", "
              << (o.stopped ? "stopped" : "playing") << " at " << juce::String(o.tempo, 1).toStdString() << " BPM\n";
    // Shown also in milliseconds: 441 samples at 44100 Hz print as 10.00 ms.
    std::cout << "latency: " << result.latencySamples << " samples ("
              << juce::String(1000.0 * result.latencySamples / rate, 2).toStdString() << " ms)\n";
    std::cout << "tail:    " << juce::String(result.reportedTailSeconds, 2).toStdString() << " s reported, "
              << juce::String(result.renderedTailSeconds, 2).toStdString() << " s rendered\n";
    std::cout << "input level:  " << sordelhost::describeLevels(sordelhost::measureLevels(input)).toStdString() << "\n";
    std::cout << "output level: " << sordelhost::describeLevels(sordelhost::measureLevels(result.output)).toStdString()
              << "\n";
    std::cout << "wrote:   " << outFile.getFullPathName().toStdString() << " (24-bit stereo WAV, "
              << juce::String(result.output.getNumSamples() / rate, 2).toStdString() << " s)\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    juce::String error;
    // The whole command line is checked before --help is honoured, so an invalid option next to
    // --help still fails.
    if (!parseArgs(argc, argv, options, error))
        return fail(kUsageExit, error);
    if (options.help)
    {
        std::cout << kHelp;
        return 0;
    }
    // JUCE's message system is set up only after parsing, so help and usage errors start no JUCE;
    // because `run` returns before this object is destroyed, the host and plug-in are gone before
    // JUCE shuts down.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run(options);
}
