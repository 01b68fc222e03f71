// The vault's own WAV reading: the bounded chunk walk against hostile files, the sample formats, the streamed
// loader's fitting, its memory limit, cancelling and progress.

#include "vault/TakeFile.h"
#include "vault/VaultTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Status = TakeFile::LoadResult::Status;

// ---- WAV bytes, written by hand ------------------------------------------------------------------

std::string le(std::uint64_t v, int bytes)
{
    // Each of the low `bytes` bytes of v is appended, lowest first, and anything above is dropped.
    // For example, le(0x1234, 2) gives the bytes 0x34, 0x12, and le(2^32, 4) gives four zero
    // bytes.
    std::string s;
    for (int b = 0; b < bytes; ++b)
        s += static_cast<char>((v >> (8 * b)) & 0xff);
    return s;
}

// A chunk with its true size, padded to even.
std::string chunk(const char* id, const std::string& body)
{
    // The id is taken as exactly four characters, and the size field counts the body but not the
    // pad. For example, the body "abc" gives the size 3 and a 12-byte chunk (4 + 4 + 3 + 1).
    return std::string(id, 4) + le(body.size(), 4) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// A chunk header claiming a size, then what the body really is (no pad).
std::string chunkClaiming(const char* id, std::uint32_t claimed, const std::string& body)
{
    // Because the claimed size and the body differ, a walk that trusts the size field lands past
    // the bytes that follow, or past the end of the file.
    return std::string(id, 4) + le(claimed, 4) + body;
}

std::string wave(const std::string& chunks, const char* riff = "RIFF")
{
    // The RIFF size counts "WAVE" and the chunks, which is the file length less the 8 bytes of the
    // RIFF header. The id can be swapped for another four characters.
    return std::string(riff, 4) + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

// These are format tags as written in the fmt chunk; kExtensible wraps its real tag in the
// extension.
constexpr int kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

std::string fmtBody(int tag, int channels, std::uint32_t rate, int bits)
{
    // The block is channels times whole bytes per sample, and the byte rate is the rate times the
    // block. For example, 2 channels of 16 bits at 44100 give a block of 4 and 176400 bytes a
    // second. Because bits / 8 truncates, 12 bits gives a block of 1 byte per channel.
    const auto block = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bits / 8);
    return le(static_cast<std::uint64_t>(tag), 2) + le(static_cast<std::uint64_t>(channels), 2) + le(rate, 4) +
           le(rate * block, 4) + le(block, 2) + le(static_cast<std::uint64_t>(bits), 2);
}

std::string extensibleFmtBody(int subTag, int channels, std::uint32_t rate, int bits, bool knownGuid = true)
{
    // These are the 12 fixed bytes that follow the 4-byte subformat tag, making up its 16-byte
    // GUID.
    static const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::string guid(reinterpret_cast<const char*>(tail), sizeof(tail));
    // Changing the last byte from 0x71 to 0x72 gives a GUID the reader is expected to refuse.
    if (!knownGuid)
        guid[11] = 0x72;
    // A plain fmt body carrying the 0xFFFE tag, then an extension size of 22, the valid bits equal
    // to the container bits, a 4-byte mask of 3, and the subformat: the tag followed by the GUID
    // tail.
    return fmtBody(kExtensible, channels, rate, bits) + le(22, 2) + le(static_cast<std::uint64_t>(bits), 2) + le(3, 4) +
           le(static_cast<std::uint64_t>(subTag), 4) + guid;
}

std::string fmtChunk(int tag, int channels, std::uint32_t rate, int bits)
{
    // This is a plain 16-byte fmt chunk, with no extension.
    return chunk("fmt ", fmtBody(tag, channels, rate, bits));
}

// A sample format of a file and the floats its samples must read as.
struct Format
{
    const char* name;
    // For an extensible format the same tag and bits are written inside the extension, and 0xFFFE
    // stands in the tag field.
    int tag; // format tag, or the extensible subformat's
    int bits;
    bool extensible;
};

std::uint32_t hashOf(int frame, int channel)
{
    // The result is a fixed function of frame and channel. This lets the bytes written and the
    // floats expected be computed apart, with nothing stored. The multiplies and xor-shifts
    // scatter the values of neighbouring frames and channels.
    auto h = static_cast<std::uint32_t>(frame) * 2654435761u ^ static_cast<std::uint32_t>(channel + 1) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The raw sample of a frame and channel: every few frames the format's extremes, else a spread of values.
std::uint64_t rawSample(const Format& f, int frame, int channel)
{
    const auto h = hashOf(frame, channel);
    if (f.tag == kFloat)
    {
        // The hash is scaled into -1 to 1, plus at most 2e-12 for channel 2.
        const double value = (static_cast<double>(h) / 4294967295.0) * 2.0 - 1.0 + 1e-12 * channel;
        if (f.bits == 32)
        {
            // The float's bit pattern is returned, not its value, so that sampleBytes can write it
            // with le like any integer sample.
            const auto x = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &x, 4);
            return bits;
        }
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return bits;
    }
    // The mask keeps the low f.bits bits. 64 is handled apart because shifting a 64-bit value by
    // 64 is undefined.
    const std::uint64_t mask = f.bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << f.bits) - 1;
    // This is the sign bit's value, for example 0x8000 for 16 bits. As a raw two's complement
    // pattern it is the most negative sample.
    const std::uint64_t top = std::uint64_t{1} << (f.bits - 1);
    // Frames 0, 7, 14 and so on hold the most negative value, frames 1, 8 and so on the most
    // positive, and frames 2, 9 and so on silence. This way every format's extremes are read back
    // in every file of at least 3 frames.
    switch (frame % 7)
    {
    case 0:
        // 8-bit samples are unsigned, so 0 is the lowest, 255 the highest and 128 the middle.
        return f.bits == 8 ? 0 : top; // the most negative
    case 1:
        return f.bits == 8 ? 255 : top - 1; // the most positive
    case 2:
        return f.bits == 8 ? 128 : 0; // silence
    default:
        // The 32-bit hash is multiplied as 64 bits, shifted down by 7 and masked to the sample
        // width, so wide formats also get high bits set.
        return (static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull >> 7) & mask;
    }
}

