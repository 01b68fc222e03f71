// The effect drawers' static layer: painting from it gives the pixels of painting everything, for every drawer at
// every scale, with what moves over it (the tone drawer's needle, the gate drawer's switches and meter) painted
// afresh; it is kept between paints and made anew when the scale or what it shows changes.

#include "drawers/DrawerStaticLayer.h"
#include "drawers/FolderDrawerTestAccess.h"
#include "drawers/GateDrawer.h"
#include "drawers/GateDrawerTestAccess.h"

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/Snapshot.h"
#include "editor/SordelCaseFile.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
const char* const kDrawerNames[] = {"noise", "jitter", "filter", "tone", "quality", "stutter", "gate"};
constexpr size_t kGateIndex = 6;

// Pixels that differ between two renders of the same size, and the first of them.
struct Difference
{
    int count = 0;
    juce::Point<int> first;
};

Difference differingPixels(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y) && d.count++ == 0)
                d.first = {x, y};
    return d;
}

::testing::AssertionResult samePixels(const juce::Image& everything, const juce::Image& layered)
{
    if (everything.getBounds() != layered.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";
    const auto d = differingPixels(everything, layered);
    if (d.count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d.count << " pixels differ, the first at " << d.first.toString() << ": "
                                         << everything.getPixelAt(d.first.x, d.first.y).toDisplayString(true)
                                         << " painted, "
                                         << layered.getPixelAt(d.first.x, d.first.y).toDisplayString(true)
                                         << " from the layer";
}

class DrawerStaticLayerTest : public ::testing::Test
{
public:
    DrawerStaticLayerTest() { CaseFileOverlay::markSeen(SordelCaseFile::caseId); }

    ~DrawerStaticLayerTest() override
    {
        editor.reset();
        testpump::pumpMessages();
    }

    SordelEditor& open(double scale)
    {
        editor.reset();
        processor->parameters.state.setProperty("guiScaleUI", scale, nullptr);
        editor.reset(dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded()));
        return *editor;
    }

    // Opens the drawer as its tab does and returns it.
    juce::Component& openDrawer(size_t index)
    {
        const auto drawers = testutil::internals(*editor).effectDrawers();
        for (auto* other : drawers)
            other->setVisible(false);
        auto* drawer = drawers.at(index);
        drawer->setVisible(true);
        drawer->toFront(false);
        return *drawer;
    }

    // The whole window painted with the drawer's layer turned off, then from the layer.
    struct Renders
    {
        juce::Image everything, layered;
    };
    Renders renderBothWays(juce::Component& drawer, const juce::String& name)
    {
        auto& layer = DrawerStaticLayer::of(drawer);
        layer.enabled = false;
        Renders r;
        r.everything = snapshot::render(*editor);
        layer.enabled = true;
        r.layered = snapshot::renderAndSave(*editor, "drawer-static-layer-" + name);
        return r;
    }

    void setParameter(Param id, float value)
    {
        auto* parameter = processor->parameters.getParameter(paramId(id));
        ASSERT_NE(parameter, nullptr) << paramId(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
    std::unique_ptr<SordelEditor> editor;
};

TEST_F(DrawerStaticLayerTest, EveryDrawerAtEveryScaleGivesThePixelsOfPaintingEverything)
{
    for (const double scale : {1.0, 1.5, 2.0})
    {
        auto& ed = open(scale);
        const auto drawers = testutil::internals(ed).effectDrawers();
        ASSERT_EQ(drawers.size(), std::size(kDrawerNames));
        for (size_t i = 0; i < drawers.size(); ++i)
        {
            const auto name = juce::String(kDrawerNames[i]) + "-" + juce::String(scale, 1);
            SCOPED_TRACE(name);
            auto& drawer = openDrawer(i);
            const auto r = renderBothWays(drawer, name);
            const auto& layer = DrawerStaticLayer::of(drawer);
            ASSERT_TRUE(layer.image().isValid());
            EXPECT_EQ(layer.image().getWidth(), juce::roundToInt(900.0 * scale));
            EXPECT_EQ(layer.image().getHeight(), juce::roundToInt(652.0 * scale));
            EXPECT_TRUE(samePixels(r.everything, r.layered));
        }
    }
}

TEST_F(DrawerStaticLayerTest, KeptBetweenPaintsMadeAnewForAScaleAndLetGoWhenHidden)
{
    auto& ed = open(1.0);
    auto& drawer = openDrawer(2);
    auto& layer = DrawerStaticLayer::of(drawer);
    snapshot::render(ed);
    const int builds = layer.builds;
    snapshot::render(ed);
    snapshot::render(ed);
    EXPECT_EQ(layer.builds, builds) << "kept between paints";

    // A new scale: the layer is made at the window's new pixel size.
    ed.setSize(1350, 978);
    const auto larger = renderBothWays(drawer, "filter-resized-1.5");
    EXPECT_EQ(layer.builds, builds + 1);
    EXPECT_EQ(layer.image().getWidth(), 1350);
    EXPECT_TRUE(samePixels(larger.everything, larger.layered));

    // The same editor painted into a larger image (a window whose pixels are finer than the editor's) paints the
    // drawer at that scale too.
    const auto twice = snapshot::render(ed, 2.0f);
    EXPECT_EQ(layer.image().getWidth(), 2700);
    layer.enabled = false;
    EXPECT_TRUE(samePixels(snapshot::render(ed, 2.0f), twice));
    layer.enabled = true;

    drawer.setVisible(false);
    EXPECT_FALSE(layer.image().isValid()) << "a hidden drawer keeps no layer";
}

// What changes over the layer is painted afresh: the tone drawer's needle, the gate drawer's power switches,
// selector windows and echo row (its captions are part of the layer in the normal arrangement only).
struct Change
{
    const char* name;
    size_t drawer;
    double scale;
    std::function<void(DrawerStaticLayerTest&, juce::Component&)> apply;
    bool layerMadeAnew;
};

TEST_F(DrawerStaticLayerTest, WhatChangesOverTheLayerShowsAsWhenPaintingEverything)
{
    const Change changes[] = {
        {"needle", 3, 1.5,
         [](DrawerStaticLayerTest&, juce::Component& d)
         { testutil::internals(dynamic_cast<ToneDrawer&>(d)).vuShown() = 2.0f; },
         false},
        {"gate-off", kGateIndex, 1.5,
         [](DrawerStaticLayerTest& t, juce::Component&) { t.setParameter(Param::gateEnable, 0.0f); }, false},
        {"dual-mono", kGateIndex, 2.0,
         [](DrawerStaticLayerTest& t, juce::Component&) { t.setParameter(Param::gateDelayRouting, 2.0f); }, true},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        auto& ed = open(c.scale);
        auto& drawer = openDrawer(c.drawer);
        const auto before = snapshot::render(ed);
        const int builds = DrawerStaticLayer::of(drawer).builds;
        c.apply(*this, drawer);
        // The drawer's own timer would apply the parameter changes to what it shows.
        if (auto* gate = dynamic_cast<GateDrawer*>(&drawer))
        {
            gate->timerCallback();
            testutil::internals(*gate).applyGateGreyState();
        }
        const auto r = renderBothWays(drawer, juce::String("change-") + c.name);
        EXPECT_FALSE(samePixels(before, r.layered)) << "the change shows";
        EXPECT_TRUE(samePixels(r.everything, r.layered));
        EXPECT_EQ(DrawerStaticLayer::of(drawer).builds - builds, c.layerMadeAnew ? 1 : 0);
    }
}
} // namespace
