/*
 * Tests how the processor writes and reads its state block: the layout of a saved block, round
 * trips that keep foreign properties and children, blocks that must leave the processor as it was,
 * which value wins when an entry or attribute repeats, how currentPreset and the ignore flag are
 * set, the migration of older states, the size bounds a loaded text must keep, and how the
 * interface settings read the root. Blocks come either from XML text through copyXmlToBinary or
 * byte by byte through blockOfText, so malformed text reaches setStateInformation exactly as
 * written.
 */
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Wraps well-formed XML text in a state block through the framework's own binary layout.
juce::MemoryBlock stateFromXml(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML(xmlText);
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// A state block as copyXmlToBinary lays it out, around any text.
juce::MemoryBlock blockOfText(const std::string& text)
{
    juce::MemoryBlock b;
    // Four magic bytes, a little-endian length counting the text only, the text, then one zero;
    // both header fields are byte-swapped on big-endian hosts so the bytes are the same
    // everywhere. A 10-byte text gives a block of 8 + 10 + 1 = 19 bytes.
    const auto magic = juce::ByteOrder::swapIfBigEndian(std::uint32_t{0x21324356});
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<std::uint32_t>(text.size()));
    b.append(&magic, 4);
    b.append(&length, 4);
    b.append(text.data(), text.size());
    b.append("", 1);
    return b;
}

void load(SordelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

void loadXml(SordelProcessor& p, const juce::String& xmlText) { load(p, stateFromXml(xmlText)); }

std::uint32_t readLe32(const juce::MemoryBlock& b, std::size_t offset)
{
    // Reads the length field the same way on any host byte order.
    return juce::ByteOrder::littleEndianInt(static_cast<const char*>(b.getData()) + offset);
}

TEST(StateSave, BlockLayoutOfAFreshInstance)
{
    auto proc = testutil::makeProcessor();
    juce::MemoryBlock block;
    proc->getStateInformation(block);
    // The header and the final zero take 9 bytes, so a larger block holds some text.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(block.getData(), "VC2!", 4), 0);
    // The length counts the text alone: the block size minus the 8 header bytes and the final
    // zero.
    EXPECT_EQ(readLe32(block, 4), block.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], 0);
    const juce::String text =
        juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, static_cast<int>(block.getSize() - 9));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS"));
    EXPECT_FALSE(text.containsChar('\n'));
    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    // A fresh instance saves program 0 and state version 2.
    EXPECT_EQ(xml->getIntAttribute("currentPreset", -1), 0);
    EXPECT_EQ(xml->getIntAttribute("stateVersion", -1), 2);
    // One child per table entry, each found by its id.
    EXPECT_EQ(xml->getNumChildElements(), static_cast<int>(parameterTable().size()));
    for (const auto& spec : parameterTable())
        EXPECT_NE(xml->getChildByAttribute("id", spec.id), nullptr) << spec.id;
}

