// The strict JSON reader with its nesting bounded inside the reader.

#include "vault/BoundedJson.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace BoundedJson
{
namespace
{
// Only these four bytes count as JSON white space. A form feed or vertical tab is left unskipped,
// so the text is refused.
bool isJsonSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Writes one to four bytes by the value's range: 0xE9 gives 0xC3 0xA9. Escapes give at most
// 0x10FFFF, so four bytes are enough.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out.push_back(static_cast<char>(c));
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads the text in one pass with the cursor p. It recurses value → nested → arrayItems or
// objectMembers → value, and depthLeft counts the levels still allowed. A failure returns false
// with p wherever it stopped, and nothing rewinds it.
class Reader
{
public:
    // maxDepth 0 refuses every array and object, but a lone string, number or literal still reads.
    Reader(const char* text, std::size_t size, int maxDepth)
        : p(reinterpret_cast<const unsigned char*>(text)), end(p + size), depthLeft(maxDepth)
    {
    }

    // It is set only in nested, and every caller up the recursion then returns false, so parse can
    // report depth rather than syntax.
    bool tooDeep = false; // the reader stopped at the depth bound

    // One value with white space around it and nothing after: "1 2" fails because p stops at the
    // '2'.
    bool document(juce::var& result)
    {
        skipSpace();
        if (!value(result))
            return false;
        skipSpace();
        return p == end;
    }

private:
    const unsigned char* p;
    const unsigned char* const end;
    int depthLeft;
    // One buffer is enough: an object's name is turned into a juce::String before its value is
    // read.
    std::string bytes; // the UTF-8 of the string being read

    void skipSpace()
    {
        while (p != end && isJsonSpace(*p))
            ++p;
    }

    // p advances only on a match, so a failed test leaves the byte for the next one (']' then
    // ',').
    bool consume(unsigned char c)
    {
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }

    // Any other first byte goes to number, which refuses what cannot begin one, such as '}', '+'
    // or '.'.
    bool value(juce::var& out)
    {
        if (p == end)
            return false;
        switch (*p)
        {
        case '{':
            return nested(out, &Reader::objectMembers);
        case '[':
            return nested(out, &Reader::arrayItems);
        case '"':
        {
            juce::String s;
            if (!string(s))
                return false;
            out = s;
            return true;
        }
        case 't':
            return literal("true", juce::var(true), out);
        case 'f':
            return literal("false", juce::var(false), out);
        case 'n':
            return literal("null", juce::var(), out);
        default:
            return number(out);
        }
    }

    // An array or an object one level deeper, refused beyond the depth bound before anything of it is read.
    bool nested(juce::var& out, bool (Reader::*members)(juce::var&))
    {
        // With maxDepth 2, "[[[]]]" takes depthLeft from 2 to 1, then to 0, and the third '['
        // finds 0.
        if (depthLeft <= 0)
        {
            tooDeep = true;
            return false;
        }
        --depthLeft;
        ++p; // the opening bracket
        const bool ok = (this->*members)(out);
        // Restored on success and on failure, so the bound limits depth, not the count of
        // containers: "[[],[]]" passes with maxDepth 2.
        ++depthLeft;
        return ok;
    }

    bool arrayItems(juce::var& out)
    {
        // The array is placed in out first and filled through items. A half-read array on failure
        // is dropped by parse.
        out = juce::Array<juce::var>();
        auto* items = out.getArray();
        skipSpace();
        // An empty array passes here. "[1,]" fails because the ',' leads to value on ']'.
        if (consume(']'))
            return true;
        for (;;)
        {
            juce::var item;
            skipSpace();
            if (!value(item))
                return false;
            items->add(std::move(item));
            skipSpace();
            if (consume(']'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    bool objectMembers(juce::var& out)
    {
        // The var takes a reference to the object at once, so object stays valid while out holds
        // it.
        auto* object = new Object();
        out = juce::var(object);
        skipSpace();
        if (consume('}'))
            return true;
        for (;;)
        {
            juce::String name;
            juce::var member;
            skipSpace();
            // string() skips its first byte without looking at it, so the quote is checked here;
            // an unquoted name fails.
            if (p == end || *p != '"' || !string(name))
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            if (!value(member))
                return false;
            // A repeated name keeps its first place and takes the last value: {"a":1,"b":2,"a":3}
            // gives a=3, then b.
            object->set(name, std::move(member));
            skipSpace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    bool literal(const char* word, const juce::var& meaning, juce::var& out)
    {
        // Compares byte by byte while advancing p. "tru" at the end fails; "truex" passes here,
        // and the caller fails on the 'x'.
        for (; *word != 0; ++word, ++p)
            if (p == end || *p != static_cast<unsigned char>(*word))
                return false;
        out = meaning;
        return true;
    }

    // ---- strings ----

    bool string(juce::String& out)
    {
        // Precondition: p is on the opening quote.
        ++p; // the opening quote
        bytes.clear();
        for (;;)
        {
            if (p == end)
                return false;
            const unsigned char c = *p;
            if (c == '"')
                break;
            // Raw control bytes such as tab or newline must be escaped.
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                if (!escape())
                    return false;
            }
            else if (c < 0x80)
            {
                bytes.push_back(static_cast<char>(c));
                ++p;
            }
            else if (!utf8Sequence())
                return false;
        }
        ++p; // the closing quote
        // The bytes are well-formed UTF-8 or the encodings of escapes, and they become a
        // juce::String once, at the closing quote.
        out = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
        return true;
    }

    // One well-formed UTF-8 character (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
    bool utf8Sequence()
    {
        const unsigned char lead = *p;
        int length = 0;
        // The lead byte sets the length and narrows the second byte. E0 needs A0–BF (no overlong
        // forms), ED needs 80–9F (no surrogates), F0 needs 90–BF, and F4 needs 80–8F (nothing past
        // U+10FFFF). C0, C1, F5–FF and stray continuation bytes are refused.
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false;
        // Checks that the whole sequence lies within the text before p[1] is read.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        bytes.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        p += length;
        return true;
    }

    // Four hexadecimal digits at q, or -1.
    long hex4(const unsigned char* q) const
    {
        if (end - q < 4)
            return -1;
        // A long holds every value up to 0xFFFF, so -1 stays apart from them.
        long v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue(q[i]);
            if (digit < 0)
                return -1;
            v = v * 16 + digit;
        }
        return v;
    }

    bool escape()
    {
        ++p; // the backslash
        if (p == end)
            return false;
        // The one-letter escapes and the characters they stand for.
        static constexpr char kLetters[] = "\"\\/bfnrt", kMeanings[] = "\"\\/\b\f\n\r\t";
        const unsigned char c = *p++;
        // strchr finds the terminating NUL when c is 0, hence the c != 0 test. A letter's index
        // picks the same place in kMeanings: 'n' at 5 gives '\n'.
        if (const char* letter = std::strchr(kLetters, c); letter != nullptr && c != 0)
        {
            bytes.push_back(kMeanings[letter - kLetters]);
            return true;
        }
        if (c != 'u')
            return false;
        const long unit = hex4(p);
        if (unit < 0)
            return false;
        p += 4;
        auto codePoint = static_cast<std::uint32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
        {
            const long second = hex4(p + 2);
            if (second >= 0xDC00 && second <= 0xDFFF)
            {
                codePoint = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<std::uint32_t>(second) - 0xDC00);
                p += 6;
            }
        }
        appendUtf8(bytes, codePoint);
        return true;
    }

    // ---- numbers ----

    bool digits()
    {
        // At least one digit is required, so "1." and "1e" fail.
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
        return true;
    }

    bool number(juce::var& out)
    {
        // No leading '+', and no leading zero ("01" fails). start keeps the '-' for real, while
        // integerStart..integerEnd spans only the integer's digits.
        const auto* start = p;
        const bool negative = consume('-');
        const auto* integerStart = p;
        if (consume('0'))
        {
            if (p != end && isDigit(*p))
                return false; // no leading zeros
        }
        else if (!digits())
            return false;
        const auto* integerEnd = p;
        bool integral = true;
        if (consume('.'))
        {
            integral = false;
            if (!digits())
                return false;
        }
        const auto* exponentStart = p;
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            if (!consume('+'))
                consume('-');
            if (!digits())
                return false;
        }
        // An integer too large for an int64 falls through to real: 9223372036854775808 becomes a
        // double.
        if (integral && integer(negative, integerStart, integerEnd, out))
            return true;
        return real(start, exponentStart, negative, out);
    }

    // An integer that fits an int64, as juce::JSON gives it: an int below 2^31 in magnitude, else an int64.
    static bool integer(bool negative, const unsigned char* from, const unsigned char* to, juce::var& out)
    {
        constexpr std::uint64_t limit = std::uint64_t{1} << 63; // the magnitude of the lowest int64
        std::uint64_t magnitude = 0;
        for (auto* q = from; q != to; ++q)
        {
            const auto digit = static_cast<std::uint64_t>(*q - '0');
            // This is the test magnitude × 10 + digit ≤ 2^63, done without overflow by dividing
            // first.
            if (magnitude > (limit - digit) / 10)
                return false;
            magnitude = magnitude * 10 + digit;
        }
        // 2^63 fits only as a negative number: -9223372036854775808 reads as the lowest int64.
        if (!negative && magnitude == limit)
            return false;
        // The magnitude decides, not the value. 2147483648 and -2147483648 both give an int64,
        // although the latter would fit an int.
        if (magnitude < (std::uint64_t{1} << 31))
        {
            const auto v = static_cast<int>(magnitude);
            out = negative ? -v : v;
        }
        else
            out = negative ? static_cast<juce::int64>(0 - magnitude) : static_cast<juce::int64>(magnitude);
        return true;
    }

    // A number read as a double; one beyond a double's range is an infinity or a zero of its sign.
    bool real(const unsigned char* start, const unsigned char* exponentStart, bool negative, juce::var& out) const
    {
        double d = 0.0;
        const auto* last = reinterpret_cast<const char*>(p);
        // from_chars reads the whole number text, its '-' included. result.ptr must reach p, or
        // the number is refused.
        const auto result = std::from_chars(reinterpret_cast<const char*>(start), last, d);
        if (result.ec == std::errc::result_out_of_range)
        {
            // start + 1 skips the '-', so overflows sees the digits first.
            d = overflows(start + (negative ? 1 : 0), exponentStart) ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative)
                d = -d;
        }
        else if (result.ec != std::errc() || result.ptr != last)
            return false;
        out = d;
        return true;
    }

    // Whether a number out of a double's range is too large rather than too small: the power of ten just above
    // its first significant digit, from its digits and its exponent, is positive.
    bool overflows(const unsigned char* mantissa, const unsigned char* exponentStart) const
    {
        // "123e400" gives 3 + 400 > 0, an infinity. "0.00012e-400" gives -3 - 400, a zero.
        // Exponent digits stop counting at 100000000, so a long exponent cannot overflow the long.
        long power = 0;
        auto* q = mantissa;
        if (*q != '0')
            for (; q != exponentStart && isDigit(*q); ++q)
                ++power; // the digits before the point
        else if (++q != exponentStart && *q == '.')
            for (++q; q != exponentStart && *q == '0'; ++q)
                --power; // the zeros after the point
        long exponent = 0;
        bool negativeExponent = false;
        for (q = exponentStart; q != p; ++q)
        {
            if (*q == '-')
                negativeExponent = true;
            else if (isDigit(*q) && exponent < 100000000)
                exponent = exponent * 10 + (*q - '0');
        }
        return power + (negativeExponent ? -exponent : exponent) > 0;
    }
};
} // namespace

bool parse(const char* text, std::size_t size, int maxDepth, juce::var& result, Refusal* why)
{
    // result is void unless the whole text reads. parsed is filled apart and moved in only on
    // success.
    result = juce::var();
    juce::var parsed;
    Reader reader(text, size, maxDepth);
    const bool ok = reader.document(parsed);
    if (why != nullptr)
        *why = ok ? Refusal::none : reader.tooDeep ? Refusal::depth : Refusal::syntax;
    if (!ok)
        return false;
    result = std::move(parsed);
    return true;
}

std::ptrdiff_t Object::slotOf(const juce::String& name) const
{
    // members.size() counts removed gaps too, so the choice between index and scan depends on
    // slots used, not on live members.
    if (members.size() >= kIndexFrom)
    {
        const auto found = index.find(name);
        return found == index.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
    }
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].held && members[i].name == name)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

const juce::var* Object::find(const juce::String& name) const
{
    const auto slot = slotOf(name);
    return slot < 0 ? nullptr : &members[static_cast<std::size_t>(slot)].value;
}

void Object::set(const juce::String& name, juce::var value)
{
    if (const auto slot = slotOf(name); slot >= 0)
    {
        members[static_cast<std::size_t>(slot)].value = std::move(value);
        return;
    }
    members.push_back({name, std::move(value), true});
    ++live;
    // The index is built once, from the held members, when the vector reaches kIndexFrom slots.
    // The vector never shrinks, so later names go straight into it.
    if (members.size() == kIndexFrom)
    {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].held)
                index.emplace(members[i].name, i);
    }
    else if (members.size() > kIndexFrom)
        index.emplace(name, members.size() - 1);
}

bool Object::remove(const juce::String& name)
{
    const auto slot = slotOf(name);
    if (slot < 0)
        return false;
    auto& member = members[static_cast<std::size_t>(slot)];
    // The slot becomes a gap, and its value is dropped to release its reference. A name set again
    // later goes last.
    member.held = false;
    member.value = juce::var();
    --live;
    // Below kIndexFrom the index is empty, and erase does nothing.
    index.erase(name);
    return true;
}

// Null for a var holding no object or another kind of object, such as a juce::DynamicObject.
const Object* objectOf(const juce::var& v) { return dynamic_cast<const Object*>(v.getObject()); }
Object* objectOf(juce::var& v) { return dynamic_cast<Object*>(v.getObject()); }
} // namespace BoundedJson
