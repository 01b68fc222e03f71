// The family's settings file: its bounded reader, its parser and its merging writer (see FamilySettings.h).

#include "editor/FamilySettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace FamilySettings
{
namespace
{
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF, kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
// How many times save rereads, merges and writes when the file changes between its read and the
// rename; after the last attempt it gives up with a reason.
constexpr int kSaveAttempts = 3;
// The pause between non-blocking flock tries; FolderLock polls rather than blocking, so its wait
// ends by kLockWaitMs.
constexpr int kLockPollMs = 5;
constexpr mode_t kFileMode = 0644;   // what JUCE's FileOutputStream creates, under the umask
constexpr mode_t kFolderMode = 0777; // what juce::File::createDirectory makes, under the umask
constexpr int kJuceLineWrap = 60;    // XmlElement's default: attributes after this many characters go on a new line
// Put by serialise before PROPERTIES, with CRLF line ends like every line it writes; save compares
// whole outputs byte for byte, so an unchanged header is part of what lets a save that changes
// nothing skip the write.
constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

// The four XML white-space characters; only these separate attributes, and only these may stand as
// content directly inside a VALUE element without giving it content.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes from 0x80 up count as name characters without being decoded; isXmlText has checked the
// whole text first, so they can only be parts of valid multi-byte characters.
bool isNameStart(unsigned char c) { return isLetter(c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }

// Strict UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF) of characters XML allows: tab, line feed,
// carriage return and everything from U+0020 on but U+FFFE and U+FFFF. JUCE's strings let overlong forms and
// broken sequences through (and read past their buffer on some), and stop at a NUL.
bool isXmlText(const char* text, const char* end, bool allowControls = true)
{
    // One multi-byte UTF-8 shape: the lead byte matches lead under leadMask, that many 10xxxxxx
    // bytes follow, and the code point must reach smallest, or the form is overlong.
    struct Form
    {
        unsigned char leadMask, lead;
        int continuations;
        std::uint32_t smallest;
    };
    // The two-, three- and four-byte forms. Example: C3 A9 matches the first (C3 & E0 == C0) and
    // gives (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so it passes; C0 A9 gives 0x29 and is
    // refused as overlong.
    constexpr Form kForms[] = {{0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    while (text < end)
    {
        const auto lead = static_cast<unsigned char>(*text++);
        // Below 0x20 only tab, line feed and carriage return pass, and only with allowControls;
        // with it false, as for paths, every control byte and NUL is refused.
        if (lead < 0x80)
        {
            if (lead < 0x20 && !(allowControls && (lead == '\t' || lead == '\n' || lead == '\r')))
                return false;
            continue;
        }
        const auto* form = std::find_if(std::begin(kForms), std::end(kForms),
                                        [lead](const Form& f) { return (lead & f.leadMask) == f.lead; });
        // A stray continuation byte or a lead of F8 and up matches no form; a sequence cut short
        // by the end of the text is refused before any byte past end is read.
        if (form == std::end(kForms) || end - text < form->continuations)
            return false;
        // The lead byte's payload bits: the complement of leadMask, so 5, 4 or 3 bits for two-,
        // three- and four-byte forms.
        std::uint32_t codePoint = lead & static_cast<unsigned char>(~form->leadMask);
        for (int k = 0; k < form->continuations; ++k)
        {
            const auto next = static_cast<unsigned char>(*text++);
            // Every following byte must be a continuation (10xxxxxx); a new lead or ASCII byte in
            // its place ends the check as broken.
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Example: ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000, past the
        // limit; both are refused though each is well formed.
        if (codePoint < form->smallest || codePoint > kMaxCodePoint ||
            (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate) || codePoint == 0xFFFE || codePoint == 0xFFFF)
            return false;
    }
    return true;
}

// Encodes one code point as UTF-8 without checking it; its callers pass only what readReference
// accepted, 1 to U+10FFFF outside the surrogates.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char>(c);
        return;
    }
    if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
    }
    else
    {
        if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
        }
        else
        {
            // Four-byte form: the lead holds the top three bits, and the extra continuation byte
            // carries bits 12 to 17.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        }
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Reads the reference at q (its '&') up to its ';' within the text, moving q past it: one of the five named
// references or a character reference to a code point other than zero and the surrogates (JUCE writes "&#1;" for a
// control character, and reads it back).
bool readReference(const char*& q, const char* end, std::uint32_t& codePoint)
{
    // The reference ends at the first ';' after the '&'; with none before the end it is not whole
    // and q is left where it was.
    const char* semicolon = std::find(q, end, ';');
    if (semicolon == end)
        return false;
    // The text between '&' and ';', such as "amp" or "#x41".
    const std::string_view body(q + 1, static_cast<std::size_t>(semicolon - q - 1));
    struct Named
    {
        std::string_view name;
        char character;
    };
    // The five predefined XML entities; any other name, such as one a document type would declare,
    // is refused.
    constexpr Named kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto* named =
        std::find_if(std::begin(kNamed), std::end(kNamed), [body](const Named& n) { return n.name == body; });
    if (named != std::end(kNamed))
    {
        codePoint = static_cast<unsigned char>(named->character);
    }
    else
    {
        // A character reference is '#' and decimal digits, or "#x" and hex digits; only a
        // lower-case x starts hex.
        if (body.size() < 2 || body[0] != '#')
            return false;
        const bool hex = body[1] == 'x';
        const auto digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            return false;
        std::uint32_t value = 0;
        for (const char c : digits)
        {
            // getHexDigitValue takes 0-9, a-f and A-F; for a decimal reference anything above 9 is
            // refused. Examples: "&#65;" gives 65, "&#x41;" gives 0x41, "&#6A;" fails.
            const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(c));
            if (digit < 0 || (!hex && digit > 9))
                return false;
            value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
            // Checked after every digit, so value never overflows: at most 0x10FFFF before a step,
            // and 0x10FFFF * 16 + 15 fits in 32 bits.
            if (value > kMaxCodePoint)
                return false;
        }
        if (value == 0 || (value >= kFirstSurrogate && value <= kLastSurrogate))
            return false;
        codePoint = value;
    }
    // q moves only on success, so a caller that falls back to copying the '&' still sees it.
    q = semicolon + 1;
    return true;
}

// Every '&' of the text starts a whole reference.
bool hasWholeReferences(const char* text, const char* end)
{
    // readReference moves amp past each ';', so the search resumes after the reference; the first
    // broken one fails the whole text.
    for (const char* amp = std::find(text, end, '&'); amp != end; amp = std::find(amp, end, '&'))
    {
        std::uint32_t ignored = 0;
        if (!readReference(amp, end, ignored))
            return false;
    }
    return true;
}

// The text with its references decoded (checked before).
std::string decoded(const char* text, const char* end)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(end - text));
    while (text < end)
    {
        std::uint32_t codePoint = 0;
        // A '&' that does not start a valid reference is copied as a plain byte; callers check the
        // text with hasWholeReferences first, so in practice only non-'&' bytes take that branch.
        if (*text == '&' && readReference(text, end, codePoint))
            appendUtf8(out, codePoint);
        else
            out += *text++;
    }
    return out;
}

// What startTag fills in for an element's own start tag; the start tags of its descendants are
// only checked.
struct Attributes
{
    std::optional<std::string> name, val; // the first of each, as XmlElement::getStringAttribute finds it
};

// A single pass over the text with an explicit stack of open elements: no recursion, every step moves forward.
class Parser
{
public:
    // begin to textEnd must be the whole text, already checked by isXmlText; the parser relies on
    // it being valid UTF-8 without NUL.
    Parser(const char* begin, const char* textEnd) : p(begin), end(textEnd) {}

    // Appends each direct child of PROPERTIES as an Entry holding its exact source text, so save
    // can write unknown elements back unchanged; false means the text is refused, with the reason
    // in error.
    bool document(std::vector<Entry>& entries)
    {
        // A UTF-8 byte order mark is skipped; UTF-16 ones have been refused by parse already.
        if (at("\xEF\xBB\xBF"))
            p += 3;
        if (!skipMisc(true))
            return false;
        if (p == end)
            return true; // nothing but white space: no settings yet
        std::string_view tag;
        bool empty = false;
        if (!startTag(tag, empty, nullptr))
            return false;
        if (tag != "PROPERTIES")
            return fail("its root element is not PROPERTIES");
        // The content of PROPERTIES: any text between children is allowed and dropped once its
        // references are whole, and each step ends at its end tag, a skipped comment, CDATA
        // section or processing instruction, or a child element.
        while (!empty)
        {
            const char* text = p;
            p = std::find(p, end, '<');
            if (!hasWholeReferences(text, p))
                return fail("a reference that is not whole");
            if (p == end)
                return fail("PROPERTIES is not closed");
            // The first end tag at this level must be PROPERTIES's own; a mismatched name fails
            // there.
            if (at("</"))
            {
                if (!endTag("PROPERTIES"))
                    return false;
                break;
            }
            bool skipped = false;
            if (!skipMarkup(skipped, nullptr))
                return false;
            if (skipped)
                continue;
            Entry entry;
            if (!element(entry))
                return false;
            entries.push_back(std::move(entry));
        }
        // After the root only white space, comments and processing instructions may follow.
        if (!skipMisc(false))
            return false;
        // fail returns false, so this gives false with its reason set whenever anything is left
        // over.
        return p == end || fail("there is more after PROPERTIES");
    }

    // The first failure's reason; fail never overwrites it, so the innermost cause is kept when
    // callers fail in turn.
    std::string error;

private:
    const char* p;
    const char* const end;

    bool fail(const char* why)
    {
        if (error.empty())
            error = why;
        return false;
    }
    // A prefix test bounded by end, so a tail shorter than s is never read past.
    bool at(std::string_view s) const
    {
        return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }
    // Reports whether any white space was skipped; startTag needs that to demand a space before
    // each attribute.
    bool skipSpace()
    {
        const char* from = p;
        while (p < end && isSpace(*p))
            ++p;
        return p != from;
    }
    // On success p moves just past the terminator; on failure p stays and the reason is recorded.
    bool skipPast(std::string_view terminator, const char* what)
    {
        const char* found = std::search(p, end, terminator.begin(), terminator.end());
        if (found == end)
            return fail(what);
        p = found + terminator.size();
        return true;
    }

    // White space, comments and processing instructions before or after the root element (the XML declaration is
    // one); a document type declaration is refused.
    bool skipMisc(bool beforeRoot)
    {
        for (;;)
        {
            skipSpace();
            if (at("<?"))
            {
                if (!skipPast("?>", "a processing instruction is not closed"))
                    return false;
            }
            else if (at("<!--"))
            {
                if (!skipPast("-->", "a comment is not closed"))
                    return false;
            }
            else if (at("<!"))
            {
                // Any other "<!" before the root, such as a DOCTYPE, is refused; after the root it
                // counts as trailing content.
                return fail(beforeRoot ? "it has a document type declaration" : "there is more after PROPERTIES");
            }
            else
            {
                return true;
            }
        }
    }

    // A comment, a CDATA section or a processing instruction inside an element (skipped is set), or nothing when
    // a tag follows; any other declaration is refused. holdsMore is set for what PropertiesFile would read as
    // content of the element.
    bool skipMarkup(bool& skipped, bool* holdsMore)
    {
        // Set back to false only when nothing matched, which means a tag starts at p.
        skipped = true;
        if (at("<!--"))
            return skipPast("-->", "a comment is not closed");
        if (at("<![CDATA["))
        {
            // A CDATA section or processing instruction directly inside a VALUE marks it as having
            // content, so element leaves that entry's value unset.
            if (holdsMore != nullptr)
                *holdsMore = true;
            return skipPast("]]>", "a CDATA section is not closed");
        }
        if (at("<?"))
        {
            if (holdsMore != nullptr)
                *holdsMore = true;
            return skipPast("?>", "a processing instruction is not closed");
        }
        if (at("<!"))
            return fail("a declaration inside an element");
        skipped = false;
        return true;
    }

    // Reads a name at p; an empty name, such as "< x" or "</>", fails.
    bool name(std::string_view& out)
    {
        const char* from = p;
        if (p == end || !isNameStart(static_cast<unsigned char>(*p)))
            return fail("a name is expected");
        while (p < end && isNameChar(static_cast<unsigned char>(*p)))
            ++p;
        out = std::string_view(from, static_cast<std::size_t>(p - from));
        return true;
    }

    // A start tag from its '<': its name, whether it closes itself, and the attributes asked for.
    bool startTag(std::string_view& tag, bool& empty, Attributes* wanted)
    {
        // Steps over the '<'; callers call this with p on it.
        ++p;
        if (!name(tag))
            return false;
        for (;;)
        {
            // spaced records white space before the next attribute, so "a='1'b='2'" fails while
            // "a='1' b='2'" passes.
            const bool spaced = skipSpace();
            if (p == end)
                return fail("a tag is not closed");
            if (*p == '>')
            {
                ++p;
                empty = false;
                return true;
            }
            if (at("/>"))
            {
                p += 2;
                empty = true;
                return true;
            }
            if (!spaced)
                return fail("attributes are not separated by white space");
            std::string_view attribute;
            if (!name(attribute))
                return false;
            skipSpace();
            if (p == end || *p != '=')
                return fail("an attribute has no value");
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return fail("an attribute value is not quoted");
            const char quote = *p++;
            const char* from = p;
            // The value ends at the first quote of its own kind, so the other kind may appear
            // inside, as in name="it's".
            p = std::find(p, end, quote);
            if (p == end)
                return fail("an attribute value is not closed");
            // A raw '<' is not allowed in an attribute value, as in XML.
            if (std::find(from, p, '<') != p)
                return fail("an attribute value holds '<'");
            if (!hasWholeReferences(from, p))
                return fail("a reference that is not whole");
            // Only the first name and val are kept, and only when asked for; later duplicates are
            // still checked for whole references and then ignored.
            if (wanted != nullptr && attribute == "name" && !wanted->name)
                wanted->name = decoded(from, p);
            else if (wanted != nullptr && attribute == "val" && !wanted->val)
                wanted->val = decoded(from, p);
            // Steps over the closing quote.
            ++p;
        }
    }

    // An end tag from its "</", which must close the element named.
    bool endTag(std::string_view open)
    {
        // Steps over "</"; the caller found it with at.
        p += 2;
        std::string_view closing;
        if (!name(closing))
            return false;
        if (closing != open)
            return fail("an end tag does not match its element");
        skipSpace();
        if (p == end || *p != '>')
            return fail("an end tag is not closed");
        ++p;
        return true;
    }

    // One element from its '<' to its end, with everything inside it.
    bool element(Entry& entry)
    {
        // begin is the element's '<', so the entry keeps its exact text from there to its end,
        // children and comments included.
        const char* begin = p;
        // An explicit stack of open element names, bounded by kMaxNesting, so deeply nested input
        // fails rather than growing it further.
        std::vector<std::string_view> open;
        Attributes attributes;
        std::string_view tag;
        bool holdsMore = false;
        // Each pass reads one start tag: the first is the element itself, with its name and
        // attributes kept; later ones are its descendants, only checked.
        for (bool first = true;; first = false)
        {
            std::string_view child;
            bool empty = false;
            if (!startTag(first ? tag : child, empty, first ? &attributes : nullptr))
                return false;
            // A start tag read while only the element itself is open is a direct child, which
            // counts as content of a VALUE.
            if (!first && open.size() == 1)
                holdsMore = true;
            if (!empty)
            {
                if (open.size() >= static_cast<std::size_t>(kMaxNesting))
                    return fail("its elements are nested too deep");
                // A self-closing tag opens nothing, so it is not pushed.
                open.push_back(first ? tag : child);
            }
            // What follows, up to the next start tag or the end of the element.
            while (!open.empty())
            {
                const char* text = p;
                p = std::find(p, end, '<');
                if (!hasWholeReferences(text, p))
                    return fail("a reference that is not whole");
                // Non-space text directly inside the element counts as content; text deeper down
                // needs no check, as its child tag already set holdsMore.
                if (open.size() == 1 && std::any_of(text, p, [](char c) { return !isSpace(c); }))
                    holdsMore = true;
                if (p == end)
                    return fail("an element is not closed");
                // An end tag must match the innermost open element, so "<a><b></a>" fails.
                if (at("</"))
                {
                    if (!endTag(open.back()))
                        return false;
                    open.pop_back();
                    continue;
                }
                bool skipped = false;
                if (!skipMarkup(skipped, open.size() == 1 ? &holdsMore : nullptr))
                    return false;
                // Not skipped means a start tag follows: the outer loop reads it.
                if (!skipped)
                    break;
            }
            // The element itself has been closed, with p just past its end tag or "/>".
            if (open.empty())
                break;
        }
        // The whole source text of the element, exactly as it stood.
        entry.element.assign(begin, p);
        // Only a VALUE element with a non-empty name is a setting; every other element is kept as
        // opaque text and written back as read.
        entry.isValue = tag == "VALUE" && attributes.name && !attributes.name->empty();
        if (entry.isValue)
        {
            entry.name = *attributes.name;
            // A VALUE with content (text, a child, CDATA or a processing instruction) keeps its
            // name but not its value, so Contents::value gives nothing for that name if it is the
            // last of them. Without a val attribute the value is empty.
            if (!holdsMore)
                entry.value = attributes.val.value_or(std::string());
        }
        return true;
    }
};

// The characters XmlElement writes as they are; it writes every other one as a reference.
bool juceWritesAsItIs(std::uint32_t c)
{
    // Example: "a b" is written as it is, '<' as "&lt;", a tab as "&#9;" and é (U+00E9) as
    // "&#233;".
    static constexpr std::string_view kPunctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
    return c < 0x80 && (isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)) ||
                        kPunctuation.find(static_cast<char>(c)) != std::string_view::npos);
}

