// A VST3 host of the project's own, with no framework: it loads the built plug-in's shared object, asks its factory
// for the component, the audio processor and the edit controller, and calls them outside the usual contract (a
// block before activation or set-up, rates from 0 Hz to 10 MHz, NaN and out-of-range parameter values through the
// controller and through a block's parameter changes, missing buffers, a block beyond the set-up's maximum). Each
// case runs in a process of its own (the host test runs one child per case), checks the output itself and exits 0
// when it is sane, 1 with a message when it is not.
//
//   sordel-raw-vst3-host BUNDLE.vst3 --list     the cases, one a line
//   sordel-raw-vst3-host BUNDLE.vst3 CASE       runs one case

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kChannels = 2;

// Compares two 16-byte interface ids byte for byte; every queryInterface of the host's objects
// uses it to answer only FUnknown and its own interface.
bool sameIid(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// Reference counting for the host's own objects, which live on the stack of a case (one thread calls the plug-in).
#define RAW_HOST_REFCOUNT                                                                                              \
    uint32 PLUGIN_API addRef() override { return ++refs; }                                                             \
    uint32 PLUGIN_API release() override { return --refs; }                                                            \
    uint32 refs = 1;

// The host context passed to initialize of both the component and the controller: it gives its
// name and makes no objects for the plug-in.
class HostApplication final : public IHostApplication
{
public:
    // For FUnknown or IHostApplication it hands back this object with one more reference; for any
    // other id it sets obj to null and answers kNoInterface.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IHostApplication_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    RAW_HOST_REFCOUNT
    tresult PLUGIN_API getName(String128 name) override
    {
        const char* text = "sordel raw host";
        // Copies the ASCII name into the UTF-16 buffer one char at a time, stopping after the
        // terminating zero so the plug-in gets a terminated string; 128 is only the buffer's
        // bound.
        for (int i = 0; i < 128; ++i)
        {
            name[i] = static_cast<char16>(text[i]);
            if (text[i] == 0)
                break;
        }
        return kResultOk;
    }
    // No host-side objects (messages, attribute lists) are offered; obj is set to null so a
    // plug-in that checks it sees nothing.
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// One parameter's points in a block.
class ValueQueue final : public IParamValueQueue
{
public:
    // Set by ParameterChanges::addParameterData when the queue is made.
    ParamID id = 0;
    // Points as (sample offset within the block, normalised value) in the order added; nothing
    // sorts or limits them, so NaN and out-of-range values reach the plug-in as given.
    std::vector<std::pair<int32, ParamValue>> points;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IParamValueQueue_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    RAW_HOST_REFCOUNT
    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
    {
        // An index outside the points leaves offset and value untouched.
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        offset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override
    {
        // The new point's index is the count before it is appended.
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
};

// A block's parameter changes (the host's to the plug-in, or the plug-in's back).
class ParameterChanges final : public IParameterChanges
{
public:
    // Queues are held by value; the pointers handed out point into this vector.
    std::vector<ValueQueue> queues;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameIid(iid, FUnknown_iid) || sameIid(iid, IParameterChanges_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    RAW_HOST_REFCOUNT
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    // Queues are added only within the capacity reserved beforehand, so a ParameterChanges never
    // given reserve() refuses every queue; runBlocks reserves 256 for the plug-in's output
    // changes, throughBlockChanges one per parameter.
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        // Room is reserved up front: the plug-in may hold a queue while it adds the next.
        if (queues.size() == queues.capacity())
            return nullptr;
        index = getParameterCount();
        // Within the reserved capacity emplace_back does not reallocate, so pointers handed out
        // earlier stay valid.
        queues.emplace_back();
        queues.back().id = id;
        return &queues.back();
    }
};

// Loads the bundle's shared object, runs its entry point, takes its factory and picks an
// audio-effect class; error stays empty only when every step worked, and main checks it before
// running a case.
struct Module
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass{};
    std::string error;

    explicit Module(const std::string& bundle)
    {
        // The bundle path must end in the bundle's own name with its ".vst3": "/build/Sordel.vst3"
        // gives the name "Sordel.vst3", and dropping its five last characters gives
        // "/build/Sordel.vst3/Contents/x86_64-linux/Sordel.so".
        const std::string name = bundle.substr(bundle.find_last_of('/') + 1);
        const std::string so = bundle + "/Contents/x86_64-linux/" + name.substr(0, name.size() - 5) + ".so";
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's
        // text; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = std::string("dlopen: ") + dlerror();
            return;
        }
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
        // The short-circuit order calls GetPluginFactory only after ModuleEntry accepted the
        // handle; the factory pointer is kept for release in the destructor.
        if (entry == nullptr || getFactory == nullptr || !entry(handle) || (factory = getFactory()) == nullptr)
        {
            error = "the module has no factory";
            return;
        }
        // The first class whose category is an audio effect is taken; classes of any other
        // category are passed over.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy(componentClass, info.cid, sizeof(TUID));
                return;
            }
        }
        error = "the factory has no audio effect";
    }
    // Instances must be gone before the module: main keeps the module in a block of its own, and
    // every case's instances live inside its run.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            using Exit = bool (*)();
            if (auto exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit")))
                exit();
        }
    }
};

