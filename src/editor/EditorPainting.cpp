#include "editor/Palette.h"
#include "editor/PluginEditor.h"

namespace
{
// A green indicator LED centred at (cx, cy) with radius r.
[[maybe_unused]] void drawLED(juce::Graphics& g, float cx, float cy, float r)
{
    g.setColour(juce::Colour(0xff1e6e34));
    g.fillEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
}

// A panel screw centred at (cx, cy).
[[maybe_unused]] void drawScrew(juce::Graphics& g, float cx, float cy)
{
    g.setColour(juce::Colour(0xff2a2622));
    g.fillEllipse(cx - 5.5f, cy - 5.5f, 11.0f, 11.0f);
}
} // namespace

void SordelEditor::paint(juce::Graphics& g) { g.fillAll(VtCol::bg); }

void SordelEditor::paintOverChildren(juce::Graphics&) {}

void SordelEditor::paintCanvas(juce::Graphics& g)
{
    g.fillAll(VtCol::panelFace);
    for (const auto& tab : tabs)
    {
        const bool active = tab.name == "VAULT" ? vaultOpen : tab.name == activeTab;
        g.setColour(active ? juce::Colour(0xffc79c5c) : juce::Colour(0xff181109));
        g.fillRect(tab.bounds.reduced(1, 2));
    }
    g.setColour(safetyFlash ? VtCol::safeRed : juce::Colour(0xff20402c));
    g.fillEllipse(880.0f, 99.0f, 8.0f, 8.0f);
}

void SordelEditor::drawSectionPanel(juce::Graphics& g, juce::Rectangle<int> area, bool)
{
    g.setColour(VtCol::panelSection);
    g.fillRect(area);
}

void SordelEditor::drawSectionHeader(juce::Graphics& g, const juce::String& text, int x, int y, int width, bool)
{
    g.setColour(juce::Colour(0xffc18c57));
    g.drawText(text, x + 4, y - 12, width - 4, 11, juce::Justification::centredLeft);
}

juce::Image SordelEditor::makeGrainTexture()
{
    juce::Image image(juce::Image::ARGB, 200, 200, false);
    image.clear(image.getBounds(), juce::Colour(0xff241c15));
    return image;
}

juce::MouseCursor SordelEditor::makeMagnifierCursor()
{
    juce::Image image(juce::Image::ARGB, 26, 26, true);
    {
        juce::Graphics g(image);
        g.setColour(VtCol::knobBrass1);
        g.drawEllipse(3.0f, 3.0f, 14.0f, 14.0f, 2.2f);
    }
    return juce::MouseCursor(image, 10, 10);
}
