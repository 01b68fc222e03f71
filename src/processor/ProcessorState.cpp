// Saving and restoring the plug-in state, with the migration of states from earlier versions.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

namespace
{
constexpr int kStateVersion = 2;
const juce::Identifier kCurrentPresetKey{"currentPreset"};
const juce::Identifier kStateVersionKey{"stateVersion"};
const juce::Identifier kIdKey{"id"};
const juce::Identifier kValueKey{"value"};
constexpr double kLinkedTimeTolerance = 0.0001;

// The first direct child, whatever its tag, whose "id" is exactly the given id.
juce::XmlElement* findEntry(const juce::XmlElement& root, Param id)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute(kIdKey) == paramId(id))
            return child;
    return nullptr;
}

bool hasEntry(const juce::XmlElement& root, Param id) { return findEntry(root, id) != nullptr; }

// JUCE reads the exponent of a number into an int, which overflows (undefined behaviour) past nine digits. An
// exponent of ten digits or more, leading zeros aside, is far beyond a double's range: nine nines read the same.
juce::String withBoundedExponents(const juce::String& text)
{
    constexpr std::size_t kMaxExponentDigits = 9;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto s = text.toStdString();
    std::string bounded;
    bool changed = false;
    for (std::size_t i = 0; i < s.size();)
    {
        bounded += s[i];
        if (s[i] != 'e' && s[i] != 'E')
        {
            ++i;
            continue;
        }
        auto digits = i + 1;
        if (digits < s.size() && (s[digits] == '+' || s[digits] == '-'))
            ++digits;
        auto significant = digits;
        while (significant < s.size() && s[significant] == '0')
            ++significant;
        auto end = significant;
        while (end < s.size() && isDigit(s[end]))
            ++end;
        if (end - significant <= kMaxExponentDigits)
        {
            ++i;
            continue;
        }
        bounded.append(s, i + 1, digits - (i + 1)).append(kMaxExponentDigits, '9');
        changed = true;
        i = end;
    }
    return changed ? juce::String::fromUTF8(bounded.data(), static_cast<int>(bounded.size())) : text;
}

double entryValue(const juce::XmlElement& root, Param id)
{
    auto* entry = findEntry(root, id);
    return entry != nullptr ? withBoundedExponents(entry->getStringAttribute(kValueKey)).getDoubleValue() : 0.0;
}

// A number as C's atoi reads it (leading space, a sign, digits, whatever follows ignored), held to an int's range
// where atoi's result would be undefined.
int readCInteger(const juce::String& text)
{
    const long value = std::strtol(text.toRawUTF8(), nullptr, 10); // saturates at the range of a long
    return static_cast<int>(std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A setting's number: what the editor wrote (a double), or a host's text through the bounded exponent; a value
// that is not a finite number reads as the fallback.
double boundedNumber(const juce::var& value, double fallback)
{
    double number = fallback;
    if (value.isString())
        number = withBoundedExponents(value.toString()).getDoubleValue();
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        number = static_cast<double>(value);
    return std::isfinite(number) ? number : fallback;
}

// A setting's on/off value: what the editor wrote (a bool), or a host's text: "true", "false" or an integer (a
// saved state writes "1" and "0"); anything else reads as the fallback.
bool boundedSwitch(const juce::var& value, bool fallback)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
    {
        const auto number = static_cast<double>(value);
        return std::isfinite(number) ? number != 0.0 : fallback;
    }
    if (!value.isString())
        return fallback;
    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("false"))
        return text.equalsIgnoreCase("true");
    const auto digits = text.startsWithChar('+') || text.startsWithChar('-') ? text.substring(1) : text;
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return fallback;
    return !digits.containsOnly("0");
}

bool isLegacyState(const juce::XmlElement& root)
{
    return !root.hasAttribute(kStateVersionKey.toString()) ||
           readCInteger(root.getStringAttribute(kStateVersionKey)) < kStateVersion;
}