TEST(StateSave, RoundTripOfRandomValuesAndForeignContent)
{
    // A fixed seed gives the same values on every run.
    juce::Random random(1234);
    auto source = testutil::makeProcessor();
    for (auto* p : source->getParameters())
        p->setValueNotifyingHost(random.nextFloat());
    source->currentProgram = 9;
    // Two unknown root properties and a child that is not a PARAM, all of which a save after the
    // load must still hold.
    source->parameters.state.setProperty("guiScaleUI", 1.25, nullptr);
    source->parameters.state.setProperty("someFutureKey", "kept", nullptr);
    source->parameters.state.appendChild(juce::ValueTree("EXTRA").setProperty("id", "notAParameter", nullptr), nullptr);
    juce::MemoryBlock block;
    source->getStateInformation(block);

    auto target = testutil::makeProcessor();
    load(*target, block);
    EXPECT_EQ(target->getCurrentProgram(), 9);
    // A state that names its preset leaves the ignore flag clear.
    EXPECT_FALSE(target->ignoreNextProgramChange.load());
    for (int k = 0; k < kNumParams; ++k)
        EXPECT_FLOAT_EQ(target->rawParams[static_cast<std::size_t>(k)]->load(),
                        source->rawParams[static_cast<std::size_t>(k)]->load())
            << parameterTable()[static_cast<std::size_t>(k)].id;

    // Saving the loaded processor again shows the foreign content was kept, not only read past.
    juce::MemoryBlock again;
    target->getStateInformation(again);
    auto xml = juce::AudioProcessor::getXmlFromBinary(again.getData(), static_cast<int>(again.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("someFutureKey"), juce::String("kept"));
    EXPECT_DOUBLE_EQ(xml->getDoubleAttribute("guiScaleUI"), 1.25);
    EXPECT_NE(xml->getChildByAttribute("id", "notAParameter"), nullptr);
}

TEST(StateLoad, UnusableBlocksChangeNothing)
{
    // good sets currentPreset 7 and bitDepth 3, both unlike what the loop expects, so any partial
    // load shows.
    const auto good = stateFromXml(R"(<PARAMETERS currentPreset="7"><PARAM id="bitDepth" value="3"/></PARAMETERS>)");
    // Rewrites only the length field at offset 4, little-endian, leaving the magic and the text as
    // they were.
    auto withLength = [&](std::int32_t length)
    {
        juce::MemoryBlock b(good);
        const auto le = juce::ByteOrder::swapIfBigEndian(static_cast<std::uint32_t>(length));
        b.copyFrom(&le, 4, 4);
        return b;
    };
    juce::MemoryBlock wrongMagic(good);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock brokenUtf8(good); // a lead byte of no UTF-8 sequence inside the root's tag
    // Offset 8 skips the magic and the length, so this overwrites the sixth byte of the text.
    static_cast<unsigned char*>(brokenUtf8.getData())[8 + 5] = 0xFF;
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"wrong magic", wrongMagic},
        {"zero length", withLength(0)},
        {"negative length", withLength(-5)},
        {"bad xml", stateFromXml("<PARAMETERS/>").isEmpty() ? juce::MemoryBlock() : [] {
             juce::MemoryBlock b;
             const char text[] = "<PARAMETERS currentPreset=\"7\"><PARAM";
             const std::uint32_t magic = 0x21324356, len = sizeof(text);
             b.append(&magic, 4);
             b.append(&len, 4);
             b.append(text, sizeof(text));
             return b;
         }()},
        {"foreign root", stateFromXml(R"(<OTHER currentPreset="7"><PARAM id="bitDepth" value="3"/></OTHER>)")},
        {"broken UTF-8", brokenUtf8},
        // JUCE's own check of UTF-8 lets these through.
        {"an overlong form in a tag",
         blockOfText("<PARAMETERS currentPreset=\"7\"><P\xc1\xad" "AM id=\"bitDepth\" value=\"3\"/></PARAMETERS>")},
        {"an overlong zero", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"\xc0\x80\"/>")},
        {"a surrogate", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"\xed\xa0\x80\"/>")},
        // JUCE's parser steps past the end of a hexadecimal character reference that the text ends inside.
        {"a text ending inside a character reference", [] {
             juce::MemoryBlock b;
             const char text[] = "<PARAMETERS>&#x1"; // the 24-byte block a corrupted project gave a host
             // The length leaves out the zero and no zero is appended, so the text runs to the
             // block's last byte: 8 header bytes plus 16 characters make the 24.
             const std::uint32_t magic = 0x21324356, len = sizeof(text) - 1;
             b.append(&magic, 4);
             b.append(&len, 4);
             b.append(text, len);
             return b;
         }()},
        {"an unended reference before the zero", blockOfText("<PARAMETERS currentPreset=\"7\">&#x41</PARAMETERS>")},
        {"an unended reference in a value", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#x41\"/>")},
        {"an unended decimal reference", blockOfText("<PARAMETERS currentPreset=\"7\">&#65")},
        {"a reference beyond Unicode", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#x110000;\"/>")},
        {"a reference of nine hex digits", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#x123456789;\"/>")},
        {"a reference to a surrogate", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#xD800;\"/>")},
        {"a reference to zero", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#0;\"/>")},
        {"a reference without digits", blockOfText("<PARAMETERS currentPreset=\"7\" x=\"&#x;\"/>")},
        {"length beyond the data", withLength(100000)},
        {"length one byte beyond the data", withLength(static_cast<std::int32_t>(good.getSize()) - 8 + 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        // Program 2 and bitDepth at its default 12 are what every unusable block must leave in
        // place.
        proc->currentProgram = 2;
        load(*proc, c.block);
        EXPECT_EQ(proc->getCurrentProgram(), 2);
        EXPECT_FALSE(proc->ignoreNextProgramChange.load());
        EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 12.0f);
        // The root type stays as constructed, so a foreign root is not taken over either.
        EXPECT_EQ(proc->parameters.state.getType().toString(), juce::String("PARAMETERS"));
    }
}

TEST(StateLoad, RootTagIgnoresCase)
{
    auto proc = testutil::makeProcessor();
    loadXml(*proc, R"(<parameters stateVersion="2"><PARAM id="bitDepth" value="4"/></parameters>)");
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 4.0f);
    // The root keeps the case the text gave it.
    EXPECT_EQ(proc->parameters.state.getType().toString(), juce::String("parameters"));
}

// An attribute named twice: the first counts, as every read of the state sees it, and the state saved from it loads
// back as itself.
TEST(StateLoad, ARepeatedAttributeKeepsItsFirstValue)
{
    auto proc = testutil::makeProcessor();
    loadXml(*proc, R"(<PARAMETERS stateVersion="2"><PARAM id="gateHysteresis" value="3" value="-12"/></PARAMETERS>)");
    // The first value, 3, counts and -12 is dropped.
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "gateHysteresis"), 3.0f);
    juce::MemoryBlock saved, again;
    proc->getStateInformation(saved);
    auto other = testutil::makeProcessor();
    load(*other, saved);
    other->getStateInformation(again);
    // Save, load into a fresh instance and save again must give the same bytes, so the repeated
    // attribute leaves nothing that changes on a reload.
    EXPECT_EQ(saved, again);
}

// A parameter's entry given twice: the first counts, as for an attribute, and the state saved from it holds one
// entry per parameter, all finite (a later non-finite entry used to be saved as a number the text cannot hold).
TEST(StateLoad, ARepeatedEntryKeepsItsFirstValue)
{
    struct Case
    {
        const char* entries;
        const char* id;
        float expected;
    };
    // The first PARAM for an id counts even when it is not finite, and then the parameter takes
    // its default, 12 for bitDepth in the second case; an element of another tag with the same id
    // is not an entry.
    const Case cases[] = {
        {R"(<PARAM id="bitDepth" value="8"/><PARAM id="bitDepth" value="nan"/>)", "bitDepth", 8.0f},
        {R"(<PARAM id="bitDepth" value="nan"/><PARAM id="bitDepth" value="6"/>)", "bitDepth", 12.0f},
        {R"(<PARAM id="drive" value="3"/><OTHER id="drive" value="inf"/><PARAM id="drive" value="-1e400"/>)", "drive",
         3.0f},
    };
    for (const auto& c : cases)
    {
        auto proc = testutil::makeProcessor();
        loadXml(*proc, juce::String(R"(<PARAMETERS stateVersion="2">)") + c.entries + "</PARAMETERS>");
        EXPECT_FLOAT_EQ(testutil::raw(*proc, c.id), c.expected) << c.entries;
        juce::MemoryBlock saved, again;
        proc->getStateInformation(saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        int entries = 0;
        for (auto* child : xml->getChildIterator())
        {
            // Counts every child with the id, of whatever tag, so the saved state must hold
            // exactly one.
            entries += child->getStringAttribute("id") == c.id ? 1 : 0;
            // Every child that has a value must store a finite number.
            if (child->hasAttribute("value"))
            {
                EXPECT_TRUE(std::isfinite(child->getDoubleAttribute("value")))
                    << c.entries << ": " << child->toString(juce::XmlElement::TextFormat().singleLine());
            }
        }
        EXPECT_EQ(entries, 1) << c.entries;
        auto other = testutil::makeProcessor();
        load(*other, saved);
        other->getStateInformation(again);
        EXPECT_EQ(saved, again) << c.entries;
    }
}

// An attribute whose name starts with "base64:" is text like any other: the parameters see the id and value that
// every read of the state sees, nothing is decoded (the text claims a size of its own), and the state saved from it
// keeps the attribute and loads back as itself.
TEST(StateLoad, AttributesNamedLikeBinaryDataStayText)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* attribute;
        const char* text;
        float bitDepth;
    };
    // The base64: attribute is an ordinary attribute in every case; where it stands in place of
    // the value, bitDepth has no value and keeps its default 12.
    const Case cases[] = {
        {"before the id",
         R"(<PARAMETERS stateVersion="2"><PARAM base64:id="0." id="bitDepth" value="5"/></PARAMETERS>)", "base64:id",
         "0.", 5.0f},
        {"before the value",
         R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" base64:value="0." value="5"/></PARAMETERS>)",
         "base64:value", "0.", 5.0f},
        {"instead of the value",
         R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" base64:value="2.AAA"/></PARAMETERS>)", "base64:value",
         "2.AAA", 12.0f},
        {"claiming more memory than there is",
         R"(<PARAMETERS stateVersion="2" base64:guiScaleUI="-1."><PARAM id="bitDepth" value="5"/></PARAMETERS>)",
         "base64:guiScaleUI", "-1.", 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        loadXml(*proc, c.xml);
        EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), c.bitDepth);
        juce::MemoryBlock saved, again;
        proc->getStateInformation(saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        // The attribute may sit on the root or on a child, so both are searched.
        bool kept = xml->getStringAttribute(c.attribute) == c.text;
        for (auto* child : xml->getChildIterator())
            kept = kept || child->getStringAttribute(c.attribute) == c.text;
        EXPECT_TRUE(kept);
        auto other = testutil::makeProcessor();
        load(*other, saved);
        EXPECT_FLOAT_EQ(testutil::raw(*other, "bitDepth"), c.bitDepth);
        other->getStateInformation(again);
        EXPECT_EQ(saved, again);
    }
}

