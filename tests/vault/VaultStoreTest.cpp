// The take list read from the captures folder and the edits file beside the takes.

#include "MessagePump.h"
#include "vault/VaultTestSupport.h"

#include "vault/BoundedJson.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using vaulttest::rampTake;

class VaultStoreFolder : public vaulttest::VaultTest
{
protected:
    // The edits file sits directly inside the captures folder, under the name
    // VaultStore::kEditsFileName.
    juce::File editsFile() const { return captures().getChildFile(VaultStore::kEditsFileName); }

    // The folder is created first so the write has a parent. rampTake(2, frames) gives two
    // channels, and all of its frames are written at the given rate. For example, 22050 frames at
    // 22050.0 Hz make a take of 1.0 second. The EXPECT checks that the take lands at the requested
    // path and not under another name.
    juce::File writeWav(const juce::String& name, int frames, double rate = 44100.0) const
    {
        const auto file = captures().getChildFile(name);
        captures().createDirectory();
        const auto written = VaultStore::writeStereoWav(file, rampTake(2, frames), 0, frames, rate);
        EXPECT_EQ(written, file);
        return file;
    }

    // If the file is missing or does not parse, juce::JSON::parse gives a void var, and every
    // lookup on it is void too.
    juce::var readEditsBack() const { return juce::JSON::parse(editsFile().loadFileAsString()); }
};

