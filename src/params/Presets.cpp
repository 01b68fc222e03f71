/*
 * Builds the factory presets and derives from them the list of parameters that presets touch.
 * SordelProcessor calls makeFactoryPresets once in its constructor, keeps the result as its host
 * programs, and passes it to parametersSetByPresets to fill presetParams. After a state load,
 * announceParameters(true) re-sends the current value of each parameter in presetParams, so those
 * are the values a host hears again. Each of the 15 presets lists the same 29 parameters in the
 * same order. The two functions share no state: the second reads only the vector it is given.
 */
#include "params/Presets.h"

#include <algorithm>

// Returns a new vector on each call, so changing it changes nothing already built. A preset's
// position in the vector is its program number: setCurrentProgram clamps an index into 0..size-1,
// getProgramName gives an empty name outside that span, and getNumPrograms is the size. Inserting
// or reordering presets therefore renumbers programs. applyPreset runs the settings in list order,
// with one change gesture each. It converts every value with convertTo0to1, except for an on/off
// parameter, whose value it passes through as the normalised value. Values for on/off parameters
// must therefore be 0 or 1, because QuantisedBool reads any other value as on from 0.5 up.
std::vector<Preset> makeFactoryPresets()
{
    // One preset per block: its name, then each parameter it sets with its value in the parameter's own units, in
    // the order they are set. A gate threshold of -80, the bottom of its range, leaves the gate open.
    // clang-format off
    return {
    {"Classic 12/26", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 0},        {Param::crunch, 20},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 50},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 12000},      {Param::tone, 0},
        {Param::jitter, 5},             {Param::mix, 100},          {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 15},      {Param::driftMotion, 25},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Classic Speed Down", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 2},        {Param::crunch, 30},
        {Param::samplerSpeed, -12},     {Param::modernPitch, 0},    {Param::speedGlide, 60},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 9500},       {Param::tone, -15},
        {Param::jitter, 5},             {Param::mix, 100},          {Param::output, -2},      {Param::noise, 0},
        {Param::machineDrift, 10},      {Param::driftMotion, 20},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Pitch Drop Throw", {
        {Param::bitDepth, 12},          {Param::sampleRate, 24000}, {Param::drive, 1},        {Param::crunch, 25},
        {Param::samplerSpeed, 0},       {Param::modernPitch, -12},  {Param::speedGlide, 50},  {Param::pitchGlide, 120},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 8000},       {Param::tone, -20},
        {Param::jitter, 4},             {Param::mix, 40},           {Param::output, 0},       {Param::noise, 2},
        {Param::machineDrift, 0},       {Param::driftMotion, 25},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Stretched But Tuned", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 3},        {Param::crunch, 35},
        {Param::samplerSpeed, -12},     {Param::modernPitch, 12},   {Param::speedGlide, 80},  {Param::pitchGlide, 50},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 10000},      {Param::tone, -10},
        {Param::jitter, 6},             {Param::mix, 80},           {Param::output, -1},      {Param::noise, 2},
        {Param::machineDrift, 20},      {Param::driftMotion, 20},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Fast Crunch Tuned Down", {
        {Param::bitDepth, 12},          {Param::sampleRate, 28000}, {Param::drive, 5},        {Param::crunch, 50},
        {Param::samplerSpeed, 12},      {Param::modernPitch, -12},  {Param::speedGlide, 40},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 60},           {Param::lpf, 14000},      {Param::tone, 15},
        {Param::jitter, 6},             {Param::mix, 100},          {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 0},       {Param::driftMotion, 25},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Drum Machine Fall", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 4},        {Param::crunch, 35},
        {Param::samplerSpeed, -12},     {Param::modernPitch, 0},    {Param::speedGlide, 80},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 10500},      {Param::tone, -10},
        {Param::jitter, 5},             {Param::mix, 100},          {Param::output, -2},      {Param::noise, 0},
        {Param::machineDrift, 15},      {Param::driftMotion, 20},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Vocal Case Drop", {
        {Param::bitDepth, 12},          {Param::sampleRate, 22000}, {Param::drive, 1},        {Param::crunch, 25},
        {Param::samplerSpeed, 0},       {Param::modernPitch, -12},  {Param::speedGlide, 50},  {Param::pitchGlide, 150},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 0},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 8500},       {Param::tone, -18},
        {Param::jitter, 4},             {Param::mix, 40},           {Param::output, 0},       {Param::noise, 3},
        {Param::machineDrift, 0},       {Param::driftMotion, 25},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Breakbeat Tightener", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 3},        {Param::crunch, 30},
        {Param::samplerSpeed, 5},       {Param::modernPitch, -3},   {Param::speedGlide, 40},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 40},           {Param::lpf, 12000},      {Param::tone, 5},
        {Param::jitter, 5},             {Param::mix, 100},          {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 10},      {Param::driftMotion, 30},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Full Mix Sordel", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 0},        {Param::crunch, 12},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 50},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 14000},      {Param::tone, 0},
        {Param::jitter, 2},             {Param::mix, 10},           {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 15},      {Param::driftMotion, 25},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Destroyed Loop", {
        {Param::bitDepth, 8},           {Param::sampleRate, 12000}, {Param::drive, 14},       {Param::crunch, 75},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 50},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 0},
        {Param::speedPitchLink, 0},     {Param::hpf, 30},           {Param::lpf, 6000},       {Param::tone, 15},
        {Param::jitter, 10},            {Param::mix, 100},          {Param::output, -5},      {Param::noise, 8},
        {Param::machineDrift, 30},      {Param::driftMotion, 40},   {Param::driftStereo, 50}, {Param::driftTone, 50},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Machine Alive", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 2},        {Param::crunch, 28},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 60},  {Param::pitchGlide, 60},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 11000},      {Param::tone, 0},
        {Param::jitter, 6},             {Param::mix, 100},          {Param::output, -1},      {Param::noise, 1},
        {Param::machineDrift, 40},      {Param::driftMotion, 35},   {Param::driftStereo, 50}, {Param::driftTone, 20},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Old Sampler Bus", {
        {Param::bitDepth, 12},          {Param::sampleRate, 24000}, {Param::drive, 3},        {Param::crunch, 22},
        {Param::samplerSpeed, -2},      {Param::modernPitch, 0},    {Param::speedGlide, 80},  {Param::pitchGlide, 50},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 25},           {Param::lpf, 10000},      {Param::tone, -8},
        {Param::jitter, 7},             {Param::mix, 100},          {Param::output, -1},      {Param::noise, 2},
        {Param::machineDrift, 60},      {Param::driftMotion, 15},   {Param::driftStereo, 50}, {Param::driftTone, 40},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Wide Sordel", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 1},        {Param::crunch, 18},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 70},  {Param::pitchGlide, 50},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 13000},      {Param::tone, 0},
        {Param::jitter, 4},             {Param::mix, 100},          {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 50},      {Param::driftMotion, 30},   {Param::driftStereo, 72}, {Param::driftTone, 10},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Abused Circuit", {
        {Param::bitDepth, 9},           {Param::sampleRate, 18000}, {Param::drive, 8},        {Param::crunch, 55},
        {Param::samplerSpeed, -3},      {Param::modernPitch, 0},    {Param::speedGlide, 50},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 0},
        {Param::speedPitchLink, 0},     {Param::hpf, 30},           {Param::lpf, 8500},       {Param::tone, 10},
        {Param::jitter, 8},             {Param::mix, 100},          {Param::output, -2},      {Param::noise, 5},
        {Param::machineDrift, 80},      {Param::driftMotion, 50},   {Param::driftStereo, 50}, {Param::driftTone, 60},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    {"Full Mix Ghost", {
        {Param::bitDepth, 12},          {Param::sampleRate, 26040}, {Param::drive, 0},        {Param::crunch, 10},
        {Param::samplerSpeed, 0},       {Param::modernPitch, 0},    {Param::speedGlide, 50},  {Param::pitchGlide, 40},
        {Param::speedBlend, 100},       {Param::pitchBlend, 100},   {Param::snap, 1},         {Param::samplerLink, 1},
        {Param::speedPitchLink, 0},     {Param::hpf, 20},           {Param::lpf, 15000},      {Param::tone, 0},
        {Param::jitter, 2},             {Param::mix, 8},            {Param::output, 0},       {Param::noise, 0},
        {Param::machineDrift, 25},      {Param::driftMotion, 20},   {Param::driftStereo, 50}, {Param::driftTone, 0},
        {Param::gateThreshold, -80},    {Param::gateRelease, 80},   {Param::gateNoiseSC, 0},
        {Param::gateDetectorSource, 0}, {Param::gateJitterSC, 0},
    }},
    };
    // clang-format on
}

// Finds its result by a linear search of what it has gathered so far, once for each setting of
// each preset. For the factory list that is 15 × 29 lookups into at most 29 entries, which is
// small. A much larger preset list would want a set instead. A parameter that appears twice, in
// one preset or across several, is kept at its first position only.
std::vector<Param> parametersSetByPresets(const std::vector<Preset>& presets)
{
    // Starts empty, so an empty preset list, or presets with no settings, gives an empty result.
    // announceParameters then re-sends nothing after a state load.
    std::vector<Param> params;
    // Walks the presets in program order and each preset's settings in the order they are listed.
    // That visiting order fixes the order of the result, so a parameter first set by a later
    // preset lands after every parameter of the earlier ones.
    for (const auto& preset : presets)
        for (const auto& setting : preset.settings)
            if (std::find(params.begin(), params.end(), setting.param) == params.end())
                params.push_back(setting.param);
    // With the factory list, the result is the first preset's 29 parameters in that preset's
    // order, from bitDepth to gateJitterSC. No later preset adds a new one. announceParameters
    // indexes the processor's parameter list by each entry's integer value, so each Param returned
    // must match its position in the layout.
    return params;
}
