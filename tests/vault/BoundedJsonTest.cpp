// The strict JSON reader: juce::JSON's shapes, RFC 8259's grammar, UTF-8 and surrogates, and its depth bound.

#include "vault/BoundedJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Passing a pointer and a byte count means a NUL inside the text is part of the input rather than
// its end. The default bound of 16 levels is the one the deep-text tests rely on.
bool parse(const std::string& text, juce::var& result, int maxDepth = 16)
{
    return BoundedJson::parse(text.data(), text.size(), maxDepth, result);
}

bool parses(const std::string& text, int maxDepth = 16)
{
    juce::var ignored;
    return parse(text, ignored, maxDepth);
}

std::string repeated(const std::string& s, int times)
{
    std::string out;
    // Reserving once keeps the 300000-fold repetitions below from reallocating as they grow.
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// The members of an object of ours or of juce::JSON's, in order.
std::vector<std::pair<juce::String, juce::var>> membersOf(const juce::var& v)
{
    std::vector<std::pair<juce::String, juce::var>> members;
    // BoundedJson objects are reached through objectOf, and juce::JSON's through their
    // DynamicObject. Either way the pairs come out in stored order, which sameTree compares.
    if (const auto* ours = BoundedJson::objectOf(v))
        ours->forEach([&](const juce::String& name, const juce::var& value) { members.emplace_back(name, value); });
    else if (auto* theirs = v.getDynamicObject())
        for (const auto& p : theirs->getProperties())
            members.emplace_back(p.name.toString(), p.value);
    return members;
}

bool isObject(const juce::var& v) { return BoundedJson::objectOf(v) != nullptr || v.getDynamicObject() != nullptr; }

// The same tree: the same kinds (int, int64, double, bool, string, void, array, object) and values, and the
// object members in the same order (our objects against juce::JSON's).
::testing::AssertionResult sameTree(const juce::var& a, const juce::var& b)
{
    // Kinds are compared by name first, so equal numbers of different kinds, such as an int and an
    // int64, count as different trees.
    const auto kind = [](const juce::var& v)
    {
        return v.isInt()      ? "int"
               : v.isInt64()  ? "int64"
               : v.isDouble() ? "double"
               : v.isBool()   ? "bool"
               : v.isString() ? "string"
               : v.isVoid()   ? "void"
               : v.isArray()  ? "array"
               : isObject(v)  ? "object"
                              : "other";
    };
    if (std::string(kind(a)) != kind(b))
        return ::testing::AssertionFailure() << kind(a) << " against " << kind(b);
    if (auto* arrayA = a.getArray())
    {
        // The kinds already match, so b is an array too.
        auto* arrayB = b.getArray();
        if (arrayA->size() != arrayB->size())
            return ::testing::AssertionFailure() << "array sizes " << arrayA->size() << " and " << arrayB->size();
        for (int i = 0; i < arrayA->size(); ++i)
            if (auto r = sameTree(arrayA->getReference(i), arrayB->getReference(i)); !r)
                return r << " at [" << i << "]";
        return ::testing::AssertionSuccess();
    }
    if (isObject(a))
    {
        // Members are compared by position, so the same names in a different order fail.
        const auto membersA = membersOf(a), membersB = membersOf(b);
        if (membersA.size() != membersB.size())
            return ::testing::AssertionFailure() << "member counts " << membersA.size() << " and " << membersB.size();
        for (std::size_t i = 0; i < membersA.size(); ++i)
        {
            if (membersA[i].first != membersB[i].first)
                return ::testing::AssertionFailure()
                       << "member " << membersA[i].first << " against " << membersB[i].first;
            if (auto r = sameTree(membersA[i].second, membersB[i].second); !r)
                return r << " at ." << membersA[i].first;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.isDouble())
    {
        // Plain == takes -0.0 and 0.0 as equal, so the sign bit is compared as well; two
        // infinities of the same sign compare equal.
        const auto x = static_cast<double>(a), y = static_cast<double>(b); // exactly, infinities and signs too
        if (x == y && std::signbit(x) == std::signbit(y))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << x << " against " << y;
    }
    if (a != b)
        return ::testing::AssertionFailure() << a.toString() << " against " << b.toString();
    return ::testing::AssertionSuccess();
}

// The texts cover every kind, the int limit at 2147483648, escapes, and white space around the
// value. juce::JSON accepts all of them, so its tree serves as the reference.
TEST(BoundedJson, GivesTheShapesJuceJsonGives)
{
    const char* texts[] = {
        R"({})",
        R"([])",
        R"({"a.wav":{"s":0.25,"e":0.75,"fi":0,"fo":1e-5,"fic":2,"foc":4}})",
        R"([1, -1, 0, 2147483647, 2147483648, -2147483647, -2147483648, 12345678901234, -12345678901234])",
        R"([0.5, -0.5, 1e3, 1E-3, 2.5e+2, 123.456e-7])",
        R"([true, false, null, "", "text", [[]], {"x":{}}])",
        R"({"quote\"s":"back\\slash \/ \b\f\n\r\t", "\u00e9t\u00C9":"caf\u00e9 \u20ac"})",
        " \t\r\n{ \"spaced\" : [ 1 , 2 ] } \n",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        juce::var ours;
        ASSERT_TRUE(parse(text, ours));
        juce::var theirs;
        ASSERT_TRUE(juce::JSON::parse(juce::String::fromUTF8(text), theirs).wasOk());
        EXPECT_TRUE(sameTree(ours, theirs));
    }
}