// One instance of the plug-in: its component, processor and controller, connected as a host connects them.
struct Instance
{
    // Held by value and passed to both initialize calls; it is destroyed only after the destructor
    // body has terminated both.
    HostApplication host;
    // Each interface pointer holds a reference of its own, released in the destructor.
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    // Ids of the parameters the cases drive; bypass and program-change parameters are left out of
    // the list.
    std::vector<ParamID> parameters;
    // True only when every step through the bus activation and the parameter list succeeded; cases
    // skip their blocks otherwise, and the destructor undoes whatever part was made.
    bool ok = false;

    explicit Instance(Module& module)
    {
        void* obj = nullptr;
        // Each early return leaves ok false with just the pointers gained so far set, which is
        // what the destructor releases and terminates.
        if (module.factory->createInstance(module.componentClass, IComponent_iid, &obj) != kResultOk || !obj)
            return;
        component = static_cast<IComponent*>(obj);
        if (component->initialize(&host) != kResultOk)
            return;
        // The processor is the component reached through queryInterface, so it carries one more
        // reference, released on its own.
        if (component->queryInterface(IAudioProcessor_iid, &obj) != kResultOk)
            return;
        processor = static_cast<IAudioProcessor*>(obj);
        TUID controllerClass;
        // The controller is a class of its own in the factory; its class id comes from the
        // component.
        if (component->getControllerClassId(controllerClass) != kResultOk ||
            module.factory->createInstance(controllerClass, IEditController_iid, &obj) != kResultOk || !obj)
            return;
        controller = static_cast<IEditController*>(obj);
        if (controller->initialize(&host) != kResultOk)
            return;
        if (component->queryInterface(IConnectionPoint_iid, &obj) == kResultOk)
            componentPoint = static_cast<IConnectionPoint*>(obj);
        if (controller->queryInterface(IConnectionPoint_iid, &obj) == kResultOk)
            controllerPoint = static_cast<IConnectionPoint*>(obj);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        // Connected in both directions, so component and controller can each send messages to the
        // other.
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        // A host turns on the buses it feeds (JUCE's wrapper leaves the others out of the block).
        component->activateBus(kAudio, kInput, 0, true);
        component->activateBus(kAudio, kOutput, 0, true);
        // The parameter list is read after connection and bus activation, from the controller.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kIsBypass) == 0 &&
                (info.flags & ParameterInfo::kIsProgramChange) == 0)
                parameters.push_back(info.id);
        }
        ok = true;
    }
    ~Instance()
    {
        // Disconnects both ways first, then releases the connection points and the processor, then
        // terminates and releases the controller, and the component last.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (FUnknown* p : {static_cast<FUnknown*>(componentPoint), static_cast<FUnknown*>(controllerPoint),
                            static_cast<FUnknown*>(processor)})
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Real-time processing of 32-bit samples; the result is returned so blocksBeforeActivation can
    // check it.
    tresult setup(double rate, int32 maxBlock)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        return processor->setupProcessing(setup);
    }
    // Set-up, then setActive, then setProcessing; the set-up result is ignored so that a refused
    // rate still goes on to activation.
    void activate(double rate, int32 maxBlock)
    {
        setup(rate, maxBlock);
        component->setActive(true);
        processor->setProcessing(true);
    }
    // The reverse of activate's order.
    void deactivate()
    {
        processor->setProcessing(false);
        component->setActive(false);
    }
};

