// The family settings file's reader and writer: the layout JUCE's PropertiesFile reads and writes, hostile bytes,
// hostile files at the name, the merge that keeps other plug-ins' entries, the lock and HOME.

#include "editor/FamilySettings.h"
#include "TemporaryHome.h"
#include "editor/Watchdog.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using FamilySettings::Status;

// The time each watched read or save in these tests is given; the FIFO, device, lock and thread
// cases all depend on calls finishing inside it.
constexpr std::chrono::seconds kBound{60};
// The key that markSeen stores as "1"; the same name is spelt out inside many literal XML strings
// below, so those must change with it.
const std::string kSeen = "seen_Vt-001";

// Returns the file's raw bytes, or an empty string when it cannot be loaded, so a missing file and
// an empty file compare alike here.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return {};
    return {static_cast<const char*>(block.getData()), block.getSize()};
}

// Gives each test a temporary home with the family folder already made inside it; tests that need
// the first-use case delete that folder themselves.
class FamilySettingsFile : public ::testing::Test
{
protected:
    FamilySettingsFile() { folder.createDirectory(); }

    juce::File file() const { return folder.getChildFile(FamilySettings::kFileName); }

    // The ASSERT here only leaves this helper, so a failed write lets the calling test go on
    // against whatever the file held before.
    void write(const std::string& bytes) const { ASSERT_TRUE(file().replaceWithData(bytes.data(), bytes.size())); }

    // A PropertiesFile of the file, as the plug-ins of the family open it.
    std::unique_ptr<juce::PropertiesFile> juceFile() const
    {
        // Settings as the family's plug-ins open the file: XML storage, and a negative delay so no
        // timer saves it; the tests call save() themselves.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        return std::make_unique<juce::PropertiesFile>(file(), options);
    }

    // Saves kSeen as "1" into the given folder under a watchdog, the one merge every file test
    // uses.
    static FamilySettings::SaveResult markSeen(const juce::File& in)
    {
        const testutil::Watchdog watchdog("a save", kBound);
        return FamilySettings::save(in, {{kSeen, "1"}});
    }
    FamilySettings::SaveResult markSeen() const { return markSeen(folder); }

    FamilySettings::Contents read() const
    {
        const testutil::Watchdog watchdog("a read", kBound);
        return FamilySettings::read(folder);
    }

    // Declared before folder on purpose: members are built in declaration order, so folder's
    // initialiser can already ask home for its path.
    testutil::TemporaryHome home;
    const juce::File folder = home.path().getChildFile(FamilySettings::kFolderName);
};

// ---------------------------------------------------------------------------------------------------------------
// The layout PropertiesFile writes

struct JuceValue
{
    const char* name;
    std::string value;
};

