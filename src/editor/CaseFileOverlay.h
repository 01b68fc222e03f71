#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// First-run help: a dimmed layer with a tilted manila case-file card that shows its pages one after another.
// Finishing or skipping it records, per user, that this case file was seen: in the settings file the Vantrel plug-ins
// share (FamilySettings.h), and within the process, so that a file that cannot take the flag does not bring the
// briefing back in every editor of the session.
class CaseFileOverlay : public juce::Component
{
public:
    using Page = std::pair<juce::String, juce::String>; // title, body

    CaseFileOverlay(const juce::String& caseId, const juce::String& title, const std::vector<Page>& pages);
    ~CaseFileOverlay() override;

    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The folder of the settings file that holds the seen flags (FamilySettings::defaultFolder()).
    static juce::File settingsFolder();
    // Records that the case file was seen and saves the flag into the folder's settings file; false (and logged) when
    // the file could not take it.
    static bool markSeen(const juce::String& caseId, const juce::File& folder = settingsFolder());
    // True unless the case file was seen in this process or the folder's settings file records it as seen (a file
    // that cannot be read records nothing: the briefing shows as on first use).
    static bool shouldShow(const juce::String& caseId, const juce::File& folder = settingsFolder());
    static juce::String seenKey(const juce::String& caseId) { return "seen_" + caseId; }
    // What the card says when the folder's settings file cannot be read and is kept as it is (empty when it reads).
    static juce::String settingsNotice(const juce::File& folder = settingsFolder());

    // The card's rectangle for an overlay of the given size.
    static juce::Rectangle<int> cardBounds(int width, int height);

    const juce::String caseId;
    const juce::String title;
    const std::vector<Page> pages;
    const juce::String notice; // settingsNotice() when the overlay was made
    int pageIndex = 0;
    juce::TextButton nextButton{"NEXT  >"};
    juce::TextButton skipButton{"SKIP BRIEFING"};
    juce::TextLayout bodyLayout;
    int layoutPage = -1;
    float layoutWidth = -1.0f;

private:
    void advance();
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CaseFileOverlay)
};
