/*
 * Looks a picture up by name among the compiled-in resources and decodes it, either afresh or
 * through JUCE's image cache; both return a null image when the lookup yields no bytes.
 */
#include "ui/EmbeddedPictures.h"

#include "BinaryData.h"

namespace EmbeddedPictures
{
namespace
{
const char* find(const char* resourceName, int& size)
{
    // Cleared first so that a lookup which leaves the size alone counts as not found.
    size = 0;
    const char* data = SordelImages::getNamedResource(resourceName, size);
    return size > 0 ? data : nullptr;
}
} // namespace

juce::Image decode(const char* resourceName)
{
    int size = 0;
    const char* data = find(resourceName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size)) : juce::Image();
}

juce::Image cached(const char* resourceName)
{
    int size = 0;
    const char* data = find(resourceName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image();
}
} // namespace EmbeddedPictures
