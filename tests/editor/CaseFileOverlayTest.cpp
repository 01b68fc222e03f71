/*
 * Tests the case-file overlay: a card of briefing pages drawn over the editor, with NEXT and SKIP
 * buttons. It closes after the last page or on skip and records a seen flag for its case id in a
 * shared settings file. shouldShow reads that flag and markSeen writes it. The fixture's
 * TemporaryHome keeps the file under a throwaway home folder, and each overlay sits in a 900 × 652
 * canvas. Checks cover layout, page stepping, the XML written, letter case in keys, an unreadable
 * file, the page texts and their em dashes, and pixels of rendered snapshots.
 */
#include "editor/CaseFileOverlay.h"
#include "TemporaryHome.h"
#include "editor/FamilySettings.h"
#include "editor/MouseSim.h"
#include "editor/Snapshot.h"
#include "editor/SordelCaseFile.h"
#include "ui/VtFont.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// The em dash as a code point; the text checks and glyph checks compare against it.
const juce::juce_wchar kEmDash = 0x2014;

class CaseFile : public ::testing::Test
{
protected:
    juce::File settingsFile() const
    {
        return CaseFileOverlay::settingsFolder().getChildFile(FamilySettings::kFileName);
    }

    // The settings file as JUCE's PropertiesFile reads and writes it, with the options the plug-ins of the family use.
    static juce::PropertiesFile::Options juceOptions()
    {
        // These must match what the overlay uses, so that the test reads and writes the same file.
        // The storage is XML, and a negative millisecondsBeforeSaving means nothing is written
        // until save is called.
        juce::PropertiesFile::Options options;
        options.applicationName = "VantrelPlugins";
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    std::unique_ptr<CaseFileOverlay> makeOverlay()
    {
        // Built with the real case id, title and pages, the overlay fills a canvas of the editor's
        // size. The canvas is its parent, so closing shows up as the canvas losing its child.
        auto overlay =
            std::make_unique<CaseFileOverlay>(SordelCaseFile::caseId, SordelCaseFile::title, SordelCaseFile::pages());
        overlay->setBounds(0, 0, 900, 652);
        canvas.setBounds(0, 0, 900, 652);
        canvas.addAndMakeVisible(*overlay);
        return overlay;
    }

    // Declared before canvas and therefore constructed first; the settings folder resolves under
    // this home.
    testutil::TemporaryHome home;
    juce::Component canvas;
};

TEST_F(CaseFile, SettingsFileLiesUnderTheHomeFolder)
{
    const auto file = settingsFile();
    EXPECT_EQ(file, home.path().getChildFile(".VantrelPlugins").getChildFile("VantrelPlugins.settings"));
    // JUCE's own default file for these options must be the same path, so PropertiesFile and the
    // overlay share one file.
    EXPECT_EQ(file, juceOptions().getDefaultFile()) << "where PropertiesFile keeps it";
}

TEST_F(CaseFile, LayoutAtTheEditorSizeAndSmaller)
{
    auto overlay = makeOverlay();
    // The card is centred: (900 − 560) / 2 = 170 and (652 − 400) / 2 = 126. In a 400 × 300 window
    // it shrinks to leave 30 on each side, giving 340 × 240.
    EXPECT_EQ(CaseFileOverlay::cardBounds(900, 652), juce::Rectangle<int>(170, 126, 560, 400));
    EXPECT_EQ(overlay->nextButton.getBounds(), juce::Rectangle<int>(600, 480, 116, 28));
    EXPECT_EQ(overlay->skipButton.getBounds(), juce::Rectangle<int>(180, 480, 130, 28));
    EXPECT_EQ(CaseFileOverlay::cardBounds(400, 300), juce::Rectangle<int>(30, 30, 340, 240));
    EXPECT_EQ(overlay->nextButton.getButtonText(), "NEXT  >");
    EXPECT_EQ(overlay->skipButton.getButtonText(), "SKIP BRIEFING");
}

TEST_F(CaseFile, NextRunsToTheLastPageThenClosesAndRecordsTheFlag)
{
    ASSERT_TRUE(CaseFileOverlay::shouldShow(SordelCaseFile::caseId)) << "missing file: not seen";
    auto overlay = makeOverlay();
    ASSERT_EQ(overlay->pages.size(), 5u);

    // Four clicks step from page 0 to page 4, and on the last page the button reads CASE CLOSED.
    for (int click = 1; click <= 4; ++click)
    {
        mousesim::click(overlay->nextButton);
        EXPECT_EQ(overlay->pageIndex, click);
        EXPECT_EQ(overlay->nextButton.getButtonText(), click == 4 ? "CASE CLOSED" : "NEXT  >") << click;
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_FALSE(settingsFile().existsAsFile()) << "nothing is written before the end";
    }
    snapshot::renderAndSave(*overlay, "help-overlay-page5");

    // The fifth click closes instead of advancing: pageIndex stays 4, and the overlay hides and
    // leaves the canvas.
    mousesim::click(overlay->nextButton);
    EXPECT_EQ(overlay->pageIndex, 4);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->getParentComponent(), nullptr);
    EXPECT_EQ(canvas.getNumChildComponents(), 0);

