/*
 * Loads the built plug-in through JUCE's VST3 or LV2 hosting and lets callers address its
 * parameters by the layout's string ids and real values. load creates the format and the instance,
 * then mapParameters pairs each host parameter with a layout parameter by rebuilding the id the
 * wrapper gives it. The two resulting tables drive every later lookup, so they must exist before
 * any value is read or set. Value conversions go through hostRange, which mirrors each format's
 * normalisation. Selecting a program translates between the host's list and the plug-in's own
 * factory order, then resynchronises the host's copy of the values.
 */
#include "host/PluginHost.h"

#include "params/Presets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

// One step of JUCE's Linux message loop (juce_events); JUCE's plug-in wrappers run their own message threads with
// the same call.
namespace juce
{
// Declared here rather than taken from a header; returns false when the queue is empty and
// `returnIfNoPendingMessages` is true, which runMessageLoopUntil uses to decide when to sleep.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace sordelhost
{
namespace
{
// JUCE's VST3 wrapper derives a parameter's VST3 id from the hash of its string id, with the top bit cleared.
juce::String vst3IdFor(const char* stringId)
{
    // The signed hash is reinterpreted as unsigned and masked to 31 bits, so the id is always a
    // non-negative decimal string comparable with getParameterID().
    const auto hash = static_cast<juce::uint32>(juce::String(stringId).hashCode()) & 0x7fffffffu;
    return juce::String(hash);
}

// JUCE's LV2 wrapper names a parameter by a URI that ends in its string id.
bool lv2IdMatches(const juce::String& hostId, const char* stringId)
{
    const juce::String id(stringId);
    if (hostId == id)
        return true;
    // A separator is required before the id, so host id "urn:x:sordel#mix" matches "mix" but
    // "urn:x:sordel#remix" does not.
    for (const char* separator : {":", "#", "/"})
        if (hostId.endsWith(separator + id))
            return true;
    return false;
}

// The normalisation the host applies. The VST3 wrapper exposes JUCE's own normalised values (skew included);
// the LV2 wrapper exports real values with a plain linear range, which JUCE's LV2 hosting normalises linearly.
juce::NormalisableRange<float> hostRange(const ParamSpec& spec, PluginFormat format)
{
    // Choices and on/off switches get an interval of 1, so convertFrom0to1 snaps to whole indices.
    if (spec.kind != ParamKind::continuous)
        return {spec.min, spec.max, 1.0f};
    if (format == PluginFormat::vst3)
        return {spec.min, spec.max, spec.step, spec.skew};
    // Linear over min..max: for a 0..10 range, the real value 5 maps to 0.5 whatever the layout's
    // skew.
    return {spec.min, spec.max};
}

bool parseNumber(const juce::String& text, double& value)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;
    // The trimmed string must be consumed entirely by strtod, so "1.5x" fails; "inf" and "nan"
    // parse but are rejected by the finiteness test.
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(value);
}

// Whole numbers print without decimals (20 gives "20"), others with three (0.1 gives "0.100"), for
// range messages.
juce::String formatValue(float v) { return juce::String(v, v == std::round(v) ? 0 : 3); }

// Points JUCE's LV2 hosting at one bundle: HOME is swapped for a private folder whose .lv2 holds a link to it
// while the format scans, then restored.
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
    {
        if (const char* old = std::getenv("HOME"))
            previous = old;
        // Remembered separately because an unset HOME must be unset again, not set to an empty
        // string.
        hadPrevious = std::getenv("HOME") != nullptr;
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (hadPrevious)
            setenv("HOME", previous.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string previous;
    bool hadPrevious = false;
};
} // namespace

bool runMessageLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A negative timeout is clamped to 0, so `done` is still tested once before returning false.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, timeoutMs));
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // Sleeping only when nothing was dispatched keeps the wait from spinning while messages
        // are still handled at full speed.
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

const char* formatName(PluginFormat format) { return format == PluginFormat::vst3 ? "VST3" : "LV2"; }

// The table position is cast straight to Param, so the enum order must follow parameterTable()
// order; the search is linear and case-sensitive.
std::optional<Param> findParam(const juce::String& id)
{
    const auto& table = parameterTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return static_cast<Param>(i);
    return std::nullopt;
}