float expectedSample(const Format& f, int frame, int channel)
{
    // The raw pattern is turned back into a float the way a correct reader must, and exact
    // equality with the reader's output is then asserted.
    const auto raw = rawSample(f, frame, channel);
    if (f.tag == kFloat && f.bits == 32)
    {
        float x;
        const auto bits = static_cast<std::uint32_t>(raw);
        std::memcpy(&x, &bits, 4);
        return x;
    }
    if (f.tag == kFloat)
    {
        double d;
        std::memcpy(&d, &raw, 8);
        return static_cast<float>(d);
    }
    if (f.bits == 8)
        return static_cast<float>(static_cast<int>(raw) - 128) / 128.0f;
    const auto top = std::int64_t{1} << (f.bits - 1);
    // Patterns at or above the sign bit are negative. For 16 bits, 0x8000 gives 32768 - 65536 =
    // -32768, which reads as -1.0, and 0x7FFF reads as 32767/32768.
    const auto signedValue = static_cast<std::int64_t>(raw) >= top ? static_cast<std::int64_t>(raw) - 2 * top
                                                                   : static_cast<std::int64_t>(raw);
    // The division is done in double, so 32-bit values are scaled by 2^31 before the single
    // rounding to float.
    return static_cast<float>(static_cast<double>(signedValue) / static_cast<double>(top));
}

std::string sampleBytes(const Format& f, int channels, int frames)
{
    // Samples are interleaved, frame by frame and channel by channel within each frame. Each
    // sample takes bits / 8 little-endian bytes.
    std::string s;
    s.reserve(static_cast<std::size_t>(frames * channels * f.bits / 8));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s += le(rawSample(f, i, c), f.bits / 8);
    return s;
}

std::string formatChunk(const Format& f, int channels, std::uint32_t rate)
{
    // The extensible flag picks the body with the 22-byte extension. Both bodies declare the same
    // channels, rate and bits.
    return chunk("fmt ", f.extensible ? extensibleFmtBody(f.tag, channels, rate, f.bits)
                                      : fmtBody(f.tag, channels, rate, f.bits));
}

// A plain take: fmt, then data.
std::string takeBytes(const Format& f, int channels, int frames, std::uint32_t rate = 44100)
{
    // For example, 1000 frames of 16-bit stereo make a data chunk of 4000 bytes.
    return wave(formatChunk(f, channels, rate) + chunk("data", sampleBytes(f, channels, frames)));
}

// These three are the formats that the hostile files, the fitting cases and the memory cases write
// and check against.
const Format kPcm16{"PCM 16", kPcm, 16, false};
const Format kPcm8{"PCM 8", kPcm, 8, false};
const Format kFloat32{"float 32", kFloat, 32, false};

class TakeFileTest : public vaulttest::VaultTest
{
protected:
    // The file is returned even when writing failed. The failure shows only through the EXPECT, so
    // a later read of it fails on its own.
    juce::File write(const juce::String& name, const std::string& bytes) const
    {
        captures().createDirectory();
        const auto file = captures().getChildFile(name);
        // (JUCE deletes a file it is to replace with nothing)
        EXPECT_TRUE(bytes.empty() ? file.create().wasOk() : file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }

    // A file of header bytes grown without writing to the length (a sparse file).
    juce::File sparse(const juce::String& name, const std::string& header, std::int64_t length) const
    {
        const auto file = write(name, header);
        // Growing by truncate writes no bytes. The hole reads as zero bytes, so a file of
        // gigabytes takes almost no disk.
        EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(length)), 0);
        return file;
    }
};

TakeFile::LoadResult load(const juce::File& file, double rate = 0.0, std::int64_t maxBytes = TakeFile::kMaxLoadBytes)
{
    // The flag is never set, so these loads run to the end. A rate of 0.0 keeps the file's own
    // rate, as the format test shows.
    const std::atomic<bool> cancel{false};
    return TakeFile::loadTake(file, rate, maxBytes, cancel);
}

// The drawer's whole-buffer fitting of a take to another rate, as it reads.
juce::AudioBuffer<float> resampledWhole(const juce::AudioBuffer<float>& in, int length, double fromRate, double toRate)
{
    // The ratio is source frames per output frame. The output length is floor(length / ratio), and
    // at least 1. For example, 1000 frames from 4000000 Hz to 44100 Hz give a ratio of 90.70 and
    // 11 output frames, and 1 frame from 44100 Hz to 48000 Hz gives 1.
    const double ratio = fromRate / toRate;
    const auto n = std::max<juce::int64>(1, static_cast<juce::int64>(std::floor(length / ratio)));
    juce::AudioBuffer<float> out(in.getNumChannels(), static_cast<int>(n));
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        // Each channel gets a fresh interpolator, so no history from one channel leaks into the
        // next.
        juce::LagrangeInterpolator interpolator;
        // The input length is passed as the number of samples available and the wrap-around is 0,
        // so no sample past the end is ever used.
        interpolator.process(ratio, in.getReadPointer(c), out.getWritePointer(c), static_cast<int>(n), length, 0);
    }
    return out;
}

