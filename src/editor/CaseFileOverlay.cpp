/*
 * Draws a dimmed layer over its parent with a slightly tilted card that shows one page of a case
 * file at a time, and records when the user is done with it. NEXT moves pageIndex forward and
 * relabels itself on the last page. Finishing or SKIP calls close(), which marks the case seen and
 * takes the overlay out of its parent. The seen flag lives in two places: a process-wide set
 * guarded by one mutex, and the shared settings file. shouldShow() checks both, so a flag the file
 * failed to save still keeps the briefing away for the rest of the process.
 */
#include "editor/CaseFileOverlay.h"

#include "editor/FamilySettings.h"
#include "ui/VtFont.h"

#include <mutex>
#include <set>
#include <string>

namespace
{
constexpr int kCardMaxWidth = 620;
constexpr int kCardMaxHeight = 460;
constexpr int kCardInset = 60;
constexpr float kCardTilt = -0.012f;
constexpr float kStampTilt = -0.42f;
constexpr int kHeaderHeight = 54;
constexpr int kTextMargin = 14;
constexpr int kDotDiameter = 10;
constexpr int kDotGap = 4;
constexpr int kNoticeHeight = 12;
constexpr int kNoticeBottomGap = 4;

const juce::Colour kDim{0xcc050402};
const juce::Colour kShadow{0x70000000};
const juce::Colour kCardTop{0xffd4b878};
const juce::Colour kCardBottom{0xffc4a860};
const juce::Colour kCardEdge{0xff9a8040};
const juce::Colour kRule{0x18000000};
const juce::Colour kStampText{0xbbcc2020};
const juce::Colour kStampFrame{0x88cc2020};
const juce::Colour kHeaderBar{0xff2a2010};
const juce::Colour kOrange{0xffd09020};
const juce::Colour kTitleGold{0xffe8c840};
const juce::Colour kFaint{0xff6a5020};
const juce::Colour kBodyInk{0xff1e1808};
const juce::Colour kNextOn{0xffe0b030};
const juce::Colour kNextText{0xff100c06};

juce::Font mono(float height, int style) { return VtFont::mono(height, style); }

// The case files seen in this process, by the settings folder and the flag's name.
class SeenInProcess
{
public:
    // Takes the lock for the whole insert, so editors on different threads can record flags at the
    // same time.
    static void add(const juce::File& folder, const std::string& key)
    {
        const std::lock_guard<std::mutex> held(lock());
        names().insert(entry(folder, key));
    }
    static bool contains(const juce::File& folder, const std::string& key)
    {
        const std::lock_guard<std::mutex> held(lock());
        return names().count(entry(folder, key)) != 0;
    }

private:
    // The NUL byte separates path from key, so ("/a", "bc") and ("/ab", "c") become different
    // entries.
    static std::string entry(const juce::File& folder, const std::string& key)
    {
        return folder.getFullPathName().toStdString() + '\0' + key;
    }
    // Function-local statics are built on first use with thread-safe initialisation, and every
    // overlay in the process shares them.
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& names()
    {
        static std::set<std::string> s;
        return s;
    }
};
} // namespace

// notice is read from the settings file once here; later changes to the file do not alter the
// card.
CaseFileOverlay::CaseFileOverlay(const juce::String& id, const juce::String& cardTitle,
                                 const std::vector<Page>& casePages)
    : caseId(id), title(cardTitle), pages(casePages), notice(settingsNotice())
{
    nextButton.setColour(juce::TextButton::buttonColourId, kOrange);
    nextButton.setColour(juce::TextButton::buttonOnColourId, kNextOn);
    nextButton.setColour(juce::TextButton::textColourOffId, kNextText);
    skipButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    skipButton.setColour(juce::TextButton::textColourOffId, kFaint);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(skipButton);
    // The callbacks capture this; the buttons are members, so they cannot outlive the overlay.
    nextButton.onClick = [this] { advance(); };
    skipButton.onClick = [this] { close(); };
}

CaseFileOverlay::~CaseFileOverlay() = default;

juce::File CaseFileOverlay::settingsFolder() { return FamilySettings::defaultFolder(); }

