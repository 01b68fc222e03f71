// The vault's own reading of WAV takes: the bounded chunk walk, the sample reader and the streamed loader.

#include "vault/TakeFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace TakeFile
{
namespace
{
// A regular file opened for reading without blocking (a FIFO or a device is never opened for reading).
class FileHandle
{
public:
    // Opens with O_NONBLOCK so that a FIFO given as a take returns at once instead of waiting for
    // a writer. The fstat check then closes anything that is not a regular file, which leaves
    // isOpen false. The size is taken once here, and every later read is bounded by it.
    explicit FileHandle(const juce::File& file)
    {
        const auto path = file.getFullPathName();
        // An empty path leaves fd at -1, so isOpen is false and no open is tried.
        if (path.isEmpty())
            return;
        fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0))
        {
            ::close(fd);
            fd = -1;
        }
        else if (fd >= 0)
            size = static_cast<std::int64_t>(info.st_size);
    }
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return fd >= 0; }
    std::int64_t length() const { return size; }

    // Reads exactly bytes bytes at the offset; false on an error or when the file ends first.
    bool readAt(std::int64_t offset, void* dest, std::int64_t bytes) const
    {
        // pread may return fewer bytes than asked, so the loop moves the pointer, offset and count
        // on until all have arrived. A return of 0 means the file ended first (for example, it
        // shrank after it was opened) and gives false. Only EINTR is retried.
        auto* out = static_cast<char*>(dest);
        while (bytes > 0)
        {
            const auto n = ::pread(fd, out, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
            if (n > 0)
            {
                out += n;
                offset += n;
                bytes -= n;
            }
            else if (n == 0 || errno != EINTR)
                return false;
        }
        return true;
    }

private:
    int fd = -1;
    std::int64_t size = 0;
};

// Fields are built byte by byte, so the result depends neither on the host's byte order nor on
// alignment.
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
// Chunk and form ids are four raw bytes with no terminator, so they are compared with memcmp and
// never as strings.
bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

constexpr std::uint32_t kFormatPcm = 1;
constexpr std::uint32_t kFormatFloat = 3;
constexpr std::uint32_t kFormatExtensible = 0xFFFE;
// An RF64 data chunk whose 32-bit size holds this value takes its real size from the ds64 chunk
// instead.
constexpr std::uint32_t kRf64SizeInDs64 = 0xFFFFFFFFu;
constexpr int kMinFmtBytes = 16;
constexpr int kDs64Bytes = 24; // RIFF size, data size and sample count, 64 bits each
// The extensible format's subformat GUID after its first four bytes (the format tag): xxxxxxxx-0000-0010-8000-00aa00389b71.
constexpr unsigned char kSubformatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The layout a "fmt " chunk's first bytes give to a data chunk; not readable when the format is not a take's.
Layout describe(const unsigned char* fmt, std::int64_t fmtBytes, std::int64_t dataOffset, std::int64_t dataBytes)
{
    Layout layout;
    // Offsets in the fmt body: the tag is at 0, channels at 2, the sample rate at 4 and bits per
    // sample at 14. The byte rate and block align between them are not read, so the frame size is
    // derived from channels and bits alone.
    auto tag = le16(fmt);
    const auto channels = static_cast<int>(le16(fmt + 2));
    const auto rate = le32(fmt + 4);
    const auto bits = static_cast<int>(le16(fmt + 14));
    // An extensible header needs all 40 bytes, an extension size of at least 22 and the matching
    // last 12 bytes of the GUID. Its first four bytes, at offset 24, replace the tag, so an
    // extensible PCM or float take decodes like the plain format.
    if (tag == kFormatExtensible)
    {
        if (fmtBytes < kFmtBytesRead || le16(fmt + 16) < 22 || std::memcmp(fmt + 28, kSubformatTail, 12) != 0)
            return {};
        tag = le32(fmt + 24);
    }
    // Bits must be whole bytes, so 12-bit or 20-bit samples are refused even under a PCM tag.
    if (channels < 1 || rate == 0 || bits < 8 || bits % 8 != 0)
        return {};
    if (tag == kFormatPcm && bits <= 32)
    {
        constexpr Encoding byBytes[] = {Encoding::unsigned8, Encoding::signed16, Encoding::signed24,
                                        Encoding::signed32};
        // The table is indexed by bytes per sample: 8 bits gives index 0 (unsigned) and 24 bits
        // gives index 2. Widths above 32 were refused just before, so the index stays within the
        // four entries.
        layout.encoding = byBytes[bits / 8 - 1];
    }
    else if (tag == kFormatFloat && (bits == 32 || bits == 64))
        layout.encoding = bits == 32 ? Encoding::float32 : Encoding::float64;
    else
        return {};
    layout.numChannels = channels;
    layout.bytesPerSample = bits / 8;
    layout.sampleRate = static_cast<double>(rate);
    layout.dataOffset = dataOffset;
    // Integer division drops a trailing partial frame. For example, 1000003 data bytes of 24-bit
    // stereo (6 bytes a frame) give 166667 frames and leave one byte unread. Fewer bytes than one
    // frame give 0 frames and a layout that is not readable.
    layout.frames = dataBytes / layout.frameBytes();
    layout.readable = layout.frames >= 1;
    return layout;
}