// ---- the walk against hostile files -----------------------------------------------------------------

struct Hostile
{
    const char* name;
    std::string bytes;
    bool readable;
    // Frames are checked only for readable files. The unreadable entries hold 0 and 0.
    juce::int64 frames; // when readable (16-bit stereo unless said)
    int channels;
};

std::vector<Hostile> hostileFiles()
{
    // Every plain hostile file is 16-bit stereo at 44100, built from kPcm16 samples, so the
    // samples read can be checked against expectedSample.
    const auto fmt = fmtChunk(kPcm, 2, 44100, 16);
    const auto data = [](int frames) { return chunk("data", sampleBytes(kPcm16, 2, frames)); };
    const auto repeated = [](const std::string& s, int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // RF64: ds64 first (RIFF size, data size, sample count, table length), then fmt and a data chunk of size -1.
    const auto rf64 = [&fmt](std::uint64_t dataBytes, const std::string& samples)
    {
        // The RIFF size and the table length are 0, and the sample count is dataBytes / 4, one
        // count per 4-byte stereo frame. The header and the data chunk both claim 0xFFFFFFFF, so
        // only the ds64 sizes can be used.
        const auto ds64 = chunk("ds64", le(0, 8) + le(dataBytes, 8) + le(dataBytes / 4, 8) + le(0, 4));
        return std::string("RF64") + le(0xFFFFFFFFu, 4) + "WAVE" + ds64 + fmt +
               chunkClaiming("data", 0xFFFFFFFFu, samples);
    };
    // The body is 28 bytes: a count word and six words of 4 bytes.
    const std::string cue = le(0x80000000u, 4) + repeated(le(7, 4), 6); // claims 2^31 points, holds one
    // The body is fifteen words: seven zero words, 0x7FFFFFFF at the eighth, one zero word, and
    // six words of one loop, 60 bytes in all.
    const std::string smpl = repeated(le(0, 4), 7) + le(0x7FFFFFFFu, 4) + le(0, 4) + repeated(le(9, 4), 6);
    const std::string bext = std::string(602, 'b') + "A=PCM,F=44100,W=16\r\n"; // odd: 623 bytes
    // This is an adtl list holding a single labl subchunk, which gives cue 1 the label "marker".
    const std::string adtl = "adtl" + chunk("labl", le(1, 4) + "marker");
    // The extension size word reads 0xFFFF, but 1 MiB of 'x' follows. The chunk's own size covers
    // both, and the file is expected to read.
    const std::string hugeExtension = fmtBody(kPcm, 2, 44100, 16) + le(0xFFFF, 2) + std::string(1 << 20, 'x');

    // The 4000-chunk case is readable while the 10000-chunk case is refused, so the walk gives up
    // after a count of chunks between those two while fmt or data is still missing. The 5000
    // chunks after both are whole do not count against the file.
    std::vector<Hostile> files = {
        // Once fmt and data are whole, what follows them does not matter.
        {"LIST adtl claiming 0x7FFFFFF0 after data", wave(fmt + data(100) + chunkClaiming("LIST", 0x7FFFFFF0u, adtl)),
         true, 100, 2},
        {"data before fmt, then a chunk past the end", wave(data(64) + fmt + chunkClaiming("LIST", 0x7FFFFFF0u, adtl)),
         true, 64, 2},
        {"data, then a chunk past the end hiding fmt",
         wave(data(64) + chunkClaiming("JUNK", 0x7FFFFFF0u, "short") + fmt), false, 0, 0},
        {"fmt, then a chunk past the end hiding data",
         wave(fmt + chunkClaiming("JUNK", 0x7FFFFFF0u, "short") + data(8)), false, 0, 0},
        {"a chunk past the end before fmt and data", wave(chunkClaiming("JUNK", 5000, "short") + fmt + data(8)), false,
         0, 0},
        {"5000 empty chunks after fmt and data", wave(fmt + data(12) + repeated(chunk("JUNK", ""), 5000)), true, 12, 2},
        {"cue claiming 2^31 points", wave(fmt + chunk("cue ", cue) + data(7000)), true, 7000, 2},
        {"smpl claiming 2^31 loops", wave(fmt + data(300) + chunk("smpl", smpl)), true, 300, 2},
        {"bext of odd size with its pad byte", wave(chunk("bext", bext) + fmt + data(40)), true, 40, 2},
        {"fmt with a 1 MiB extension", wave(chunk("fmt ", hugeExtension) + data(50)), true, 50, 2},
        {"fmt claiming far past the end",
         wave(chunkClaiming("fmt ", 0xFFFFFF00u, fmtBody(kPcm, 2, 44100, 16)) + data(5)), false, 0, 0},
        {"fmt too short", wave(chunk("fmt ", fmtBody(kPcm, 2, 44100, 16).substr(0, 14)) + data(5)), false, 0, 0},
        {"RF64 with ds64", rf64(400, sampleBytes(kPcm16, 2, 100)), true, 100, 2},
        {"RF64 whose ds64 claims 2^62 bytes", rf64(std::uint64_t{1} << 62, sampleBytes(kPcm16, 2, 100)), true, 100, 2},
        {"RF64 without ds64",
         std::string("RF64") + le(0xFFFFFFFFu, 4) + "WAVE" + fmt +
             chunkClaiming("data", 0xFFFFFFFFu, std::string(400, 0)),
         false, 0, 0},
        {"RF64 with a short ds64",
         std::string("RF64") + le(0xFFFFFFFFu, 4) + "WAVE" + chunk("ds64", le(0, 8)) + fmt + data(10), false, 0, 0},
        {"10000 empty chunks", wave(fmt + repeated(chunk("JUNK", ""), 10000) + data(10)), false, 0, 0},
        {"4000 empty chunks", wave(fmt + repeated(chunk("JUNK", ""), 4000) + data(10)), true, 10, 2},
        {"a chunk past the end", wave(fmt + data(10) + chunkClaiming("JUNK", 1000, "short")), true, 10, 2},
        {"data claiming past the end is cut",
         wave(fmt + chunkClaiming("data", 0xFFFFFFF0u, sampleBytes(kPcm16, 2, 77))), true, 77, 2},
        {"data cut inside a frame", wave(fmt + chunkClaiming("data", 4000, sampleBytes(kPcm16, 2, 9) + "xy")), true, 9,
         2},
        {"odd chunks with pad bytes around odd 8-bit data",
         wave(chunk("LIST", "abc") + fmtChunk(kPcm, 1, 8000, 8) + chunk("data", sampleBytes(kPcm8, 1, 5)) +
              chunk("note", "z")),
         true, 5, 1},
        {"data before fmt", wave(data(64) + fmt), true, 64, 2},
        {"two data chunks: the first counts", wave(fmt + data(30) + data(90)), true, 30, 2},
        {"a pad byte missing at the end",
         wave(fmtChunk(kPcm, 1, 8000, 8) + chunkClaiming("data", 3, sampleBytes(kPcm8, 1, 3))), true, 3, 1},
        {"no fmt", wave(data(10)), false, 0, 0},
        {"no data", wave(fmt + chunk("LIST", "INFO")), false, 0, 0},
        {"data shorter than a frame", wave(fmt + chunk("data", "abc")), false, 0, 0},
        {"not WAVE", std::string("RIFF") + le(100, 4) + "AVI " + fmt + data(10), false, 0, 0},
        {"not RIFF", std::string("FORM") + le(100, 4) + "WAVE" + fmt + data(10), false, 0, 0},
        {"shorter than a header", std::string("RIFF\4\0\0\0WA", 10), false, 0, 0},
        {"empty", "", false, 0, 0},
        {"rate 0", wave(fmtChunk(kPcm, 2, 0, 16) + data(10)), false, 0, 0},
        {"no channels", wave(fmtChunk(kPcm, 0, 44100, 16) + data(10)), false, 0, 0},
        {"12 bits", wave(fmtChunk(kPcm, 2, 44100, 12) + data(10)), false, 0, 0},
        {"40-bit integers", wave(fmtChunk(kPcm, 1, 44100, 40) + data(10)), false, 0, 0},
        {"16-bit floats", wave(fmtChunk(kFloat, 2, 44100, 16) + data(10)), false, 0, 0},
        {"ADPCM", wave(fmtChunk(2, 2, 44100, 16) + data(10)), false, 0, 0},
        {"extensible with an unknown GUID",
         wave(chunk("fmt ", extensibleFmtBody(kPcm, 2, 44100, 16, false)) + data(10)), false, 0, 0},
        {"extensible without its extension", wave(fmtChunk(kExtensible, 2, 44100, 16) + data(10)), false, 0, 0},
    };
    return files;
}

// Each table entry is written as "hostile <index>.wav". Its readability, frames and samples are
// then checked through probeTake, openTake and load, which must all agree.
TEST_F(TakeFileTest, HostileFilesAreListedOrRefusedByTheirChunks)
{
    const auto files = hostileFiles();
    std::vector<juce::File> written;
    for (size_t i = 0; i < files.size(); ++i)
        written.push_back(write("hostile " + juce::String(static_cast<int>(i)) + ".wav", files[i].bytes));
    // The FIFO shows that a name which is not a regular file is refused by the probe, the reader
    // and the loader alike.
    const auto fifo = captures().getChildFile("x.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& e = files[i];
        SCOPED_TRACE(e.name);
        const auto info = VaultStore::probeTake(written[i]);
        EXPECT_EQ(info.readable, e.readable);
        EXPECT_EQ(info.frames, e.readable ? e.frames : 0);
        VaultStore::TakeInfo opened;
        const auto reader = VaultStore::openTake(written[i], opened);
        EXPECT_EQ(reader != nullptr, e.readable);
        // A reader that was refused must still leave frames equal to the probe's, which is 0 for
        // an unreadable file.
        EXPECT_EQ(opened.frames, info.frames);
        const auto loaded = load(written[i]);
        EXPECT_EQ(loaded.status, e.readable ? Status::ok : Status::unreadable);
        if (!e.readable)
            continue;
        EXPECT_EQ(info.numChannels, e.channels);
        EXPECT_EQ(reader->lengthInSamples, e.frames);
        ASSERT_EQ(loaded.numSamples, e.frames);
        // Only the two mono cases are 8-bit, at 8000 Hz; every other readable file is 16-bit
        // stereo. Loaded channel 1 is compared with the file's last channel, which for mono is
        // channel 0 copied by the loader.
        const auto& format = e.channels == 1 ? kPcm8 : kPcm16;
        for (int f = 0; f < loaded.numSamples; ++f)
            ASSERT_EQ(loaded.samples.getSample(1, f), expectedSample(format, f, e.channels - 1)) << f;
    }

    const auto fifoInfo = VaultStore::probeTake(fifo);
    EXPECT_FALSE(fifoInfo.readable);
    VaultStore::TakeInfo fifoOpened;
    EXPECT_EQ(VaultStore::openTake(fifo, fifoOpened), nullptr);
    EXPECT_EQ(load(fifo).status, Status::unreadable);

    // The list reads the same from the headers alone.
    const auto takes = VaultStore::scanFolder(captures());
    // scanFolder lists the unreadable files as well, with readable set false, but leaves out the
    // FIFO.
    ASSERT_EQ(takes.size(), files.size()) << "every file but the FIFO";
    for (const auto& take : takes)
    {
        // The listed take is mapped back to its table entry by its file. A file the test never
        // wrote fails the ASSERT_LT.
        const auto at = std::find(written.begin(), written.end(), take.file) - written.begin();
        ASSERT_LT(at, static_cast<long>(files.size()));
        SCOPED_TRACE(files[static_cast<size_t>(at)].name);
        EXPECT_EQ(take.readable, files[static_cast<size_t>(at)].readable);
        // The length is frames divided by the file's rate. For example, the 5-frame mono file
        // gives 5 / 8000 = 0.000625 seconds, and unreadable files give 0.
        EXPECT_DOUBLE_EQ(take.lengthSeconds, take.readable
                                                 ? static_cast<double>(files[static_cast<size_t>(at)].frames) /
                                                       (files[static_cast<size_t>(at)].channels == 1 ? 8000.0 : 44100.0)
                                                 : 0.0);
    }
}

TEST_F(TakeFileTest, HugeSparseFilesAreProbedAndRefusedForLoadingWithoutAllocating)
{
    // The data claims 0xFFFFFFF0 bytes, and the sparse file really is that long. At 4 bytes a
    // frame this gives 0x3FFFFFFC frames.
    const auto plainHeader = wave(fmtChunk(kPcm, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFF0u, ""));
    const auto plain = sparse("four gib.wav", plainHeader, static_cast<std::int64_t>(plainHeader.size()) + 0xFFFFFFF0u);
    const auto plainFrames = static_cast<juce::int64>(0xFFFFFFF0u / 4);

    // A 1 GiB take of four 8-bit channels: 2^28 frames, whose two fitted channels alone are 2 GiB.
    const auto fourChannelHeader = wave(fmtChunk(kPcm, 4, 44100, 8) + chunkClaiming("data", 1u << 30, ""));
    const auto fourChannels =
        sparse("four channels.wav", fourChannelHeader, static_cast<std::int64_t>(fourChannelHeader.size()) + (1 << 30));

    // 5 GiB of data is 1342177280 frames at 4 bytes each. Its sizes fit only in the 64-bit ds64
    // fields.
    constexpr std::uint64_t kFiveGiB = std::uint64_t{5} << 30;
    const auto rf64Header = std::string("RF64") + le(0xFFFFFFFFu, 4) + "WAVE" +
                            chunk("ds64", le(0, 8) + le(kFiveGiB, 8) + le(kFiveGiB / 4, 8) + le(0, 4)) +
                            fmtChunk(kPcm, 2, 44100, 16) + chunkClaiming("data", 0xFFFFFFFFu, "");
    const auto big64 = sparse("rf64.wav", rf64Header, static_cast<std::int64_t>(rf64Header.size() + kFiveGiB));

    struct Case
    {
        juce::File file;
        juce::int64 frames;
        int channels;
    };
    for (const auto& c : {Case{plain, plainFrames, 2}, Case{fourChannels, juce::int64{1} << 28, 4},
                          Case{big64, static_cast<juce::int64>(kFiveGiB / 4), 2}})
    {
        SCOPED_TRACE(c.file.getFileName());
        const auto info = VaultStore::probeTake(c.file);
        ASSERT_TRUE(info.readable);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.numChannels, c.channels);
        // The estimate from the header layout alone is past the limit. The load must therefore
        // refuse without allocating, with no channels, while still reporting the file's rate.
        EXPECT_GT(TakeFile::loadBytes(TakeFile::readLayout(c.file), 0.0), TakeFile::kMaxLoadBytes);
        const auto loaded = load(c.file);
        EXPECT_EQ(loaded.status, Status::tooLarge);
        EXPECT_EQ(loaded.samples.getNumChannels(), 0);
        EXPECT_EQ(loaded.sourceRate, 44100.0);

        // The reader reads its last frames: zero bytes (the file was never written there), then past the end silence.
        VaultStore::TakeInfo opened;
        const auto reader = VaultStore::openTake(c.file, opened);
        ASSERT_NE(reader, nullptr);
        // The 16 frames start 8 before the last frame. The first sample is preset to 1.0, so a
        // read that left the buffer untouched would fail the check at i == 0.
        juce::AudioBuffer<float> tail(c.channels, 16);
        tail.clear();
        tail.setSample(0, 0, 1.0f);
        ASSERT_TRUE(reader->read(&tail, 0, 16, c.frames - 8, true, true));
        // The hole's zero bytes read as 0.0 for signed 16-bit. For unsigned 8-bit they read as (0
        // - 128) / 128 = -1.0.
        const float zeroBytes = c.channels == 4 ? -1.0f : 0.0f; // unsigned 8-bit
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(tail.getSample(0, i), i < 8 ? zeroBytes : 0.0f) << i;
    }
}

