#pragma once

// A strict JSON reader (RFC 8259) whose nesting is bounded by the reader itself: it recurses once per array or
// object and stops at the given depth, so no text can run it out of stack. Its time is linear in the text: an
// object is a BoundedJson::Object (its members in the text's order, found by name through a hash index; a
// repeated name keeps its first place and its last value), never a juce::DynamicObject, whose members are found
// by a linear search and whose names are interned one sorted insert at a time. Otherwise it gives the juce::var
// shapes that juce::JSON gives: an Array per array, a String per string, an int or an int64 per integer that fits
// one (a double beyond), a double per number with a fraction or an exponent (one too large to hold is an
// infinity), bool for true and false and a void var for null. Strings must be valid UTF-8; escaped UTF-16
// surrogate pairs are joined into one character, and a surrogate escaped alone is kept as the character it names.
// Any thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BoundedJson
{
// A hash of a string's UTF-8 bytes, for indexes of names.
struct NameHash
{
    std::size_t operator()(const juce::String& s) const
    {
        return std::hash<std::string_view>()(std::string_view(s.toRawUTF8(), s.getNumBytesAsUTF8()));
    }
};

// A JSON object: its members in order, each name once.
class Object : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    // The value of a name, or null when the object does not hold it.
    const juce::var* find(const juce::String& name) const;
    // Sets the value of a name: a name the object holds keeps its place, a new one goes last.
    void set(const juce::String& name, juce::var value);
    // Removes a name; false when the object did not hold it.
    bool remove(const juce::String& name);
    // The members held.
    std::size_t size() const { return live; }

    // Calls visit(name, value) for every member in order.
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& member : members)
            if (member.held)
                visit(member.name, member.value);
    }

private:
    struct Member
    {
        juce::String name;
        juce::var value;
        bool held = true;
    };
    // Small objects (an edits entry) are searched member by member; larger ones get an index.
    static constexpr std::size_t kIndexFrom = 16;

    std::vector<Member> members; // removed members stay as gaps, so that places do not move
    std::unordered_map<juce::String, std::size_t, NameHash> index;
    std::size_t live = 0;

    std::ptrdiff_t slotOf(const juce::String& name) const;
};

// The object a value holds, or null.
const Object* objectOf(const juce::var& v);
Object* objectOf(juce::var& v);

// Why a text was refused.
enum class Refusal
{
    none,
    syntax, // not one strict JSON value with white space around it (or not valid UTF-8)
    depth   // nested deeper than allowed
};

// Reads the whole text as one JSON value with white space around it, nested at most maxDepth arrays and
// objects deep (the outermost array or object is depth 1; maxDepth is meant to be small, tens at the most).
// False, with result left void, when the text is not such a value; why then says why, when given.
bool parse(const char* text, std::size_t size, int maxDepth, juce::var& result, Refusal* why = nullptr);
} // namespace BoundedJson