Layout walk(const FileHandle& in)
{
    const auto length = in.length();
    unsigned char header[12];
    // The first 12 bytes are the form header: the id at 0, a size at 4 that is ignored, and the
    // form type at 8.
    if (length < 12 || !in.readAt(0, header, 12))
        return {};
    const bool rf64 = isId(header, "RF64");
    if ((!rf64 && !isId(header, "RIFF")) || !isId(header + 8, "WAVE"))
        return {};
    unsigned char fmt[kFmtBytesRead] = {};
    std::int64_t fmtBytes = 0, dataOffset = 0, dataBytes = 0;
    std::uint64_t ds64DataBytes = 0;
    bool haveFmt = false, haveData = false;
    // pos always points at a chunk header. The loop runs only while a whole 8-byte header still
    // fits in the file.
    std::int64_t pos = 12;
    for (int chunk = 0; length - pos >= 8; ++chunk)
    {
        // Every chunk visited counts, skipped ones included, so a file of many tiny chunks cannot
        // make the walk long.
        if (chunk == kMaxChunks)
            return {};
        unsigned char head[8];
        if (!in.readAt(pos, head, 8))
            return {};
        const std::int64_t body = pos + 8, room = length - body;
        std::int64_t size = le32(head + 4);
        // In RF64 the first chunk must be ds64 and must fit. Of its 24 bytes, only the data size
        // at offset 8 is kept.
        if (rf64 && chunk == 0)
        {
            unsigned char ds64[kDs64Bytes];
            if (!isId(head, "ds64") || size < kDs64Bytes || size > room || !in.readAt(body, ds64, kDs64Bytes))
                return {};
            ds64DataBytes = le64(ds64 + 8);
        }
        else if (!haveData && isId(head, "data"))
        {
            // Only the first data chunk is taken. A later one falls to the last branch and is
            // skipped by its size.
            const std::uint64_t claimed =
                rf64 && size == kRf64SizeInDs64 ? ds64DataBytes : static_cast<std::uint64_t>(size);
            haveData = true;
            dataOffset = body;
            // A data size that runs past the file's end is cut to what remains, and the walk stops
            // here. A fmt chunk placed after such a data chunk is then never seen, and the layout
            // stays unreadable.
            if (claimed > static_cast<std::uint64_t>(room))
            {
                dataBytes = room; // the samples run to the end of the file
                break;
            }
            // size is also set to the claimed size, so that pos below skips an RF64 data chunk by
            // its ds64 length rather than by the marker.
            dataBytes = size = static_cast<std::int64_t>(claimed);
        }
        else
        {
            // Any other chunk met before the walk has found both fmt and data must fit entirely in
            // the file.
            if (size > room)
                return {};
            if (!haveFmt && isId(head, "fmt "))
            {
                if (size < kMinFmtBytes)
                    return {};
                // Only the first kFmtBytesRead bytes are read. For a shorter chunk the rest of the
                // array stays zero, and describe reads past byte 16 only when the chunk held all
                // 40.
                fmtBytes = std::min<std::int64_t>(size, kFmtBytesRead);
                if (!in.readAt(body, fmt, fmtBytes))
                    return {};
                haveFmt = true;
            }
        }
        // Chunks are padded to even length: a 5-byte chunk at pos 12 has its body at 20 and the
        // next header at 26. When the pad byte lies past the end, pos exceeds length and the loop
        // condition ends the walk.
        pos = body + size + (size & 1); // a pad byte missing at the very end is forgiven
        if (haveFmt && haveData)
            break; // what follows (metadata, a chunk cut short) does not change the samples
    }
    if (!haveFmt || !haveData)
        return {};
    return describe(fmt, fmtBytes, dataOffset, dataBytes);
}