// ---- sample formats ------------------------------------------------------------------------------------

TEST_F(TakeFileTest, EveryFormatReadsBackItsExactSamples)
{
    // Twelve formats, each written with 1, 2 and 3 channels, make 36 files at 22050 Hz. They
    // include 8-bit inside an extensible header.
    const Format formats[] = {
        {"PCM 8", kPcm, 8, false},          {"PCM 16", kPcm, 16, false},        {"PCM 24", kPcm, 24, false},
        {"PCM 32", kPcm, 32, false},        {"float 32", kFloat, 32, false},    {"float 64", kFloat, 64, false},
        {"ext PCM 16", kPcm, 16, true},     {"ext PCM 24", kPcm, 24, true},     {"ext PCM 32", kPcm, 32, true},
        {"ext float 32", kFloat, 32, true}, {"ext float 64", kFloat, 64, true}, {"ext PCM 8", kPcm, 8, true},
    };
    constexpr int kFrames = 1000;
    for (const auto& f : formats)
        for (const int channels : {1, 2, 3})
        {
            SCOPED_TRACE(juce::String(f.name) + ", channels " + juce::String(channels));
            const auto file = write(juce::String(f.name) + " " + juce::String(channels) + ".wav",
                                    takeBytes(f, channels, kFrames, 22050));
            VaultStore::TakeInfo info;
            const auto reader = VaultStore::openTake(file, info);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(info.numChannels, channels);
            EXPECT_EQ(info.frames, kFrames);
            EXPECT_EQ(info.sampleRate, 22050.0);
            // The bits reported are the container's bits from the fmt chunk.
            EXPECT_EQ(reader->bitsPerSample, static_cast<unsigned int>(f.bits));
            juce::AudioBuffer<float> read(channels, kFrames);
            ASSERT_TRUE(reader->read(&read, 0, kFrames, 0, true, true));

            const auto atOwnRate = load(file);
            const auto atSameRate = load(file, 22050.0);
            ASSERT_EQ(atOwnRate.status, Status::ok);
            ASSERT_EQ(atSameRate.status, Status::ok);
            ASSERT_EQ(atOwnRate.numSamples, kFrames);
            // The loader always gives two channels, whatever the file holds.
            ASSERT_EQ(atOwnRate.samples.getNumChannels(), 2);
            EXPECT_EQ(atOwnRate.sampleRate, 22050.0);
            EXPECT_EQ(atSameRate.sampleRate, 22050.0);
            for (int i = 0; i < kFrames; ++i)
            {
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(read.getSample(c, i), expectedSample(f, i, c))
                        << "reader, frame " << i << " channel " << c;
                for (int c = 0; c < 2; ++c)
                {
                    // Mono is copied into both channels, and with three channels the third is
                    // dropped. Exact float equality at the file's own rate, and at an equal rate
                    // given explicitly, shows no fitting is done there.
                    const float want = expectedSample(f, i, std::min(c, channels - 1));
                    ASSERT_EQ(atOwnRate.samples.getSample(c, i), want) << "load, frame " << i << " channel " << c;
                    ASSERT_EQ(atSameRate.samples.getSample(c, i), want) << "load, frame " << i << " channel " << c;
                }
            }
        }
}