    ASSERT_TRUE(settingsFile().existsAsFile());
    const auto xml = juce::parseXML(settingsFile());
    ASSERT_NE(xml, nullptr);
    // The key is "seen_" followed by the case id, stored in the XML with val "1".
    const auto* entry = xml->getChildByAttribute("name", "seen_Vt-001");
    ASSERT_NE(entry, nullptr) << xml->toString();
    EXPECT_EQ(entry->getStringAttribute("val"), "1");
    EXPECT_FALSE(CaseFileOverlay::shouldShow(SordelCaseFile::caseId)) << "a new editor honours the flag";
}

TEST_F(CaseFile, SkipOnTheFirstPageRecordsTheFlag)
{
    auto overlay = makeOverlay();
    mousesim::click(overlay->skipButton);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->pageIndex, 0);
    EXPECT_FALSE(CaseFileOverlay::shouldShow(SordelCaseFile::caseId));
}

TEST_F(CaseFile, FlagKeyIsCaseSensitiveAndOtherEntriesStay)
{
    {
        // This PropertiesFile is gone when the block ends, so the file on disk holds both entries
        // before shouldShow reads it.
        juce::PropertiesFile settings(juceOptions());
        settings.setValue("seen_vt-001", true);
        settings.setValue("otherPlugin", "kept");
        ASSERT_TRUE(settings.save());
    }
    // Only the lower-case key exists, so the mixed-case id still counts as unseen.
    EXPECT_TRUE(CaseFileOverlay::shouldShow("Vt-001")) << "a key differing in letter case does not count";

    // markSeen rewrites the file but must keep the entries it did not write, including the
    // lower-case key.
    CaseFileOverlay::markSeen("Vt-001");
    EXPECT_FALSE(CaseFileOverlay::shouldShow("Vt-001"));
    EXPECT_TRUE(CaseFileOverlay::shouldShow("Vt-002")) << "each case id has its own flag";

    juce::PropertiesFile settings(juceOptions());
    EXPECT_EQ(settings.getValue("otherPlugin"), "kept");
    EXPECT_TRUE(settings.getBoolValue("seen_vt-001"));
    EXPECT_TRUE(settings.getBoolValue("seen_Vt-001")) << "PropertiesFile reads what we wrote";
}

