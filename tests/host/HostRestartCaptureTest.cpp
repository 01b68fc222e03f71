// A capture in the built VST3 through the host's restarts of audio, worked as a user works the editor.
//
// A host restarts audio (VST3 setActive false, then true) when its device or its sample rate changes; JUCE's VST3
// hosting does it through releaseResources and prepareToPlay of the hosted instance. The vault splits a capture that
// runs through a restart: what was recorded before the release is a take of its own, and the capture goes on after the
// next prepare in a new take. Here the hosted editor opens in a real desktop window, the vault strip is opened and
// CAPTURE and STOP are clicked with real pointer events (xdotool), a known signal runs through the instance block by
// block with the host's message loop between blocks, and the host restarts audio twice during the capture, the second
// time at another rate. The takes laid end to end must be exactly the output the host got from CAPTURE to STOP: one
// take per stretch between restarts, each at its stretch's rate, nothing missing, nothing twice.
//
// JUCE's LV2 hosting is left out: its prepareToPlay deletes the plug-in and creates a new instance (an LV2 plug-in's
// sample rate is fixed when it is instantiated), and its editor's view with it, so a release and prepare there is a
// new plug-in rather than a restart of the same one.

#include "XErrors.h"
#include "host/AudioFiles.h"
#include "host/HostTestSupport.h"
#include "host/ScreenPixels.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using sordelhost::PluginFormat;
using namespace hosttest;

// Points of the editor in design units at scale 1. CAPTURE and STOP are where sordel-window-host's state file puts
// them with the editor at the screen's origin at scale 1 and the vault strip open (vaultCapture=350,804,
// vaultStop=436,804); the VAULT tab is the centre that tests/window/editor_window_test.sh clicks.
constexpr juce::Point<int> kVaultTab{673, 105};
constexpr juce::Point<int> kCaptureButton{350, 804};
constexpr juce::Point<int> kStopButton{436, 804};
// The strip's capture lamp, a circle of 9 units at x = width - 256, y = 9 of the strip (which starts at y 652), lit
// while a capture runs; its colours as a screenshot of the window host shows them.
constexpr juce::Point<int> kCaptureLamp{648, 665};
constexpr std::uint32_t kLampLit = 0xe03020;
constexpr std::uint32_t kLampDark = 0x402018;
constexpr int kColourTolerance = 24; // per channel: the lamp's edge is smoothed
constexpr int kEditorWidth = 900, kClosedHeight = 652, kOpenHeight = 904;

constexpr double kFirstRate = 48000.0;
constexpr double kSecondRate = 44100.0;
constexpr int kClickTries = 3;
constexpr int kToolWaitMs = 30000; // xdotool's run, which a loaded machine may start late
// How long a click's effect is waited for before the click is taken as lost and repeated: a loaded machine may take
// seconds to show it; the wait ends as soon as the screen does.
constexpr double kClickWaitSeconds = 20.0;
constexpr double kWindowWaitSeconds = 60.0; // the first window in a fresh HOME builds the font cache
constexpr double kWriterWaitSeconds = 30.0;
constexpr juce::int64 kMaxTakeBytes = 32 * 1024 * 1024; // 60 s of 24-bit stereo at 48 kHz is 17 MB
// JUCE's WAV writer scales by 2^31 - 1 and keeps the top 24 bits: a sample reads back at most one 24-bit step below
// what the host got, plus a hair of the scale.
constexpr float kTolerance = 1.0f / 8388608.0f + 1.0f / 1073741824.0f;

bool onPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    for (const auto& folder : juce::StringArray::fromTokens(path, ":", ""))
        if (folder.isNotEmpty() && juce::File(folder).getChildFile(tool).existsAsFile())
            return true;
    return false;
}

bool runTool(const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start(command, 0) && process.waitForProcessToFinish(kToolWaitMs) && process.getExitCode() == 0;
}

bool colourNear(std::optional<std::uint32_t> pixel, std::uint32_t wanted)
{
    if (!pixel)
        return false;
    for (const int shift : {0, 8, 16})
    {
        const int a = static_cast<int>((*pixel >> shift) & 0xffu), b = static_cast<int>((wanted >> shift) & 0xffu);
        if (std::abs(a - b) > kColourTolerance)
            return false;
    }
    return true;
}

