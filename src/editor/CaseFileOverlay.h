#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// First-run help: a dimmed layer with a tilted manila case-file card that shows its pages one after another.
// Finishing or skipping it records, per user, that this case file was seen.
class CaseFileOverlay : public juce::Component
{
public:
    using Page = std::pair<juce::String, juce::String>; // title, body

    CaseFileOverlay(const juce::String& caseId, const juce::String& title, const std::vector<Page>& pages);
    ~CaseFileOverlay() override;

    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Per-user settings file that holds the seen flags.
    static juce::PropertiesFile::Options storageOptions();
    // Records that the case file was seen and saves the settings file.
    static void markSeen(const juce::String& caseId);
    // True when a settings object is available and it does not record the case file as seen.
    static bool shouldShow(const juce::String& caseId);
    static juce::String seenKey(const juce::String& caseId) { return "seen_" + caseId; }

    // The card's rectangle for an overlay of the given size.
    static juce::Rectangle<int> cardBounds(int width, int height);

    const juce::String caseId;
    const juce::String title;
    const std::vector<Page> pages;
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