// An attribute's text as XmlElement writes it (valid UTF-8, checked before).
void appendEscaped(std::string& out, std::string_view text)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = t + text.size();
    while (t < end)
    {
        std::uint32_t c = *t++;
        // The lead byte alone sets the count; the text is valid UTF-8, so a continuation byte
        // never starts a character here.
        const int continuations = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (continuations > 0)
            c &= 0x3Fu >> continuations;
        for (int k = 0; k < continuations && t < end; ++k)
            c = (c << 6) | (*t++ & 0x3Fu);
        // The first branch covers letters, digits and the listed punctuation; four characters get
        // named references, and everything else, controls and all non-ASCII, becomes a decimal
        // character reference.
        if (juceWritesAsItIs(c))
            out += static_cast<char>(c);
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
            out += "&#" + std::to_string(c) + ";";
    }
}

// The text of error (an errno value) appended to what, as in "it cannot be opened: " and the
// system's message.
std::string systemError(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A file descriptor closed when it goes.
struct Descriptor
{
    // Takes ownership of the descriptor; a negative value, as a failed open gives, is never
    // closed.
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Not copyable, so each descriptor is closed exactly once.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What stood at the file's name when it was read: the name itself (a link or the file) and the file it gave.
struct Identity
{
    // false when the name was absent at read time; the two stat records then stay zeroed.
    bool exists = false;
    struct stat name
    {
    };
    struct stat file
    {
    };
};

// Same inode, size and both times: rewriting a file in place keeps its inode but changes its
// ctime, so it does not pass as the same.
bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
           sameTime(a.st_ctim, b.st_ctim);
}

// The parsed settings, what stood at the name, and the exact bytes read, which save compares with
// its output to skip a write that changes nothing.
struct Snapshot
{
    Contents contents;
    Identity identity;
    std::string bytes;
};

// Marks the snapshot unreadable and empties its entries, so save never merges into a file it could
// not fully read.
Snapshot unreadable(Snapshot snapshot, std::string reason)
{
    snapshot.contents.status = Status::unreadable;
    snapshot.contents.reason = std::move(reason);
    snapshot.contents.entries.clear();
    return snapshot;
}

// Reads the settings file of the open folder: only a regular file (a link is followed only to one: a FIFO or a
// device is never opened) of at most kMaxFileBytes, opened without blocking.
Snapshot readAt(int folder)
{
    Snapshot snapshot;
    auto& identity = snapshot.identity;
    // Looks at the name without following a link: ENOENT means no file yet and an empty snapshot
    // with exists false; any other error makes it unreadable.
    if (::fstatat(folder, kFileName, &identity.name, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return snapshot;
        return unreadable(std::move(snapshot), systemError("it cannot be looked at", errno));
    }
    identity.exists = true;
    // Follows a link to the file it names; a link to nothing fails here.
    if (::fstatat(folder, kFileName, &identity.file, 0) != 0)
        return unreadable(std::move(snapshot), systemError("it is a link to nothing readable", errno));
    if (!S_ISREG(identity.file.st_mode))
        return unreadable(std::move(snapshot), "it is not a regular file");
    // The size is checked before opening, so a huge file is refused without being read.
    if (identity.file.st_size > static_cast<off_t>(kMaxFileBytes))
        return unreadable(std::move(snapshot), "it is larger than 64 KiB");
    // O_NONBLOCK keeps the open from hanging if a FIFO takes the name after the checks above; the
    // fstat below then refuses anything but the file checked.
    const Descriptor file(::openat(folder, kFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
        return unreadable(std::move(snapshot), systemError("it cannot be opened", errno));
    struct stat opened
    {
    };
    // The opened descriptor must be the very regular file that was looked at; a swap between the
    // check and the open is refused.
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != identity.file.st_dev ||
        opened.st_ino != identity.file.st_ino)
        return unreadable(std::move(snapshot), "it changed while it was opened");
    // One byte more than the limit is asked for, so a file that grew after the fstat is caught:
    // reading more than kMaxFileBytes bytes means too large.
    std::string bytes(kMaxFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size())
    {
        const auto n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        // A read cut off by a signal is retried; any other error makes the file unreadable.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(std::move(snapshot), systemError("it cannot be read", errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxFileBytes)
        return unreadable(std::move(snapshot), "it is larger than 64 KiB");
    bytes.resize(got);
    // The identity kept is that of the descriptor actually read, which unchangedSince later
    // compares against.
    identity.file = opened;
    // parse sees exactly the bytes read; its status and reason become the snapshot's.
    snapshot.contents = parse(bytes.data(), bytes.size());
    snapshot.bytes = std::move(bytes);
    return snapshot;
}

// True when the name still gives what was read (nothing, when nothing was there).
bool unchangedSince(int folder, const Identity& read)
{
    struct stat name
    {
    };
    // A name that is gone counts as unchanged only if nothing was there when the file was read.
    if (::fstatat(folder, kFileName, &name, AT_SYMLINK_NOFOLLOW) != 0)
        return !read.exists && errno == ENOENT;
    struct stat file
    {
    };
    // The name itself (inode and ctime, which a retargeted link changes) and the file it reaches
    // must both match what was read.
    return read.exists && name.st_dev == read.name.st_dev && name.st_ino == read.name.st_ino &&
           sameTime(name.st_ctim, read.name.st_ctim) && ::fstatat(folder, kFileName, &file, 0) == 0 &&
           sameEntry(file, read.file);
}

std::string temporaryName()
{
    // One generator shared by every call; the lock keeps its state consistent across threads.
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    const std::lock_guard<std::mutex> held(lock);
    char hex[17];
    // 16 hex digits from 64 random bits; the leading dot keeps the file out of plain listings, and
    // O_EXCL in save refuses a name already taken.
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(generator()));
    return std::string(".") + kFileName + "_saving_" + hex + ".tmp";
}

// Loops over partial writes; a write of zero bytes counts as failure, so the loop cannot spin.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The exclusive flock on the open folder, waited for at most kLockWaitMs. Where a file system has no flock (ENOLCK,
// EOPNOTSUPP) the save goes on without it, as PropertiesFile always saved.
class FolderLock
{
public:
    // Tries a non-blocking flock every kLockPollMs until it succeeds, fails for another reason, or
    // the deadline passes.
    explicit FolderLock(int folderFd) : fd(folderFd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
        for (;;)
        {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            {
                held = true;
                return;
            }
            // Any other error, such as ENOLCK or EOPNOTSUPP, leaves held and timedOut false, and
            // the save goes on unlocked.
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline)
            {
                timedOut = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
        }
    }
    // Unlocks only a lock it took. The descriptor stays the caller's: in save the folder's
    // Descriptor is declared first, so it is closed after this unlocks.
    ~FolderLock()
    {
        if (held)
            ::flock(fd, LOCK_UN);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Only a timeout stops the save; an unsupported lock does not.
    bool timedOut = false;

private:
    int fd;
    bool held = false;
};

SaveResult failed(std::string message) { return {false, std::move(message)}; }

// A path the settings can live under: absolute, valid UTF-8 without control characters, of a sane length.
bool isUsablePath(const std::string& path)
{
    // Relative, empty, over-long or non-text paths are refused; control characters are refused
    // here, though XML text allows tab and line ends.
    return !path.empty() && path.front() == '/' && path.size() < PATH_MAX &&
           isXmlText(path.data(), path.data() + path.size(), false);
}
} // namespace

// Searches from the back, so the last VALUE of a name wins: with val="1" then val="2" for the same
// name the result is "2".
std::optional<std::string> Contents::value(std::string_view name) const
{
    const auto found =
        std::find_if(entries.rbegin(), entries.rend(), [name](const Entry& e) { return e.isValue && e.name == name; });
    return found != entries.rend() ? found->value : std::nullopt;
}

bool Contents::isOn(std::string_view name) const
{
    const auto text = value(name);
    if (!text)
        return false;
    // String::getIntValue is atoi: strtol's number (it saturates) cut to an int. The text holds no NUL (the reader
    // refuses one, and a reference to zero).
    const long number = std::strtol(text->c_str(), nullptr, 10);
    // Examples: "12abc" gives 12, on; "0x1" gives 0, off; "-1" is on; where long is 64 bits
    // "4294967296" cuts to 0, off, as an int cut would.
    return static_cast<std::uint32_t>(static_cast<unsigned long>(number)) != 0;
}

// Checks in order the size, a UTF-16 byte order mark, UTF-8 text validity, then the structure; the
// first failure gives the reason and an empty list of entries.
Contents parse(const void* data, std::size_t size)
{
    Contents contents;
    contents.status = Status::unreadable;
    const auto* bytes = static_cast<const char*>(data);
    const auto* end = bytes + size;
    if (size > kMaxFileBytes)
    {
        contents.reason = "it is larger than 64 KiB";
        return contents;
    }
    // FF FE or FE FF starts UTF-16 text, which the UTF-8 check would only report as invalid bytes.
    if (size >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    {
        contents.reason = "it is UTF-16 text";
        return contents;
    }
    if (!isXmlText(bytes, end))
    {
        contents.reason = "it is not UTF-8 text of characters XML allows";
        return contents;
    }
    Parser parser(bytes, end);
    if (!parser.document(contents.entries))
    {
        // Entries pushed before the failure are dropped, so unreadable contents never carry a
        // partial list.
        contents.entries.clear();
        contents.reason = "it is not a settings file: " + parser.error;
        return contents;
    }
    contents.status = Status::read;
    return contents;
}

Contents read(const juce::File& folder)
{
    Contents contents;
    // A default File is what defaultFolder gives when no usable home folder is found.
    if (folder == juce::File())
    {
        contents.status = Status::unreadable;
        contents.reason = "HOME names no usable folder";
        return contents;
    }
    // A missing folder is not an error: the default Contents is returned, as when the file itself
    // is absent.
    const Descriptor opened(
        ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (opened.fd < 0)
    {
        if (errno == ENOENT)
            return contents;
        contents.status = Status::unreadable;
        contents.reason = systemError("its folder cannot be opened", errno);
        return contents;
    }
    return readAt(opened.fd).contents;
}

// Builds a VALUE element as XmlElement would write it, and the matching name and value, so merged
// entries look like the ones JUCE writes.
Entry makeValue(std::string_view name, std::string_view value)
{
    constexpr std::string_view kTag = "VALUE";
    // 2 + 5 + 1 = 8 spaces: the two-space entry indent plus "<VALUE", so a wrapped " val=" lines
    // up under " name=".
    const std::size_t attributeIndent = 2 + kTag.size() + 1; // as XmlElement indents a wrapped attribute
    Entry entry;
    entry.element = "<" + std::string(kTag);
    std::size_t lineLength = 0;
    // lineLength counts only the attributes on the current line: a 60-character name makes `
    // name="..."` 69 characters, over 60, so val goes on a new line; a short name keeps both on
    // one line.
    for (const auto& [attribute, text] : {std::pair{"name", name}, std::pair{"val", value}})
    {
        // Checked before each attribute, so the first one never wraps.
        if (lineLength > static_cast<std::size_t>(kJuceLineWrap))
        {
            entry.element += "\r\n" + std::string(attributeIndent, ' ');
            lineLength = 0;
        }
        const auto start = entry.element.size();
        entry.element += std::string(" ") + attribute + "=\"";
        appendEscaped(entry.element, text);
        entry.element += '"';
        lineLength += entry.element.size() - start;
    }
    entry.element += "/>";
    // An empty name would give an element that is not a value; save refuses empty names before any
    // merge.
    entry.isValue = !name.empty();
    entry.name = std::string(name);
    entry.value = std::string(value);
    return entry;
}

// For each new pair, the first entry of that name is replaced where it stands and later ones
// dropped, or a new entry is appended; all other entries keep their text. Example: [a=1, b=2, a=3]
// with a=9 gives [a=9, b=2].
std::vector<Entry> merged(std::vector<Entry> entries, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [name, value] : values)
    {
        const auto isNamed = [&name = name](const Entry& e) { return e.isValue && e.name == name; };
        const auto first = std::find_if(entries.begin(), entries.end(), isNamed);
        if (first == entries.end())
        {
            entries.push_back(makeValue(name, value));
            continue;
        }
        *first = makeValue(name, value);
        // The removal starts after first, so the replaced entry stays.
        entries.erase(std::remove_if(std::next(first), entries.end(), isNamed), entries.end());
    }
    return entries;
}

// Each entry on its own line, indented two spaces, with CRLF ends; with no entries the root closes
// itself.
std::string serialise(const std::vector<Entry>& entries)
{
    std::string out = kHeader;
    if (entries.empty())
        return out + "<PROPERTIES/>\r\n";
    out += "<PROPERTIES>\r\n";
    for (const auto& entry : entries)
        out += "  " + entry.element + "\r\n";
    return out + "</PROPERTIES>\r\n";
}

// Checks the input, takes the process lock, makes and opens the folder and takes its lock, then
// reads, merges and writes a temporary file that replaces the settings file only if nothing
// changed it meanwhile.
SaveResult save(const juce::File& folder, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (folder == juce::File())
        return failed("HOME names no usable folder");
    // Names must be non-empty and both names and values XML text; tab and line ends are allowed,
    // NUL and other controls are not.
    for (const auto& [name, value] : values)
        if (name.empty() || !isXmlText(name.data(), name.data() + name.size()) ||
            !isXmlText(value.data(), value.data() + value.size()))
            return failed("a name or value is not text");

    static std::mutex withinProcess; // a flock emulated by record locks (NFS) does not keep threads apart
    const std::lock_guard<std::mutex> heldHere(withinProcess);
    const auto path = folder.getFullPathName().toStdString();
    // Makes only the last folder of the path; its parent must exist. An existing non-folder passes
    // here and fails at the open below.
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return failed(systemError("the settings folder cannot be made", errno));
    const Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (dir.fd < 0)
        return failed(systemError("the settings folder cannot be opened", errno));
    // The lock is on the folder, not the file, since each save replaces the file by rename.
    const FolderLock lock(dir.fd);
    if (lock.timedOut)
        return failed("another instance kept the settings folder locked");

    for (int attempt = 0; attempt < kSaveAttempts; ++attempt)
    {
        // Read afresh under the lock on every attempt, so a retry merges into what another writer
        // left.
        const auto read = readAt(dir.fd);
        // An unreadable file is kept as it is; save refuses to overwrite what it could not read.
        if (read.contents.status == Status::unreadable)
            return failed("the settings file is kept as it is, since " + read.contents.reason);
        const auto bytes = serialise(merged(read.contents.entries, values));
        // Output equal to the bytes read needs no write, which also leaves the file's times alone.
        if (read.identity.exists && bytes == read.bytes)
            return {true, {}};
        // The same limit as the reader, so a saved file can always be read back.
        if (bytes.size() > kMaxFileBytes)
            return failed("the settings would be larger than 64 KiB, more than a reader reads");

        const auto temporary = temporaryName();
        // O_EXCL with O_NOFOLLOW fails rather than writing through an existing file or link at the
        // temporary name.
        const Descriptor out(
            ::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (out.fd < 0)
            return failed(systemError("a new settings file cannot be made", errno));
        // Removes the temporary file on a later failure; without it each failed save would leave
        // one behind.
        const auto discard = [&](std::string message)
        {
            ::unlinkat(dir.fd, temporary.c_str(), 0);
            return failed(std::move(message));
        };
        struct stat made
        {
        };
        // Never wider than the file it replaces: a user who made it private keeps it so.
        if (read.identity.exists && ::fstat(out.fd, &made) == 0)
            ::fchmod(out.fd, made.st_mode & read.identity.file.st_mode & 0777);
        // Example: made 0644 under a 022 umask, and an old file of 0600, give 0600.
        if (!writeAll(out.fd, bytes))
            return discard(systemError("the settings cannot be written", errno));
        // The data reaches storage before the rename makes it the settings file.
        if (::fsync(out.fd) != 0)
            return discard(systemError("the settings cannot be written", errno));
        // Checked just before the rename; if the name no longer gives what was read, this attempt
        // is dropped and the next one rereads.
        if (!unchangedSince(dir.fd, read.identity))
        {
            ::unlinkat(dir.fd, temporary.c_str(), 0);
            continue; // another program wrote the file meanwhile: merge into what it holds now
        }
        // Rename within one folder replaces the name in one step; a link standing at the name is
        // replaced by the new file, not followed.
        if (::renameat(dir.fd, temporary.c_str(), dir.fd, kFileName) != 0)
            return discard(systemError("the new settings file cannot take its name", errno));
        return {true, {}};
    }
    return failed("the settings file kept changing while it was saved");
}

// HOME comes first; only when it is unset is the user's passwd entry asked.
juce::File defaultFolder()
{
    std::string home;
    if (const char* variable = std::getenv("HOME"))
    {
        home = variable;
    }
    else
    {
        passwd entry{};
        passwd* found = nullptr;
        // A fixed buffer; if the entry does not fit or is missing, home stays empty and the result
        // is a default File.
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    // An empty, relative or non-text home gives a default File, which read and save both refuse
    // with "HOME names no usable folder".
    if (!isUsablePath(home))
        return {};
    return juce::File(juce::String::fromUTF8(home.data(), static_cast<int>(home.size()))).getChildFile(kFolderName);
}
} // namespace FamilySettings