TEST_F(CaseFile, AnUnreadableSettingsFileIsSaidOnTheCardAndKept)
{
    // Rendered before the file is broken, this image is the reference for the pixel comparison.
    const auto plain = snapshot::render(*makeOverlay());
    // The file holds the opening tag followed by a 0xff byte, which never occurs in valid UTF-8,
    // so the file cannot be read as text.
    const std::string broken = std::string("<PROPERTIES>") + '\xff';
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory().wasOk());
    // createDirectory makes sure the settings folder exists before the bytes are written.
    ASSERT_TRUE(settingsFile().replaceWithData(broken.data(), broken.size()));

    ASSERT_TRUE(CaseFileOverlay::shouldShow(SordelCaseFile::caseId)) << "as on first use";
    auto overlay = makeOverlay();
    EXPECT_TRUE(overlay->notice.contains("VantrelPlugins.settings not read (it is not UTF-8 text")) << overlay->notice;
    EXPECT_TRUE(overlay->notice.endsWith("it is kept as it is, and this briefing shows again")) << overlay->notice;
    const auto image = snapshot::renderAndSave(*overlay, "help-overlay-unreadable-settings");

    // The notice's line at the foot of the card, below the page dots, and nothing else of the card changes.
    const auto card = CaseFileOverlay::cardBounds(900, 652);
    // A pixel counts as changed when its brightness moves by more than 0.1. A 20-pixel margin on
    // each side of the card is left out.
    int inkInNotice = 0, changedElsewhere = 0;
    for (int y = card.getY(); y < card.getBottom(); ++y)
        for (int x = card.getX() + 20; x < card.getRight() - 20; ++x)
        {
            const auto a = image.getPixelAt(x, y), b = plain.getPixelAt(x, y);
            const bool changed = std::abs(a.getBrightness() - b.getBrightness()) > 0.1f;
            // The bottom 16 rows of the card hold the notice and must gain ink; every other row
            // must match the reference.
            if (y >= card.getBottom() - 16)
                inkInNotice += changed ? 1 : 0;
            else
                changedElsewhere += changed ? 1 : 0;
        }
    EXPECT_GT(inkInNotice, 100);
    EXPECT_EQ(changedElsewhere, 0);

    // Skip still marks the case seen, yet the file's bytes stay exactly as written, so the flag
    // for this process cannot come from the file.
    mousesim::click(overlay->skipButton);
    EXPECT_FALSE(CaseFileOverlay::shouldShow(SordelCaseFile::caseId)) << "not again in this process";
    juce::MemoryBlock kept;
    ASSERT_TRUE(settingsFile().loadFileAsData(kept));
    EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), broken);
}

TEST_F(CaseFile, EmptyCaseFileClosesOnTheFirstNext)
{
    // With no pages at all, the first Next must close the overlay and mark the case seen. There is
    // no parent, so only visibility is checked.
    CaseFileOverlay overlay("Vt-empty", "EMPTY", {});
    overlay.setBounds(0, 0, 900, 652);
    snapshot::renderAndSave(overlay, "help-overlay-empty");
    mousesim::click(overlay.nextButton);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(CaseFileOverlay::shouldShow("Vt-empty"));
}

TEST_F(CaseFile, ClicksOutsideTheButtonsStayOnTheOverlay)
{
    auto overlay = makeOverlay();
    bool self = false;
    bool children = false;
    // self is true when the overlay takes clicks itself, so clicks on the card do not reach the
    // editor beneath it.
    overlay->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    // getComponentAt finds nothing in a hidden component, so the canvas is made visible first.
    canvas.setVisible(true);
    // (450, 300) lies on the card, which spans 170 to 730 across and 126 to 526 down. The overlay
    // itself must be the component found there.
    EXPECT_EQ(canvas.getComponentAt(450, 300), overlay.get());
    // A click away from the buttons neither turns the page nor closes the overlay.
    mousesim::click(*overlay);
    EXPECT_EQ(overlay->pageIndex, 0);
    EXPECT_TRUE(overlay->isVisible());
}

// Glyph codes the default monospaced font gives one character.
int glyphFor(const juce::Font& font, juce::juce_wchar ch)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions(juce::String::charToString(ch), glyphs, offsets);
    // Returns -1 when the character does not come out as exactly one glyph.
    return glyphs.size() == 1 ? glyphs[0] : -1;
}