// The audio of a case: a test signal in, what the plug-in gave back out, and checks of it.
struct Audio
{
    // One vector per channel, blockSize samples each, reused for every block.
    std::vector<std::vector<float>> in, out;
    // The arrays given as channelBuffers32; the vectors they point into never resize, so the
    // pointers stay valid.
    std::vector<float*> inPointers, outPointers;
    // Also each block's numSamples, so Audio(8 * kBlock) makes blocks eight times the set-up's
    // maximum.
    int32 blockSize;
    // Counts samples across fills so the sine continues from block to block instead of restarting.
    long frame = 0;

    explicit Audio(int32 block)
        : in(kChannels, std::vector<float>(static_cast<std::size_t>(block))),
          out(kChannels, std::vector<float>(static_cast<std::size_t>(block))), blockSize(block)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            inPointers.push_back(in[static_cast<std::size_t>(c)].data());
            outPointers.push_back(out[static_cast<std::size_t>(c)].data());
        }
    }
    void fill()
    {
        // Channel c carries 0.3 * sin(0.031 * (c + 1) * frame): at 48 kHz channel 0 is about 237
        // Hz and channel 1 about 474 Hz, both with peak 0.3.
        for (int32 i = 0; i < blockSize; ++i, ++frame)
            for (int c = 0; c < kChannels; ++c)
                in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    0.3f * static_cast<float>(std::sin(0.031 * static_cast<double>(frame) * (c + 1)));
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 12345.0f); // what the plug-in leaves unwritten shows
    }
};

struct Result
{
    // Turns false at the first NaN or infinite output sample.
    bool finite = true;
    // Largest absolute value among the finite samples only, so one infinity does not hide the
    // level of the rest.
    double peak = 0.0;
    std::vector<float> samples; // every output sample, channel by channel per block
};

// Runs blocks through an instance's processor; changes, when given, go with every block.
void runBlocks(Instance& instance, Audio& audio, int blocks, Result& result, ParameterChanges* changes = nullptr)
{
    // Each block gets fresh input, a refilled output, fresh bus descriptions and a fresh
    // output-changes object.
    for (int b = 0; b < blocks; ++b)
    {
        audio.fill();
        AudioBusBuffers input, output;
        input.numChannels = output.numChannels = kChannels;
        input.channelBuffers32 = audio.inPointers.data();
        output.channelBuffers32 = audio.outPointers.data();
        ParameterChanges outputChanges;
        // The plug-in may add up to 256 queues of its own; past that addParameterData hands it
        // null.
        outputChanges.queues.reserve(256);
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = audio.blockSize;
        // One bus each way, the two buses Instance activated.
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        // The same changes go with every block, so their points repeat in each; null means none.
        data.inputParameterChanges = changes;
        data.outputParameterChanges = &outputChanges;
        // The return value is not looked at: only the output buffers judge the block.
        instance.processor->process(data);
        // The whole of out is scanned, so any sample the plug-in left at the fill value counts
        // too.
        for (const auto& channel : audio.out)
            for (const float y : channel)
            {
                result.finite = result.finite && std::isfinite(y);
                if (std::isfinite(y))
                    result.peak = std::max(result.peak, static_cast<double>(std::abs(y)));
                result.samples.push_back(y);
            }
    }
}

// Failed checks of the running case; main turns the count into the exit status.
int failures = 0;