TEST(StateLoad, CurrentPresetIsClampedOrLeftAlone)
{
    struct Case
    {
        const char* attribute;
        int expected;
        bool ignoreFlag;
    };
    // A leading number is read and the rest ignored, so 7.9 gives 7 and " 5x" gives 5; text with
    // no number gives 0; the result is clamped to 0..14 even beyond an int. With no attribute the
    // program stays at 6 and the ignore flag is set.
    const Case cases[] = {{R"(currentPreset="-3")", 0, false},
                          {R"(currentPreset="99")", 14, false},
                          {R"(currentPreset="7.9")", 7, false},
                          {R"(currentPreset="abc")", 0, false},
                          {R"(currentPreset="4")", 4, false},
                          {R"(currentPreset=" 5x")", 5, false},
                          // beyond an int: C's atoi is undefined there
                          {R"(currentPreset="99999999999999999999")", 14, false},
                          {R"(currentPreset="-99999999999999999999")", 0, false},
                          {"", 6, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        auto proc = testutil::makeProcessor();
        proc->currentProgram = 6;
        // The root has no children, so only its attributes are in play.
        loadXml(*proc, juce::String("<PARAMETERS stateVersion=\"2\" ") + c.attribute + "/>");
        EXPECT_EQ(proc->getCurrentProgram(), c.expected);
        EXPECT_EQ(proc->ignoreNextProgramChange.load(), c.ignoreFlag);
    }
}

TEST(StateLoad, ProgramChangeRightAfterALoadWithoutPresetIsOnlyRecorded)
{
    auto proc = testutil::makeProcessor();
    // No currentPreset, so the load sets the ignore flag and the next change is only recorded:
    // program 5 becomes current while samplerSpeed keeps the loaded 7.
    loadXml(*proc, R"(<PARAMETERS stateVersion="2"><PARAM id="samplerSpeed" value="7"/></PARAMETERS>)");
    proc->setCurrentProgram(5);
    EXPECT_EQ(proc->getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), 7.0f);
    // The flag is spent, so program 6 applies its pitchGlide of 150.
    proc->setCurrentProgram(6);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "pitchGlide"), 150.0f);
}

