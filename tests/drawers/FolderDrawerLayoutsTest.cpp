// The folder drawers' layout tables, which the drawers, the panel pictures and the tests all read: every control
// lies on its panel, no two knobs of a drawer share ground, and each knob of a drawer moves a parameter of its own.

#include "drawers/FolderDrawerLayouts.h"

#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using DrawerLayout::Box;
using DrawerLayout::Knob;

// One folder drawer's layout table flattened for checking: the panel size, the boxes of its other
// controls, and its knobs; the boxes in `others` are only checked for lying on the panel, while
// knobs are also checked against each other and for their parameters.
struct LayoutCase
{
    std::string name;
    int panelWidth, panelHeight;
    std::vector<Box> others; // the controls that are not knobs: close button, combo boxes, switches
    std::vector<Knob> knobs;
};

// Six folder drawers are listed; a control added to a layout table is only checked once it is also
// added to one of these lists.
std::vector<LayoutCase> allLayouts()
{
    const auto& n = kNoiseLayout;
    const auto& j = kJitterLayout;
    const auto& f = kFilterLayout;
    const auto& t = kToneLayout;
    const auto& q = kQualityLayout;
    const auto& s = kStutterLayout;
    return {
        {"noise", n.panelWidth, n.panelHeight, {n.close, n.type}, {n.amount, n.highPass, n.lowPass}},
        {"jitter", j.panelWidth, j.panelHeight, {j.close}, {j.depth, j.rate, j.transient, j.blend}},
        {"filter",
         f.panelWidth,
         f.panelHeight,
         {f.close, f.model, f.position, f.enable},
         {f.cutoff, f.res, f.drive, f.movement, f.mix}},
        {"tone", t.panelWidth, t.panelHeight, {t.close, t.model}, {t.amount}},
        {"quality",
         q.panelWidth,
         q.panelHeight,
         {q.close, q.mode},
         {q.body, q.antiThin, q.smooth, q.recover, q.transient}},
        {"stutter", s.panelWidth, s.panelHeight, {s.close, s.stutter, s.sync, s.mode}, {s.rate, s.blend}},
    };
}

// Boxes are half-open, so boxes that only touch do not overlap: with a.x = 0, a.w = 10 and b.x =
// 10, `b.x < a.x + a.w` is 10 < 10, false.
bool overlap(const Box& a, const Box& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string describe(const Box& b)
{
    return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.w) + ", " +
           std::to_string(b.h) + ")";
}
} // namespace

TEST(FolderDrawerLayouts, EveryControlLiesOnItsPanel)
{
    for (const auto& layout : allLayouts())
    {
        SCOPED_TRACE(layout.name);
        std::vector<Box> boxes = layout.others;
        for (const auto& knob : layout.knobs)
            boxes.push_back(knob.box);
        for (const auto& b : boxes)
        {
            SCOPED_TRACE(describe(b));
            EXPECT_GT(b.w, 0);
            EXPECT_GT(b.h, 0);
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            // A box covers columns x to x + w - 1, so its right edge may equal the panel width;
            // the same holds for the bottom edge.
            EXPECT_LE(b.x + b.w, layout.panelWidth);
            EXPECT_LE(b.y + b.h, layout.panelHeight);
        }
    }
}

TEST(FolderDrawerLayouts, KnobsOfADrawerNeitherOverlapNorShareAParameter)
{
    for (const auto& layout : allLayouts())
    {
        SCOPED_TRACE(layout.name);
        std::set<Param> params;
        std::set<std::string> captions;
        for (std::size_t i = 0; i < layout.knobs.size(); ++i)
        {
            const auto& knob = layout.knobs[i];
            SCOPED_TRACE(knob.caption);
            // `insert(...).second` is false when the set already holds the value, so a second knob
            // with the same parameter or caption fails here.
            EXPECT_TRUE(params.insert(knob.param).second) << "a second knob moves " << paramId(knob.param);
            EXPECT_TRUE(captions.insert(knob.caption).second);
            EXPECT_FALSE(std::string(knob.caption).empty());
            // Starting at i + 1 compares each unordered pair of knobs once and never a knob with
            // itself.
            for (std::size_t k = i + 1; k < layout.knobs.size(); ++k)
                EXPECT_FALSE(overlap(knob.box, layout.knobs[k].box)) << "overlaps " << layout.knobs[k].caption;
        }
    }
}
