// What the editor and its vault strip read from the root of the processor's state: the window's scale, whether the
// strip is open, the header animation and the strip's PROCESS switch. A host's state may hold anything there (a
// state is text, and code may put any value into the tree): for every value the editor opens at a size of its
// design at a scale it allows, shows the strip as the value says or as its default, and opens again the same.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr const char* kScaleKey = "guiScaleUI";
constexpr const char* kVaultKey = "vaultOpenUI";
constexpr const char* kAnimKey = "headerAnim";
constexpr const char* kProcessKey = "vaultProcessLoop";
constexpr int kDesignWidth = 900, kClosedHeight = 652, kOpenHeight = 904;
constexpr float kFit = -1.0f; // the scale that fits the primary display, as when none was saved

// The fit to the primary display that the editor uses when no scale was saved.
float displayFit()
{
    float fit = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        fit = std::min({1.0f, static_cast<float>(display->userArea.getWidth() - 40) / 900.0f,
                        static_cast<float>(display->userArea.getHeight() - 80) / 904.0f});
    return juce::jlimit(0.5f, 2.0f, fit);
}

// A value of a kind a host's text never gives but the tree can hold.
juce::var arrayValue() { return juce::Array<juce::var>{1.5, true}; }
juce::var objectValue()
{
    auto* object = new juce::DynamicObject();
    object->setProperty("scale", 1.5);
    return juce::var(object);
}
juce::var binaryValue()
{
    const char bytes[] = {'1', '.', '5', 0, '\xff'};
    return juce::var(juce::MemoryBlock(bytes, sizeof(bytes)));
}

struct Missing
{
};

// One value at the root: a var, or no property at all.
struct RootValue
{
    template <typename T>
    RootValue(const T& v) : value(v)
    {
    }
    RootValue(Missing) : missing(true) {}
    juce::var value;
    bool missing = false;
};

struct ScaleCase
{
    const char* what;
    RootValue value;
    float expected; // kFit: the display fit
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<ScaleCase> scaleCases()
{
    return {
        {"missing", Missing{}, kFit},
        {"void", juce::var(), kFit},
        {"a saved double", 1.25, 1.25f},
        {"the text a state gives", "1.5", 1.5f},
        {"text with a tail", " 1.5px", 1.5f},
        {"NaN", kNan, kFit},
        {"infinity", kInf, kFit},
        {"minus infinity", -kInf, kFit},
        {"NaN as text", "nan", kFit},
        {"infinity as text", "inf", kFit},
        {"zero", 0.0, kFit},
        {"minus zero", -0.0, kFit},
        {"negative", -1.5, kFit},
        {"tiny", 1.0e-310, kFit},
        {"below the smallest saved", 0.399, kFit},
        {"the smallest saved, held to the smallest", 0.4, 0.5f},
        {"the largest saved, held to the largest", 2.5, 2.0f},
        {"above the largest saved", 2.501, kFit},
        {"past a float's range", 1.0e39, kFit},
        {"huge", 1.0e300, kFit},
        {"huge as text", "1e308", kFit},
        {"beyond a double as text", "1e999", kFit},
        {"an exponent that overflows JUCE's reader", "1e99999999999", kFit},
        {"a huge integer", juce::var(static_cast<juce::int64>(1) << 62), kFit},
        {"an integer", 2, 2.0f},
        {"true", true, 1.0f},
        {"false", false, kFit},
        {"words", "large", kFit},
        {"empty text", "", kFit},
        {"digits that are not ASCII", juce::String(juce::CharPointer_UTF8("\xef\xbc\x91.\xef\xbc\x95")), kFit},
        {"an array", arrayValue(), kFit},
        {"an object", objectValue(), kFit},
        {"binary", binaryValue(), kFit},
    };
}

struct SwitchCase
{
    const char* what;
    RootValue value;
    int expected; // -1: the default of the switch
};

std::vector<SwitchCase> switchCases()
{
    return {
        {"missing", Missing{}, -1},
        {"void", juce::var(), -1},
        {"true", true, 1},
        {"false", false, 0},
        {"the text a state gives for on", "1", 1},
        {"the text a state gives for off", "0", 0},
        {"true as text", "TRUE", 1},
        {"false as text", "false", 0},
        {"NaN", kNan, -1},
        {"infinity", kInf, -1},
        {"NaN as text", "nan", -1},
        {"negative", -7, 1},
        {"a fraction", 0.25, 1},
        {"zero", 0.0, 0},
        {"digits past an int", "99999999999999999999", 1},
        {"zeros past an int", "000000000000000000000", 0},
        {"words", "yes", -1},
        {"a number with a tail", "2x", -1},
        {"empty text", "", -1},
        {"digits that are not ASCII", juce::String(juce::CharPointer_UTF8("\xef\xbc\x91")), -1},
        {"an array", arrayValue(), -1},
        {"an object", objectValue(), -1},
        {"binary", binaryValue(), -1},
    };
}

class EditorRootValuesTest : public ::testing::Test
{
protected:
    EditorRootValuesTest()
    {
        // The help overlay is not part of these tests: mark it seen in the temporary home.
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);
    }