TEST(StateLoad, MigrationRules)
{
    struct Case
    {
        const char* what;
        const char* xml;
        std::map<juce::String, float> expected;
    };
    // No stateVersion, version 1 or a version not starting with a digit counts as legacy, while
    // 2.7 and 3 count as current. In a legacy state a gateNoiseSC strictly above 0.5 becomes
    // detector source 4 with the switch off, unless the state has a gateJitterSC entry; at exactly
    // 0.5 the switch itself is kept on. Missing right-side delay values copy the left ones, and
    // the link turns on when stored left and right times are equal within a small tolerance.
    const Case cases[] = {
        {"legacy noise side-chain becomes the noise key",
         R"(<PARAMETERS><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>)",
         {{"gateDetectorSource", 4.0f}, {"gateNoiseSC", 0.0f}}},
        {"stateVersion 1 is legacy",
         R"(<PARAMETERS stateVersion="1"><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>)",
         {{"gateDetectorSource", 4.0f}, {"gateNoiseSC", 0.0f}}},
        {"stateVersion without digits is legacy",
         R"(<PARAMETERS stateVersion="x2"><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>)",
         {{"gateDetectorSource", 4.0f}, {"gateNoiseSC", 0.0f}}},
        {"exactly 0.5 is not on",
         R"(<PARAMETERS><PARAM id="gateNoiseSC" value="0.5"/></PARAMETERS>)",
         {{"gateDetectorSource", 0.0f}, {"gateNoiseSC", 1.0f}}},
        {"a jitter side-chain entry keeps both",
         R"(<PARAMETERS><PARAM id="gateNoiseSC" value="1"/><PARAM id="gateJitterSC" value="0"/></PARAMETERS>)",
         {{"gateDetectorSource", 0.0f}, {"gateNoiseSC", 1.0f}}},
        {"stateVersion 2.7 is current",
         R"(<PARAMETERS stateVersion="2.7"><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>)",
         {{"gateDetectorSource", 0.0f}, {"gateNoiseSC", 1.0f}}},
        {"stateVersion 3 is current",
         R"(<PARAMETERS stateVersion="3"><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>)",
         {{"gateDetectorSource", 0.0f}, {"gateNoiseSC", 1.0f}}},
        {"right feedback, time and division follow the left",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayFeedback" value="70"/><PARAM id="gateDelayTime" value="500"/><PARAM id="gateDelayDivision" value="9"/><PARAM id="autoGain" value="1"/></PARAMETERS>)",
         {{"gateDelayFeedbackR", 70.0f},
          {"gateDelayTimeR", 500.0f},
          {"gateDelayLink", 1.0f},
          {"gateDelayDivisionR", 9.0f},
          {"autoGain", 1.0f}}},
        {"different stored times unlink",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayTime" value="350"/><PARAM id="gateDelayTimeR" value="500"/></PARAMETERS>)",
         {{"gateDelayTimeR", 500.0f}, {"gateDelayLink", 0.0f}}},
        {"nearly equal stored times link",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayTime" value="350"/><PARAM id="gateDelayTimeR" value="350.00005"/></PARAMETERS>)",
         {{"gateDelayLink", 1.0f}}},
        {"a stored link is kept",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayTime" value="350"/><PARAM id="gateDelayLink" value="0"/></PARAMETERS>)",
         {{"gateDelayTimeR", 350.0f}, {"gateDelayLink", 0.0f}}},
        {"no gain match entry turns it off", R"(<PARAMETERS stateVersion="2"/>)", {{"autoGain", 0.0f}}},
        {"non-finite values take the default",
         R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" value="nan"/><PARAM id="drive" value="inf"/><PARAM id="mix" value="-inf"/></PARAMETERS>)",
         {{"bitDepth", 12.0f}, {"drive", 0.0f}, {"mix", 100.0f}}},
        {"a non-finite left time does not reach the right",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayTime" value="nan"/></PARAMETERS>)",
         {{"gateDelayTime", 350.0f}, {"gateDelayTimeR", 350.0f}}},
        {"a non-finite left feedback or division does not reach the right",
         R"(<PARAMETERS stateVersion="2"><PARAM id="gateDelayFeedback" value="nan"/><PARAM id="gateDelayDivision" value="-inf"/></PARAMETERS>)",
         {{"gateDelayFeedback", 35.0f},
          {"gateDelayFeedbackR", 35.0f},
          {"gateDelayDivision", 4.0f},
          {"gateDelayDivisionR", 4.0f}}},
        {"an exponent of ten digits reads as any exponent past the range",
         R"(<PARAMETERS stateVersion="2"><PARAM id="mix" value="1e99999999999"/><PARAM id="drive" value="-5e-99999999999"/><PARAM id="bitDepth" value="6e+000000000000000000"/><PARAM id="gateDelayTime" value="9E99999999999"/><PARAM id="crunch" value="3e0000000001e99999999999"/></PARAMETERS>)",
         {{"mix", 100.0f},
          {"drive", 0.0f},
          {"bitDepth", 6.0f},
          {"gateDelayTime", 350.0f},
          {"gateDelayTimeR", 350.0f},
          {"crunch", 30.0f}}},
        {"values are limited to their ranges",
         R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" value="99"/><PARAM id="sampleRate" value="-5"/></PARAMETERS>)",
         {{"bitDepth", 16.0f}, {"sampleRate", 4000.0f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        // Exponents are read by value: 6e+000…0 is 6, 3e0000000001 is 30 with the text after it
        // ignored, and 1e99999999999 lies past the range, so mix clamps to its maximum 100.
        loadXml(*proc, c.xml);
        for (const auto& [id, value] : c.expected)
        {
            const float v = testutil::raw(*proc, id);
            // Finiteness is checked on its own so a NaN is reported as such.
            EXPECT_TRUE(std::isfinite(v)) << id;
            EXPECT_FLOAT_EQ(v, value) << id;
        }
    }
}

TEST(StateLoad, EmptyRootIsALegacyStateWithMigratedDefaults)
{
    auto proc = testutil::makeProcessor();
    proc->currentProgram = 3;
    loadXml(*proc, "<PARAMETERS/>");
    // An empty root has no stateVersion and so loads as legacy; these five values differ from
    // their table defaults, every other parameter holds its default.
    const std::map<juce::String, float> migrated = {{"gateDelayFeedbackR", 0.0f},
                                                    {"gateDelayTimeR", 20.0f},
                                                    {"gateDelayLink", 1.0f},
                                                    {"autoGain", 0.0f},
                                                    {"gateDelayDivisionR", 0.0f}};
    for (const auto& spec : parameterTable())
    {
        const auto it = migrated.find(spec.id);
        EXPECT_FLOAT_EQ(testutil::raw(*proc, spec.id), it != migrated.end() ? it->second : spec.defaultValue)
            << spec.id;
    }
    EXPECT_EQ(proc->getCurrentProgram(), 3);
    // No currentPreset, so program 3 stays and the ignore flag is set.
    EXPECT_TRUE(proc->ignoreNextProgramChange.load());
}

std::string repeated(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// A state that sets bitDepth to 3, holding exactly the given number of '<' characters and bytes of text.
std::string stateWith(std::ptrdiff_t tags, std::size_t bytes)
{
    // head opens the pad attribute and param closes it, so the filler goes inside pad's value; the
    // root, the PARAM and the closing tag give three '<' and tags - 3 empty X elements the rest.
    // For tags 4 and bytes 4096 that is one <X/> and padding up to 4096 bytes.
    const std::string head = R"(<PARAMETERS stateVersion="2" pad=")", param = R"("><PARAM id="bitDepth" value="3"/>)";
    const std::string rest = repeated("<X/>", static_cast<int>(tags) - 3) + "</PARAMETERS>";
    const auto fixed = head.size() + param.size() + rest.size();
    // bytes must cover the fixed text, or the unsigned subtraction below wraps.
    EXPECT_GE(bytes, fixed);
    return head + std::string(bytes - fixed, 'p') + param + rest;
}

// A state that sets bitDepth to 3, holding exactly the given number of attributes, and so of '=' characters.
std::string stateWithAttributes(int attributes)
{
    std::string foreign;
    // stateVersion, id and value are three attributes, so attributes - 3 empty ones go on an X
    // element, each adding one '='.
    for (int i = 0; i < attributes - 3; ++i)
        foreign += " a" + std::to_string(i) + "=\"\"";
    return R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" value="3"/><X)" + foreign + "/></PARAMETERS>";
}

std::unique_ptr<SordelProcessor> processorWithBitDepth5()
{
    auto proc = testutil::makeProcessor();
    // Each bound test starts from program 2 and bitDepth 5, so a refused load leaves both as they
    // were.
    loadXml(*proc, R"(<PARAMETERS currentPreset="2" stateVersion="2"><PARAM id="bitDepth" value="5"/></PARAMETERS>)");
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 5.0f);
    return proc;
}

// Texts that would run JUCE's recursive XML parser out of stack, and texts just past the bounds that keep it
// on the stack: the block is ignored and the state stays as it was.
TEST(StateLoad, StatesBeyondTheParserBoundsAreIgnored)
{
    // The bounds on the count of '<', the bytes of text and the count of '=', which the helpers
    // above hit exactly.
    const auto tags = SordelProcessor::kMaxStateTags;
    const auto bytes = SordelProcessor::kMaxStateXmlBytes;
    const std::string open = R"(<PARAMETERS currentPreset="9" stateVersion="2"><PARAM id="bitDepth" value="3"/>)";
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"300000 nested elements", repeated("<a>", 300000)},
        {"300000 nested elements in a state", open + repeated("<a>", 300000)},
        {"300000 nested elements closed", open + repeated("<a>", 300000) + repeated("</a>", 300000) + "</PARAMETERS>"},
        {"one tag past the bound", stateWith(tags + 1, 4096)},
        {"one byte past the bound", stateWith(tags, bytes + 1)},
        {"one attribute past the bound", stateWithAttributes(SordelProcessor::kMaxStateAttributes + 1)},
        {"an entity that expands into itself",
         R"(<!DOCTYPE PARAMETERS [<!ENTITY e "x&e;">]>)" + open + "&e;</PARAMETERS>"},
        {"a comment, which no saved state holds", open + "<!-- note --></PARAMETERS>"},
        // JUCE's parser skips a processing instruction, meets text, steps back before the instruction and so on
        // for ever.
        {"a processing instruction followed by text", open + R"(<?pi x?>4.0"/></PARAMETERS>)"},
        {"a second declaration", R"(<?xml version="1.0"?>)" + open + R"(<?xml version="1.0"?></PARAMETERS>)"},
        {"a declaration after the start", " " + open + R"(<?xml version="1.0"?></PARAMETERS>)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = processorWithBitDepth5();
        // blockOfText does not parse, so the processor meets each case's bytes as written.
        load(*proc, blockOfText(c.text));
        EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 5.0f);
        EXPECT_EQ(proc->getCurrentProgram(), 2);
    }
}

TEST(StateLoad, StatesAtTheParserBoundsLoad)
{
    const auto tags = SordelProcessor::kMaxStateTags;
    const auto bytes = SordelProcessor::kMaxStateXmlBytes;
    // At the tag bound, the byte bound, both, and the attribute bound; each must load bitDepth 3.
    for (const auto& text : {stateWith(tags, 4096), stateWith(4, bytes), stateWith(tags, bytes),
                             stateWithAttributes(SordelProcessor::kMaxStateAttributes)})
    {
        SCOPED_TRACE(text.size());
        auto proc = processorWithBitDepth5();
        load(*proc, blockOfText(text));
        EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 3.0f);
    }
    // A length field shorter than the block reads only the text it counts.
    auto proc = processorWithBitDepth5();
    auto block = blockOfText(R"(<PARAMETERS stateVersion="2"><PARAM id="bitDepth" value="3"/></PARAMETERS>)");
    // These bytes lie past the counted text and are ignored.
    block.append("<garbage", 8);
    load(*proc, block);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 3.0f);
}