TEST(BoundedJson, NumbersKeepTheirKindAndValueOrAreRefused)
{
    // This wraps a value so the expectation has the int64 kind; -2147483648 is expected as an
    // int64 even though an int could hold it.
    const auto i64 = [](juce::int64 v) { return juce::var(v); };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::string text;
        bool ok;
        juce::var expected;
    };
    // Other integers that fit an int stay int, larger ones become int64 up to its limits, and
    // anything beyond that becomes a double. Overflow gives infinity and underflow gives a zero of
    // the same sign; "-0" is an int and keeps no sign, while "-0.0" keeps it. Long digit strings
    // are read at their true value: 1 followed by 400 zeros, times 1e-350, is 1e50, and 1e-401
    // times 1e450 is 1e49.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"-0.0", true, -0.0},
        {"2147483647", true, 2147483647},
        {"2147483648", true, i64(2147483648LL)},
        {"-2147483648", true, i64(-2147483648LL)},
        {"9223372036854775807", true, i64(std::numeric_limits<juce::int64>::max())},
        {"-9223372036854775808", true, i64(std::numeric_limits<juce::int64>::min())},
        {"9223372036854775808", true, 9223372036854775808.0},
        {"-9223372036854775809", true, -9223372036854775809.0},
        {"123456789012345678901234567890", true, 1.2345678901234568e29},
        {"1e999", true, inf},
        {"-1e999", true, -inf},
        {"1000e306", true, inf},
        {"1e-999", true, 0.0},
        {"-1e-999", true, -0.0},
        {"0.00001e-400", true, 0.0},
        {"1" + std::string(400, '0') + "e-350", true, 1e50},
        {"0." + std::string(400, '0') + "1e450", true, 1e49},
        {"1e99999999999999999999", true, inf},
        {"1E+2", true, 100.0},
        {"0.5e1", true, 5.0},
        {"01", false, {}},
        {"-01", false, {}},
        {"1.", false, {}},
        {".5", false, {}},
        {"+1", false, {}},
        {"1e", false, {}},
        {"1e+", false, {}},
        {"-", false, {}},
        {"--1", false, {}},
        {"0x10", false, {}},
        {"1.5.2", false, {}},
        {"NaN", false, {}},
        {"Infinity", false, {}},
        {"-Infinity", false, {}},
        {"1 2", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::var result;
        ASSERT_EQ(parse(c.text, result), c.ok);
        // A refused text must leave the result void.
        EXPECT_TRUE(c.ok ? sameTree(result, c.expected) : ::testing::AssertionResult(result.isVoid()));
    }
}

