/*
 * Tests GateKnobLAF, which draws a knob from the face square of a backdrop picture. Each test
 * builds a synthetic backdrop with a grey face square, optionally carrying a red mark, and reads
 * the renders. The face turns clockwise by the value's share of the sweep, counted from the
 * minimum. It is clipped to a circle with a rim, and it fades when the slider or its parent is
 * disabled. Without a picture, a capped knob with a brass ring and a pointer is drawn.
 */
#include "ui/lookandfeel/GateKnobLAF.h"

#include "ui/lookandfeel/LafTestUtils.h"

#include <gtest/gtest.h>

using laftest::Point;

namespace
{
// The three colours are far apart, so each region of a render can be told apart by colour
// distance.
const juce::Colour kOutside{0xff00c000};
const juce::Colour kFace{0xff808080};
const juce::Colour kMark{0xffe01010};

// A stand-in for the backdrop photograph: green everywhere except the knob square, which is grey with a red
// mark from its centre straight up (so the face's turn can be read off a render).
juce::Image syntheticBackdrop(bool withMark)
{
    // This is the same 860 x 544 size that the embedded backdrop is checked to have below.
    juce::Image image(juce::Image::ARGB, 860, 544, true);
    juce::Graphics g(image);
    g.fillAll(kOutside);
    g.setColour(kFace);
    g.fillRect(GateKnobLAF::kFaceX, GateKnobLAF::kFaceY, GateKnobLAF::kFaceSide, GateKnobLAF::kFaceSide);
    if (withMark)
    {
        g.setColour(kMark);
        g.fillRect(GateKnobLAF::kFaceX + 26, GateKnobLAF::kFaceY + 2, 4, 26);
    }
    return image;
}

struct GateKnobRig
{
    // The backdrop is moved into the look. The slider is set up at the given size, 200 x 200 by
    // default.
    explicit GateKnobRig(juce::Image backdrop, int width = 200, int height = 200) : laf(std::move(backdrop))
    {
        laftest::setUpRotary(slider, laf, width, height);
    }

    // Sets the value without notifying listeners, then renders at the given scale and saves the
    // snapshot.
    juce::Image renderAt(double proportion, const juce::String& name, float scale = 1.0f)
    {
        slider.setValue(proportion, juce::dontSendNotification);
        return snapshot::renderAndSave(slider, name, scale);
    }

    GateKnobLAF laf;
    juce::Slider slider;
};
} // namespace

TEST(GateKnobLook, FaceTurnsByTheTravelFromTheMinimumOnly)
{
    GateKnobRig rig(syntheticBackdrop(true));
    const Point centre{100.0f, 100.0f};
    // The face spans 0.82 of the smaller side, which is 164 pixels here. Samples sit 0.3 of that,
    // 49.2 pixels, from the centre.
    const float side = 0.82f * 200.0f;
    const struct
    {
        float start, end;
    } sweeps[] = {
        {laftest::kStartAngle, laftest::kEndAngle}, {0.75f * laftest::kPi, 2.25f * laftest::kPi}, {0.0f, laftest::kPi}};

    for (const auto& sweep : sweeps)
    {
        rig.slider.setRotaryParameters(sweep.start, sweep.end, true);
        for (double v : {0.0, 0.5, 1.0})
        {
            SCOPED_TRACE("sweep " + juce::String(sweep.start) + ".." + juce::String(sweep.end) + " at " +
                         juce::String(v));
            const auto image =
                rig.renderAt(v, "gate_knob_" + juce::String(sweep.end - sweep.start, 2) + "_" + juce::String(v, 1));
            // The mark points up at the minimum and turns clockwise by v x the sweep.
            const float theta = static_cast<float>(v) * (sweep.end - sweep.start);
            EXPECT_LE(snapshot::colourDistance(
                          laftest::pixel(image, centre.getPointOnCircumference(0.3f * side, theta)), kMark),
                      10);
            // The other three quarter turns at the same radius must show plain face, so the mark
            // appears in one place only.
            for (float away : {0.5f, 1.0f, 1.5f})
                EXPECT_LE(snapshot::colourDistance(laftest::pixel(image, centre.getPointOnCircumference(
                                                                             0.3f * side, theta + away * laftest::kPi)),
                                                   kFace),
                          10)
                    << "a quarter turn times " << 2.0f * away;
        }
    }
}

TEST(GateKnobLook, ShowsOnlyTheKnobSquareInsideACircle)
{
    GateKnobRig rig(syntheticBackdrop(true));
    const Point centre{100.0f, 100.0f};
    const float side = 0.82f * 200.0f;
    for (double v : {0.0, 0.37})
    {
        const auto image = rig.renderAt(v, "gate_knob_crop_" + juce::String(v, 2));
        // At 0.45 x 164 = 73.8 pixels no green shows, so the face fills the circle. At 0.53 x 164
        // = 86.9 pixels nothing is drawn at all.
        EXPECT_EQ(laftest::countRunsAround(image, centre, 0.45f * side,
                                           [](juce::Colour c) { return snapshot::colourDistance(c, kOutside) < 60; }),
                  0)
            << "nothing of the photograph around the knob";
        EXPECT_EQ(
            laftest::countRunsAround(image, centre, 0.53f * side, [](juce::Colour c) { return c.getAlpha() > 0; }), 0)
            << "nothing outside the circle";
        // The square's corners are cut away.
        EXPECT_EQ(laftest::alphaAt(image, 100 - 80, 100 - 80), 0);
    }
}