// Well-formed UTF-8 up to the end or to a zero byte, where JUCE's parser stops. JUCE's own check lets overlong
// forms through (C1 AD for 'm'): its strings copy such bytes into the room the shortest form needs, so a name that
// held one lost a byte at every load and save.
bool isWellFormedUtf8(const char* text, const char* end)
{
    constexpr std::uint32_t kMaxCodePoint = 0x10FFFF, kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
    constexpr unsigned char kFirstNonAscii = 0x80, kContinuationMask = 0xC0, kContinuationTag = 0x80,
                            kContinuationBits = 0x3F;
    constexpr int kBitsPerContinuation = 6;
    struct Form
    {
        unsigned char leadMask, lead;
        int continuations;
        std::uint32_t smallest;
    };
    constexpr Form kForms[] = {{0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    while (text < end && *text != 0)
    {
        const auto lead = static_cast<unsigned char>(*text++);
        if (lead < kFirstNonAscii)
            continue;
        const auto* form = std::find_if(std::begin(kForms), std::end(kForms),
                                        [lead](const Form& f) { return (lead & f.leadMask) == f.lead; });
        if (form == std::end(kForms) || end - text < form->continuations)
            return false;
        std::uint32_t codePoint = lead & static_cast<unsigned char>(~form->leadMask);
        for (int k = 0; k < form->continuations; ++k)
        {
            const auto next = static_cast<unsigned char>(*text++);
            if ((next & kContinuationMask) != kContinuationTag)
                return false;
            codePoint = (codePoint << kBitsPerContinuation) | (next & kContinuationBits);
        }
        if (codePoint < form->smallest || codePoint > kMaxCodePoint ||
            (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate))
            return false;
    }
    return true;
}

// Every numeric character reference ("&#65;", "&#x41;") up to the first zero byte, where JUCE's parser stops, is
// complete, ended by its ';' and names a Unicode scalar value other than zero. JUCE's parser steps over whatever ends a hexadecimal reference, the text's terminating zero included, and
// copies a number beyond Unicode into its string as broken UTF-8; what it writes itself always passes.
bool hasOnlyWholeCharacterReferences(const char* text, const char* textEnd)
{
    const char* end = std::find(text, textEnd, '\0');
    constexpr std::uint32_t kMaxCodePoint = 0x10FFFF, kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
    constexpr int kMaxHexDigits = 6, kMaxDecimalDigits = 7; // enough for every code point, with leading zeros aside
    for (const char* amp = std::find(text, end, '&'); amp != end; amp = std::find(amp + 1, end, '&'))
    {
        const char* p = amp + 1;
        if (p == end || *p != '#')
            continue; // a named reference: JUCE looks for its ';' within the text
        ++p;
        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        while (p != end && *p == '0')
            ++p;
        std::uint32_t value = 0;
        int digits = 0;
        for (; p != end && *p != ';'; ++p, ++digits)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*p));
            if (digit < 0 || (!hex && digit > 9) || digits >= (hex ? kMaxHexDigits : kMaxDecimalDigits))
                return false;
            value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
        }
        if (p == end || value == 0 || value > kMaxCodePoint || (value >= kFirstSurrogate && value <= kLastSurrogate))
            return false;
    }
    return true;
}