// Adds to the in-process set before saving. If the save fails, shouldShow() still returns false
// for this folder and key until the process ends.
bool CaseFileOverlay::markSeen(const juce::String& id, const juce::File& folder)
{
    const auto key = seenKey(id).toStdString();
    SeenInProcess::add(folder, key);
    const auto saved = FamilySettings::save(folder, {{key, "1"}});
    if (!saved.ok)
        juce::Logger::writeToLog("Vantrel Sordel: the briefing's seen flag was not saved: " +
                                 juce::String::fromUTF8(saved.message.data(), static_cast<int>(saved.message.size())));
    return saved.ok;
}

bool CaseFileOverlay::shouldShow(const juce::String& id, const juce::File& folder)
{
    const auto key = seenKey(id).toStdString();
    // Short-circuits: once the process set holds the key, the settings file is not read at all.
    return !SeenInProcess::contains(folder, key) && !FamilySettings::read(folder).isOn(key);
}

// Returns empty for every status except unreadable, so only a file that exists but cannot be read
// produces a notice.
juce::String CaseFileOverlay::settingsNotice(const juce::File& folder)
{
    const auto contents = FamilySettings::read(folder);
    if (contents.status != FamilySettings::Status::unreadable)
        return {};
    return "~/" + juce::String(FamilySettings::kFolderName) + "/" + FamilySettings::kFileName + " not read (" +
           juce::String::fromUTF8(contents.reason.data(), static_cast<int>(contents.reason.size())) +
           "): it is kept as it is, and this briefing shows again";
}

// Example: an 800 x 600 overlay gives cardW = 620 - 60 = 560 and cardH = 460 - 60 = 400, centred
// at (120, 100).
juce::Rectangle<int> CaseFileOverlay::cardBounds(int width, int height)
{
    const int cardW = juce::jmin(width, kCardMaxWidth) - kCardInset;
    const int cardH = juce::jmin(height, kCardMaxHeight) - kCardInset;
    return {(width - cardW) / 2, (height - cardH) / 2, cardW, cardH};
}

void CaseFileOverlay::resized()
{
    const auto card = cardBounds(getWidth(), getHeight());
    // Both buttons are placed from the card's untilted corners, 46 pixels above its bottom, so
    // they follow cardBounds() on every resize.
    nextButton.setBounds(card.getRight() - 130, card.getBottom() - 46, 116, 28);
    skipButton.setBounds(card.getX() + 10, card.getBottom() - 46, 130, 28);
}

// With three pages: 0 -> 1, then 1 -> 2 relabels NEXT as "CASE CLOSED", and the next click closes.
// With one page or none, the first click closes.
void CaseFileOverlay::advance()
{
    const int count = static_cast<int>(pages.size());
    if (pageIndex < count - 1)
    {
        ++pageIndex;
        if (pageIndex == count - 1)
            nextButton.setButtonText("CASE CLOSED");
        repaint();
        return;
    }
    close();
}

