#pragma once

#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sordelhost
{
enum class PluginFormat
{
    vst3,
    lv2
};

const char* formatName(PluginFormat format);

// The built plug-in binary, loaded through JUCE's plug-in hosting as a host would load it. Parameters are
// addressed by the layout's string ids; values are in the parameter's own units.
class PluginHost
{
public:
    ~PluginHost();

    // Loads a VST3 bundle, or an LV2 bundle with the given URI. Returns null and sets `error` on failure.
    // The LV2 bundle is found through a private folder linked into a temporary HOME, so that exactly this
    // bundle is seen (JUCE's LV2 hosting searches ~/.lv2 and the system folders only).
    static std::unique_ptr<PluginHost> load(const juce::File& plugin, PluginFormat format, const juce::String& lv2Uri,
                                            double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    PluginFormat format() const noexcept { return pluginFormat; }

    // The host's parameter list as seen through the instance.
    int numHostParameters() const;
    juce::AudioProcessorParameter* hostParameter(int hostIndex) const;
    // Host index of a layout parameter, or -1 when the host does not see it.
    int hostIndexOf(Param p) const;
    // Layout parameter behind a host parameter; empty for parameters the wrapper adds ("Bypass", "Program").
    std::optional<Param> layoutParamOf(int hostIndex) const;

    // Conversions between real values and the host's normalised values of a layout parameter.
    float normalisedFor(Param p, float realValue) const;
    float realFor(Param p, float normalised) const;
    float realValueOf(Param p) const;
    float realDefaultOf(Param p) const;

    // Sets a layout parameter from "id=value". The id must be a layout id and the value lie in the parameter's
    // range (choices: an index or a label; on/off: 0, 1, on, off, true or false). On failure nothing changes.
    bool applySetting(const juce::String& assignment, juce::String& error);
    bool setRealValue(Param p, float realValue, juce::String& error);

    // Selects a factory program by exact name (case-insensitive) or by index in the plug-in's own program order
    // (JUCE's LV2 hosting lists the programs in an order of its own). Afterwards the host's view of the values is
    // the program's.
    bool selectProgram(const juce::String& nameOrIndex, juce::String& error);
    // Program names in the host's order.
    juce::StringArray programNames();
    // The factory programs in the plug-in's own order, and the current one's index in that order (-1: none).
    static juce::StringArray pluginProgramNames();
    int currentPluginProgram();

private:
    PluginHost() = default;

    juce::File lv2Home;
    std::unique_ptr<juce::AudioPluginFormatManager> formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    PluginFormat pluginFormat = PluginFormat::vst3;
    double hostSampleRate = 44100.0;
    int hostBlockSize = 512;
    int selectedProgram = 0;                            // in the plug-in's order
    std::vector<int> hostIndexByParam;                  // layout position -> host index or -1
    std::vector<std::optional<Param>> paramByHostIndex; // host index -> layout parameter

    void mapParameters();
    void refreshHostParameters();
};

// Runs the host's message loop on this (the message) thread until `done` holds or `timeoutMs` has passed; returns
// whether `done` held. Notifications a plug-in sends from its own message thread (a changed latency, changed
// parameter values) reach the host only through this loop.
bool runMessageLoopUntil(const std::function<bool()>& done, int timeoutMs);

// Finds a layout parameter by its string id.
std::optional<Param> findParam(const juce::String& id);

// Reads a value for a parameter: a finite number within the range, a choice index or label, or an on/off word.
bool parseParameterValue(const ParamSpec& spec, const juce::String& text, float& realValue, juce::String& error);
} // namespace sordelhost
