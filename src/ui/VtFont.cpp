#include "ui/VtFont.h"

namespace VtFont
{
juce::Font make(const juce::String& typefaceName, float height, int styleFlags)
{
    const juce::String style = styleFlags != 0 ? "Bold" : "Regular";
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(
        juce::FontOptions(typefaceName, style, height).withMetricsKind(juce::TypefaceMetricsKind::legacy));
#else
    // JUCE 7's metrics are the legacy ones.
    return juce::Font(typefaceName, style, height);
#endif
}
} // namespace VtFont