TEST(GateKnobLook, DisabledFaceIsFadedButItsRimIsNot)
{
    // 60 x 40 at (0, 0): D = 32.8, C = (30, 20); the picture lands in (14, 4, 33, 33), the clip circle and rim on
    // the unrounded square (13.6, 3.6, 32.8, 32.8). Rendered ten times larger to tell the two apart.
    GateKnobRig rig(syntheticBackdrop(false), 60, 40);
    // The parent lets the test disable the slider indirectly.
    juce::Component parent;
    parent.addAndMakeVisible(rig.slider);

    // Disabling either the slider or its parent fades the face to 0.36 alpha.
    const struct
    {
        const char* name;
        bool sliderEnabled, parentEnabled;
        float faceAlpha;
    } cases[] = {
        {"enabled", true, true, 1.0f}, {"disabled", false, true, 0.36f}, {"parent_disabled", true, false, 0.36f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.slider.setEnabled(c.sliderEnabled);
        parent.setEnabled(c.parentEnabled);
        const auto image = rig.renderAt(0.0, juce::String("gate_knob_60x40_") + c.name, 10.0f);

        // At ten times scale, (142, 200) is (14.2, 20) in slider pixels, just inside the picture's
        // left edge.
        const auto face = image.getPixelAt(142, 200);
        EXPECT_NEAR(face.getAlpha(), 255.0f * c.faceAlpha, 3.0f);
        EXPECT_LE(snapshot::colourDistance(face, kFace), 4);

        // Between the clip edge (13.6) and the picture's rounded left edge (14) only the rim's inner half shows.
        for (const auto& rimOnly : {juce::Point<int>(138, 200), juce::Point<int>(300, 38)})
        {
            // These points are (13.8, 20) and (30, 3.8) in slider pixels: inside the clip but
            // before the picture starts, on the left and on the top.
            const auto rim = image.getPixelAt(rimOnly.x, rimOnly.y);
            EXPECT_NEAR(rim.getAlpha(), 0x85, 8) << rimOnly.toString();
            EXPECT_LE(snapshot::colourDistance(rim, juce::Colours::black), 4) << rimOnly.toString();
        }
        // (133, 200) is 13.3 in slider pixels, which is left of the clip edge at 13.6.
        EXPECT_EQ(image.getPixelAt(133, 200).getAlpha(), 0) << "outside the clip circle";
        EXPECT_LE(snapshot::colourDistance(image.getPixelAt(300, 41), kFace), 4) << "picture from its top edge 4";
    }
    // Detaches the slider here, because parent is declared after rig and is therefore destroyed
    // first.
    parent.removeChildComponent(&rig.slider);
}

TEST(GateKnobLook, DrawsAStandInKnobWithoutAPicture)
{
    // Without the photograph the knob is still visible: a cap inside the face circle, ringed in brass, with a
    // pointer along the value angle, faded when disabled.
    GateKnobRig rig{juce::Image()};
    const Point centre{100.0f, 100.0f};
    // The face radius is 0.5 x 164 = 82. The pointer is sampled at 41, the ring just inside the
    // edge at 80.5, and y = 15, three pixels above the face, must stay empty.
    const float radius = 0.5f * 0.82f * 200.0f;
    const juce::Colour pointer{0xffeab474}, ring{0xffc99b52};
    for (double v : {0.0, 0.5, 1.0})
    {
        SCOPED_TRACE(v);
        const auto image = rig.renderAt(v, "gate_knob_stand_in_" + juce::String(v, 1));
        const float angle = laftest::angleAt(v);
        EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(0.5f * radius, angle), pointer), 12);
        EXPECT_GT(laftest::nearestDistance(image, centre.getPointOnCircumference(0.5f * radius, angle + 1.5f), pointer),
                  60)
            << "one pointer only";
        EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(radius - 1.5f, angle + 2.0f), ring),
                  12);
        EXPECT_EQ(laftest::alphaAt(image, 100, static_cast<int>(100.0f - radius - 3.0f)), 0) << "inside the face";
    }

    rig.slider.setEnabled(false);
    const auto faded = rig.renderAt(0.5, "gate_knob_stand_in_disabled");
    const auto p = centre.getPointOnCircumference(0.5f * radius, laftest::angleAt(0.5));
    // When disabled, alpha falls to about 0.36 x 255 = 92, with room for antialiasing.
    EXPECT_NEAR(laftest::pixel(faded, p).getAlpha(), 0.36f * 255.0f, 12.0f);
}

TEST(GateKnobLook, DefaultConstructionUsesTheEmbeddedBackdropWhenThereIsOne)
{
    const auto embedded = GateKnobLAF::loadEmbeddedBackdrop();
    GateKnobLAF laf;
    juce::Slider slider;
    laftest::setUpRotary(slider, laf, 100, 100);
    const auto image = snapshot::renderAndSave(slider, "gate_knob_embedded");
    // Either branch can pass. With an embedded picture the centre is fully opaque; without one,
    // the knob drawn in its place still shows something there.
    if (embedded.isValid())
    {
        EXPECT_EQ(embedded.getWidth(), 860);
        EXPECT_EQ(embedded.getHeight(), 544);
        EXPECT_EQ(laftest::alphaAt(image, 50, 50), 255);
    }
    else
    {
        EXPECT_GT(laftest::alphaAt(image, 50, 50), 0) << "the stand-in knob";
    }
}