// For example, 24-bit stereo is 6 bytes a frame, and 1 MiB / 6 = 174762 frames. That is capped to
// 65536, or to the take's frames when the take is shorter. A frame wider than 1 MiB gives 0, which
// is raised to 1.
int chunkFramesFor(const Layout& layout)
{
    const auto frames =
        std::min<std::int64_t>(kChunkBytes / layout.frameBytes(), std::min<std::int64_t>(kChunkFrames, layout.frames));
    return static_cast<int>(std::max<std::int64_t>(1, frames));
}

// One channel of n frames of raw samples as floats (integers scaled by 2^-(bits-1), 8-bit offset by 128).
void decode(const Layout& layout, const unsigned char* frames, int n, int channel, float* out)
{
    // Samples of one channel lie frameBytes apart, and each sits at channel * bytesPerSample
    // within its frame.
    const auto stride = static_cast<std::size_t>(layout.frameBytes());
    const unsigned char* p =
        frames + static_cast<std::size_t>(channel) * static_cast<std::size_t>(layout.bytesPerSample);
    switch (layout.encoding)
    {
    case Encoding::unsigned8:
        for (int i = 0; i < n; ++i, p += stride)
            out[i] = static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
        break;
    case Encoding::signed16:
        for (int i = 0; i < n; ++i, p += stride)
            out[i] = static_cast<float>(static_cast<std::int16_t>(le16(p))) * (1.0f / 32768.0f);
        break;
    case Encoding::signed24:
        for (int i = 0; i < n; ++i, p += stride)
        {
            // Sign extension of 24 bits: the bytes FF FF FF give v = 0xFFFFFF, the xor gives
            // 0x7FFFFF, and subtracting 0x800000 gives -1. The bytes 00 00 80 give -8388608, which
            // scales to -1.0.
            const auto v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            out[i] = static_cast<float>((v ^ 0x800000) - 0x800000) * (1.0f / 8388608.0f);
        }
        break;
    case Encoding::signed32:
        for (int i = 0; i < n; ++i, p += stride)
            out[i] = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
        break;
    case Encoding::float32:
        for (int i = 0; i < n; ++i, p += stride)
        {
            // The little-endian bits are reinterpreted as a float without conversion, so stored
            // NaNs or values beyond ±1 pass through unchanged.
            const auto bits = le32(p);
            std::memcpy(out + i, &bits, sizeof(float));
        }
        break;
    case Encoding::float64:
        for (int i = 0; i < n; ++i, p += stride)
        {
            const auto bits = le64(p);
            double d;
            std::memcpy(&d, &bits, sizeof(double));
            out[i] = static_cast<float>(d);
        }
        break;
    }
}

// Reads the samples of a take from its data chunk as floats, a working chunk at a time.
class TakeReader final : public juce::AudioFormatReader
{
public:
    // raw holds one working chunk of raw frames, allocated once and reused by every read. Its size
    // uses chunkFrames, so chunkFrames must be initialised first, which its declaration before raw
    // ensures.
    TakeReader(std::unique_ptr<FileHandle> file, const Layout& layoutOfFile)
        : juce::AudioFormatReader(nullptr, "WAV"), handle(std::move(file)), layout(layoutOfFile),
          chunkFrames(chunkFramesFor(layoutOfFile)),
          raw(static_cast<std::size_t>(chunkFrames) * static_cast<std::size_t>(layoutOfFile.frameBytes()))
    {
        sampleRate = layout.sampleRate;
        bitsPerSample = static_cast<unsigned int>(layout.bytesPerSample * 8);
        lengthInSamples = layout.frames;
        numChannels = static_cast<unsigned int>(layout.numChannels);
        // Samples are handed out as floats whatever the file's encoding, so the int* destinations
        // are float buffers in practice.
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // This zeroes the destination past the take's end and shortens numSamples to the frames
        // within it, so the loop below never reads past the data chunk.
        clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                          numSamples, lengthInSamples);
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min(chunkFrames, numSamples - done);
            // Each pass reads at most one working chunk of interleaved frames from its place in
            // the data chunk. A failed read fails the whole call.
            if (!handle->readAt(layout.dataOffset + (startSampleInFile + done) * layout.frameBytes(), raw.getData(),
                                n * layout.frameBytes()))
                return false;
            // Destination channels beyond the file's own are not written here. Null destinations
            // are skipped, though their frames are still read.
            for (int c = 0; c < std::min(numDestChannels, layout.numChannels); ++c)
                if (destChannels[c] != nullptr)
                    decode(layout, raw.getData(), n, c,
                           reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer + done);
            done += n;
        }
        return true;
    }