juce::String hex(std::optional<std::uint32_t> pixel)
{
    return pixel ? "#" + juce::String::toHexString(static_cast<int>(*pixel)).paddedLeft('0', 6) : juce::String("none");
}

// The host: the instance prepared and released as a host restarts audio, a known signal through it block by block,
// the host's message loop between blocks (so that the plug-in's editor and timers run), and every output sample the
// host got. Each prepare starts a stretch of the output at its rate.
class RestartingHost
{
public:
    explicit RestartingHost(juce::AudioPluginInstance& p) : plugin(p), block(2, kBlockSize) {}

    void prepare(double sampleRate)
    {
        rate = sampleRate;
        plugin.prepareToPlay(rate, kBlockSize);
        stretchStarts.push_back(length());
        stretchRates.push_back(rate);
    }

    // As a host restarts audio: no block runs between the release and the next prepare.
    void release()
    {
        plugin.releaseResources();
        sordelhost::runMessageLoopUntil([] { return false; }, 100);
    }

    void playFor(double seconds)
    {
        const auto blocks = static_cast<int>(std::ceil(seconds * rate / kBlockSize));
        for (int b = 0; b < blocks; ++b)
            playBlock();
    }

    // Plays until `done` holds, at most `seconds` of audio; whether it held.
    bool playUntil(const std::function<bool()>& done, double seconds)
    {
        const auto blocks = static_cast<int>(std::ceil(seconds * rate / kBlockSize));
        for (int b = 0; b < blocks; ++b)
        {
            if (done())
                return true;
            playBlock();
        }
        return done();
    }

    std::int64_t length() const { return static_cast<std::int64_t>(output[0].size()); }
    const std::vector<float>& channel(int c) const { return output[static_cast<size_t>(c)]; }

    std::vector<std::int64_t> stretchStarts;
    std::vector<double> stretchRates;

private:
    // A sine in each channel at its own frequency, with a slow ramp up in one and down in the other: no two blocks
    // are alike, so a block lost, shifted or written twice shows. Time runs on across restarts and rates.
    void playBlock()
    {
        for (int i = 0; i < kBlockSize; ++i)
        {
            const double t = seconds;
            const auto ramp = static_cast<float>(0.15 * std::fmod(t / 8.0, 1.0) - 0.075);
            block.setSample(
                0, i, 0.25f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 441.0 * t)) + ramp);
            block.setSample(1, i,
                            0.2f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 331.0 * t)) - ramp);
            seconds += 1.0 / rate;
        }
        juce::MidiBuffer midi;
        plugin.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            output[static_cast<size_t>(c)].insert(output[static_cast<size_t>(c)].end(), block.getReadPointer(c),
                                                  block.getReadPointer(c) + kBlockSize);
        const auto blockMs = static_cast<int>(1000.0 * kBlockSize / rate);
        sordelhost::runMessageLoopUntil([] { return false; }, blockMs);
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> block;
    std::vector<float> output[2];
    double rate = kFirstRate;
    double seconds = 0.0;
};

// Where a take lies in the host's output: the one offset where every sample of it matches, or, when none does, the
// offset that matches longest and how far.
struct Placement
{
    int matches = 0;
    std::int64_t offset = -1;
    std::int64_t closestOffset = -1;
    int closestLength = 0;
};

Placement place(const juce::AudioBuffer<float>& take, const RestartingHost& host)
{
    Placement found;
    const int n = take.getNumSamples();
    const auto* l = host.channel(0).data();
    const auto* r = host.channel(1).data();
    const auto* tl = take.getReadPointer(0);
    const auto* tr = take.getReadPointer(1);
    for (std::int64_t o = 0; o + n <= host.length(); ++o)
    {
        int i = 0;
        while (i < n && std::abs(tl[i] - l[o + i]) <= kTolerance && std::abs(tr[i] - r[o + i]) <= kTolerance)
            ++i;
        if (i == n)
        {
            ++found.matches;
            found.offset = o;
        }
        else if (i > found.closestLength)
        {
            found.closestLength = i;
            found.closestOffset = o;
        }
    }
    return found;
}

