#pragma once

#include <juce_graphics/juce_graphics.h>

// The one font factory of the interface: a typeface name, a height and a style flag (non-zero: bold).
namespace VtFont
{
juce::Font make(const juce::String& typefaceName, float height, int styleFlags);

// JUCE's default monospaced face, which every text the interface draws itself uses.
inline juce::Font mono(float height, int styleFlags)
{
    return make(juce::Font::getDefaultMonospacedFontName(), height, styleFlags);
}
} // namespace VtFont