TEST_F(TakeFileTest, TheVaultsOwnTakesReadAsJuceReadsThem)
{
    // Three whole chunks and 17 frames make the last chunk a partial one.
    constexpr int kFrames = 3 * TakeFile::kChunkFrames + 17;
    const auto source = vaulttest::rampTake(2, kFrames);
    const auto file = VaultStore::writeStereoWav(captures().getChildFile("vault.wav"), source, 0, kFrames, 48000.0);
    ASSERT_NE(file, juce::File());
    const auto byJuce = vaulttest::readWav(file);
    ASSERT_TRUE(byJuce.read);
    // The vault's writer stores 24 bits, as JUCE's own reader reports.
    ASSERT_EQ(byJuce.bits, 24);

    VaultStore::TakeInfo info;
    const auto reader = VaultStore::openTake(file, info);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(info.frames, kFrames);
    EXPECT_EQ(info.sampleRate, 48000.0);
    juce::AudioBuffer<float> read(2, kFrames);
    ASSERT_TRUE(reader->read(&read, 0, kFrames, 0, true, true));
    const auto loaded = load(file);
    ASSERT_EQ(loaded.status, Status::ok);
    ASSERT_EQ(loaded.numSamples, kFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
        {
            // The reader must match the source within one 24-bit step (1 / 2^23) and JUCE within
            // 1e-6. The loader must equal the reader exactly.
            ASSERT_NEAR(read.getSample(c, i), source.getSample(c, i), 1.0f / 8388608.0f) << i;
            ASSERT_NEAR(read.getSample(c, i), byJuce.samples.getSample(c, i), 1e-6f) << i;
            ASSERT_EQ(loaded.samples.getSample(c, i), read.getSample(c, i)) << i;
        }
}

// ---- fitting to another rate ------------------------------------------------------------------------------

TEST_F(TakeFileTest, StreamedFittingEqualsTheWholeBufferFitting)
{
    struct Case
    {
        std::uint32_t fileRate;
        double targetRate;
        int frames;
        int channels;
        Format format;
    };
    // kLong crosses two chunk boundaries. The cases also cover takes of 1 to 3 frames, a 24-fold
    // rise from 8000 Hz to 192000 Hz, a 4000000 Hz source and a target of 44100.5 Hz.
    const int kLong = 2 * TakeFile::kChunkFrames + 1234; // crosses chunks
    const Case cases[] = {
        {44100, 48000.0, kLong, 2, kPcm16},  {48000, 44100.0, kLong, 2, kPcm16}, {96000, 44100.0, kLong, 1, kFloat32},
        {8000, 192000.0, 5000, 2, kFloat32}, {22050, 44100.0, kLong, 3, kPcm16}, {192000, 8000.0, kLong, 2, kPcm16},
        {44100, 48000.0, 1, 2, kPcm16},      {44100, 48000.0, 3, 1, kPcm16},     {48000, 44100.0, 2, 2, kFloat32},
        {4000000, 44100.0, 1000, 2, kPcm16}, {44100, 44100.5, kLong, 2, kPcm16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.fileRate) + " -> " + juce::String(c.targetRate) + ", " + juce::String(c.frames) +
                     " frames, " + juce::String(c.channels) + " channels");
        const auto file = write("fit.wav", takeBytes(c.format, c.channels, c.frames, c.fileRate));
        VaultStore::TakeInfo info;
        const auto reader = VaultStore::openTake(file, info);
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> whole(c.channels, c.frames);
        ASSERT_TRUE(reader->read(&whole, 0, c.frames, 0, true, true));
        // The expected result fits the whole buffer at once. The streamed load must equal it
        // within 1e-6 at every sample, chunk seams included.
        const auto expected = resampledWhole(whole, c.frames, c.fileRate, c.targetRate);

        const auto loaded = load(file, c.targetRate);
        ASSERT_EQ(loaded.status, Status::ok);
        EXPECT_EQ(loaded.sampleRate, c.targetRate);
        EXPECT_EQ(loaded.sourceRate, static_cast<double>(c.fileRate));
        ASSERT_EQ(loaded.numSamples, expected.getNumSamples());
        ASSERT_EQ(loaded.samples.getNumSamples(), expected.getNumSamples());
        // Loaded channel ch is compared with expected channel min(ch, channels - 1). Mono is
        // duplicated, and a third channel is left out.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loaded.numSamples; ++i)
                ASSERT_NEAR(loaded.samples.getSample(ch, i), expected.getSample(std::min(ch, c.channels - 1), i), 1e-6f)
                    << "channel " << ch << " sample " << i;
    }
}