TEST(BoundedJson, StringsAreStrictUtf8WithTheirEscapesAndSurrogatePairsJoined)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
        std::u32string expected;
    };
    // A surrogate written as an escape is kept as it is when it has no partner, and two escapes
    // are joined only when the high one comes first. Raw bytes must be strict UTF-8, so overlong
    // forms, encoded surrogates, values past U+10FFFF, cut sequences and raw control characters
    // are refused.
    const Case cases[] = {
        {"plain", R"("abc")", true, U"abc"},
        {"escapes", R"("\"\\\/\b\f\n\r\t")", true, U"\"\\/\b\f\n\r\t"},
        {"BMP escapes", R"("\u00e9\u20AC")", true, U"\u00e9\u20ac"},
        {"a pair", R"("\ud83d\ude00")", true, U"\U0001F600"},
        {"a pair in capitals", R"("\uD83C\uDFB9!")", true, U"\U0001F3B9!"},
        {"the last character", R"("\udbff\udfff")", true, U"\U0010FFFF"},
        {"a lone high surrogate", R"("a\ud800b")", true, {U'a', 0xD800, U'b'}},
        {"a lone low surrogate", R"("\udc00")", true, {0xDC00}},
        {"a high surrogate before another escape", R"("\ud800\u0041")", true, {0xD800, U'A'}},
        {"a high surrogate at the end", R"("\ud800")", true, {0xD800}},
        {"a pair the wrong way round", R"("\ude00\ud83d")", true, {0xDE00, 0xD83D}},
        {"raw UTF-8 of every length", "\"\x24\xc2\xa2\xe2\x82\xac\xf0\x90\x8d\x88\"", true,
         U"\u0024\u00a2\u20ac\U00010348"},
        {"raw UTF-8 at the edges", "\"\xc2\x80\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\"", true,
         U"\u0080\ud7ff\ue000\U0010FFFF"},
        {"an unknown escape", R"("\x41")", false, {}},
        {"an escaped apostrophe", R"("\'")", false, {}},
        {"a short unicode escape", R"("\u12")", false, {}},
        {"a unicode escape that is not hex", R"("\u12G4")", false, {}},
        {"a backslash at the end", "\"\\", false, {}},
        {"a raw control character", "\"a\x01\"", false, {}},
        {"a raw tab", "\"a\tb\"", false, {}},
        {"a raw new line", "\"a\nb\"", false, {}},
        {"unterminated", "\"abc", false, {}},
        {"single quotes", "'abc'", false, {}},
        {"a lone continuation byte", "\"\x80\"", false, {}},
        {"an overlong two-byte form", "\"\xc0\x80\"", false, {}},
        {"an overlong two-byte form of A", "\"\xc1\x81\"", false, {}},
        {"an overlong three-byte form", "\"\xe0\x80\x80\"", false, {}},
        {"an overlong four-byte form", "\"\xf0\x80\x80\x80\"", false, {}},
        {"an encoded surrogate", "\"\xed\xa0\x80\"", false, {}},
        {"beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", false, {}},
        {"a lead byte F5", "\"\xf5\x80\x80\x80\"", false, {}},
        {"a byte FF", "\"\xff\"", false, {}},
        {"a sequence cut by the quote", "\"\xe2\x82\"", false, {}},
        {"a sequence cut by the end", "\"\xf0\x9f\x98", false, {}},
        {"a continuation that is ASCII", "\"\xc3\x41\"", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::var result;
        ASSERT_EQ(parse(c.text, result), c.ok);
        if (!c.ok)
            continue;
        ASSERT_TRUE(result.isString());
        std::u32string got;
        // The string is read back one code point at a time, so a joined pair shows as one value
        // and a lone surrogate shows as itself.
        for (auto p = result.toString().getCharPointer(); !p.isEmpty();)
            got.push_back(static_cast<char32_t>(p.getAndAdvance()));
        EXPECT_TRUE(got == c.expected) << result.toString();
    }
}