// A failed check prints and counts but does not stop the case, so every failure of a run is
// reported.
void check(bool condition, const std::string& what)
{
    if (!condition)
    {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

void checkSilent(const Result& r, const std::string& what)
{
    check(r.finite, what + ": every sample finite");
    // Exact zero: any output at all, the unwritten fill value included, fails.
    check(r.peak == 0.0, what + ": silent (peak " + std::to_string(r.peak) + ")");
}

void checkSounds(const Result& r, const std::string& what)
{
    check(r.finite, what + ": every sample finite");
    // The input peaks at 0.3; silence fails the lower bound and an output left at 12345 fails the
    // upper one.
    check(r.peak > 0.001 && r.peak < 4.0, what + ": sounds (peak " + std::to_string(r.peak) + ")");
}

// Also the maximum block size given to every set-up.
constexpr int32 kBlock = 512;
// 40 blocks of 512 samples are 20480 samples, about 0.43 s at 48 kHz.
constexpr int kBlocks = 40; // past the latency at 48 kHz

// Blocks at 48 kHz after the usual set-up: what the other cases are measured against.
Result reference(Module& module, ParameterChanges* changes = nullptr,
                 const std::function<void(Instance&)>& beforeProcessing = {})
{
    // A fresh instance each call, so reference output does not depend on earlier cases' state.
    Instance instance(module);
    check(instance.ok, "the reference instance is made");
    Result result;
    if (!instance.ok)
        return result;
    instance.activate(48000.0, kBlock);
    // Runs after activation and before the first block.
    if (beforeProcessing)
        beforeProcessing(instance);
    Audio audio(kBlock);
    runBlocks(instance, audio, kBlocks, result, changes);
    instance.deactivate();
    return result;
}

// After an odd set-up, the usual one brings the sound back.
void checkRecovers(Instance& instance, const std::string& what)
{
    // Deactivates first even when the instance was never activated, then sets up and activates the
    // same instance at 48 kHz.
    instance.deactivate();
    instance.activate(48000.0, kBlock);
    Audio audio(kBlock);
    Result r;
    runBlocks(instance, audio, kBlocks, r);
    checkSounds(r, what + ", then set up at 48 kHz");
}

void blocksBeforeSetUp(Module& module)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    Audio audio(kBlock);
    Result r;
    // Eight blocks with no setupProcessing, setActive or setProcessing at all; the output must be
    // exact silence.
    runBlocks(instance, audio, 8, r);
    checkSilent(r, "blocks before set-up and activation");
    checkRecovers(instance, "blocks before set-up");
}

void blocksBeforeActivation(Module& module)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    // Set-up only: neither setActive nor setProcessing is called.
    check(instance.setup(48000.0, kBlock) == kResultOk, "set-up accepted");
    Audio audio(kBlock);
    Result r;
    runBlocks(instance, audio, 8, r);
    checkSilent(r, "blocks after set-up, before activation");
    checkRecovers(instance, "blocks before activation");
}

void usualSetUp(Module& module) { checkSounds(reference(module), "blocks at 48 kHz"); }

void atRate(Module& module, double rate)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    instance.activate(rate, kBlock);
    Audio audio(kBlock);
    Result r;
    runBlocks(instance, audio, 8, r);
    // std::to_string prints the rate with six decimals, or as nan or inf.
    checkSilent(r, "blocks at " + std::to_string(rate) + " Hz");
    checkRecovers(instance, "blocks at " + std::to_string(rate) + " Hz");
}

// Every parameter given value(k) through the controller, before the blocks and again halfway.
Result throughController(Module& module, const std::function<double(std::size_t)>& value)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    Result result;
    if (!instance.ok)
        return result;
    instance.activate(48000.0, kBlock);
    Audio audio(kBlock);
    for (int half = 0; half < 2; ++half)
    {
        // value receives the index into parameters, not the ParamID.
        for (std::size_t k = 0; k < instance.parameters.size(); ++k)
            instance.controller->setParamNormalized(instance.parameters[k], value(k));
        // 20 blocks after each setting, 40 in all, as many as reference runs, so the two sample
        // vectors line up.
        runBlocks(instance, audio, kBlocks / 2, result);
    }
    instance.deactivate();
    return result;
}

// Every parameter given value(k) in every block's parameter changes.
Result throughBlockChanges(Module& module, const std::function<double(std::size_t)>& value)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    Result result;
    if (!instance.ok)
        return result;
    instance.activate(48000.0, kBlock);
    ParameterChanges changes;
    // Exactly one queue per parameter, so every addParameterData below succeeds.
    changes.queues.reserve(instance.parameters.size());
    for (std::size_t k = 0; k < instance.parameters.size(); ++k)
    {
        int32 index = 0;
        auto* queue = changes.addParameterData(instance.parameters[k], index);
        // Two points per queue, at offset 0 and at 256 in the middle of the block, both with the
        // same value.
        queue->addPoint(0, value(k), index);
        queue->addPoint(kBlock / 2, value(k), index);
    }
    Audio audio(kBlock);
    runBlocks(instance, audio, kBlocks, result, &changes);
    instance.deactivate();
    return result;
}

void nanThroughController(Module& module)
{
    const Result clean = reference(module);
    const Result r = throughController(module, [](std::size_t) { return kNan; });
    checkSounds(r, "NaN through the controller");
    // Exact equality over all 81920 samples: both runs start their sine at frame 0 from fresh
    // instances, so any effect of the NaN shows as a difference.
    check(r.samples == clean.samples, "NaN through the controller: the output is the same as without it");
}