// The XML of a state block as copyXmlToBinary writes it: the magic number, the text's length in bytes (32 bits,
// little-endian), the UTF-8 text and a terminating zero. Null unless the block holds the whole text, the text is
// well-formed UTF-8 whose character references JUCE reads to their end, it is within the bounds that keep JUCE's recursive XML parser on the stack and it holds no more
// attributes (each has its '=') than JUCE reads in reasonable time.
std::unique_ptr<juce::XmlElement> boundedXmlFromBinary(const void* data, int sizeInBytes)
{
    constexpr std::uint32_t kXmlBlockMagic = 0x21324356; // "VC2!"
    constexpr int kHeaderBytes = 8;
    if (data == nullptr || sizeInBytes < kHeaderBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kXmlBlockMagic)
        return nullptr;
    const std::uint32_t length = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (length == 0 || length > static_cast<std::uint32_t>(sizeInBytes - kHeaderBytes) ||
        length > SordelProcessor::kMaxStateXmlBytes)
        return nullptr;
    const char* text = bytes + kHeaderBytes;
    const char* textEnd = text + length;
    constexpr char kDeclaration[] = "<!";
    constexpr char kInstruction[] = "<?";
    // Broken UTF-8 makes JUCE's XML parser read past the end of its text, and a processing instruction followed by
    // text inside an element makes it loop for ever: a saved state holds one instruction, the XML declaration it
    // starts with.
    const auto* instruction = std::search(text, textEnd, kInstruction, kInstruction + 2);
    if (!isWellFormedUtf8(text, textEnd) || !hasOnlyWholeCharacterReferences(text, textEnd) ||
        std::count(text, textEnd, '<') > SordelProcessor::kMaxStateTags ||
        std::count(text, textEnd, '=') > SordelProcessor::kMaxStateAttributes ||
        std::search(text, textEnd, kDeclaration, kDeclaration + 2) != textEnd ||
        (instruction != textEnd &&
         (instruction != text || std::search(instruction + 2, textEnd, kInstruction, kInstruction + 2) != textEnd)))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(length)));
}
} // namespace

SordelProcessor::InterfaceSettings SordelProcessor::interfaceSettings() const
{
    const auto& state = parameters.state;
    InterfaceSettings settings;
    settings.guiScale = boundedNumber(state.getProperty(kGuiScaleProperty), settings.guiScale);
    settings.vaultOpen = boundedSwitch(state.getProperty(kVaultOpenProperty), settings.vaultOpen);
    settings.headerAnim = boundedSwitch(state.getProperty(kHeaderAnimProperty), settings.headerAnim);
    settings.processLoop = boundedSwitch(state.getProperty(kProcessLoopProperty), settings.processLoop);
    return settings;
}

void SordelProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty(kCurrentPresetKey, currentProgram, nullptr);
    state.setProperty(kStateVersionKey, kStateVersion, nullptr);
    if (auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary(*xml, destData);
    }
}

void SordelProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto xml = boundedXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
        return;
    setStateFromXml(*xml);
}

namespace
{
// An element whose attribute is named twice keeps the first, the one every read above sees (the value tree would
// otherwise keep the last, and a state would not load back as itself). The same for every child.
void dropRepeatedAttributes(juce::XmlElement& element)
{
    juce::StringPairArray first(false); // attribute names are case-sensitive
    bool repeated = false;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName(i);
        if (first.containsKey(name))
            repeated = true;
        else
            first.set(name, element.getAttributeValue(i));
    }
    if (repeated)
    {
        element.removeAllAttributes();
        for (const auto& name : first.getAllKeys())
            element.setAttribute(name, first[name]);
    }
    for (auto* child : element.getChildIterator())
        dropRepeatedAttributes(*child);
}

// A parameter's entry given twice keeps the first, the one every read above sees (the value tree would connect the
// parameter to the last, past the rules here, and keep the others to be saved again).
void dropRepeatedEntries(juce::XmlElement& root)
{
    std::array<bool, kNumParams> seen{};
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        const auto id = child->getStringAttribute(kIdKey);
        for (int k = 0; k < kNumParams; ++k)
            if (id == paramId(static_cast<Param>(k)))
            {
                if (seen[static_cast<std::size_t>(k)])
                    root.removeChildElement(child, true);
                seen[static_cast<std::size_t>(k)] = true;
                break;
            }
        child = next;
    }
}

// Bounds the exponents in every entry's value, which the parameters read.
void boundValueExponents(juce::XmlElement& root)
{
    for (auto* entry : root.getChildIterator())
        if (entry->hasAttribute(kValueKey.toString()))
            entry->setAttribute(kValueKey, withBoundedExponents(entry->getStringAttribute(kValueKey)));
}

