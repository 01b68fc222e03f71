#pragma once

// A strict JSON reader (RFC 8259) whose nesting is bounded by the reader itself: it recurses once per array or
// object and stops at the given depth, so no text can run it out of stack. It gives the juce::var shapes that
// juce::JSON gives: a DynamicObject per object (a repeated name keeps its last value), an Array per array, a
// String per string, an int or an int64 per integer that fits one (a double beyond), a double per number with
// a fraction or an exponent (one too large to hold is an infinity), bool for true and false and a void var for
// null. Strings must be valid UTF-8; escaped UTF-16 surrogate pairs are joined into one character, and a
// surrogate escaped alone is kept as the character it names. Any thread.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace BoundedJson
{
// Reads the whole text as one JSON value with white space around it, nested at most maxDepth arrays and
// objects deep (the outermost array or object is depth 1; maxDepth is meant to be small, tens at the most).
// False, with result left void, when the text is not such a value.
bool parse(const char* text, std::size_t size, int maxDepth, juce::var& result);
} // namespace BoundedJson