void nanThroughBlockChanges(Module& module)
{
    const Result clean = reference(module);
    const Result r = throughBlockChanges(module, [](std::size_t) { return kNan; });
    checkSounds(r, "NaN in the blocks' parameter changes");
    check(r.samples == clean.samples, "NaN in the blocks' parameter changes: the output is the same as without it");
}

// Infinities, values beyond 0 and 1, and two just past the edges (a hair below 0, a hair above 1).
const double kOutOfRange[] = {kInf, -kInf, 2.0, -1.0, 1.0e30, -1.0e-30, 1.0 + 1.0e-9};

void outOfRangeThroughController(Module& module)
{
    // Seven runs rotate the values so each parameter gets each value once: parameter k takes
    // kOutOfRange[(k + shift) % 7], so parameter 3 at shift 5 gets index 1, minus infinity.
    for (std::size_t shift = 0; shift < std::size(kOutOfRange); ++shift)
    {
        const Result r = throughController(module, [shift](std::size_t k)
                                           { return kOutOfRange[(k + shift) % std::size(kOutOfRange)]; });
        // Only finiteness is required; no level is expected.
        check(r.finite, "out-of-range values through the controller: every sample finite");
    }
}

void outOfRangeThroughBlockChanges(Module& module)
{
    for (std::size_t shift = 0; shift < std::size(kOutOfRange); ++shift)
    {
        const Result r = throughBlockChanges(module, [shift](std::size_t k)
                                             { return kOutOfRange[(k + shift) % std::size(kOutOfRange)]; });
        check(r.finite, "out-of-range values in the blocks' parameter changes: every sample finite");
    }
}

// Blocks whose buffers are missing or empty, each after a usual block and followed by one.
void oddBuffers(Module& module)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    instance.activate(48000.0, kBlock);
    Audio audio(kBlock);
    Result before;
    // Four usual blocks first, so the odd ones reach a plug-in that is already running.
    runBlocks(instance, audio, 4, before);
    struct Odd
    {
        const char* what;
        bool nullIn, nullOut;
        int32 inChannels, outChannels, samples, buses;
        bool nullBusArrays;
    };
    // Each case changes one or two things of a usual block; the last gives null bus arrays
    // together with zero buses.
    const Odd cases[] = {
        {"null input and output channel buffers", true, true, kChannels, kChannels, kBlock, 1, false},
        {"null input channel buffers", true, false, kChannels, kChannels, kBlock, 1, false},
        {"null output channel buffers", false, true, kChannels, kChannels, kBlock, 1, false},
        {"no channels", false, false, 0, 0, kBlock, 1, false},
        {"no input channels", false, false, 0, kChannels, kBlock, 1, false},
        {"no output channels", false, false, kChannels, 0, kBlock, 1, false},
        {"no samples", false, false, kChannels, kChannels, 0, 1, false},
        {"no buses", false, false, kChannels, kChannels, kBlock, 0, false},
        {"no buses and no bus arrays", false, false, kChannels, kChannels, kBlock, 0, true},
        {"one channel each", false, false, 1, 1, kBlock, 1, false},
    };
    for (const auto& odd : cases)
    {
        // Printed and flushed before the call, so a crash leaves the name of the case it died in.
        std::printf("%s\n", odd.what);
        std::fflush(stdout);
        audio.fill();
        AudioBusBuffers input, output;
        input.numChannels = odd.inChannels;
        output.numChannels = odd.outChannels;
        input.channelBuffers32 = odd.nullIn ? nullptr : audio.inPointers.data();
        output.channelBuffers32 = odd.nullOut ? nullptr : audio.outPointers.data();
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = odd.samples;
        data.numInputs = data.numOutputs = odd.buses;
        data.inputs = odd.nullBusArrays ? nullptr : &input;
        data.outputs = odd.nullBusArrays ? nullptr : &output;
        instance.processor->process(data);
        // Output is checked only when the block gave the plug-in somewhere to write.
        if (!odd.nullOut && odd.outChannels > 0 && odd.samples > 0 && odd.buses > 0 && !odd.nullBusArrays)
            for (int32 c = 0; c < odd.outChannels; ++c)
                for (int32 i = 0; i < odd.samples; ++i)
                    check(std::isfinite(audio.out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]),
                          std::string(odd.what) + ": every written sample finite");
        Result after;
        // Two usual blocks after each odd one show whether the plug-in came back.
        runBlocks(instance, audio, 2, after);
        check(after.finite, std::string(odd.what) + ": the next usual block is finite");
    }
    Result last;
    // Forty usual blocks at the end must sound, not merely be finite.
    runBlocks(instance, audio, kBlocks, last);
    checkSounds(last, "usual blocks after the odd ones");
    instance.deactivate();
}