// The value tree of an element: each attribute a text property of exactly its name, the child elements below it
// (text has no place in a value tree). JUCE's own conversion reads an attribute named "base64:NAME" as binary data
// for a property NAME, which allocates whatever size the text claims, and which can stand in front of the text
// property of the same name, so that the parameters would see another id or value than every read above.
juce::ValueTree treeOf(const juce::XmlElement& element)
{
    juce::ValueTree tree(element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty(element.getAttributeName(i), element.getAttributeValue(i), nullptr);
    for (auto* child : element.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild(treeOf(*child), nullptr);
    return tree;
}
} // namespace

void SordelProcessor::setStateFromXml(const juce::XmlElement& xml)
{
    juce::XmlElement copy(xml);
    dropRepeatedAttributes(copy);
    dropRepeatedEntries(copy);
    boundValueExponents(copy);
    const bool legacy = isLegacyState(copy);

    // A rule that copies a stored non-finite value writes the default instead, as the rule for such values below
    // would (JUCE's text of a number converts a non-finite one to an int, which is undefined).
    auto setXmlParamValue = [&copy](Param id, double value)
    {
        auto* entry = findEntry(copy, id);
        if (entry == nullptr)
        {
            entry = copy.createNewChildElement("PARAM");
            entry->setAttribute(kIdKey, paramId(id));
        }
        entry->setAttribute(kValueKey, std::isfinite(value) ? value : static_cast<double>(paramSpec(id).defaultValue));
    };

    // The conditions look at the state as loaded; values are read before any rule touched them.
    if (legacy && !hasEntry(xml, Param::gateJitterSC) && hasEntry(xml, Param::gateNoiseSC) &&
        entryValue(xml, Param::gateNoiseSC) > 0.5)
    {
        setXmlParamValue(Param::gateDetectorSource, 4.0); // "Noise"
        setXmlParamValue(Param::gateNoiseSC, 0.0);
    }
    if (!hasEntry(xml, Param::gateDelayFeedbackR))
        setXmlParamValue(Param::gateDelayFeedbackR, entryValue(xml, Param::gateDelayFeedback));
    if (!hasEntry(xml, Param::gateDelayTimeR))
    {
        setXmlParamValue(Param::gateDelayTimeR, entryValue(xml, Param::gateDelayTime));
        if (!hasEntry(xml, Param::gateDelayLink))
            setXmlParamValue(Param::gateDelayLink, 1.0);
    }
    else if (!hasEntry(xml, Param::gateDelayLink))
    {
        const double diff = std::abs(entryValue(xml, Param::gateDelayTimeR) - entryValue(xml, Param::gateDelayTime));
        setXmlParamValue(Param::gateDelayLink, diff <= kLinkedTimeTolerance ? 1.0 : 0.0);
    }
    if (!hasEntry(xml, Param::autoGain))
        setXmlParamValue(Param::autoGain, 0.0);
    if (!hasEntry(xml, Param::gateDelayDivisionR))
        setXmlParamValue(Param::gateDelayDivisionR, entryValue(xml, Param::gateDelayDivision));

    // A non-finite stored value would pass the range clamp unchanged: such an entry takes the default.
    for (int k = 0; k < kNumParams; ++k)
    {
        const auto id = static_cast<Param>(k);
        if (auto* entry = findEntry(copy, id); entry != nullptr && entry->hasAttribute(kValueKey.toString()) &&
                                               !std::isfinite(entry->getDoubleAttribute(kValueKey)))
            setXmlParamValue(id, paramSpec(id).defaultValue);
    }

    const bool hasPreset = xml.hasAttribute(kCurrentPresetKey.toString());
    if (hasPreset)
        currentProgram = juce::jlimit(0, static_cast<int>(presets.size()) - 1,
                                      readCInteger(xml.getStringAttribute(kCurrentPresetKey)));
    ignoreNextProgramChange.store(!hasPreset);

    parameters.replaceState(treeOf(copy));
    noteStateLoadedForHost();
}
