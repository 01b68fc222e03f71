// The vault drawer's face: its layout, its painted header and status, the take rows and the drag zone, with
// snapshots kept as test artefacts.

#include "drawers/vault/VaultDrawerTestAccess.h"
#include "editor/Snapshot.h"
#include "ui/Palette.h"
#include "vault/VaultDrawerTestSupport.h"

namespace
{
using snapshot::pixelNear;
using vaulttest::DrawerTest;

// The fixture's makeFilledDrawer gives the face tests a drawer with content, so the snapshots show
// rows, a selection and a region rather than an empty list.
class VaultDrawerFace : public DrawerTest
{
protected:
    // The drawer with three takes, the second selected with a region and fades.
    void makeFilledDrawer()
    {
        writeTake("SORDEL_Capture_2024-03-05_140709_12bit_26040Hz_-3st_0st_3fa0.wav",
                  vaulttest::sineTake(44100, kRate, 3.0), kRate, 10);
        writeTake("kick loop.wav", vaulttest::sineTake(22050, kRate, 7.0, 0.8f), kRate, 20);
        writeTake("vocal.wav", vaulttest::sineTake(8820, kRate, 2.0, 0.3f), kRate, 30);
        makeDrawer();
        // Row 1 is the second of the three takes. Fade-in ID 3 is the item at index 2, as the last
        // check of ChildrenTakeTheirFixedPlaces shows for the fade-out box.
        select(1);
        testutil::internals(*drawer).fadeInCurveBox().setSelectedId(3, juce::sendNotificationSync);
        setRegion(0.15f, 0.85f, 0.1f, 0.2f);
    }
};

// The brightest red of the text drawn in a rectangle.
int reddest(const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting at 0 means an empty rectangle yields 0, which reads as no red at all.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getRed()));
    return best;
}

// Returns at the first pixel over the level. An empty area, or one that is all at or below the
// level, gives false.
bool anyBrighterThan(const juce::Image& image, juce::Rectangle<int> area, float level)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (snapshot::brightness(image, x, y) > level)
                return true;
    return false;
}

TEST_F(VaultDrawerFace, ChildrenTakeTheirFixedPlaces)
{
    makeDrawer();
    struct Case
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    // Each expected rectangle is in the drawer's own coordinates at the fixture's default size.
    // The streamed child name tells which of the eighteen failed.
    const Case cases[] = {{&testutil::internals(*drawer).takeList(), {10, 44, 278, 122}},
                          {&testutil::internals(*drawer).nameField(), {10, 172, 278, 22}},
                          {&testutil::internals(*drawer).folderButton(), {10, 200, 136, 22}},
                          {&testutil::internals(*drawer).clearButton(), {152, 200, 136, 22}},
                          {&testutil::internals(*drawer).waveform(), {302, 32, 588, 100}},
                          {&testutil::internals(*drawer).captureButton(), {302, 140, 96, 24}},
                          {&testutil::internals(*drawer).stopButton(), {404, 140, 64, 24}},
                          {&testutil::internals(*drawer).playButton(), {484, 140, 60, 24}},
                          {&testutil::internals(*drawer).haltButton(), {550, 140, 32, 24}},
                          {&testutil::internals(*drawer).loopButton(), {588, 140, 52, 24}},
                          {&testutil::internals(*drawer).autoTrimButton(), {656, 140, 86, 24}},
                          {&testutil::internals(*drawer).resetButton(), {748, 140, 62, 24}},
                          {&testutil::internals(*drawer).processButton(), {818, 140, 72, 24}},
                          {&testutil::internals(*drawer).dragZone(), {302, 174, 210, 62}},
                          {&testutil::internals(*drawer).exportButton(), {524, 193, 84, 24}},
                          {&testutil::internals(*drawer).fadeInCurveBox(), {618, 193, 84, 24}},
                          {&testutil::internals(*drawer).fadeOutCurveBox(), {708, 193, 84, 24}},
                          {&testutil::internals(*drawer).closeButton(), {826, 3, 64, 20}}};
    for (const auto& c : cases)
        EXPECT_EQ(c.child->getBounds(), c.bounds) << c.child->getName();

    // The 100 extra units all go to the waveform, from 588 to 688 wide, and shift the close button
    // from x 826 to 926. The export button at x 524 keeps its place.
    drawer->setSize(1000, 252); // only the waveform's width and the close button follow the width
    EXPECT_EQ(testutil::internals(*drawer).waveform().getBounds(), juce::Rectangle<int>(302, 32, 688, 100));
    EXPECT_EQ(testutil::internals(*drawer).closeButton().getBounds(), juce::Rectangle<int>(926, 3, 64, 20));
    EXPECT_EQ(testutil::internals(*drawer).exportButton().getBounds(), juce::Rectangle<int>(524, 193, 84, 24));

    EXPECT_EQ(testutil::internals(*drawer).haltButton().getButtonText(), juce::String::fromUTF8("\xe2\x96\xa0"));
    // getItemText and getItemId take an index. The item at index 2 carrying ID 3 shows the IDs sit
    // one above the indices there.
    EXPECT_EQ(testutil::internals(*drawer).fadeInCurveBox().getItemText(4), "Equal Pwr");
    EXPECT_EQ(testutil::internals(*drawer).fadeOutCurveBox().getItemId(2), 3);
}