// ---- the memory limit, cancelling, progress and failing reads ------------------------------------------

TEST_F(TakeFileTest, TheLimitCountsTheFittedBufferAndTheWorkingChunk)
{
    // 10000 frames of 16-bit stereo give 40000 data bytes, with frameBytes() equal to 4.
    const auto file = write("limit.wav", takeBytes(kPcm16, 2, 10000, 44100));
    const auto layout = TakeFile::readLayout(file);
    ASSERT_TRUE(layout.readable);
    for (const double rate : {0.0, 48000.0, 22050.0})
    {
        SCOPED_TRACE(rate);
        const auto need = TakeFile::loadBytes(layout, rate);
        // The fitted length is floor(10000 * rate / 44100): 10884 frames at 48000 Hz, 5000 at
        // 22050 Hz, and 10000 when the rate is 0.
        const auto length = rate > 0.0 ? static_cast<std::int64_t>(std::floor(10000 * rate / 44100.0)) : 10000;
        // This is a lower bound of two float channels of the fitted length plus the raw bytes of
        // the file's 10000 frames. At rate 0 it is 2 * 10000 * 4 + 40000 = 120000 bytes.
        EXPECT_GE(need, 2 * length * static_cast<std::int64_t>(sizeof(float)) + 10000 * layout.frameBytes());
        // One byte under the estimate is refused and the estimate itself loads, so the limit is
        // compared with exactly this figure.
        const auto refused = load(file, rate, need - 1);
        EXPECT_EQ(refused.status, Status::tooLarge);
        EXPECT_EQ(refused.samples.getNumChannels(), 0);
        EXPECT_EQ(refused.numSamples, 0);
        const auto loaded = load(file, rate, need);
        EXPECT_EQ(loaded.status, Status::ok);
        EXPECT_EQ(loaded.numSamples, length);
    }
    EXPECT_EQ(load(file, 0.0, 1000).status, Status::tooLarge);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The flag is set when building with the address or thread sanitizer, detected both by GCC's
// macros and by Clang's __has_feature.
#define SORDEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SORDEL_SANITIZED 1
#endif
#endif

#ifndef SORDEL_SANITIZED
// The address space this process already holds, from /proc.
std::int64_t addressSpaceBytes()
{
    // The VmSize line gives kB. Each key that is not VmSize has the rest of its line skipped. The
    // result is -1 when the line is not found.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmSize:")
        {
            std::int64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}
#endif

TEST_F(TakeFileTest, MemoryThatWillNotComeIsNoMemoryNotACrash)
{
#ifdef SORDEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
    // 128 Mi frames of 16-bit stereo, 1 GiB fitted, within the limit; the address space is limited far below it.
    const auto header = wave(fmtChunk(kPcm, 2, 44100, 16) + chunkClaiming("data", 1u << 29, ""));
    const auto file = sparse("large.wav", header, static_cast<std::int64_t>(header.size()) + (1 << 29));
    // The request stays within the load limit, so the loader goes on to allocate; only the address
    // space limit can stop it.
    ASSERT_LE(TakeFile::loadBytes(TakeFile::readLayout(file), 0.0), TakeFile::kMaxLoadBytes);
    rlimit fileSize{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &fileSize), 0);
    // The call is passed the current file size limit, unchanged. The lambda's string is its
    // outcome, where empty means passed and any other text says what went wrong.
    const auto outcome =
        vaulttest::runWithFileSizeLimit(fileSize.rlim_cur,
                                        [&file]() -> std::string
                                        {
                                            const auto held = addressSpaceBytes();
                                            if (held < 0)
                                                return "no VmSize";
                                            rlimit space{};
                                            ::getrlimit(RLIMIT_AS, &space);
                                            // The limit becomes what the process already holds
                                            // plus 256 MiB (268435456 bytes). This is far below
                                            // the 1 GiB buffer, so the allocation fails and must
                                            // come back as noMemory with no samples kept.
                                            space.rlim_cur = static_cast<rlim_t>(held + (256 << 20));
                                            if (::setrlimit(RLIMIT_AS, &space) != 0)
                                                return "setrlimit failed";
                                            const auto loaded = load(file);
                                            if (loaded.status != Status::noMemory)
                                                return "status " + std::to_string(static_cast<int>(loaded.status));
                                            return loaded.samples.getNumChannels() == 0 ? "" : "samples kept";
                                        });
    EXPECT_EQ(outcome, "");
#endif
}

TEST_F(TakeFileTest, CancellingFromAnotherThreadStopsTheLoad)
{
    const auto file = write("long.wav", takeBytes(kPcm16, 2, 4 * TakeFile::kChunkFrames, 44100));
    for (const double rate : {0.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        // halfway is set by the first progress report above 0. That report then spins until the
        // canceller has set the flag, so the loader sees the cancel before reading its next chunk.
        std::atomic<bool> cancel{false}, halfway{false};
        std::thread canceller(
            [&]
            {
                while (!halfway.load())
                    std::this_thread::yield();
                cancel.store(true);
            });
        const auto loaded = TakeFile::loadTake(file, rate, TakeFile::kMaxLoadBytes, cancel,
                                               [&](float progress)
                                               {
                                                   // A report of 0 is the one at the start. exchange
                                                   // lets only the first later report wait, so any
                                                   // later report returns at once.
                                                   if (progress <= 0.0f || halfway.exchange(true))
                                                       return;
                                                   while (!cancel.load()) // the next chunk starts only once cancelled
                                                       std::this_thread::yield();
                                               });
        canceller.join();
        EXPECT_EQ(loaded.status, Status::cancelled);
        EXPECT_EQ(loaded.samples.getNumChannels(), 0);
        EXPECT_EQ(loaded.numSamples, 0);
    }
    // A flag already set before the load starts must also give cancelled.
    const std::atomic<bool> already{true};
    EXPECT_EQ(TakeFile::loadTake(file, 0.0, TakeFile::kMaxLoadBytes, already).status, Status::cancelled);
}

TEST_F(TakeFileTest, ProgressRisesToOne)
{
    // Three whole chunks and 5 frames are read as four chunks. With the report at the start, that
    // makes at least five reports.
    const int kFrames = 3 * TakeFile::kChunkFrames + 5;
    const auto file = write("progress.wav", takeBytes(kPcm16, 2, kFrames, 44100));
    for (const double rate : {0.0, 32000.0})
    {
        SCOPED_TRACE(rate);
        std::vector<float> reports;
        const std::atomic<bool> cancel{false};
        const auto loaded = TakeFile::loadTake(file, rate, TakeFile::kMaxLoadBytes, cancel,
                                               [&reports](float p) { reports.push_back(p); });
        ASSERT_EQ(loaded.status, Status::ok);
        // The reports must start at 0, end at 1, never fall and never go below 0, both at the
        // file's rate and when fitting to 32000 Hz.
        ASSERT_GE(reports.size(), 5u) << "once at the start and after each of the four chunks";
        EXPECT_EQ(reports.front(), 0.0f);
        EXPECT_EQ(reports.back(), 1.0f);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_GE(*std::min_element(reports.begin(), reports.end()), 0.0f);
    }
}

TEST_F(TakeFileTest, AFileThatShrinksWhileLoadingIsAFailedRead)
{
    const auto bytes = takeBytes(kPcm16, 2, 3 * TakeFile::kChunkFrames, 44100);
    const auto file = write("shrinking.wav", bytes);
    const std::atomic<bool> cancel{false};
    const auto loaded =
        TakeFile::loadTake(file, 0.0, TakeFile::kMaxLoadBytes, cancel,
                           [&file](float p)
                           {
                               // On the first report between 0 and 1 the file is cut to 1000
                               // bytes, and it is cut to the same length on each later one. The
                               // chunks still to read are gone, and the load must report
                               // readFailed with no samples kept.
                               if (p > 0.0f && p < 1.0f && ::truncate(file.getFullPathName().toRawUTF8(), 1000) != 0)
                                   ADD_FAILURE() << "truncate failed";
                           });
    EXPECT_EQ(loaded.status, Status::readFailed);
    EXPECT_EQ(loaded.samples.getNumChannels(), 0);
}
} // namespace