// Sets a file's modification time to whole seconds plus milliseconds.
void setModificationTime(const juce::File& file, time_t seconds, long milliseconds)
{
    // For utimensat, times[0] is the access time and times[1] the modification time. Both get the
    // same value.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    // Milliseconds become nanoseconds here: 500 ms gives 500000000 ns. Flag 0 follows symbolic
    // links, so setting a link's target also sets the time the link reports.
    times[0].tv_nsec = times[1].tv_nsec = milliseconds * 1000000L;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

// Gives the file names in list order, so a whole ordering can be compared as one joined string.
juce::StringArray namesOf(const std::vector<SordelProcessor::VaultCapture>& takes)
{
    juce::StringArray names;
    for (const auto& t : takes)
        names.add(t.file.getFileName());
    return names;
}

// Builds a take with a length of 1.0 second, then sets the region, the fade-in and its curve, and
// marks it as edited. fadeOut and fadeOutCurve keep whatever makeTake gave them.
SordelProcessor::VaultCapture editedTake(const juce::File& file, float start, float end, float fadeIn, int curve)
{
    auto take = VaultStore::makeTake(file, 1.0);
    take.regionStart = start;
    take.regionEnd = end;
    take.fadeIn = fadeIn;
    take.fadeInCurve = curve;
    take.hasEdits = true;
    return take;
}

// captures() is never created here. So the rescan leaves the in-memory list as it was, the save
// creates no folder, and saveEdits reports failure.
TEST_F(VaultStoreFolder, WithoutTheFolderTheListStaysAndNothingIsSaved)
{
    auto proc = testutil::makeProcessor();
    proc->vaultCaptures() = {editedTake(juce::File("/elsewhere/a.wav"), 0.1f, 0.9f, 0.0f, 0)};
    proc->vaultRescanFromDisk();
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    proc->vaultSaveEditsToDisk();
    EXPECT_FALSE(captures().exists());
    EXPECT_FALSE(VaultStore::saveEdits(captures(), proc->vaultCaptures()));
}

// Only directly contained entries whose extension is .wav in any letter case are listed, and
// hidden ones count too. notes.txt, the folder named folder.wav and the file inside it are left
// out. A file that is no valid WAV (broken.wav) is still listed, and a link is listed under its
// own name.
TEST_F(VaultStoreFolder, TheListHoldsTheWavFilesInAnyCaseNewestFirstByMilliseconds)
{
    writeWav("a.wav", 4410);
    writeWav("B.WAV", 22050, 22050.0);
    writeWav(".hidden.Wav", 100);
    vaulttest::writeText(captures().getChildFile("broken.wav"), "not a wav file");
    vaulttest::writeText(captures().getChildFile("notes.txt"), "not a take");
    captures().getChildFile("folder.wav").createDirectory();
    vaulttest::writeText(captures().getChildFile("folder.wav").getChildFile("inner.wav"), "in a subfolder");
    const auto outside = homeFolder().getChildFile("elsewhere.wav");
    VaultStore::writeStereoWav(outside, rampTake(1, 441), 0, 441, 44100.0);
    ASSERT_TRUE(outside.createSymbolicLink(captures().getChildFile("link.wav"), true));

    // The times share one second and differ only in milliseconds, so the order below can come from
    // the millisecond part alone. The link takes the 300 ms set on its target, through the
    // link-following utimensat above.
    const time_t second = 1700000000;
    setModificationTime(captures().getChildFile("a.wav"), second, 100);
    setModificationTime(captures().getChildFile(".hidden.Wav"), second, 200);
    setModificationTime(outside, second, 300);
    setModificationTime(captures().getChildFile("B.WAV"), second, 500);
    setModificationTime(captures().getChildFile("broken.wav"), second, 900);
    // The seconds and milliseconds join into one count: 1700000000 * 1000 + 500.
    EXPECT_EQ(VaultStore::modificationTimeMs(captures().getChildFile("B.WAV")), 1700000000500);

    auto proc = testutil::makeProcessor();
    // The list is seeded with an entry that is not in the folder, so the check below shows that a
    // rescan replaces the list rather than adding to it.
    proc->vaultCaptures() = {VaultStore::makeTake(juce::File("/old.wav"), 3.0)};
    proc->vaultRescanFromDisk();
    // The names are ordered by descending time: broken 900, B 500, link 300, .hidden 200, a 100.
    EXPECT_EQ(namesOf(proc->vaultCaptures()).joinIntoString(" "), "broken.wav B.WAV link.wav .hidden.Wav a.wav");

    // Each length is frames / rate, in list order. broken.wav gives 0.0 because it cannot be read.
    // B.WAV is 22050/22050 = 1.0. The link is 441/44100 = 0.01, .hidden is 100/44100, and a.wav is
    // 4410/44100 = 0.1.
    const double expectedSeconds[] = {0.0, 1.0, 0.01, 100.0 / 44100.0, 0.1};
    for (std::size_t i = 0; i < proc->vaultCaptures().size(); ++i)
    {
        const auto& take = proc->vaultCaptures()[i];
        EXPECT_DOUBLE_EQ(take.lengthSeconds, expectedSeconds[i]) << i;
        // A freshly scanned take is named after its file without the extension, spans the whole
        // region 0 to 1 and has no edits.
        EXPECT_EQ(take.name, take.file.getFileNameWithoutExtension());
        EXPECT_EQ(take.regionStart, 0.0f);
        EXPECT_EQ(take.regionEnd, 1.0f);
        EXPECT_FALSE(take.hasEdits);
    }
}

// Each case is one entry of the edits file and the take fields it should give. From the table:
// start and end are only used when both are numbers and start is below end, otherwise the region
// is 0 to 1. Fades are clamped to 0..1 and curves to 0..4. Any object entry sets hasEdits, even
// one whose members are all unusable. An entry that is not an object gives no edits.
TEST_F(VaultStoreFolder, EditsAreReadWithinTheirRanges)
{
    struct Case
    {
        const char* take;
        const char* entry;
        bool hasEdits;
        float start, end, fadeIn, fadeOut;
        int inCurve, outCurve;
    };
    // In wide.wav, fic 4294967297 is clamped to 4. It is not cut to 32 bits, which would give 1.
    // In huge.wav, fo past the float range clamps to 1 and foc at the most negative 64-bit value
    // clamps to 0.
    const Case cases[] = {
        {"reversed.wav", R"({"s":0.8,"e":0.3,"fi":0.1,"fo":0.2,"fic":2,"foc":3})", true, 0, 1, 0.1f, 0.2f, 2, 3},
        {"no-end.wav", R"({"s":0.2,"fi":0.05})", true, 0, 1, 0.05f, 0, 0, 0},
        {"limits.wav", R"({"s":0.2,"e":0.6,"fi":1.5,"fo":-1,"fic":7,"foc":-2})", true, 0.2f, 0.6f, 1, 0, 4, 0},
        {"zero.wav", R"({"s":0.1,"e":0.9,"fic":0,"foc":1})", true, 0.1f, 0.9f, 0, 0, 0, 1},
        {"huge.wav",
         R"({"s":-0,"e":1e999,"fi":1e-999,"fo":123456789012345678901234567890,"fic":1e999,"foc":-9223372036854775808})",
         true, 0, 1, 0, 1, 4, 0},
        {"wide.wav", R"({"s":-1e999,"e":4294967297,"fi":"nan","fo":0.5,"fic":4294967297,"foc":1})", true, 0, 1, 0, 0.5f,
         4, 1},
        // Only JSON numbers are numbers: a string (which JUCE would convert, overflowing on a huge exponent), a bool,
        // null, an array or an object counts as a missing member.
        {"texts.wav", R"({"s":"0.771e3087","e":"0.5","fi":"0.2","fo":"1e-999999999","fic":"2","foc":"4"})", true, 0, 1,
         0, 0, 0, 0},
        {"others.wav", R"({"s":true,"e":[0.5],"fi":null,"fo":{"v":0.5},"fic":true,"foc":[3]})", true, 0, 1, 0, 0, 0, 0},
        {"numbers beside texts.wav", R"({"s":0.25,"e":"0.5","fi":0.125,"fo":false,"fic":3,"foc":"3"})", true, 0, 1,
         0.125f, 0, 3, 0},
        {"negative zero.wav", R"({"s":-0.0,"e":0.5,"fi":-0e999,"fo":-0,"fic":-0,"foc":-0.0})", true, 0, 0.5f, 0, 0, 0,
         0},
        {"number.wav", "5", false, 0, 1, 0, 0, 0, 0},
        {"string.wav", R"("text")", false, 0, 1, 0, 0, 0, 0},
        {"missing.wav", nullptr, false, 0, 1, 0, 0, 0, 0},
    };
    // Every take file holds only "x", which is enough for it to be listed. The closing "last":
    // null member lets each case line end in a comma, and it names no take.
    juce::String json = "{\n";
    for (const auto& c : cases)
    {
        vaulttest::writeText(captures().getChildFile(c.take), "x");
        if (c.entry != nullptr)
            json << "  \"" << c.take << "\" : " << c.entry << ",\n";
    }
    json << "  \"last\": null\n}";
    vaulttest::writeText(editsFile(), json);

    auto proc = testutil::makeProcessor();
    proc->vaultRescanFromDisk();
    // Every file is listed, including those without an entry.
    ASSERT_EQ(proc->vaultCaptures().size(), std::size(cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.take);
        // The files are looked up by name, because the list is ordered by modification time, not
        // by the table.
        const auto it = std::find_if(proc->vaultCaptures().begin(), proc->vaultCaptures().end(),
                                     [&](const auto& t) { return t.file.getFileName() == c.take; });
        ASSERT_NE(it, proc->vaultCaptures().end());
        EXPECT_EQ(it->hasEdits, c.hasEdits);
        EXPECT_FLOAT_EQ(it->regionStart, c.start);
        EXPECT_FLOAT_EQ(it->regionEnd, c.end);
        EXPECT_FLOAT_EQ(it->fadeIn, c.fadeIn);
        EXPECT_FLOAT_EQ(it->fadeOut, c.fadeOut);
        EXPECT_EQ(it->fadeInCurve, c.inCurve);
        EXPECT_EQ(it->fadeOutCurve, c.outCurve);
        // A negative zero would be saved as "-0.0" and read back as another entry than it was saved as.
        for (const float v : {it->regionStart, it->regionEnd, it->fadeIn, it->fadeOut})
            EXPECT_FALSE(std::signbit(v)) << v;
    }
}

// These are a cut-off object, an array at the top level and an empty text. Each gets a new
// processor, so no edits can carry over from an earlier round.
TEST_F(VaultStoreFolder, AnUnreadableEditsFileAppliesNothing)
{
    for (const char* text : {"{\"a.wav\": {\"s\": 0.5, \"e\": 0.7", "[{\"a.wav\": {\"s\": 0.5}}]", ""})
    {
        SCOPED_TRACE(text);
        vaulttest::writeText(captures().getChildFile("a.wav"), "x");
        vaulttest::writeText(editsFile(), text);
        auto proc = testutil::makeProcessor();
        proc->vaultRescanFromDisk();
        ASSERT_EQ(proc->vaultCaptures().size(), 1u);
        EXPECT_FALSE(proc->vaultCaptures()[0].hasEdits);
    }
}

// The old file holds an entry for a take that no longer exists, with a member unknown to the
// vault. It also holds non-object entries, a non-object entry for a take that will be edited, and
// an object for a take that will have no edits.
TEST_F(VaultStoreFolder, SavingMergesTheListedTakesIntoTheOldEntries)
{
    vaulttest::writeText(editsFile(), R"({"gone.wav":{"s":0.5,"e":0.6,"extra":[1,"two",true,null]},
        "number.wav":5, "string.wav":"x", "edited.wav":3, "plain.wav":{"s":0.1,"e":0.2}})");
    auto proc = testutil::makeProcessor();
    auto added = editedTake(captures().getChildFile("new.wav"), 0.1f, 0.7f, 0.05f, 3);
    added.fadeOut = 1.0e-5f;
    proc->vaultCaptures() = {added, editedTake(captures().getChildFile("edited.wav"), 0.25f, 0.5f, 0.0f, 4),
                             VaultStore::makeTake(captures().getChildFile("plain.wav"), 2.0)};
    // Saving keeps the entries of takes that are not in the list, unchanged. It replaces or adds
    // an entry for each edited take and drops the entry of each listed take without edits. Here
    // that is plain.wav, so it is missing from the keys checked below.
    proc->vaultSaveEditsToDisk();

    const auto text = editsFile().loadFileAsString();
    // The file is written on one line with no line breaks.
    EXPECT_FALSE(text.containsChar('\n'));
    juce::MemoryBlock bytes;
    editsFile().loadFileAsData(bytes);
    // 0xef is the first byte of the UTF-8 byte-order mark.
    EXPECT_NE(static_cast<const unsigned char*>(bytes.getData())[0], 0xef); // no byte-order mark

    const auto root = readEditsBack();
    auto* object = root.getDynamicObject();
    ASSERT_NE(object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add(p.name.toString());
    // Old keys keep their order and their places, and edited.wav stays where its old entry was. A
    // take with no earlier entry, new.wav, is added at the end.
    EXPECT_EQ(keys.joinIntoString(" "), "gone.wav number.wav string.wav edited.wav new.wav");
    // Comparing both as compact JSON shows the unknown "extra" member survived, with all of its
    // value types.
    EXPECT_EQ(juce::JSON::toString(root["gone.wav"], true),
              juce::JSON::toString(juce::JSON::parse(R"({"s":0.5,"e":0.6,"extra":[1,"two",true,null]})"), true));
    EXPECT_EQ(static_cast<int>(root["number.wav"]), 5);
    EXPECT_EQ(root["string.wav"].toString(), "x");

    const auto entry = root["new.wav"];
    juce::StringArray entryKeys;
    for (const auto& p : entry.getDynamicObject()->getProperties())
        entryKeys.add(p.name.toString());
    EXPECT_EQ(entryKeys.joinIntoString(" "), "s e fi fo fic foc t") << "the six members, then when the change was made";
    // The fractions are the floats' own doubles, not rounded decimals.
    EXPECT_EQ(static_cast<double>(entry["s"]), static_cast<double>(0.1f));
    EXPECT_EQ(static_cast<double>(entry["e"]), static_cast<double>(0.7f));
    EXPECT_EQ(static_cast<double>(entry["fi"]), static_cast<double>(0.05f));
    EXPECT_EQ(static_cast<double>(entry["fo"]), static_cast<double>(1.0e-5f));
    EXPECT_EQ(static_cast<int>(entry["fic"]), 3);
    // foc keeps makeTake's value, which editedTake does not set, and it is still written as an
    // integer.
    EXPECT_TRUE(entry["foc"].isInt());
    EXPECT_EQ(static_cast<double>(root["edited.wav"]["s"]), 0.25);
    EXPECT_EQ(static_cast<int>(root["edited.wav"]["fic"]), 4);
}

// An existing but empty folder empties the list, unlike the missing folder in the first test,
// where the list stayed.
TEST_F(VaultStoreFolder, AnEmptyFolderListsNothingAndSavesOnlyTheOldEntries)
{
    captures().createDirectory();
    auto proc = testutil::makeProcessor();
    proc->vaultCaptures() = {VaultStore::makeTake(juce::File("/old.wav"), 3.0)};
    proc->vaultRescanFromDisk();
    EXPECT_TRUE(proc->vaultCaptures().empty());
    ASSERT_TRUE(proc->vault().waitForLibrary(
        testpump::kGenerousWaitMs)); // what was pending before the rescan is saved meanwhile
    proc->vaultSaveEditsToDisk();
    // With no listed takes and no earlier file, the save writes an empty object.
    EXPECT_EQ(editsFile().loadFileAsString(), "{}");
    // An entry written from outside names no listed take, so the next save keeps it.
    vaulttest::writeText(editsFile(), R"({"other.wav":{"s":0.5}})");
    proc->vaultSaveEditsToDisk();
    EXPECT_EQ(static_cast<double>(readEditsBack()["other.wav"]["s"]), 0.5);
}

// The inner block ends the first processor before a second one reads the folder, so the edits must
// come back from disk.
TEST_F(VaultStoreFolder, TakesNamedWithCharactersOutsideTheBmpKeepTheirEdits)
{
    const auto name = juce::String::fromUTF8("\xf0\x9f\x8e\xb9 take \xf0\x9f\x98\x80");
    const auto file = writeWav(name + ".wav", 100);
    {
        auto proc = testutil::makeProcessor();
        proc->vaultRescanFromDisk();
        ASSERT_EQ(proc->vaultCaptures().size(), 1u);
        proc->vaultCaptures()[0] = editedTake(file, 0.3f, 0.6f, 0.1f, 2);
        proc->vaultSaveEditsToDisk();
    }
    auto reloaded = testutil::makeProcessor();
    reloaded->vaultRescanFromDisk();
    ASSERT_EQ(reloaded->vaultCaptures().size(), 1u);
    EXPECT_EQ(reloaded->vaultCaptures()[0].name, name);
    EXPECT_TRUE(reloaded->vaultCaptures()[0].hasEdits);
    EXPECT_FLOAT_EQ(reloaded->vaultCaptures()[0].regionStart, 0.3f);
    EXPECT_EQ(reloaded->vaultCaptures()[0].fadeInCurve, 2);

    // A file whose writer escaped the characters as UTF-16 surrogate pairs is read the same way.
    auto* entry = new juce::DynamicObject();
    entry->setProperty("s", 0.4);
    entry->setProperty("e", 0.8);
    auto* root = new juce::DynamicObject();
    root->setProperty(file.getFileName(), juce::var(entry));
    const auto escaped = juce::JSON::toString(juce::var(root), true);
    ASSERT_TRUE(escaped.containsIgnoreCase("\\ud83c"));
    vaulttest::writeText(editsFile(), escaped);
    reloaded->vaultRescanFromDisk();
    EXPECT_TRUE(reloaded->vaultCaptures()[0].hasEdits);
    EXPECT_FLOAT_EQ(reloaded->vaultCaptures()[0].regionEnd, 0.8f);
}
} // namespace