// Always records the flag in the default settings folder. The overlay is only detached and hidden
// here, not deleted; whoever created it still owns it.
void CaseFileOverlay::close()
{
    markSeen(caseId);
    setVisible(false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
}

void CaseFileOverlay::paint(juce::Graphics& g)
{
    g.fillAll(kDim);

    const auto card = cardBounds(getWidth(), getHeight());
    const int ox = card.getX();
    const int oy = card.getY();
    const int pw = card.getWidth();
    const int ph = card.getHeight();
    const auto cardF = card.toFloat();

    // Restores the untilted transform when paint() returns.
    juce::Graphics::ScopedSaveState cardState(g);
    // Rotates everything that follows about the card's centre, so the shadow, rules, header and
    // page all share the tilt.
    g.addTransform(
        juce::AffineTransform::rotation(kCardTilt, static_cast<float>(ox + pw / 2), static_cast<float>(oy + ph / 2)));

    g.setColour(kShadow);
    g.fillRect(card.translated(5, 6));

    g.setGradientFill(juce::ColourGradient(kCardTop, cardF.getX(), cardF.getY(), kCardBottom, cardF.getRight(),
                                           cardF.getBottom(), false));
    g.fillRect(card);
    g.setColour(kCardEdge);
    g.drawRect(card, 1);

    g.setColour(kRule);
    // Faint ruled lines every 22 pixels, from 90 below the card's top to 20 above its bottom.
    for (int y = oy + 90; y < oy + ph - 20; y += 22)
        g.fillRect(ox + 12, y, pw - 24, 1);

    g.setColour(kHeaderBar);
    g.fillRect(ox, oy, pw, kHeaderHeight);
    g.setColour(kOrange);
    g.setFont(mono(8.5f, 0));
    g.drawText("VANTREL  //  CASE FILE  //  " + caseId, ox + kTextMargin, oy + 8, pw - 2 * kTextMargin, 12,
               juce::Justification::centredLeft, false);
    g.setColour(kTitleGold);
    g.setFont(mono(18.0f, 1));
    g.drawText(title, ox + kTextMargin, oy + 22, pw - 2 * kTextMargin, 24, juce::Justification::centredLeft, false);
    // The stamp goes on after the header bar, which would otherwise hide all but its first letters.
    {
        juce::Graphics::ScopedSaveState stampState(g);
        g.addTransform(
            juce::AffineTransform::rotation(kStampTilt, static_cast<float>(ox + pw - 80), static_cast<float>(oy + 60)));
        g.setColour(kStampText);
        g.setFont(mono(22.0f, 1));
        g.drawText("CLASSIFIED", ox + pw - 160, oy + 20, 160, 36, juce::Justification::centred, false);
        g.setColour(kStampFrame);
        g.drawRect(ox + pw - 164, oy + 18, 168, 40, 2);
    }

    const int count = static_cast<int>(pages.size());
    g.setColour(kFaint);
    g.setFont(mono(8.0f, 0));
    // One line, squeezed horizontally down to 70 % before drawFittedText truncates it.
    if (notice.isNotEmpty())
        g.drawFittedText(notice, ox + kTextMargin, oy + ph - kNoticeBottomGap - kNoticeHeight, pw - 2 * kTextMargin,
                         kNoticeHeight, juce::Justification::centred, 1, 0.7f);
    // The page counter is drawn before the empty check, so it appears even when there are no
    // pages.
    g.drawText(juce::String(pageIndex + 1) + " / " + juce::String(count), ox + pw - 60, oy + 36, 46, 12,
               juce::Justification::centredRight, false);

    if (count == 0)
        return;

    // Clamps pageIndex into 0..count-1 before it indexes pages.
    const int shown = juce::jlimit(0, count - 1, pageIndex);
    const auto& page = pages[static_cast<size_t>(shown)];
    const int textWidth = pw - 2 * kTextMargin;

    g.setColour(kHeaderBar);
    g.setFont(mono(11.0f, 1));
    g.drawText("[ EVIDENCE " + juce::String(shown + 1) + " ]  " + page.first, ox + kTextMargin, oy + 66, textWidth, 16,
               juce::Justification::centredLeft, false);
    g.setColour(kCardEdge);
    g.fillRect(ox + kTextMargin, oy + 84, textWidth, 1);

    // The body is laid out again only when the page or the text width changes. layoutPage starts
    // at -1, so the first paint always builds it.
    if (shown != layoutPage || static_cast<float>(textWidth) != layoutWidth)
    {
        juce::AttributedString body;
        body.append(page.second, mono(11.5f, 0), kBodyInk);
        bodyLayout.createLayout(body, static_cast<float>(textWidth));
        layoutPage = shown;
        layoutWidth = static_cast<float>(textWidth);
    }
    // The body box stops 150 pixels above the card's bottom, leaving room for the dots and the
    // buttons.
    bodyLayout.draw(g, juce::Rectangle<int>(ox + kTextMargin, oy + 92, textWidth, ph - 150).toFloat());

    // Example: three pages give 3 * 10 + 2 * 4 = 38 pixels, so the first dot starts 19 pixels left
    // of the card's centre.
    const float rowWidth = static_cast<float>(kDotDiameter * count + kDotGap * (count - 1));
    const float firstDot = cardF.getCentreX() - rowWidth * 0.5f;
    for (int i = 0; i < count; ++i)
    {
        g.setColour(i == pageIndex ? kOrange : kCardEdge);
        g.fillEllipse(firstDot + static_cast<float>(i * (kDotDiameter + kDotGap)), static_cast<float>(oy + ph - 28),
                      static_cast<float>(kDotDiameter), static_cast<float>(kDotDiameter));
    }
}
