#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures compiled into the plug-in, looked up by resource name ("knob_cap_png"). Each returns a null image
// when the name is unknown or the picture does not decode.
namespace EmbeddedPictures
{
// Decoded afresh.
juce::Image decode(const char* resourceName);
// Decoded once and shared through JUCE's image cache.
juce::Image cached(const char* resourceName);
} // namespace EmbeddedPictures