namespace
{
// A hostile folder: the scan returns (the FIFO is never opened), lists what is real with the lengths its
// files hold, marks what cannot be a take, and keeps the unparsable edits file aside instead of parsing it.
TEST_F(VaultStoreFolder, AHostileFolderListsWhatIsRealAndKeepsABadEditsFileAside)
{
    // What HostileFolder puts in captures() is checked only through the names and counts below.
    const vaulttest::HostileFolder folder(captures());
    // The scan must come back even though the folder holds a FIFO.
    const auto takes = VaultStore::scanFolder(captures());
    struct Expected
    {
        const char* name;
        bool readable;
        int frames;
    };
    const Expected expected[] = {
        {"good.wav", true, vaulttest::HostileFolder::kGoodFrames},
        {"lying.wav", true, vaulttest::HostileFolder::kLyingFrames},
        {"truncated.wav", true, vaulttest::HostileFolder::kTruncatedFrames},
        {"rate zero.wav", false, 0},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.name);
        const auto it =
            std::find_if(takes.begin(), takes.end(), [&e](const auto& t) { return t.file.getFileName() == e.name; });
        ASSERT_NE(it, takes.end());
        EXPECT_EQ(it->readable, e.readable);
        // Each length is frames / 44100 within 1e-9. A take that cannot be read, such as the one
        // with a rate of zero, gets a length of 0 and 0 frames from probeTake as well.
        EXPECT_NEAR(it->lengthSeconds, e.frames / 44100.0, 1e-9);
        EXPECT_FALSE(it->hasEdits);
        const auto info = VaultStore::probeTake(it->file);
        EXPECT_EQ(info.frames, e.readable ? e.frames : 0);
    }
    // Five takes are listed while four are checked by name, and the FIFO is not among them.
    EXPECT_EQ(takes.size(), 5u) << "the FIFO is not listed";
    EXPECT_FALSE(VaultStore::isRegularFile(folder.fifo));