private:
    std::unique_ptr<FileHandle> handle;
    Layout layout;
    int chunkFrames;
    juce::HeapBlock<unsigned char, true> raw;
};

// A 5-point Lagrange interpolator fed one input sample at a time, computed as juce::LagrangeInterpolator
// computes it, so that a take loaded in chunks is fitted as if it had been fitted whole.
class StreamedLagrange
{
public:
    void push(float x)
    {
        // history is a ring of the last five inputs. index is the slot the next push overwrites,
        // which is also the oldest sample. The ring starts as zeros, so the first outputs are
        // fitted against silence before the take.
        history[index] = x;
        if (++index == kPoints)
            index = 0;
    }

    float valueAt(float offset) const
    {
        float result = 0.0f;
        // The loop walks the ring from oldest (k = 0) to newest (k = 4) and weights each sample by
        // its Lagrange basis on nodes at j - 2. At offset 0, every weight except that of k = 2 has
        // a zero factor, so the result is the third-oldest sample itself.
        int i = index;
        for (int k = 0; k < kPoints; ++k)
        {
            float term = history[i];
            for (int j = 0; j < kPoints; ++j)
                if (j != k)
                    term *= (static_cast<float>(j - 2) - offset) * (1.0f / static_cast<float>(j - k));
            result += term;
            if (++i == kPoints)
                i = 0;
        }
        return result;
    }

private:
    static constexpr int kPoints = 5;
    float history[kPoints] = {};
    int index = 0;
};

bool resamples(const Layout& layout, double targetRate)
{
    // A target of zero or less, or one equal to the file's rate, means the samples are taken as
    // they are.
    return targetRate > 0.0 && !juce::approximatelyEqual(layout.sampleRate, targetRate);
}

// The fitted length, or -1 when a buffer cannot hold it.
std::int64_t fittedLength(const Layout& layout, double targetRate)
{
    double n = static_cast<double>(layout.frames);
    if (resamples(layout, targetRate))
        n = std::max(1.0, std::floor(n / (layout.sampleRate / targetRate)));
    // The length must fit an int, because AudioBuffer sizes are ints.
    return n <= static_cast<double>(std::numeric_limits<int>::max()) ? static_cast<std::int64_t>(n) : -1;
}

using Status = LoadResult::Status;

LoadResult failed(Status status, double sourceRate = 0.0)
{
    LoadResult result;
    result.status = status;
    result.sourceRate = sourceRate;
    return result;
}
} // namespace

Layout readLayout(const juce::File& file)
{
    const FileHandle handle(file);
    return handle.isOpen() ? walk(handle) : Layout{};
}

std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file, Layout& layout)
{
    // The handle moves into the reader, which keeps the file open for as long as the reader lives.
    // When the layout is not readable, the handle closes on return.
    auto handle = std::make_unique<FileHandle>(file);
    layout = handle->isOpen() ? walk(*handle) : Layout{};
    if (!layout.readable)
        return nullptr;
    return std::make_unique<TakeReader>(std::move(handle), layout);
}

std::int64_t loadBytes(const Layout& layout, double targetRate)
{
    const auto length = fittedLength(layout, targetRate);
    if (length < 0)
        return -1;
    const std::int64_t chunk = chunkFramesFor(layout);
    const std::int64_t floats = resamples(layout, targetRate) ? 2 * chunk : 0;
    // The sum is two output channels of the fitted length as floats, plus two float work channels
    // of one chunk when resampling, plus one chunk of raw bytes. For example, a mono 16-bit take
    // of 48000 frames at its own rate has a 48000-frame chunk, so it needs 2 * 48000 * 4 + 48000 *
    // 2 = 480000 bytes.
    return (2 * length + floats) * static_cast<std::int64_t>(sizeof(float)) + chunk * layout.frameBytes();
}