// Values that exercise escaping: XML markup characters, tab, newline and carriage return, two-,
// three- and four-byte UTF-8, plain punctuation, a long name and a long value.
std::vector<JuceValue> juceValues()
{
    return {
        {"seen_Vt-001", "1"},
        {"empty", ""},
        {"markup", "a&b<c>\"d'e"},
        {"controls", "tab\tline\ncarriage\r"},
        {"unicode", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4"},
        {"punctuation", " .,;:-()_+=?!$#@[]/|*%~{}'\\^`"},
        {"a_name_long_enough_that_juce_puts_the_value_on_a_line_of_its_own", "1"},
        {"long_value", std::string(200, 'v')},
    };
}

// JUCE writes the file first; our serialiser must then give the same bytes for the same entries,
// our reader must get every value back, and a file read must re-serialise unchanged.
TEST_F(FamilySettingsFile, WritesWhatPropertiesFileWritesByteForByte)
{
    {
        // Kept in its own scope so the PropertiesFile is gone before the bytes are read back.
        auto juce = juceFile();
        for (const auto& v : juceValues())
            juce->setValue(v.name, juce::String::fromUTF8(v.value.data(), static_cast<int>(v.value.size())));
        ASSERT_TRUE(juce->save());
    }
    const auto written = bytesOf(file());
    std::vector<FamilySettings::Entry> ours;
    for (const auto& v : juceValues())
        ours.push_back(FamilySettings::makeValue(v.name, v.value));
    EXPECT_EQ(FamilySettings::serialise(ours), written);

    const auto contents = read();
    ASSERT_EQ(contents.status, Status::read) << contents.reason;
    ASSERT_EQ(contents.entries.size(), juceValues().size());
    for (const auto& v : juceValues())
        EXPECT_EQ(contents.value(v.name), std::optional<std::string>(v.value)) << v.name;
    // Re-serialising what was read, not what was built, shows that reading keeps each element's
    // exact text.
    EXPECT_EQ(FamilySettings::serialise(contents.entries), written) << "a file read is written back as it was";

    {
        auto juce = juceFile();
        // A cleared and saved PropertiesFile gives the layout for a file with no entries at all.
        juce->clear();
        ASSERT_TRUE(juce->save());
    }
    EXPECT_EQ(FamilySettings::serialise({}), bytesOf(file())) << "no entries";
}

TEST_F(FamilySettingsFile, SavesBesideEveryEntryOfAnotherPluginAndPropertiesFileReadsThemAll)
{
    // A value that is itself XML, which JUCE stores as a child element rather than as a val
    // attribute.
    const juce::String windowXml = "<WINDOW x=\"120\" y=\"80\"><SIZE w=\"900\" h=\"652\"/></WINDOW>";
    {
        auto juce = juceFile();
        // 200 keys here plus the window, the seen key and zz_last make the 203 properties counted
        // at the end.
        for (int i = 0; i < 200; ++i)
            juce->setValue("kessel_key_" + juce::String(i), "value " + juce::String(i) + " & more");
        juce->setValue("kessel_window", windowXml); // stored as an element
        // Stored as "0" so the save has to change an entry that already exists rather than add
        // one.
        juce->setValue("seen_Vt-001", "0");
        juce->setValue("zz_last", "last");
        ASSERT_TRUE(juce->save());
    }
    const auto before = read();
    ASSERT_EQ(before.status, Status::read) << before.reason;
    const auto saved = markSeen();
    ASSERT_TRUE(saved.ok) << saved.message;

    const auto after = read();
    // The count stays the same because the existing seen entry is rewritten in place, not
    // appended.
    ASSERT_EQ(after.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < after.entries.size(); ++i)
    {
        // Every entry except the seen one must come back with byte-identical element text and in
        // the same position.
        if (before.entries[i].name == kSeen)
        {
            EXPECT_EQ(after.entries[i].element, "<VALUE name=\"seen_Vt-001\" val=\"1\"/>") << "in its place";
            continue;
        }
        EXPECT_EQ(after.entries[i].element, before.entries[i].element) << i;
    }
    EXPECT_TRUE(after.isOn(kSeen));
    // value() only answers for plain val entries, so the window element gives nullopt even though
    // it is present.
    EXPECT_EQ(after.value("kessel_window"), std::nullopt) << "an element, not a plain value";

    auto juce = juceFile();
    EXPECT_TRUE(juce->getBoolValue("seen_Vt-001"));
    EXPECT_EQ(juce->getValue("kessel_key_7"), "value 7 & more");
    EXPECT_EQ(juce->getValue("kessel_key_199"), "value 199 & more");
    EXPECT_EQ(juce->getValue("zz_last"), "last");
    const auto window = juce->getXmlValue("kessel_window");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isEquivalentTo(juce::parseXML(windowXml).get(), false));
    // 200 + 3 = 203: nothing of the other plug-in's was lost by the merge.
    EXPECT_EQ(juce->getAllProperties().size(), 203);
}

// ---------------------------------------------------------------------------------------------------------------
// Parsing

struct ParseCase
{
    const char* what;
    std::string bytes;
    Status status;
    // isOn is expected only when this is "1"; every other string here means the key reads as off
    // or absent.
    const char* seen; // "1" on, "0" off (any other value, or none)
};

// Lets gtest name a failing parameter by its description instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.what; }

// Builds empty elements nested the given number of levels deep, e.g. 2 gives <e><e></e></e>.
std::string nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<e>";
    for (int i = 0; i < levels; ++i)
        s += "</e>";
    return s;
}

// Puts the given content before a seen entry of "1", so a case reads as on only when the reader
// accepts the whole file.
std::string valueFile(const std::string& inside)
{
    return "<PROPERTIES>" + inside + "<VALUE name=\"seen_Vt-001\" val=\"1\"/></PROPERTIES>";
}