    // The bad edits file is kept aside, whole, and the next save starts a new one beside it.
    const auto aside =
        captures().getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix);
    EXPECT_FALSE(folder.edits.exists());
    ASSERT_TRUE(aside.existsAsFile());
    EXPECT_EQ(aside.loadFileAsString(), folder.nested);
    // A save after the move writes a new edits file with the first take's start. The file kept
    // aside keeps the text it had.
    auto edited = takes;
    edited[0].hasEdits = true;
    edited[0].regionStart = 0.5f;
    ASSERT_TRUE(VaultStore::saveEdits(captures(), edited));
    EXPECT_EQ(static_cast<double>(readEditsBack()[juce::Identifier(edited[0].file.getFileName())]["s"]), 0.5);
    EXPECT_EQ(aside.loadFileAsString(), folder.nested);
}

// Edits files that cannot be read give no edits and are kept aside; the next one set aside gets a free name.
TEST_F(VaultStoreFolder, UnreadableEditsFilesAreKeptAsideAndNeverParsed)
{
    // Each case plants its own bad edits file on top of the previous round's result.
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
    };
    const Case cases[] = {
        {"deep arrays", [](const juce::File& f) { f.replaceWithText(juce::String::repeatedString("[", 5000)); }},
        {"deep objects", [](const juce::File& f) { f.replaceWithText(juce::String::repeatedString("{\"a\":", 5000)); }},
        {"single quotes that hide deep arrays from a bracket count",
         [](const juce::File& f) { f.replaceWithText("{\"a\":['\"'," + juce::String::repeatedString("[", 300000)); }},
        {"not JSON", [](const juce::File& f) { f.replaceWithText("{\"a.wav\": {\"s\": 0.5"); }},
        {"not an object", [](const juce::File& f) { f.replaceWithText("[1, 2]"); }},
        {"too large", [](const juce::File& f)
         { f.replaceWithText("{\"a.wav\":{\"s\":0.5}}" + juce::String::repeatedString(" ", 5 * 1024 * 1024)); }},
        {"a FIFO", [](const juce::File& f) { ::mkfifo(f.getFullPathName().toRawUTF8(), 0644); }},
    };
    const auto file = writeWav("a.wav", 441);
    int asideCount = 0;
    // Each scan moves that round's file aside, so no edits file is left. The count of
    // "*.unreadable*" files grows by one each round, which shows that each file moved aside gets a
    // name no earlier one holds. The FIFO case also shows the scan does not block on it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.make(editsFile());
        const auto takes = VaultStore::scanFolder(captures());
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_FALSE(takes[0].hasEdits);
        EXPECT_FALSE(editsFile().exists());
        ++asideCount;
        EXPECT_EQ(captures().findChildFiles(juce::File::findFiles, false, "*.unreadable*").size(), asideCount);
    }
    // A sound file nested within the bound is read.
    editsFile().replaceWithText(R"({"a.wav":{"s":0.25,"e":0.75,"x":[[[[1]]]]}})");
    const auto takes = VaultStore::scanFolder(captures());
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_TRUE(takes[0].hasEdits);
    EXPECT_FLOAT_EQ(takes[0].regionStart, 0.25f);
    EXPECT_EQ(takes[0].file, file);
}
} // namespace