TEST_F(VaultDrawerFace, IdleDrawerSnapshot)
{
    makeFilledDrawer();
    const auto image = snapshot::renderAndSave(*drawer, "vault-drawer-idle");
    const juce::Colour lampOff{0xff402018};
    const juce::Colour listBg{0xff0e0b07};

    // Sampled rows: y 0 is the strip's top edge, y 15 the header band and y 26 the divider line
    // under it. The lamp and the rivet are checked with tolerances of 12 and 16.
    EXPECT_TRUE(pixelNear(image, 450, 0, VtCol::knobBrass3));
    EXPECT_TRUE(pixelNear(image, 420, 15, VtCol::panelSection));
    EXPECT_TRUE(pixelNear(image, 420, 26, VtCol::divider));
    EXPECT_TRUE(pixelNear(image, 648, 13, lampOff, 12)) << "idle lamp";
    EXPECT_TRUE(pixelNear(image, 16, 11, VtCol::panelSection.interpolatedWith(VtCol::knobBrass2, 0.5f), 16)) << "rivet";
    // Pixel 292 must be more than 10 units brighter than 295, three pixels right, which is where
    // the line between the left column and the waveform column is expected.
    EXPECT_GT(snapshot::brightness(image, 292, 120), snapshot::brightness(image, 295, 120) + 10.0f) << "column divider";
    EXPECT_TRUE(pixelNear(image, 310, 180, juce::Colour(0xff161009))) << "drag zone";
    // The list starts at (10, 44) and rows are 20 high, so y 65 lies inside the selected second
    // row and y 45 inside the unselected first. x 235 is inside both rows.
    EXPECT_TRUE(pixelNear(image, 10 + 225, 44 + 20 + 1, VtCol::btnOn)) << "selected row";
    EXPECT_TRUE(pixelNear(image, 10 + 225, 44 + 1, listBg)) << "unselected row";
    EXPECT_TRUE(anyBrighterThan(image, {10 + 218, 44, 52, 20}, 40.0f)) << "length column drawn";
    EXPECT_TRUE(anyBrighterThan(image, {30, 4, 100, 20}, 120.0f)) << "title";
    // A red channel below 0x80 everywhere in the status box means the idle status is not drawn in
    // the capture red.
    EXPECT_LT(reddest(image, {658, 4, 110, 20}), 0x80) << "READY is drawn in the dim text colour";
}

TEST_F(VaultDrawerFace, CapturingDrawerSnapshot)
{
    // A 48 kHz processor is used, and its capture buffer is filled by hand with 96000 samples on
    // both channels. The drawer's tick then picks up the running capture and shows it live.
    proc = vaulttest::preparedProcessor(48000.0);
    makeFilledDrawer();
    ASSERT_TRUE(proc->vaultStartCapture());
    const auto wave = vaulttest::sineTake(96000, 48000.0, 4.0, 0.7f);
    proc->captureBuffer.copyFrom(0, 0, wave, 0, 0, 96000);
    proc->captureBuffer.copyFrom(1, 0, wave, 0, 0, 96000);
    proc->capturedSamples = 96000;
    tick();
    ASSERT_TRUE(testutil::internals(*drawer).waveform().live);
    const auto image = snapshot::renderAndSave(*drawer, "vault-drawer-capturing");
    EXPECT_TRUE(pixelNear(image, 648, 13, juce::Colour(0xffe03020), 12)) << "lit lamp";
    EXPECT_GT(reddest(image, {658, 4, 110, 20}), 0xc0) << "REC text in red";
    // The live waveform holds 2048 fewer samples than were captured: 96000 - 2048 = 93952.
    EXPECT_EQ(testutil::internals(*drawer).waveform().numSamples, 96000 - 2048);
}