// A saved state, with every parameter and the editor's properties, is far within the bounds a loaded one must keep.
TEST(StateSave, ASavedStateIsFarWithinTheParserBounds)
{
    auto proc = testutil::makeProcessor();
    proc->parameters.state.setProperty("guiScaleUI", 1.25, nullptr);
    proc->parameters.state.setProperty("vaultProcessLoop", true, nullptr);
    juce::MemoryBlock block;
    proc->getStateInformation(block);
    // The text starts after the 8-byte header and ends before the final zero.
    const auto* text = static_cast<const char*>(block.getData()) + 8;
    const auto length = block.getSize() - 9;
    // The counts must stay within a quarter of the tag bound, a sixty-fourth of the byte bound and
    // an eighth of the attribute bound, leaving room before a saved state could be refused on
    // load.
    EXPECT_LE(std::count(text, text + length, '<'), SordelProcessor::kMaxStateTags / 4);
    EXPECT_LE(length, SordelProcessor::kMaxStateXmlBytes / 64);
    EXPECT_LE(std::count(text, text + length, '='), SordelProcessor::kMaxStateAttributes / 8);
}
} // namespace

namespace
{
// What the editor and the vault strip read from a state's root, whatever text a host's state holds there.
TEST(StateLoad, InterfaceSettingsReadAsNumbersOrTheirDefaults)
{
    struct Case
    {
        const char* attributes;
        double guiScale;
        bool vaultOpen, headerAnim, processLoop;
    };
    // Each row gives the attributes, then the expected scale, vault open, header animation and
    // process loop; with nothing set they read 0, off, on, off. A value counts as on when it is 1,
    // true in any case or any other nonzero number such as -7; " 0 ", 000 and empty text are off.
    // Non-finite or unparsable text gives the default, and a long run of zeros in an exponent
    // still counts, so -1e…02 reads -100.
    const Case cases[] = {
        {"", 0.0, false, true, false},
        {R"(guiScaleUI="1.5" vaultOpenUI="1" headerAnim="0" vaultProcessLoop="1")", 1.5, true, false, true},
        {R"(guiScaleUI="2" vaultOpenUI="true" headerAnim="false" vaultProcessLoop="TRUE")", 2.0, true, false, true},
        // JUCE's number reader overflows an int on an exponent of ten digits or more
        {R"(guiScaleUI="1e9999999999")", 0.0, false, true, false},
        {R"(guiScaleUI="1e-9999999999")", 0.0, false, true, false},
        {R"(guiScaleUI="-1e0000000000000000002")", -100.0, false, true, false},
        {R"(guiScaleUI="nan" headerAnim="nan" vaultOpenUI="inf")", 0.0, false, true, false},
        {R"(guiScaleUI="1e999" headerAnim="text" vaultOpenUI="yes" vaultProcessLoop="2x")", 0.0, false, true, false},
        {R"(headerAnim="99999999999999999999" vaultOpenUI="-7" vaultProcessLoop="000")", 0.0, true, true, false},
        {R"(headerAnim=" 0 " vaultOpenUI="")", 0.0, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        auto proc = testutil::makeProcessor();
        loadXml(*proc, juce::String("<PARAMETERS stateVersion=\"2\" ") + c.attributes + "/>");
        // Reads the root that the load left in the state.
        const auto settings = proc->interfaceSettings();
        EXPECT_DOUBLE_EQ(settings.guiScale, c.guiScale);
        EXPECT_EQ(settings.vaultOpen, c.vaultOpen);
        EXPECT_EQ(settings.headerAnim, c.headerAnim);
        EXPECT_EQ(settings.processLoop, c.processLoop);
    }
}

TEST(StateLoad, WholeCharacterReferencesLoad)
{
    auto proc = testutil::makeProcessor();
    // &#x34; and &#x33; are the digits 4 and 3, so references must be resolved before the numbers
    // are read; &#x10FFFF;, the highest code point, still loads.
    load(*proc, blockOfText("<PARAMETERS stateVersion=\"2\" currentPreset=\"&#x34;\" x=\"&#65;&#x10FFFF;&amp;\">"
                            "<PARAM id=\"bitDepth\" value=\"&#x33;\"/></PARAMETERS>"));
    EXPECT_EQ(proc->getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "bitDepth"), 3.0f);
}
} // namespace