LoadResult loadTake(const juce::File& file, double targetRate, std::int64_t maxBytes, const std::atomic<bool>& cancel,
                    const std::function<void(float progress01)>& progress)
{
    const FileHandle handle(file);
    const auto layout = handle.isOpen() ? walk(handle) : Layout{};
    if (!layout.readable)
        return failed(Status::unreadable);
    const auto need = loadBytes(layout, targetRate);
    // The limit is checked before anything is allocated, and a length too long for a buffer counts
    // as too large.
    if (need < 0 || need > maxBytes)
        return failed(Status::tooLarge, layout.sampleRate);

    const bool resample = resamples(layout, targetRate);
    // This cast cannot overflow, because loadBytes returned -1 for any length above the int range.
    const int length = static_cast<int>(fittedLength(layout, targetRate));
    const int chunkFrames = chunkFramesFor(layout);
    LoadResult result;
    result.sourceRate = layout.sampleRate;
    // The true argument makes these blocks throw std::bad_alloc instead of staying null, so a
    // failed allocation ends the load as noMemory.
    juce::HeapBlock<unsigned char, true> raw;
    juce::HeapBlock<float, true> work;
    try
    {
        result.samples.setSize(2, length);
        raw.malloc(static_cast<std::size_t>(chunkFrames) * static_cast<std::size_t>(layout.frameBytes()));
        if (resample)
            work.malloc(2 * static_cast<std::size_t>(chunkFrames));
    }
    catch (const std::bad_alloc&)
    {
        return failed(Status::noMemory, layout.sampleRate);
    }
    const auto report = [&progress](float p)
    {
        if (progress)
            progress(p);
    };
    report(0.0f);

    float* outLeft = result.samples.getWritePointer(0);
    float* outRight = result.samples.getWritePointer(1);
    // A mono take reads channel 0 for both outputs.
    const int rightChannel = layout.numChannels > 1 ? 1 : 0;
    // The interpolators' shared position, stepped exactly as juce::LagrangeInterpolator steps its own.
    const double ratio = layout.sampleRate / targetRate;
    // position is how far the next output lies ahead, in input samples. Each push moves it back by
    // one, and each output moves it on by ratio. With ratio 2 (48000 to 24000 Hz), the first push
    // brings position to 0 and yields an output, after which position is 2; the second push leaves
    // it at 1 and yields none; the third yields again. That is one output per two inputs.
    double position = 1.0;
    int produced = 0;
    StreamedLagrange left, right;
    const auto feed = [&](float l, float r)
    {
        left.push(l);
        right.push(r);
        position -= 1.0;
        // produced is capped at length, so inputs after the last output only fill the history.
        while (position < 1.0 && produced < length)
        {
            outLeft[produced] = left.valueAt(static_cast<float>(position));
            outRight[produced] = right.valueAt(static_cast<float>(position));
            ++produced;
            position += ratio;
        }
    };

    for (std::int64_t frame = 0; frame < layout.frames;)
    {
        // Cancellation is checked once per chunk, and a cancelled load returns no samples at all.
        if (cancel.load(std::memory_order_relaxed))
            return failed(Status::cancelled, layout.sampleRate);
        const int n = static_cast<int>(std::min<std::int64_t>(chunkFrames, layout.frames - frame));
        if (!handle.readAt(layout.dataOffset + frame * layout.frameBytes(), raw.getData(), n * layout.frameBytes()))
            return failed(Status::readFailed, layout.sampleRate);
        if (resample)
        {
            float* l = work.getData();
            float* r = l + chunkFrames;
            decode(layout, raw.getData(), n, 0, l);
            decode(layout, raw.getData(), n, rightChannel, r);
            for (int i = 0; i < n; ++i)
                feed(l[i], r[i]);
        }
        else
        {
            // At the file's own rate, samples are decoded straight into the output at the same
            // frame, with neither interpolation nor a work buffer.
            decode(layout, raw.getData(), n, 0, outLeft + frame);
            decode(layout, raw.getData(), n, rightChannel, outRight + frame);
        }
        frame += n;
        report(static_cast<float>(static_cast<double>(frame) / static_cast<double>(layout.frames)));
    }
    // The last outputs can lie past the final input. Zeros are fed until length outputs exist.
    while (resample && produced < length)
        feed(0.0f, 0.0f); // past the end the interpolators read silence

    result.status = Status::ok;
    result.numSamples = length;
    result.sampleRate = resample ? targetRate : layout.sampleRate;
    return result;
}
} // namespace TakeFile