// `realValue` is written only on success; on any failure it keeps its old value and `error` is
// set.
bool parseParameterValue(const ParamSpec& spec, const juce::String& text, float& realValue, juce::String& error)
{
    const auto t = text.trim();
    if (spec.kind == ParamKind::onOff)
    {
        if (t == "1" || t.equalsIgnoreCase("on") || t.equalsIgnoreCase("true"))
            realValue = 1.0f;
        else if (t == "0" || t.equalsIgnoreCase("off") || t.equalsIgnoreCase("false"))
            realValue = 0.0f;
        else
        {
            error = "value '" + t + "' for '" + spec.id + "' is not on/off (use 0, 1, on, off, true or false)";
            return false;
        }
        return true;
    }
    if (spec.kind == ParamKind::choice)
    {
        // Labels are tried before numbers, case-insensitively, so a label that looks like a number
        // wins over the index it spells.
        for (int i = 0; i < spec.numLabels; ++i)
        {
            if (t.equalsIgnoreCase(spec.labels[i]))
            {
                realValue = static_cast<float>(i);
                return true;
            }
        }
        double index = 0.0;
        // "1.0" passes as index 1; "1.5" is rejected as not whole.
        if (!parseNumber(t, index) || index != std::floor(index))
        {
            error = "value '" + t + "' for '" + spec.id + "' is neither a choice index nor a label";
            return false;
        }
        // With three labels only 0, 1 and 2 pass; "3" gives the out-of-range message.
        if (index < 0.0 || index > spec.numLabels - 1)
        {
            error = "value " + t + " for '" + spec.id + "' is out of range 0.." + juce::String(spec.numLabels - 1);
            return false;
        }
        realValue = static_cast<float>(index);
        return true;
    }
    double value = 0.0;
    if (!parseNumber(t, value))
    {
        error = "value '" + t + "' for '" + spec.id + "' is not a number";
        return false;
    }
    // The bounds are floats: a bound written in decimal (0.1) must pass although its double lies beyond it.
    if (static_cast<float>(value) < spec.min || static_cast<float>(value) > spec.max)
    {
        error = "value " + t + " for '" + spec.id + "' is out of range " + formatValue(spec.min) + ".." +
                formatValue(spec.max);
        return false;
    }
    realValue = static_cast<float>(value);
    return true;
}

PluginHost::~PluginHost()
{
    // The instance is destroyed before the format manager that created it, and both before the
    // temporary folder goes.
    plugin.reset();
    formats.reset();
    if (lv2Home != juce::File())
        lv2Home.deleteRecursively(false);
}