TEST(BoundedJson, TheDepthBoundHoldsAtTheLimitAndRefusesOnePast)
{
    struct Case
    {
        const char* what;
        std::string open, close; // one level
    };
    const Case cases[] = {{"arrays", "[", "]"}, {"objects", "{\"a\":", "}"}, {"mixed", "[{\"k\":", "}]"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The mixed opener adds both an array and an object, so each step is two levels.
        const int levelsPerStep = c.open == "[{\"k\":" ? 2 : 1;
        for (int maxDepth : {1, 2, 4, 16})
        {
            // Steps are chosen so the nesting equals the bound exactly. For mixed with a bound of
            // 4 that is two steps, [{"k":[{"k":1}]}], accepted at 4 and refused at 3. A bound of 1
            // fits no whole mixed step and is skipped.
            const int steps = maxDepth / levelsPerStep;
            if (steps == 0)
                continue;
            const auto nestedText = [&](int n) { return repeated(c.open, n) + "1" + repeated(c.close, n); };
            EXPECT_TRUE(parses(nestedText(steps), steps * levelsPerStep)) << maxDepth;
            EXPECT_FALSE(parses(nestedText(steps), steps * levelsPerStep - 1)) << maxDepth;
        }
    }
    // A bound of 0 allows only a single scalar; even an empty array needs one level.
    EXPECT_TRUE(parses("1", 0));
    EXPECT_TRUE(parses("\"[[[\"", 0)) << "brackets in a string do not count";
    EXPECT_FALSE(parses("[]", 0));
    EXPECT_TRUE(parses("[[],[1],{},[\"[\"]]", 2)) << "siblings do not add up";
}

// Texts meant to run a recursive reader out of stack: each is refused at the bound, whatever the rest holds.
TEST(BoundedJson, DeepTextsAreRefusedWithoutRunningOutOfStack)
{
    // Most of these texts nest 300000 levels; one nests only 17, a single level past the default
    // bound of 16.
    const std::string deep[] = {
        repeated("[", 300000),       R"({"a":['"',)" + repeated("[", 300000),
        repeated("{\"a\":", 300000), repeated("{\"a\":", 300000) + "1" + repeated("}", 300000),
        repeated("[{\"\":", 150000), repeated("[", 17) + repeated("]", 17),
    };
    for (const auto& text : deep)
        EXPECT_FALSE(parses(text)) << text.substr(0, 40);
    // The string holds 600000 bracket characters but sits at depth one.
    EXPECT_TRUE(parses("{\"a\":\"" + repeated("[{", 300000) + "\"}")) << "brackets in a string do not count";
}

TEST(BoundedJson, TheWholeTextIsOneValue)
{
    const std::string document = R"({"a.wav":{"s":0.5,"x":[1,true,null,"t\u00e9"]},"b":-2.5e-3})";
    EXPECT_TRUE(parses(document));
    // Cutting the text at any point, down to nothing, must be refused.
    for (std::size_t n = 0; n < document.size(); ++n)
        EXPECT_FALSE(parses(document.substr(0, n))) << "cut after " << n << " bytes";

    // Refused here: trailing content or a second value, a byte-order mark, trailing or leading
    // commas, missing colons or commas, unquoted or single-quoted names, misspelt or capitalised
    // literals, and white space that JSON does not allow.
    const std::string refused[] = {
        "",
        " ",
        "{} x",
        "{}{}",
        "{},",
        std::string("{}\0", 3),
        "\xef\xbb\xbf{}", // a byte-order mark
        "{\"a\":1,}",
        "[1,]",
        "[,1]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1 \"b\":2}",
        "[1 2]",
        "tru",
        "nul",
        "True",
        "undefined",
        "{\"a\":1}\f", // form feed is not JSON white space
        "\v{}",
    };
    for (const auto& text : refused)
    {
        juce::var result;
        EXPECT_FALSE(parse(text, result)) << text;
        // Even a text that parses partly before failing leaves the result void.
        EXPECT_TRUE(result.isVoid());
    }
}

TEST(BoundedJson, ARepeatedNameKeepsItsFirstPlaceAndItsLastValue)
{
    juce::var result;
    // Setting "a" again replaces the 1 with an object, but "a" keeps its place ahead of "b".
    ASSERT_TRUE(parse(R"({"a":1,"b":2,"a":{"s":3}})", result));
    const auto* object = BoundedJson::objectOf(result);
    ASSERT_NE(object, nullptr);
    // There are two members, because the repeated name is not stored twice.
    ASSERT_EQ(object->size(), 2u);
    const auto members = membersOf(result);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(static_cast<int>(*BoundedJson::objectOf(members[0].second)->find("s")), 3);
    EXPECT_EQ(static_cast<int>(*object->find("b")), 2);
}

// Objects small (searched member by member) and large (indexed) keep their order through sets and removals: a
// name set again keeps its place, a removed name set again goes last, and every name is found.
TEST(BoundedJson, ObjectsKeepTheirOrderThroughSetsAndRemovals)
{
    // The counts cover small and large objects and the sizes around 16.
    for (const int count : {3, 15, 16, 17, 1000})
    {
        SCOPED_TRACE(count);
        BoundedJson::Object object;
        for (int i = 0; i < count; ++i)
            object.set("n" + juce::String(i), i);
        // Setting n0 again changes its value but keeps it first.
        object.set("n0", -1);
        EXPECT_TRUE(object.remove("n1"));
        // remove reports true only when the name was present, so the second removal and the absent
        // name both give false.
        EXPECT_FALSE(object.remove("n1"));
        EXPECT_FALSE(object.remove("absent"));
        object.set("n1", 100);
        // One name was removed and then added back, so the size equals the starting count.
        EXPECT_EQ(object.size(), static_cast<std::size_t>(count));
        juce::StringArray order;
        object.forEach([&](const juce::String& name, const juce::var&) { order.add(name); });
        EXPECT_EQ(order[0], "n0");
        EXPECT_EQ(order[count - 1], "n1");
        // With n1 moved to the end, n2 is now second.
        EXPECT_EQ(order[1], "n2");
        EXPECT_EQ(static_cast<int>(*object.find("n0")), -1);
        EXPECT_EQ(static_cast<int>(*object.find("n1")), 100);
        EXPECT_EQ(static_cast<int>(*object.find("n" + juce::String(count - 1))), count > 1 ? count - 1 : 100);
        EXPECT_EQ(object.find("absent"), nullptr);
    }
}

// A text refused at the depth bound says so; any other refusal is one of syntax.
TEST(BoundedJson, ARefusalSaysWhetherItWasTheDepth)
{
    // Seventeen levels exceed the bound of 16, and an unfinished text 300000 levels deep reaches
    // the bound before its end, so both are depth refusals. An unfinished object and a byte-order
    // mark are syntax refusals.
    const std::pair<std::string, BoundedJson::Refusal> cases[] = {
        {repeated("[", 17) + repeated("]", 17), BoundedJson::Refusal::depth},
        {R"({"a":)" + repeated("[", 300000), BoundedJson::Refusal::depth},
        {"{\"a\":", BoundedJson::Refusal::syntax},
        {"\xef\xbb\xbf{}", BoundedJson::Refusal::syntax},
        {"{}", BoundedJson::Refusal::none},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text.substr(0, 20));
        juce::var result;
        // The variable starts at none, so the success case shows the reader either leaves it alone
        // or sets it to none.
        auto why = BoundedJson::Refusal::none;
        EXPECT_EQ(BoundedJson::parse(text.data(), text.size(), 16, result, &why),
                  expected == BoundedJson::Refusal::none);
        EXPECT_EQ(why, expected);
    }
}
} // namespace