namespace
{
// Joins `times` copies of s. A count of 0 or less gives an empty string.
std::string repeated(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// What the edits file's text gives: hostile texts are unreadable (and never run the reader out of stack), odd
// but well-formed ones are read.
TEST(VaultEditsText, HostileTextsAreUnreadableAndWellFormedOnesAreRead)
{
    // unreadable means parseEditsText returns false. empty means it returns true but gives no
    // object. read means it returns true and gives an object.
    enum Outcome
    {
        unreadable,
        empty,
        read
    };
    // Depth is counted per nesting level, and the outer object is one of them. "{" plus depth-1
    // arrays reaches exactly kMaxEditsDepth and is read. One more array, or depth+1 nested
    // objects, is refused.
    const int depth = VaultStore::kMaxEditsDepth;
    struct Case
    {
        const char* what;
        std::string text;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a single quote hides deep arrays from a bracket count", R"({"a":['"',)" + repeated("[", 300000), unreadable},
        {"the same closed", R"({"a":['"',)" + repeated("[", 300000) + repeated("]", 300000) + "]}", unreadable},
        {"a chain of objects", repeated("{\"a\":", 300000), unreadable},
        {"a closed chain of objects", repeated("{\"a\":", 300000) + "1" + repeated("}", 300000), unreadable},
        {"deep nesting inside strings does not count", R"({"a.wav":{"s":0.5},"n":")" + repeated("[{", 300000) + "\"}",
         read},
        {"nested exactly to the bound", "{\"a\":" + repeated("[", depth - 1) + repeated("]", depth - 1) + "}", read},
        {"one level past the bound", "{\"a\":" + repeated("[", depth) + repeated("]", depth) + "}", unreadable},
        {"objects exactly to the bound", repeated("{\"a\":", depth) + "1" + repeated("}", depth), read},
        {"objects one past the bound", repeated("{\"a\":", depth + 1) + "1" + repeated("}", depth + 1), unreadable},
        {"truncated in a value", R"({"a.wav":{"s":0.5,"e":0.)", unreadable},
        {"truncated in a name", R"({"a.w)", unreadable},
        {"truncated after a comma", R"({"a.wav":{"s":0.5},)", unreadable},
        {"an unknown escape", R"({"a\qb":1})", unreadable},
        {"a short unicode escape", R"({"a\u00":1})", unreadable},
        {"a lone high surrogate", R"({"a\ud83d.wav":{"s":0.5}})", read},
        {"a lone low surrogate", R"({"a\ude00.wav":{"s":0.5}})", read},
        {"invalid UTF-8 in a name", "{\"a\xff.wav\":{\"s\":0.5}}", unreadable},
        {"an encoded surrogate in a name", "{\"a\xed\xa0\x80.wav\":{\"s\":0.5}}", unreadable},
        {"a cut UTF-8 sequence", "{\"a\xe2\x82\":1}", unreadable},
        {"invalid UTF-8 outside strings", "{\"a\":1}\xc3\xa9", unreadable},
        {"numbers out of range and huge integers",
         R"({"a":1e999,"b":-1e999,"c":1e-999,"d":-0,"e":99999999999999999999999})", read},
        {"a repeated name", R"({"a.wav":{"s":0.1},"a.wav":{"s":0.2}})", read},
        {"trailing garbage", R"({"a.wav":{"s":0.5}} x)", unreadable},
        {"a second value", R"({"a.wav":{"s":0.5}}{})", unreadable},
        {"a trailing zero byte", std::string("{}\0", 3), unreadable},
        {"a trailing comma", R"({"a.wav":{"s":0.5},})", unreadable},
        {"single-quoted strings", "{'a.wav':{'s':0.5}}", unreadable},
        {"an array", R"([{"a.wav":{"s":0.5}}])", unreadable},
        {"a number", "5", unreadable},
        {"null", "null", unreadable},
        {"nothing", "", empty},
        {"only white space", " \t\r\n ", empty},
        {"white space around an object", "\n {\"a.wav\":{\"s\":0.5}} \n", read},
        {"a UTF-8 byte-order mark", "\xef\xbb\xbf{\"a.wav\":{\"s\":0.5}}", read},
        {"a byte-order mark alone", "\xef\xbb\xbf", empty},
        {"a byte-order mark twice", "\xef\xbb\xbf\xef\xbb\xbf{}", unreadable},
        {"UTF-16 little-endian with its mark", std::string("\xff\xfe{\0}\0", 6), unreadable},
        {"UTF-16 big-endian without a mark", std::string("\0{\0}", 4), unreadable},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // edits starts as 1, so the void check below proves that every outcome other than read
        // overwrites it.
        juce::var edits = 1;
        const bool readable = VaultStore::parseEditsText(c.text.data(), c.text.size(), edits);
        EXPECT_EQ(readable, c.outcome != unreadable);
        EXPECT_EQ(BoundedJson::objectOf(edits) != nullptr, c.outcome == read);
        if (c.outcome != read)
        {
            EXPECT_TRUE(edits.isVoid());
        }
    }

    // More than the edits file may hold is unreadable, whatever it holds.
    const std::string large = "{}" + std::string(VaultStore::kMaxEditsFileBytes, ' ');
    juce::var edits;
    EXPECT_FALSE(VaultStore::parseEditsText(large.data(), large.size(), edits));
    EXPECT_TRUE(VaultStore::parseEditsText(large.data(), VaultStore::kMaxEditsFileBytes, edits));
}

// Names outside the Basic Multilingual Plane, names with characters the file escapes, and a name holding a
// lone surrogate (a file name's bytes need not be valid UTF-8) keep their edits through a save and a scan.
TEST_F(VaultStoreFolder, EditsOfTakesWithAnyNameRoundTrip)
{
    const char* names[] = {
        "\xf0\x9f\x8e\xb9 take \xf0\x9f\x98\x80", // emoji
        "\xf0\xa0\x80\x8b\xf0\xaf\xa0\x80",       // CJK beyond the BMP
        "\xf4\x8f\xbf\xbf last",                  // U+10FFFF
        "quote \" back\\slash \x7f",
        "tab\tand\001control", // octal: a hex escape would swallow the "c"
        // (an encoded lone surrogate is no UTF-8: such a take has no juce::File and no edits, TakeNamesTest.cpp)
    };
    captures().createDirectory();
    std::vector<VaultStore::Take> takes;
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
        const auto file = captures().getChildFile(juce::String::fromUTF8(names[i]) + ".wav");
        vaulttest::writeText(file, "x");
        // The starts are 0.1, 0.2 up to 0.5, and i % 5 puts every curve in the range 0..4.
        takes.push_back(editedTake(file, 0.1f * static_cast<float>(i + 1), 0.95f, 0.0f, static_cast<int>(i % 5)));
    }
    // The edits are saved before any scan, so each name has to survive the way it is written and
    // read back.
    ASSERT_TRUE(VaultStore::saveEdits(captures(), takes));
    const auto scanned = VaultStore::scanFolder(captures());
    ASSERT_EQ(scanned.size(), takes.size());
    for (const auto& take : takes)
    {
        SCOPED_TRACE(take.name);
        const auto it =
            std::find_if(scanned.begin(), scanned.end(), [&](const auto& t) { return t.file == take.file; });
        ASSERT_NE(it, scanned.end());
        EXPECT_TRUE(it->hasEdits);
        EXPECT_FLOAT_EQ(it->regionStart, take.regionStart);
        EXPECT_EQ(it->fadeInCurve, take.fadeInCurve);
    }
    // No file was moved aside, which means the saved file parsed.
    EXPECT_FALSE(captures()
                     .getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix)
                     .exists());
}
} // namespace

namespace
{
// The kept edits an earlier exit left are read back by the next start: whatever a file in the keep folder holds.
class KeptEditsFiles : public vaulttest::VaultTest
{
public: // the cases below make their files through it
    // Each test starts with a keep folder that only its owner may use. Further down, mode 0755
    // stops a claim.
    void SetUp() override
    {
        VaultTest::SetUp();
        keep = homeFolder().getChildFile("keep");
        ASSERT_TRUE(keep.createDirectory());
        ASSERT_EQ(::chmod(keep.getFullPathName().toRawUTF8(), 0700), 0);
    }

    // Kept files are named "edits-" + stem + ".json" in the keep folder.
    juce::File keptFile(const juce::String& stem) const { return keep.getChildFile("edits-" + stem + ".json"); }

    // A kept file names the captures folder it belongs to and holds an array of changes. The
    // folder defaults to this test's captures path.
    juce::String keptText(const juce::String& changes, const juce::String& folder = {}) const
    {
        return "{\"folder\":" + juce::JSON::toString(folder.isEmpty() ? captures().getFullPathName() : folder) +
               ",\"changes\":[" + changes + "]}";
    }

    juce::File home() const { return homeFolder(); }

    juce::File keep;
};

// One complete change with all of its members and a full set of six edits.
constexpr const char* kGoodChange =
    R"({"name":"a.wav","from":"a.wav","basedOn":0,"sets":true,"edits":{"s":0.25,"e":0.75,"fi":0,"fo":0,"fic":0,"foc":0},"stamp":5,"movedAt":0})";
} // namespace

// Each kind of file: what is claimed, what is said as unreadable, and that nothing is written over or followed.
TEST_F(KeptEditsFiles, OnlyWholeFilesOfThisFolderAreClaimedAndTheRestIsLeftAsItIs)
{
    struct Case
    {
        const char* what;
        std::function<void(KeptEditsFiles&)> make;
        int claims;     // files claimed
        int changes;    // changes read from them
        int unreadable; // files said as unreadable
    };
    const auto write = [](KeptEditsFiles& t, const juce::String& text)
    { ASSERT_TRUE(t.keptFile("x").replaceWithText(text)); };
    // From the table: a file naming another folder, a link, a subfolder and a keep folder that
    // others can read are left out silently. A cut-off file, bad UTF-8, a FIFO and an over-large
    // file are counted as unreadable.
    const std::vector<Case> cases = {
        {"a whole file", [&](KeptEditsFiles& t) { write(t, t.keptText(kGoodChange)); }, 1, 1, 0},
        {"another folder's", [&](KeptEditsFiles& t) { write(t, t.keptText(kGoodChange, "/elsewhere")); }, 0, 0, 0},
        {"cut short", [&](KeptEditsFiles& t) { write(t, t.keptText(kGoodChange).dropLastCharacters(3)); }, 0, 0, 1},
        {"not UTF-8",
         [&](KeptEditsFiles& t)
         {
             const char bytes[] = "{\"folder\":\"\xff\xfe\",\"changes\":[]}";
             ASSERT_TRUE(t.keptFile("x").replaceWithData(bytes, sizeof(bytes) - 1));
         },
         0, 0, 1},
        {"larger than any edits file",
         [&](KeptEditsFiles& t)
         {
             std::string many;
             for (int i = 0; i < 40000; ++i)
                 many += std::string(i > 0 ? "," : "") + kGoodChange;
             write(t, t.keptText(juce::String(many)));
         },
         0, 0, 1},
        {"changes of wrong types",
         [&](KeptEditsFiles& t)
         {
             // Of these six elements only one gives a change. Its name, stamp and movedAt still
             // have to pass the checks below, the last two being non-negative.
             write(t, t.keptText(
                          R"({"name":5,"from":"a.wav"},{"name":"a.wav"},"text",[1],null,)"
                          R"({"name":"b.wav","from":"b.wav","basedOn":"x","sets":"yes","stamp":-5,"movedAt":1e308})"));
         },
         1, 1, 0},
        {"a link to a whole file",
         [&](KeptEditsFiles& t)
         {
             const auto target = t.home().getChildFile("target.json");
             ASSERT_TRUE(target.replaceWithText(t.keptText(kGoodChange)));
             ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), t.keptFile("x").getFullPathName().toRawUTF8()),
                       0);
         },
         0, 0, 0},
        {"a FIFO",
         [&](KeptEditsFiles& t) { ASSERT_EQ(::mkfifo(t.keptFile("x").getFullPathName().toRawUTF8(), 0600), 0); }, 0, 0,
         1},
        {"a folder", [&](KeptEditsFiles& t) { ASSERT_TRUE(t.keptFile("x").createDirectory()); }, 0, 0, 0},
        {"in a folder others can read",
         [&](KeptEditsFiles& t)
         {
             write(t, t.keptText(kGoodChange));
             ASSERT_EQ(::chmod(t.keep.getFullPathName().toRawUTF8(), 0755), 0);
         },
         0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The keep folder is rebuilt and made private again for each case, because one case opens
        // it up to others.
        keep.deleteRecursively();
        ASSERT_TRUE(keep.createDirectory());
        ASSERT_EQ(::chmod(keep.getFullPathName().toRawUTF8(), 0700), 0);
        c.make(*this);
        struct stat before;
        // lstat does not follow links, so in the link case it is the link itself that must stay
        // unchanged.
        ASSERT_EQ(::lstat(keptFile("x").getFullPathName().toRawUTF8(), &before), 0);
        const auto found = VaultStore::claimKeptEdits({keep}, captures());
        EXPECT_EQ(static_cast<int>(found.claims.size()), c.claims);
        std::size_t changes = 0;
        for (const auto& claim : found.claims)
            changes += claim->changes().size();
        EXPECT_EQ(static_cast<int>(changes), c.changes);
        EXPECT_EQ(found.unreadable, c.unreadable);
        if (c.unreadable > 0)
        {
            EXPECT_TRUE(found.why.contains(keptFile("x").getFullPathName()));
        }
        for (const auto& claim : found.claims)
            for (const auto& change : claim->changes())
            {
                EXPECT_FALSE(change.name.isEmpty());
                EXPECT_GE(change.stamp, 0);
                EXPECT_GE(change.movedAt, 0);
            }
        // Nothing claimed is written over, and what was not claimed stays where it was.
        struct stat after;
        ASSERT_EQ(::lstat(keptFile("x").getFullPathName().toRawUTF8(), &after), 0);
        // The same inode and size mean the file was neither replaced nor rewritten by the claim.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

// A name in the keep folder that is not text never reaches JUCE (whose string reader writes past its buffer for
// some such bytes): it is no kept file of the vault's and is left as it is.
TEST_F(KeptEditsFiles, ANameThatIsNotTextIsPassedOverAndLeftAsItIs)
{
    // One valid kept file sits beside four whose names are not valid UTF-8. The first of those is
    // 6 + 1 + 243 + 5 = 255 bytes long.
    ASSERT_TRUE(keptFile("good").replaceWithText(keptText(kGoodChange)));
    const std::string folderPath = keep.getFullPathName().toStdString();
    const std::vector<std::string> badNames = {"edits-\x80" + std::string(243, 'A') + ".json", "edits-\xc0.json",
                                               "edits-\xe0\x41.json", "edits-\xf0.json"};
    for (const auto& name : badNames)
    {
        const auto path = folderPath + "/" + name;
        // The names are created with raw open, because they are bytes and not text. O_EXCL makes
        // the test fail if a name already exists.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name.size();
        const std::string text = keptText(kGoodChange).toStdString();
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    const auto found = VaultStore::claimKeptEdits({keep}, captures());
    // Only the valid file is claimed. The others count neither as claims nor as unreadable, and
    // each one is still on disk afterwards.
    ASSERT_EQ(found.claims.size(), 1u);
    EXPECT_EQ(found.claims.front()->file(), keptFile("good"));
    EXPECT_EQ(found.unreadable, 0);
    for (const auto& name : badNames)
    {
        struct stat info;
        EXPECT_EQ(::lstat((folderPath + "/" + name).c_str(), &info), 0);
    }
}