std::unique_ptr<PluginHost> PluginHost::load(const juce::File& pluginFile, PluginFormat format,
                                             const juce::String& lv2Uri, double sampleRate, int blockSize,
                                             juce::String& error)
{
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->pluginFormat = format;
    host->hostSampleRate = sampleRate;
    // The stored block size is at least 1 so the silent block in refreshHostParameters always has
    // samples.
    host->hostBlockSize = std::max(1, blockSize);
    host->formats = std::make_unique<juce::AudioPluginFormatManager>();

    if (!pluginFile.exists())
    {
        error = "cannot load plug-in '" + pluginFile.getFullPathName() + "': no such file or folder";
        return nullptr;
    }

    juce::AudioPluginFormat* pluginFormat = nullptr;
    juce::String identifier;
    if (format == PluginFormat::vst3)
    {
        // addFormat takes ownership; `pluginFormat` stays valid as long as `formats` lives.
        pluginFormat = new juce::VST3PluginFormat();
        host->formats->addFormat(pluginFormat);
        identifier = pluginFile.getFullPathName();
    }
    else
    {
        if (!pluginFile.isDirectory())
        {
            error = "cannot load plug-in '" + pluginFile.getFullPathName() + "': an LV2 plug-in is a bundle folder";
            return nullptr;
        }
        // getNonexistentChildFile adds a suffix if the name is taken, so the folder is new and is
        // deleted by the destructor.
        host->lv2Home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("sordel-lv2-home-" + juce::String(static_cast<int>(::getpid())),
                                                     "", false); // unique per process: hosts may run side by side
        const auto lv2Folder = host->lv2Home.getChildFile(".lv2");
        if (!lv2Folder.createDirectory() ||
            !pluginFile.createSymbolicLink(lv2Folder.getChildFile(pluginFile.getFileName()), true))
        {
            error = "cannot load plug-in '" + pluginFile.getFullPathName() + "': cannot prepare a search folder";
            return nullptr;
        }
        // The LV2 format is constructed while HOME points at the private folder; HOME is restored
        // when this block ends.
        const ScopedHome home(host->lv2Home);
        pluginFormat = new juce::LV2PluginFormat();
        host->formats->addFormat(pluginFormat);
        // For LV2 the file only locates the bundle; the URI picks the plug-in inside it.
        identifier = lv2Uri;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    pluginFormat->findAllTypesForFile(types, identifier);
    if (types.isEmpty())
    {
        error = "cannot load plug-in '" + pluginFile.getFullPathName() + "': no " + formatName(format) +
                " plug-in found" + (format == PluginFormat::lv2 ? " with URI " + lv2Uri : juce::String());
        return nullptr;
    }

    juce::String loadError;
    // Only the first description found is instantiated.
    host->plugin = host->formats->createPluginInstance(*types[0], sampleRate, blockSize, loadError);
    if (host->plugin == nullptr)
    {
        error = "cannot load plug-in '" + pluginFile.getFullPathName() +
                "': " + (loadError.isNotEmpty() ? loadError : juce::String("the plug-in failed to instantiate"));
        return nullptr;
    }
    // Must follow instantiation: every parameter lookup below reads the tables built here.
    host->mapParameters();
    return host;
}

void PluginHost::mapParameters()
{
    const auto& table = parameterTable();
    const int numHost = numHostParameters();
    // Both tables are rebuilt from scratch; -1 and empty mark parameters seen on one side only.
    hostIndexByParam.assign(table.size(), -1);
    paramByHostIndex.assign(static_cast<std::size_t>(numHost), std::nullopt);
    for (int h = 0; h < numHost; ++h)
    {
        const auto* hosted = plugin->getHostedParameter(h);
        if (hosted == nullptr)
            continue;
        const auto hostId = hosted->getParameterID();
        for (std::size_t k = 0; k < table.size(); ++k)
        {
            const bool match = pluginFormat == PluginFormat::vst3 ? hostId == vst3IdFor(table[k].id)
                                                                  : lv2IdMatches(hostId, table[k].id);
            // Each layout parameter takes the first host index whose id matches, and the break
            // stops a host parameter from being claimed twice.
            if (match && hostIndexByParam[k] < 0)
            {
                hostIndexByParam[k] = h;
                paramByHostIndex[static_cast<std::size_t>(h)] = static_cast<Param>(k);
                break;
            }
        }
    }
}

int PluginHost::numHostParameters() const { return plugin->getParameters().size(); }

juce::AudioProcessorParameter* PluginHost::hostParameter(int hostIndex) const
{
    // juce::Array's operator[] returns nullptr for an out-of-range index, so the -1 from
    // hostIndexOf yields null here.
    return plugin->getParameters()[hostIndex];
}

int PluginHost::hostIndexOf(Param p) const { return hostIndexByParam[static_cast<std::size_t>(p)]; }

std::optional<Param> PluginHost::layoutParamOf(int hostIndex) const
{
    if (hostIndex < 0 || hostIndex >= static_cast<int>(paramByHostIndex.size()))
        return std::nullopt;
    return paramByHostIndex[static_cast<std::size_t>(hostIndex)];
}

float PluginHost::normalisedFor(Param p, float realValue) const
{
    return hostRange(paramSpec(p), pluginFormat).convertTo0to1(realValue);
}

float PluginHost::realFor(Param p, float normalised) const
{
    // Host values outside 0..1 are clamped before conversion.
    return hostRange(paramSpec(p), pluginFormat).convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised));
}

float PluginHost::realValueOf(Param p) const
{
    const auto* hp = hostParameter(hostIndexOf(p));
    // A parameter the host does not see reads as 0.
    return hp != nullptr ? realFor(p, hp->getValue()) : 0.0f;
}

float PluginHost::realDefaultOf(Param p) const
{
    const auto* hp = hostParameter(hostIndexOf(p));
    return hp != nullptr ? realFor(p, hp->getDefaultValue()) : 0.0f;
}