    ~EditorRootValuesTest() override
    {
        close();
        testpump::pumpMessages();
    }

    // Deletes the editor as a host's wrapper does.
    void close()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted(editor.get());
        editor.reset();
    }

    void set(const char* key, const RootValue& v)
    {
        if (v.missing)
            state().removeProperty(key, nullptr);
        else
            state().setProperty(key, v.value, nullptr);
    }

    SordelEditor& open()
    {
        close();
        editor.reset(dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded()));
        return *editor;
    }

    juce::ValueTree& state() { return processor->parameters.state; }

    // The editor has the size of its design at the scale, which it allows, with the strip as given.
    void expectOpenAt(float scale, bool vaultOpen)
    {
        auto& ed = *editor;
        auto in = testutil::internals(ed);
        const int height = vaultOpen ? kOpenHeight : kClosedHeight;
        EXPECT_TRUE(std::isfinite(in.canvasScale()));
        EXPECT_GE(in.canvasScale(), 0.5f);
        EXPECT_LE(in.canvasScale(), 2.0f);
        EXPECT_EQ(ed.getWidth(), juce::roundToInt(static_cast<float>(kDesignWidth) * scale));
        EXPECT_EQ(ed.getHeight(), juce::roundToInt(static_cast<float>(height) * scale));
        EXPECT_NEAR(in.canvasScale(), static_cast<float>(ed.getWidth()) / kDesignWidth, 1.0e-6f);
        EXPECT_EQ(in.canvas().getBounds(), juce::Rectangle<int>(0, 0, kDesignWidth, height));
        EXPECT_EQ(in.vaultOpen(), vaultOpen);
        EXPECT_EQ(in.vaultDrawer()->isVisible(), vaultOpen);
        ASSERT_NE(ed.getConstrainer(), nullptr);
        EXPECT_DOUBLE_EQ(ed.getConstrainer()->getFixedAspectRatio(), static_cast<double>(kDesignWidth) / height);
    }

    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
    std::unique_ptr<SordelEditor> editor;
};

TEST_F(EditorRootValuesTest, AnyScaleValueOpensTheEditorAtAnAllowedScaleAndAgainTheSame)
{
    for (const bool vaultOpen : {false, true})
        for (const auto& c : scaleCases())
        {
            SCOPED_TRACE(juce::String(c.what) + (vaultOpen ? ", strip open" : ", strip closed"));
            close();
            processor = std::make_unique<SordelProcessor>();
            set(kScaleKey, c.value);
            state().setProperty(kVaultKey, vaultOpen, nullptr);
            const float scale = c.expected == kFit ? displayFit() : c.expected;

            open();
            expectOpenAt(scale, vaultOpen);
            // What the editor left at the root opens the next editor at the same size.
            open();
            expectOpenAt(scale, vaultOpen);
            // The strip opens and closes at that scale.
            editor->setVaultOpen(!vaultOpen);
            expectOpenAt(scale, !vaultOpen);
            close();
        }
}

TEST_F(EditorRootValuesTest, AnyValueOfTheSwitchesOpensTheEditorWithTheValueOrTheDefault)
{
    struct Switch
    {
        const char* key;
        bool byDefault;
    };
    const Switch switches[] = {{kVaultKey, false}, {kAnimKey, true}, {kProcessKey, false}};
    for (const auto& s : switches)
        for (const auto& c : switchCases())
        {
            SCOPED_TRACE(juce::String(s.key) + ": " + c.what);
            close();
            processor = std::make_unique<SordelProcessor>();
            state().setProperty(kScaleKey, 1.0, nullptr);
            set(s.key, c.value);
            const bool expected = c.expected < 0 ? s.byDefault : c.expected == 1;
            const bool vaultOpen = s.key == kVaultKey ? expected : false;
            const bool animated = s.key == kAnimKey ? expected : true;
            const bool processing = s.key == kProcessKey ? expected : false;

            auto& ed = open();
            auto in = testutil::internals(ed);
            expectOpenAt(1.0f, vaultOpen);
            EXPECT_EQ(in.headerAnimation().enabled, animated);
            EXPECT_EQ(testutil::internals(*in.vaultDrawer()).processOn(), processing);
            EXPECT_EQ(processor->auditionPreFx.load(), processing);

            // The strip's switch and the animation work from there, and what they store reads back.
            ed.setVaultOpen(!vaultOpen);
            expectOpenAt(1.0f, !vaultOpen);
            EXPECT_EQ(processor->interfaceSettings().vaultOpen, !vaultOpen);
            in.headerMenuResult(1);
            EXPECT_EQ(in.headerAnimation().enabled, !animated);
            EXPECT_EQ(processor->interfaceSettings().headerAnim, !animated);
            close();
        }
}
} // namespace