// JUCE 7.0.5's VST3 wrapper copies a block beyond the set-up's maximum into buffers of that maximum before the
// plug-in sees it, and so writes past them (a plug-in of JUCE's with nothing but a gain does the same).
void blockBeyondTheMaximum(Module& module)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    instance.activate(48000.0, kBlock);
    // Blocks of 4096 samples after a set-up that promised at most 512; only finiteness is checked.
    Audio audio(8 * kBlock);
    Result r;
    runBlocks(instance, audio, 4, r);
    check(r.finite, "a block beyond the maximum: every sample finite");
    instance.deactivate();
}

// A block that counts a bus in each direction but gives no bus arrays: JUCE 7.0.5's VST3 wrapper reads the missing
// arrays while it counts the buses (countValidBuses), before the plug-in is called.
void busCountWithoutArrays(Module& module)
{
    Instance instance(module);
    check(instance.ok, "instance made");
    if (!instance.ok)
        return;
    instance.activate(48000.0, kBlock);
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    // One bus is counted each way while inputs and outputs are not set here.
    data.numInputs = data.numOutputs = 1;
    // No check follows: the case passes when process returns and the instance shuts down.
    instance.processor->process(data);
    instance.deactivate();
}

struct Case
{
    // The name main matches on the command line and --list prints.
    const char* name;
    std::function<void(Module&)> run;
};

const std::vector<Case>& cases()
{
    // Built once, so every call of cases() in main returns the same vector and its iterators
    // compare.
    static const std::vector<Case> all = {
        {"usual-set-up", usualSetUp},
        {"before-set-up", blocksBeforeSetUp},
        {"before-activation", blocksBeforeActivation},
        {"rate-0", [](Module& m) { atRate(m, 0.0); }},
        {"rate-1", [](Module& m) { atRate(m, 1.0); }},
        {"rate-100", [](Module& m) { atRate(m, 100.0); }},
        {"rate-300", [](Module& m) { atRate(m, 300.0); }},
        {"rate-500", [](Module& m) { atRate(m, 500.0); }},
        {"rate-1000", [](Module& m) { atRate(m, 1000.0); }},
        {"rate-10MHz", [](Module& m) { atRate(m, 1.0e7); }},
        {"rate-negative", [](Module& m) { atRate(m, -48000.0); }},
        {"rate-nan", [](Module& m) { atRate(m, kNan); }},
        {"rate-inf", [](Module& m) { atRate(m, kInf); }},
        {"nan-controller", nanThroughController},
        {"nan-block-changes", nanThroughBlockChanges},
        {"out-of-range-controller", outOfRangeThroughController},
        {"out-of-range-block-changes", outOfRangeThroughBlockChanges},
        {"odd-buffers", oddBuffers},
        {"block-beyond-maximum", blockBeyondTheMaximum},
        {"bus-count-without-arrays", busCountWithoutArrays},
    };
    return all;
}
} // namespace

int main(int argc, char** argv)
{
    // Exactly the bundle and one case name or --list.
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE.vst3 (--list | CASE)\n", argv[0]);
        // Usage errors exit 2, apart from the 1 of failed checks.
        return 2;
    }
    const std::string which = argv[2];
    if (which == "--list")
    {
        for (const auto& c : cases())
            std::printf("%s\n", c.name);
        return 0;
    }
    const auto found = std::find_if(cases().begin(), cases().end(), [&](const Case& c) { return which == c.name; });
    if (found == cases().end())
    {
        std::fprintf(stderr, "no case %s\n", which.c_str());
        return 2;
    }
    {
        // Scoped so the module's factory is released and ModuleExit called before the summary is
        // printed.
        Module module(argv[1]);
        if (!module.error.empty())
        {
            // A module that cannot be loaded fails the case with exit 1.
            std::printf("FAILED: %s\n", module.error.c_str());
            return 1;
        }
        found->run(module);
    }
    // The summary chosen at run time; "ok\n" has no conversion, so the count passed along is
    // ignored.
    std::printf(failures == 0 ? "ok\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