bool PluginHost::setRealValue(Param p, float realValue, juce::String& error)
{
    auto* hp = hostParameter(hostIndexOf(p));
    if (hp == nullptr)
    {
        error = juce::String("the host does not see parameter '") + paramId(p) + "'";
        return false;
    }
    // Bracketing the change in a gesture makes it arrive as a complete user edit rather than a
    // stray value change.
    hp->beginChangeGesture();
    hp->setValueNotifyingHost(normalisedFor(p, realValue));
    hp->endChangeGesture();
    return true;
}

bool PluginHost::applySetting(const juce::String& assignment, juce::String& error)
{
    const int eq = assignment.indexOfChar('=');
    // Rejects both a missing '=' (index -1) and an empty id ("=5", index 0).
    if (eq <= 0)
    {
        error = "setting '" + assignment + "' is not of the form id=value";
        return false;
    }
    const auto id = assignment.substring(0, eq).trim();
    const auto param = findParam(id);
    if (!param)
    {
        error = "unknown parameter id '" + id + "' (--list-params shows the ids)";
        return false;
    }
    float value = 0.0f;
    // The value is parsed fully before anything is set, so a bad value leaves the plug-in
    // unchanged.
    if (!parseParameterValue(paramSpec(*param), assignment.substring(eq + 1), value, error))
        return false;
    return setRealValue(*param, value, error);
}

juce::StringArray PluginHost::programNames()
{
    juce::StringArray names;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        names.add(plugin->getProgramName(i));
    return names;
}

juce::StringArray PluginHost::pluginProgramNames()
{
    juce::StringArray names;
    for (const auto& preset : makeFactoryPresets())
        names.add(preset.name);
    return names;
}

int PluginHost::currentPluginProgram()
{
    // JUCE's LV2 hosting knows only the programs it applied itself; a fresh plug-in is at its first.
    if (pluginFormat == PluginFormat::lv2)
        return selectedProgram;
    const int current = plugin->getCurrentProgram();
    if (current < 0 || current >= plugin->getNumPrograms())
        return -1;
    // Maps the host's current program back to the plug-in's order by name; a name not among the
    // factory presets gives -1.
    return pluginProgramNames().indexOf(plugin->getProgramName(current));
}

bool PluginHost::selectProgram(const juce::String& nameOrIndex, juce::String& error)
{
    const auto wanted = nameOrIndex.trim();
    const auto names = programNames();
    const auto ownNames = pluginProgramNames();
    juce::String name;
    // No break: with duplicate names the last case-insensitive match wins.
    for (const auto& candidate : names)
        if (candidate.equalsIgnoreCase(wanted))
            name = candidate;
    double number = 0.0;
    // A number is read as an index in the plug-in's own order and turned into a name, which is
    // then looked up in the host's list; e.g. "3" selects ownNames[3] wherever the host lists it.
    if (name.isEmpty() && parseNumber(wanted, number) && number == std::floor(number) && number >= 0.0 &&
        number < ownNames.size())
        name = ownNames[static_cast<int>(number)];
    const int index = names.indexOf(name);
    if (index < 0)
    {
        error = "unknown preset '" + wanted + "' (the plug-in has " + juce::String(names.size()) + " presets, 0.." +
                juce::String(names.size() - 1) + "; --list-presets shows them)";
        return false;
    }
    plugin->setCurrentProgram(index);
    // Stored in the plug-in's order, which is what currentPluginProgram reports for LV2.
    selectedProgram = ownNames.indexOf(name);
    refreshHostParameters();
    return true;
}

void PluginHost::refreshHostParameters()
{
    // JUCE's VST3 wrapper applies a program on its own message thread's terms: called from the host's thread it
    // reports the changed values only to the edit controller, so the host's copy of the values goes stale.
    // Reading the state back into the plug-in makes the host reload every value from the controller.
    if (pluginFormat == PluginFormat::vst3)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return;
    }
    // An LV2 plug-in reports values only from its run call: one silent block brings them to the host.
    plugin->prepareToPlay(hostSampleRate, hostBlockSize);
    // At least two channels, so a plug-in that reports fewer outputs still gets a stereo buffer.
    juce::AudioBuffer<float> silence(std::max(2, plugin->getTotalNumOutputChannels()), hostBlockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(silence, midi);
    plugin->releaseResources();
}
} // namespace sordelhost