struct Take
{
    juce::File file;
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    Placement placement;
};

class HostRestartCaptureTest : public HostSuite
{
protected:
    // The first-run briefing covers the editor until a user dismisses it; once dismissed, the plug-in's settings file
    // holds this line (as sordel-window-host's run leaves it).
    static void markBriefingSeen()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "VantrelPlugins";
        juce::PropertiesFile settings(
            homeFolder().getChildFile(".VantrelPlugins").getChildFile("VantrelPlugins.settings"), options);
        settings.setValue("seen_Vt-001", true);
        ASSERT_TRUE(settings.saveIfNeeded());
    }

    static juce::File capturesFolder()
    {
        return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
            .getChildFile(VaultStore::kVaultFolderName)
            .getChildFile(VaultStore::kCapturesFolderName);
    }

    static juce::Array<juce::File> takeFiles()
    {
        return capturesFolder().findChildFiles(juce::File::findFiles, false,
                                               juce::String("*") + VaultStore::kTakeExtension);
    }
};

TEST_F(HostRestartCaptureTest, releaseAndPrepareDuringACaptureSplitItIntoTakesThatLoseAndRepeatNothing)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP()
            << "no DISPLAY: the hosted editor needs a desktop window (make test runs the tests under xvfb-run)";
    if (!onPath("xdotool"))
        GTEST_SKIP() << "xdotool is not installed: the capture is started and stopped with real clicks";
    const ScreenPixels screen;
    if (!screen.isOpen())
        GTEST_SKIP() << "the display " << display << " cannot be opened";
    XErrors::ignoreErrors();
    markBriefingSeen();

    auto host = loadPlugin(PluginFormat::vst3, kFirstRate);
    ASSERT_NE(host, nullptr);
    RestartingHost audio(host->instance());
    audio.prepare(kFirstRate);

    std::unique_ptr<juce::AudioProcessorEditor> editor(host->instance().createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setName("Vantrel Sordel");
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    editor->setVisible(true);

    const auto onScreen = [&](juce::Point<int> design) { return editor->getScreenPosition() + design; };
    const auto pixel = [&](juce::Point<int> design)
    {
        const auto p = onScreen(design);
        return screen.pixelAt(p.x, p.y);
    };
    const auto click = [&](juce::Point<int> design)
    {
        const auto p = onScreen(design);
        EXPECT_TRUE(runTool({"xdotool", "mousemove", juce::String(p.x), juce::String(p.y)}));
        audio.playFor(0.1);
        EXPECT_TRUE(runTool({"xdotool", "click", "1"}));
    };
    // Clicks until the screen shows the click's effect, as a user clicks again when a busy window missed one.
    const auto clickUntil = [&](juce::Point<int> design, const std::function<bool()>& shows)
    {
        for (int attempt = 0; attempt < kClickTries; ++attempt)
        {
            click(design);
            if (audio.playUntil(shows, kClickWaitSeconds))
                return true;
        }
        return false;
    };

    // The editor at scale 1, drawn: the VAULT tab is not the bare screen's black.
    ASSERT_TRUE(audio.playUntil(
        [&]
        {
            return editor->getWidth() == kEditorWidth && editor->getHeight() == kClosedHeight &&
                   pixel(kVaultTab).value_or(0) != 0;
        },
        kWindowWaitSeconds))
        << "the hosted editor shows no window of " << kEditorWidth << "x" << kClosedHeight << " (it is "
        << editor->getWidth() << "x" << editor->getHeight() << ")";

    ASSERT_TRUE(clickUntil(
        kVaultTab, [&] { return editor->getHeight() == kOpenHeight && colourNear(pixel(kCaptureLamp), kLampDark); }))
        << "the VAULT tab does not open the strip: the window is " << editor->getHeight() << " high, the lamp "
        << hex(pixel(kCaptureLamp));
    audio.playFor(0.5);

    const auto beforeCapture = audio.length();
    ASSERT_TRUE(clickUntil(kCaptureButton, [&] { return colourNear(pixel(kCaptureLamp), kLampLit); }))
        << "CAPTURE does not light the lamp (" << hex(pixel(kCaptureLamp)) << ")";
    audio.playFor(1.5);

    // The host restarts audio at the same rate, then at another.
    audio.release();
    audio.prepare(kFirstRate);
    audio.playFor(1.5);
    audio.release();
    audio.prepare(kSecondRate);
    audio.playFor(1.0);
    ASSERT_TRUE(colourNear(pixel(kCaptureLamp), kLampLit)) << "the capture stopped at a restart";

    ASSERT_TRUE(clickUntil(kStopButton, [&] { return colourNear(pixel(kCaptureLamp), kLampDark); }))
        << "STOP does not put the lamp out (" << hex(pixel(kCaptureLamp)) << ")";
    const auto afterStop = audio.length();
    EXPECT_TRUE(audio.playUntil([] { return takeFiles().size() >= 3; }, kWriterWaitSeconds));
    audio.playFor(0.5); // a take written twice would land now
    host->instance().releaseResources();
    editor.reset();

    // One take per stretch, each written once.
    const auto files = takeFiles();
    juce::StringArray names;
    for (const auto& f : files)
        names.add(f.getFileName());
    ASSERT_EQ(files.size(), 3) << names.joinIntoString(", ");
    std::vector<Take> takes;
    for (const auto& f : files)
    {
        ASSERT_LE(f.getSize(), kMaxTakeBytes) << f.getFileName();
        for (const auto& t : takes)
        {
            juce::MemoryBlock a, b;
            ASSERT_TRUE(f.loadFileAsData(a) && t.file.loadFileAsData(b));
            EXPECT_FALSE(a == b) << f.getFileName() << " holds the same bytes as " << t.file.getFileName();
        }
        Take take;
        take.file = f;
        juce::String error;
        int bits = 0;
        ASSERT_TRUE(sordelhost::readAudioFile(f, take.samples, take.rate, error, &bits)) << error;
        EXPECT_EQ(bits, 24) << f.getFileName();
        take.placement = place(take.samples, audio);
        takes.push_back(std::move(take));
    }

    for (const auto& t : takes)
    {
        const auto& p = t.placement;
        EXPECT_EQ(p.matches, 1) << t.file.getFileName() << " (" << t.samples.getNumSamples() << " frames at " << t.rate
                                << " Hz) lies " << p.matches << " times in the host's output; the longest match is "
                                << p.closestLength << " frames from output frame " << p.closestOffset;
    }
    ASSERT_FALSE(HasFailure());

    // Laid end to end in the output's order, the takes are the output from CAPTURE to STOP, split at the restarts.
    std::sort(takes.begin(), takes.end(),
              [](const Take& a, const Take& b) { return a.placement.offset < b.placement.offset; });
    const auto& starts = audio.stretchStarts;
    ASSERT_EQ(starts.size(), 3u);
    const auto start = [&](int k) { return takes[static_cast<size_t>(k)].placement.offset; };
    const auto end = [&](int k) { return start(k) + takes[static_cast<size_t>(k)].samples.getNumSamples(); };
    EXPECT_GE(start(0), beforeCapture);
    EXPECT_LT(start(0), starts[1]);
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE("take " + std::to_string(k + 1) + ": " +
                     takes[static_cast<size_t>(k)].file.getFileName().toStdString());
        EXPECT_EQ(takes[static_cast<size_t>(k)].rate, audio.stretchRates[static_cast<size_t>(k)]);
        if (k > 0)
        {
            EXPECT_EQ(start(k), starts[static_cast<size_t>(k)]) << "the take does not start at the restart";
            EXPECT_EQ(start(k), end(k - 1)) << "frames between two takes are missing or doubled";
        }
        if (k < 2)
        {
            EXPECT_EQ(end(k), starts[static_cast<size_t>(k) + 1]) << "the take does not end at the release";
        }
    }
    EXPECT_LE(end(2), afterStop);
}
} // namespace