TEST(CaseFileTexts, PagesAreTheBriefing)
{
    const auto pages = SordelCaseFile::pages();
    ASSERT_EQ(pages.size(), 5u);
    // Titles 2 and 3 contain an em dash and are checked further down from UTF-8 bytes; nullptr
    // skips them here.
    const char* titles[] = {"WHAT YOU ARE HOLDING", nullptr, nullptr, "NOISE + GATE", "MACHINE DRIFT + THE MIX"};
    const int paragraphs[] = {3, 4, 4, 5, 5};
    for (size_t i = 0; i < pages.size(); ++i)
    {
        if (titles[i] != nullptr)
        {
            EXPECT_EQ(pages[i].first, titles[i]);
        }
        // Paragraphs are counted by replacing each blank line with a \x01 marker and splitting on
        // it. The check after this forbids runs of three newlines, so every break is a single
        // blank line.
        EXPECT_EQ(juce::StringArray::fromTokens(pages[i].second.replace("\n\n", "\x01"), "\x01", {}).size(),
                  paragraphs[i])
            << i;
        EXPECT_FALSE(pages[i].second.contains("\n\n\n"));
    }
    EXPECT_EQ(pages[1].first, juce::String::fromUTF8("THE FADERS \xe2\x80\x94 SPEED + PITCH"));
    EXPECT_EQ(pages[2].first, juce::String::fromUTF8("THE SORDEL \xe2\x80\x94 BIT DEPTH + SAMPLE RATE"));
    EXPECT_TRUE(pages[4].second.contains("DRIFT = amount.  MOTION = speed.  STEREO = how much L and R diverge."));
    // The last page ends with 42 spaces, an em dash and a signature.
    EXPECT_TRUE(pages[4].second.endsWith(juce::String::repeatedString(" ", 42) + juce::String::charToString(kEmDash) +
                                         " Vantrel"));
    EXPECT_EQ(SordelCaseFile::caseId, "Vt-001");
    EXPECT_EQ(SordelCaseFile::title, "SORDEL");
}

TEST(CaseFileTexts, EmDashesAreSingleCharactersAndSingleGlyphs)
{
    const auto pages = SordelCaseFile::pages();
    int dashes = 0;
    for (const auto& [title, body] : pages)
    {
        for (const auto& text : {title, body})
        {
            // 0x00e2 is the first byte of the em dash's UTF-8 form read as a character of its own.
            // Finding it means the text was decoded byte by byte.
            EXPECT_FALSE(text.containsChar(0x00e2)) << "mis-decoded UTF-8 in: " << text;
            for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
                dashes += *p == kEmDash ? 1 : 0;
        }
    }
    // Eight em dashes across all the titles and bodies.
    EXPECT_EQ(dashes, 8);
    // 10 + 1 + 1 + 1 + 13 = 26 characters, with the dash counting as one.
    EXPECT_EQ(pages[1].first.length(), 26) << "THE FADERS, blank, one dash, blank, SPEED + PITCH";

    // The heading as the card draws it: one glyph per character, the dash the font's own em dash glyph.
    const auto font = VtFont::mono(11.0f, 1);
    const int dashGlyph = glyphFor(font, kEmDash);
    ASSERT_GT(dashGlyph, 0) << "the monospaced face has an em dash";
    juce::GlyphArrangement heading;
    const auto text = "[ EVIDENCE 2 ]  " + pages[1].first;
    heading.addLineOfText(font, text, 0.0f, 0.0f);
    // One glyph per character, so the dash is neither split into several glyphs nor dropped.
    EXPECT_EQ(heading.getNumGlyphs(), text.length());
    int headingDashes = 0;
    for (int i = 0; i < heading.getNumGlyphs(); ++i)
    {
        const auto& glyph = heading.getGlyph(i);
        if (glyph.getCharacter() != kEmDash)
            continue;
        ++headingDashes;
        EXPECT_FALSE(glyph.isWhitespace());
        EXPECT_GT(glyph.getRight() - glyph.getLeft(), 3.0f) << "drawn as one full-width dash";
    }
    EXPECT_EQ(headingDashes, 1);
}

// The stamp's red ink near a point of the card: red well above green and blue in a small square around it.
bool stampInkNear(const juce::Image& image, juce::Point<float> p)
{
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
        {
            // Searches a 9 × 9 square around the rounded point, so a probe a few pixels off the
            // stroke still finds ink.
            const auto c = image.getPixelAt(juce::roundToInt(p.x) + dx, juce::roundToInt(p.y) + dy);
            // Red must exceed both green and blue by more than 70 out of 255.
            if (c.getRed() > c.getGreen() + 70 && c.getRed() > c.getBlue() + 70)
                return true;
        }
    return false;
}