TEST_F(VaultDrawerFace, RivetsNeedTwentyFiveUnits)
{
    makeDrawer();
    for (const int width : {24, 25})
    {
        // At width 24 the rivet pixel (16, 11) must stay within 20 of the plain section colour,
        // and at 25 it must differ by more. The 30-high image covers just the header where the
        // rivet sits.
        drawer->setSize(width, 252);
        juce::Image image(juce::Image::ARGB, width, 30, true);
        juce::Graphics g(image);
        drawer->paint(g);
        const bool rivet = snapshot::colourDistance(image.getPixelAt(16, 11), VtCol::panelSection) > 20;
        EXPECT_EQ(rivet, width >= 25) << width;
    }
}

TEST_F(VaultDrawerFace, RowsShowNameAndLength)
{
    writeTake("an extremely long take name that cannot fit in the row of the list.wav", vaulttest::rampTake(2, 4410),
              kRate, 10);
    // A file named like a take but holding only text is still listed. Together with the long take
    // this makes two rows, and its length is drawn as 0.0s.
    vaulttest::writeText(captures().getChildFile("empty.wav"), "no header");
    makeDrawer();
    ASSERT_EQ(rows(), 2);
    const int w = 278, h = 20;
    juce::Image image(juce::Image::ARGB, w, h * 3, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff0e0b07));
        for (int row = 0; row < 3; ++row)
        {
            juce::Graphics::ScopedSaveState state(g);
            // The saved state restores the origin after each band, so each row's offset starts
            // again from the top of the image.
            g.setOrigin(0, row * h);
            // The third band paints index 7, past the two listed takes, and must stay dark. Only
            // row 0 is painted as selected.
            drawer->paintListBoxItem(row == 2 ? 7 : row, g, w, h, row == 0);
        }
    }
    snapshot::save(image, "vault-drawer-rows");
    EXPECT_TRUE(pixelNear(image, 4, 2, VtCol::btnOn)) << "selected row filled";
    EXPECT_TRUE(pixelNear(image, 4, h + 2, juce::Colour(0xff0e0b07))) << "unselected row not filled";
    EXPECT_TRUE(anyBrighterThan(image, {w - 60, 0, 52, h}, 40.0f)) << "length of the long take";
    EXPECT_TRUE(anyBrighterThan(image, {w - 60, h, 52, h}, 40.0f)) << "0.0s of the unreadable take";
    EXPECT_FALSE(anyBrighterThan(image, {0, 2 * h, w, h}, 30.0f)) << "a row beyond the list paints nothing";
    // The single column at x 217, nine units left of where the length text begins, must stay dark,
    // so the long name is cut off before it.
    EXPECT_FALSE(anyBrighterThan(image, {w - 70 + 8 + 1, 0, 1, h}, 60.0f)) << "the name stops before the length";
}

TEST_F(VaultDrawerFace, DragZoneAsksOncePerPress)
{
    makeDrawer();
    auto& zone = testutil::internals(*drawer).dragZone();
    int asked = 0;
    juce::File answer;
    zone.getFileToDrag = [&]
    {
        ++asked;
        return answer;
    };
    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        {"no file", juce::File()}, {"a missing file", captures().getChildFile("gone.wav")}, {"a folder", homeFolder()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        answer = c.file;
        asked = 0;
        // The press plus two drags asks the provider exactly once. dragStarted is set even though
        // no case offers a file that can be dragged, which keeps the second drag from asking
        // again.
        zone.mouseDown(vaulttest::mouseEventAt(zone, 10, 10));
        zone.mouseDrag(vaulttest::mouseEventAt(zone, 30, 10));
        zone.mouseDrag(vaulttest::mouseEventAt(zone, 60, 20));
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(zone.dragStarted);
        // A new press clears dragStarted, so the first drag after it asks the provider again.
        zone.mouseDown(vaulttest::mouseEventAt(zone, 10, 10));
        EXPECT_FALSE(zone.dragStarted);
        zone.mouseDrag(vaulttest::mouseEventAt(zone, 30, 10));
        EXPECT_EQ(asked, 2) << "a new press may try again";
    }
    zone.getFileToDrag = nullptr;
    zone.mouseDown(vaulttest::mouseEventAt(zone, 10, 10));
    zone.mouseDrag(vaulttest::mouseEventAt(zone, 30, 10));
    EXPECT_FALSE(zone.dragStarted) << "without a provider nothing starts";

    const auto image = snapshot::renderAndSave(zone, "vault-drag-zone");
    EXPECT_TRUE(pixelNear(image, 10, 10, juce::Colour(0xff161009)));
    // Once the drag tests are done, the zone is rendered on its own: the dark fill is sampled at
    // (10, 10) and bright text is looked for in the box below it.
    EXPECT_TRUE(anyBrighterThan(image, {60, 20, 90, 22}, 100.0f)) << "DRAG TO DAW";
}
} // namespace