std::vector<ParseCase> parseCases()
{
    // The declaration and blank line as JUCE writes them, with CRLF endings.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    const std::string seen = "<VALUE name=\"seen_Vt-001\" val=\"1\"/>";
    // Cases run from encodings and document structure through entity references, nesting depth (63
    // levels read, 64 do not) and the 64 KiB size limit, to the rules for our key: the last entry
    // of a name wins, names match case-sensitively, the first of repeated attributes counts, and
    // content other than space and comments makes the entry no plain value.
    return {
        {"empty", "", Status::read, "0"},
        {"white space", " \r\n\t", Status::read, "0"},
        {"declaration only", header, Status::read, "0"},
        {"self-closed root", "<PROPERTIES/>", Status::read, "0"},
        {"as JUCE writes it", header + "<PROPERTIES>\r\n  " + seen + "\r\n</PROPERTIES>\r\n", Status::read, "1"},
        {"byte-order mark", "\xef\xbb\xbf" + valueFile(""), Status::read, "1"},
        {"two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf" + valueFile(""), Status::unreadable, "0"},
        {"UTF-16 little-endian", std::string("\xff\xfe<\0P\0", 6), Status::unreadable, "0"},
        {"UTF-16 big-endian", std::string("\0<\0P", 4), Status::unreadable, "0"},
        {"broken UTF-8", std::string("<PROPERTIES>") + '\xff', Status::unreadable, "0"},
        {"overlong UTF-8", valueFile("<VALUE name=\"a\xc0\xaf\" val=\"1\"/>"), Status::unreadable, "0"},
        {"encoded surrogate", valueFile("<VALUE name=\"a\xed\xa0\x80\" val=\"1\"/>"), Status::unreadable, "0"},
        {"cut sequence at the end", valueFile("") + "\xe2\x82", Status::unreadable, "0"},
        {"NUL", valueFile(std::string("<VALUE name=\"a\0\" val=\"1\"/>", 26)), Status::unreadable, "0"},
        {"control character", valueFile("<VALUE name=\"a\x01\" val=\"1\"/>"), Status::unreadable, "0"},
        {"other root", "<properties>" + seen + "</properties>", Status::unreadable, "0"},
        {"unclosed root", "<PROPERTIES>" + seen, Status::unreadable, "0"},
        {"mismatched end tag", valueFile("<VALUE name=\"x\"><a></b></VALUE>"), Status::unreadable, "0"},
        {"more after the root", valueFile("") + "<PROPERTIES/>", Status::unreadable, "0"},
        {"comments and instructions around", "<!--a--><?xml version='1.0'?>" + valueFile("<!--b--><?c?>") + "<!--d-->",
         Status::read, "1"},
        {"document type", "<!DOCTYPE PROPERTIES>" + valueFile(""), Status::unreadable, "0"},
        {"declaration inside", valueFile("<VALUE name=\"x\"><!ENTITY a \"b\"></VALUE>"), Status::unreadable, "0"},
        {"unknown entity", valueFile("<VALUE name=\"x\" val=\"&nbsp;\"/>"), Status::unreadable, "0"},
        {"reference to zero", valueFile("<VALUE name=\"x\" val=\"&#0;\"/>"), Status::unreadable, "0"},
        {"reference to a surrogate", valueFile("<VALUE name=\"x\" val=\"&#xD800;\"/>"), Status::unreadable, "0"},
        {"reference beyond Unicode", valueFile("<VALUE name=\"x\" val=\"&#x110000;\"/>"), Status::unreadable, "0"},
        {"reference not ended", valueFile("<VALUE name=\"x\" val=\"&#49\"/>"), Status::unreadable, "0"},
        {"reference in text not ended", valueFile("<VALUE name=\"x\">&amp</VALUE>"), Status::unreadable, "0"},
        {"'<' in an attribute", valueFile("<VALUE name=\"x\" val=\"<\"/>"), Status::unreadable, "0"},
        {"attributes run together", valueFile("<VALUE name=\"x\"val=\"1\"/>"), Status::unreadable, "0"},
        {"nested at the limit", valueFile("<VALUE name=\"x\">" + nested(63) + "</VALUE>"), Status::read, "1"},
        {"nested past the limit", valueFile("<VALUE name=\"x\">" + nested(64) + "</VALUE>"), Status::unreadable, "0"},
        {"nested deep", valueFile("<VALUE name=\"x\">" + nested(5000) + "</VALUE>"), Status::unreadable, "0"},
        {"larger than 64 KiB", valueFile(std::string(65536, ' ')), Status::unreadable, "0"},
        {"text then a nested element", valueFile("<VALUE name=\"x\"><a>text<b><c/></b></a></VALUE>"), Status::read,
         "1"},
        // Our own key.
        {"referenced name and value", "<PROPERTIES><VALUE name=\"&#x73;een_Vt-00&#49;\" val=\"&#49;\"/></PROPERTIES>",
         Status::read, "1"},
        {"single quotes and spaces", "<PROPERTIES ><VALUE  val = '1'  name = 'seen_Vt-001' /></PROPERTIES >",
         Status::read, "1"},
        {"the last of several counts", "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"0\"/>" + seen + "</PROPERTIES>",
         Status::read, "1"},
        {"the last says no", "<PROPERTIES>" + seen + "<VALUE name=\"seen_Vt-001\" val=\"0\"/></PROPERTIES>",
         Status::read, "0"},
        {"letter case differs", "<PROPERTIES><VALUE name=\"SEEN_VT-001\" val=\"1\"/></PROPERTIES>", Status::read, "0"},
        {"another element's name", "<PROPERTIES><OTHER name=\"seen_Vt-001\" val=\"1\"/></PROPERTIES>", Status::read,
         "0"},
        {"the first attribute counts",
         "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"0\" val=\"1\" name=\"x\"/></PROPERTIES>", Status::read, "0"},
        {"content instead of a value", "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"1\">1</VALUE></PROPERTIES>",
         Status::read, "0"},
        {"an instruction then text", "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"0\"><?x?>text</VALUE></PROPERTIES>",
         Status::read, "0"},
        {"only a comment and space inside",
         "<PROPERTIES><VALUE name=\"seen_Vt-001\" val=\"1\"> <!-- c --> </VALUE></PROPERTIES>", Status::read, "1"},
    };
}

class FamilySettingsParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(FamilySettingsParse, ReadsWhatIsWellFormedAndNothingElse)
{
    const auto& c = GetParam();
    // Parses bytes in memory, so these cases need no file.
    const auto contents = FamilySettings::parse(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(contents.status, c.status) << contents.reason;
    // A reason is given exactly when the status is not read, so an empty reason alone shows
    // success.
    EXPECT_EQ(contents.reason.empty(), contents.status == Status::read) << contents.reason;
    EXPECT_EQ(contents.isOn(kSeen), std::string(c.seen) == "1");
    // An unreadable input yields no entries at all, so nothing partial can be merged and written
    // back.
    if (contents.status == Status::unreadable)
    {
        EXPECT_TRUE(contents.entries.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, FamilySettingsParse, ::testing::ValuesIn(parseCases()));

TEST(FamilySettingsValues, OnAsPropertySetReadsABool)
{
    struct Case
    {
        const char* value;
        bool on;
    };
    // Each string is read both by our parser and by JUCE's PropertySet, so the two agree even on
    // odd ones such as "4294967296" read as off and "99999999999999999999" read as on.
    for (const auto& c : {Case{"1", true}, Case{"0", false}, Case{" 2", true}, Case{"\t-1", true}, Case{"01", true},
                          Case{"1x", true}, Case{"true", false}, Case{"", false}, Case{"+1", true},
                          Case{"4294967296", false}, Case{"99999999999999999999", true}, Case{"\t\r\n 7", true},
                          Case{"0x1", false}, Case{"00", false}, Case{"-0", false}})
    {
        // Wraps the value in a one-entry file under the name "k".
        const auto text = "<PROPERTIES><VALUE name=\"k\" val=\"" + std::string(c.value) + "\"/></PROPERTIES>";
        EXPECT_EQ(FamilySettings::parse(text.data(), text.size()).isOn("k"), c.on) << "'" << c.value << "'";
        // JUCE's own reading is the reference the expected column has to match.
        juce::PropertySet juce;
        juce.setValue("k", c.value);
        EXPECT_EQ(juce.getBoolValue("k"), c.on) << "as JUCE reads '" << c.value << "'";
    }
}

TEST(FamilySettingsValues, TheMergeSetsTheFirstEntryOfANameAndKeepsEveryOther)
{
    // Five entries, two of them named seen_Vt-001: one with val "0", a later one with content "x".
    const std::string text = "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"seen_Vt-001\" val=\"0\"/>"
                             "<OTHER/><VALUE name=\"seen_Vt-001\">x</VALUE><VALUE name=\"b\"><B/></VALUE></PROPERTIES>";
    const auto contents = FamilySettings::parse(text.data(), text.size());
    ASSERT_EQ(contents.status, Status::read) << contents.reason;
    // The first seen entry takes the new value in place, the later one of the same name is
    // dropped, OTHER and b keep their element text, and the unknown name "new" is appended: 5
    // entries, not 6.
    const auto merged = FamilySettings::merged(contents.entries, {{kSeen, "1"}, {"new", "n"}});
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0].element, "<VALUE name=\"a\" val=\"1\"/>");
    EXPECT_EQ(merged[1].element, "<VALUE name=\"seen_Vt-001\" val=\"1\"/>");
    EXPECT_EQ(merged[2].element, "<OTHER/>");
    EXPECT_EQ(merged[3].element, "<VALUE name=\"b\"><B/></VALUE>");
    EXPECT_EQ(merged[4].element, "<VALUE name=\"new\" val=\"n\"/>");
}

// ---------------------------------------------------------------------------------------------------------------
// Files

TEST_F(FamilySettingsFile, NoFileIsFirstUseAndTheSaveMakesTheFolderAndTheFile)
{
    // With no folder the reader reports none, the first-use status, and the save must create both
    // the folder and the file.
    ASSERT_TRUE(folder.deleteRecursively());
    EXPECT_EQ(read().status, Status::none);
    const auto saved = markSeen();
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_TRUE(read().isOn(kSeen));
    struct stat made
    {
    };
    ASSERT_EQ(::stat(file().getFullPathName().toRawUTF8(), &made), 0);
    // umask can only be read by setting it, so the next line puts the old mask straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common mask 022 this expects 0644.
    EXPECT_EQ(made.st_mode & 0777, 0644 & ~mask) << "as JUCE's FileOutputStream makes it";
    // A single child shows the save left no temporary file beside the result.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "no temporary file is left";
}

TEST_F(FamilySettingsFile, APrivateFileStaysPrivate)
{
    write("<PROPERTIES/>");
    // The file's mode is narrowed before the save to show the merge keeps it rather than applying
    // 0644 again.
    ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(markSeen().ok);
    struct stat saved
    {
    };
    ASSERT_EQ(::stat(file().getFullPathName().toRawUTF8(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 0777, 0600u);
}

TEST_F(FamilySettingsFile, SavingWhatTheFileHoldsWritesNothing)
{
    // The first save may rewrite this file into the serialiser's layout; the check is that a
    // second save of the same value changes nothing.
    write("<PROPERTIES>\r\n  <VALUE name=\"seen_Vt-001\" val=\"1\"/>\r\n</PROPERTIES>");
    ASSERT_TRUE(markSeen().ok);
    const auto first = bytesOf(file());
    struct stat before
    {
    };
    ASSERT_EQ(::stat(file().getFullPathName().toRawUTF8(), &before), 0);
    ASSERT_TRUE(markSeen().ok);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(file().getFullPathName().toRawUTF8(), &after), 0);
    // An unchanged inode shows the file was not replaced by a newly written one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(bytesOf(file()), first);
}

// What stands at the file's name, and whether our reader reads it.
struct NameCase
{
    const char* what;
    // Creates whatever should stand at the file's name, given that name and the temporary home for
    // any targets.
    std::function<void(const juce::File& name, const juce::File& home)> make;
    Status status;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

std::vector<NameCase> nameCases()
{
    // Makes name a symbolic link to target; its ASSERT leaves only this lambda.
    const auto link = [](const juce::File& name, const std::string& target)
    { ASSERT_EQ(::symlink(target.c_str(), name.getFullPathName().toRawUTF8()), 0); };
    // Each case puts something other than a plain small file at the name: a FIFO that would block
    // a reader, an endless device, a dangling link, a folder, oversized files; only the link to a
    // regular file is readable.
    return {
        {"a FIFO",
         [](const juce::File& name, const juce::File&)
         { ASSERT_EQ(::mkfifo(name.getFullPathName().toRawUTF8(), 0644), 0); },
         Status::unreadable},
        {"a link to a FIFO",
         [link](const juce::File& name, const juce::File& home)
         {
             const auto fifo = home.getChildFile("fifo").getFullPathName();
             ASSERT_EQ(::mkfifo(fifo.toRawUTF8(), 0644), 0);
             link(name, fifo.toStdString());
         },
         Status::unreadable},
        {"a link to a device that never ends",
         [link](const juce::File& name, const juce::File&) { link(name, "/dev/zero"); }, Status::unreadable},
        {"a link to nothing",
         [link](const juce::File& name, const juce::File& home)
         { link(name, home.getChildFile("missing").getFullPathName().toStdString()); },
         Status::unreadable},
        {"a folder", [](const juce::File& name, const juce::File&) { ASSERT_TRUE(name.createDirectory().wasOk()); },
         Status::unreadable},
        {"a file larger than 64 KiB",
         [](const juce::File& name, const juce::File&)
         {
             const std::string big = "<PROPERTIES>" + std::string(70000, ' ') + "</PROPERTIES>";
             ASSERT_TRUE(name.replaceWithData(big.data(), big.size()));
         },
         Status::unreadable},
        {"a sparse file of a gigabyte",
         [](const juce::File& name, const juce::File&)
         {
             const int fd = ::open(name.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
             ASSERT_GE(fd, 0);
             // 1 << 30 is one GiB, reached by truncation, so the file reports that size without
             // writing the data.
             ASSERT_EQ(::ftruncate(fd, 1 << 30), 0);
             ::close(fd);
         },
         Status::unreadable},
        {"a link to a regular file",
         [link](const juce::File& name, const juce::File& home)
         {
             const auto target = home.getChildFile("dotfiles-settings");
             ASSERT_TRUE(target.replaceWithText("<PROPERTIES><VALUE name=\"kessel\" val=\"k\"/></PROPERTIES>"));
             link(name, target.getFullPathName().toStdString());
         },
         Status::read},
    };
}

// Combines the file fixture's folder and helpers with a NameCase parameter.
class FamilySettingsName : public FamilySettingsFile, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(FamilySettingsName, ReadsOnlyARegularFileWithoutBlockingAndNeverWritesThroughALink)
{
    const auto& c = GetParam();
    c.make(file(), home.path());
    struct stat name
    {
    };
    // lstat looks at the name itself, not a link's target, so the later comparison sees whether
    // the name was replaced.
    ASSERT_EQ(::lstat(file().getFullPathName().toRawUTF8(), &name), 0);

    const auto contents = read();
    EXPECT_EQ(contents.status, c.status) << contents.reason;
    const auto saved = markSeen();
    // The save may succeed only where the read did; anything unreadable must make it fail.
    EXPECT_EQ(saved.ok, c.status == Status::read) << saved.message;

    struct stat after
    {
    };
    ASSERT_EQ(::lstat(file().getFullPathName().toRawUTF8(), &after), 0);
    // For an unreadable name, the same inode and mode show the save left the thing at the name
    // untouched and reported why.
    if (c.status == Status::unreadable)
    {
        EXPECT_FALSE(saved.message.empty());
        EXPECT_EQ(after.st_ino, name.st_ino) << "what cannot be read is kept";
        EXPECT_EQ(after.st_mode, name.st_mode);
        return;
    }
    // The link is replaced by the merged file, as PropertiesFile's own save replaces it; its target stays as it was.
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(home.path().getChildFile("dotfiles-settings").loadFileAsString(),
              "<PROPERTIES><VALUE name=\"kessel\" val=\"k\"/></PROPERTIES>");
    // The merged file holds both our key and the entry read through the link.
    const auto back = read();
    EXPECT_TRUE(back.isOn(kSeen));
    EXPECT_EQ(back.value("kessel"), std::optional<std::string>("k"));
}

INSTANTIATE_TEST_SUITE_P(AtTheName, FamilySettingsName, ::testing::ValuesIn(nameCases()));

TEST_F(FamilySettingsFile, AFileTheReaderCannotReadIsNeverWrittenOver)
{
    // The last input splits "\0" and "1" into two literals so they do not join as the octal escape
    // \01; its 22 bytes hold embedded NULs, hence the explicit length.
    for (const auto& bytes : {std::string("<PROPERTIES>") + '\xff', std::string("\xff\xfe<\0P\0", 6),
                              std::string("<PROPERTIES><VALUE name=\"k\" val=\"&bogus;\"/></PROPERTIES>"),
                              std::string("PROP\1\0\0\0seen_Vt-001\0"
                                          "1\0",
                                          22)})
    {
        write(bytes);
        const auto saved = markSeen();
        EXPECT_FALSE(saved.ok);
        // The message must say the file is kept, and the bytes prove it.
        EXPECT_NE(saved.message.find("kept as it is"), std::string::npos) << saved.message;
        EXPECT_EQ(bytesOf(file()), bytes);
    }
}

TEST_F(FamilySettingsFile, ASaveThatWouldOutgrowTheReaderFailsAndKeepsTheFile)
{
    const std::string head = "<PROPERTIES><VALUE name=\"blob\" val=\"";
    const std::string tail = "\"/></PROPERTIES>";
    // Pads the val so the file is exactly kMaxFileBytes long: still readable, but adding the seen
    // entry pushes the merged result past the limit.
    const auto bytes = head + std::string(FamilySettings::kMaxFileBytes - head.size() - tail.size(), 'b') + tail;
    write(bytes);
    ASSERT_EQ(read().status, Status::read);
    const auto saved = markSeen();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.message.find("larger than 64 KiB"), std::string::npos) << saved.message;
    EXPECT_EQ(bytesOf(file()), bytes);
}

TEST_F(FamilySettingsFile, AnotherHolderOfTheLockMakesTheSaveFailInBoundedTime)
{
    write("<PROPERTIES><VALUE name=\"k\" val=\"1\"/></PROPERTIES>");
    // Holds an exclusive flock on the folder itself, the lock the save is expected to take, so the
    // save must give up and report it instead of waiting.
    const int held = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto saved = markSeen();
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.message.find("locked"), std::string::npos) << saved.message;
    EXPECT_EQ(bytesOf(file()), "<PROPERTIES><VALUE name=\"k\" val=\"1\"/></PROPERTIES>");
    ::close(held);
    // Once the descriptor is closed the lock is released and the same save succeeds.
    EXPECT_TRUE(markSeen().ok);
}

TEST_F(FamilySettingsFile, SavesFromManyThreadsLoseNoName)
{
    // 4 threads of 25 saves each write 100 distinct names, so a final count of 100 means no save
    // overwrote another's entry.
    constexpr int kThreads = 4, kSaves = 25;
    std::atomic<int> failures{0};
    {
        // The watchdog covers the whole run up to the last join.
        const testutil::Watchdog watchdog("the saves", kBound);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [this, t, &failures]
                {
                    for (int i = 0; i < kSaves; ++i)
                        if (!FamilySettings::save(
                                 folder, {{"thread" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i)}})
                                 .ok)
                            ++failures;
                });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const auto contents = read();
    ASSERT_EQ(contents.status, Status::read);
    EXPECT_EQ(contents.entries.size(), static_cast<std::size_t>(kThreads * kSaves));
}

// ---------------------------------------------------------------------------------------------------------------
// HOME

class ScopedHome
{
public:
    // Sets HOME to the given value, or removes it for null, remembering the earlier value for the
    // destructor.
    explicit ScopedHome(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            previous = old;
        if (value != nullptr)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~ScopedHome() { ::setenv("HOME", previous.c_str(), 1); }
    // Not copyable, so each instance restores HOME exactly once.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::string previous;
};

TEST_F(FamilySettingsFile, TheFolderComesFromAHomeThatIsAnAbsolutePathOfText)
{
    // With HOME at the temporary home, the default folder is the fixture's folder.
    EXPECT_EQ(FamilySettings::defaultFolder(), folder);
    // "a\xc0\xaf" and "b" are separate literals so the hex escape does not swallow the b, which is
    // a hex digit.
    for (const char* hostile : {"", "relative/home", "/home/\xff\xfe",
                                "/home/a\xc0\xaf"
                                "b",
                                "/home/line\nbreak", "/home/tab\there"})
    {
        // Scoped to the loop body, so HOME is put back after each hostile value.
        const ScopedHome scoped(hostile);
        // Each such HOME gives an empty File, which reading reports as unreadable and saving
        // refuses.
        EXPECT_EQ(FamilySettings::defaultFolder(), juce::File()) << "'" << hostile << "'";
        EXPECT_EQ(FamilySettings::read(FamilySettings::defaultFolder()).status, Status::unreadable);
        EXPECT_FALSE(FamilySettings::save(FamilySettings::defaultFolder(), {{kSeen, "1"}}).ok);
    }
    // A 5001-character path, which must also give no folder.
    const std::string longHome = "/" + std::string(5000, 'h');
    const ScopedHome scoped(longHome.c_str());
    EXPECT_EQ(FamilySettings::defaultFolder(), juce::File());
}
} // namespace