TEST_F(CaseFile, ClassifiedStampShowsWholeOverTheHeaderBar)
{
    auto overlay = makeOverlay();
    const auto image = snapshot::renderAndSave(*overlay, "help-overlay-stamp");
    const auto card = CaseFileOverlay::cardBounds(900, 652).toFloat();
    // On the 900 × 652 card, ox = 170, oy = 126 and pw = 560. The stamp's pivot is then (650,
    // 186), and the card turns about (450, 326).
    const float ox = card.getX(), oy = card.getY(), pw = card.getWidth(), ph = card.getHeight();
    // The stamp's text runs along the middle of its box, tilted about (ox + pw - 80, oy + 60); the card is tilted
    // about its centre.
    const auto place = juce::AffineTransform::rotation(-0.42f, ox + pw - 80.0f, oy + 60.0f)
                           .followedBy(juce::AffineTransform::rotation(-0.012f, ox + pw / 2.0f, oy + ph / 2.0f));
    const float width = VtFont::mono(22.0f, 1).getStringWidthFloat("CLASSIFIED");
    // The text is centred on x = ox + pw − 80, so its left edge lies half the text width before
    // that.
    const float left = ox + pw - 80.0f - width / 2.0f;
    struct Probe
    {
        const char* letter;
        float along; // fraction of the text's width
    };
    for (const auto& probe : {Probe{"C", 0.05f}, Probe{"S", 0.35f}, Probe{"F", 0.65f}, Probe{"D", 0.95f}})
    {
        // Each probe sits on y = oy + 38, which is 164 on this card, at a fraction of the text
        // width. It is then turned by the stamp's tilt and then by the card's tilt.
        auto p = juce::Point<float>(left + probe.along * width, oy + 38.0f).transformedBy(place);
        EXPECT_TRUE(stampInkNear(image, p)) << probe.letter << " at " << p.toString();
    }
}

TEST_F(CaseFile, BodyLayoutDrawsTheDashesOfThePage)
{
    auto overlay = makeOverlay();
    mousesim::click(overlay->nextButton); // page 2: two dashes, one in the title, one in the body
    const auto image = snapshot::renderAndSave(*overlay, "help-overlay-page2");
    // layoutPage names the page the body layout was built for. layoutWidth, 532, is 28 less than
    // the 560-wide card.
    EXPECT_EQ(overlay->layoutPage, 1);
    EXPECT_FLOAT_EQ(overlay->layoutWidth, 532.0f);

    const int dashGlyph = glyphFor(VtFont::mono(11.5f, 0), kEmDash);
    // The glyph that a mis-decoded first byte would produce; the body must contain none of it.
    const int brokenGlyph = glyphFor(VtFont::mono(11.5f, 0), 0x00e2);
    int dashes = 0;
    int broken = 0;
    // Walks every glyph of every run on every line of the built body layout.
    for (int l = 0; l < overlay->bodyLayout.getNumLines(); ++l)
        for (const auto* run : overlay->bodyLayout.getLine(l).runs)
            for (const auto& glyph : run->glyphs)
            {
                dashes += glyph.glyphCode == dashGlyph ? 1 : 0;
                broken += glyph.glyphCode == brokenGlyph ? 1 : 0;
            }
    EXPECT_EQ(dashes, 1);
    EXPECT_EQ(broken, 0);

    // Dots: five, the second in the current-page colour; the row is centred on x = 450, top at y = 498.
    const int dotY = 126 + 400 - 28 + 5;
    // 450 − 33 is the row's left edge, for a row 66 wide holding five dots 14 apart. Adding 5
    // gives 422, the first dot's centre, and the current page's dot lies 14 further right, at 436.
    const int firstDotCentre = 450 - 33 + 5;
    EXPECT_TRUE(snapshot::pixelNear(image, firstDotCentre + 14, dotY, juce::Colour(0xffd09020), 20));
    EXPECT_TRUE(snapshot::pixelNear(image, firstDotCentre, dotY, juce::Colour(0xff9a8040), 20));
    EXPECT_TRUE(snapshot::pixelNear(image, firstDotCentre + 4 * 14, dotY, juce::Colour(0xff9a8040), 20));
    // Outside the card: the dimmed layer.
    EXPECT_TRUE(snapshot::pixelNear(image, 40, 40, juce::Colour(0xff050402), 3));
    // An alpha of 0xcc shows the layer is partly transparent over the editor.
    EXPECT_EQ(image.getPixelAt(40, 40).getAlpha(), 0xcc);
}
} // namespace
