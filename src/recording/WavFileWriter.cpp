/*
 * Writes a PCM WAV file whose header is brought up to date while audio is still arriving, so that
 * an interrupted recording stays readable up to the last update. open() writes a full header for
 * zero data, append() adds samples and refreshes the sizes about once per second of audio, and
 * close() writes the final sizes and syncs. When the size outgrows 32 bits, updateHeader() changes
 * the file to RF64 in place. Write positions come from dataBytes_ and fixed offsets, so rewriting
 * the header never moves the place where audio continues.
 */
#include "recording/WavFileWriter.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kb {
namespace {

constexpr std::uint64_t kRiffSizeOffset = 4;
constexpr std::uint64_t kJunkOffset = 12;
// Sums the JUNK chunk (8 + 28), the "fmt " chunk (8 + 16) and the "data" id (4), giving offset 76.
// It must match the layout written by open().
constexpr std::uint64_t kDataSizeOffset = kJunkOffset + 8 + 28 + 8 + 16 + 4;
// In RF64 this value in a 32-bit size field tells the reader to take the size from the "ds64"
// chunk.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;

// WAV numbers are little-endian; writing them byte by byte gives that order on any processor.
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

void put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

WavFileWriter::~WavFileWriter()
{
    close();
}

// The error number comes in as an argument, so it is read from errno before building the text can
// change it.
std::optional<Error> WavFileWriter::failure(const char* what, int errorNumber) const
{
    return Error{QStringLiteral("AudioFileWriter"), errorNumber,
                 QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path_, QString::fromLocal8Bit(std::strerror(errorNumber)))};
}

std::optional<Error> WavFileWriter::open(const QString& path, int sampleRate, int channelCount)
{
    // A writer can be reused: an earlier file is finished before its path and counters are
    // overwritten.
    close();
    path_ = path;
    channelCount_ = channelCount;
    sampleRate_ = sampleRate;
    dataBytes_ = 0;
    bytesSinceHeaderUpdate_ = 0;
    rf64_ = false;
    // One second of audio in bytes: 48000 Hz stereo with 3-byte samples gives 288,000.
    headerUpdateInterval_ = static_cast<std::uint64_t>(sampleRate) * static_cast<std::uint64_t>(channelCount) * kBytesPerSample;

    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return failure("Could not create the audio file", errno);

    std::uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    // A RIFF size leaves out the first 8 bytes, the id and the size field itself.
    put32(header + 4, static_cast<std::uint32_t>(kHeaderBytes - 8));
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "JUNK", 4); // room for "ds64" should the file pass 4 GiB
    put32(header + 16, 28);
    std::uint8_t* fmt = header + 12 + 8 + 28;
    std::memcpy(fmt, "fmt ", 4);
    put32(fmt + 4, 16);
    put16(fmt + 8, 1); // integer PCM
    put16(fmt + 10, static_cast<std::uint16_t>(channelCount));
    put32(fmt + 12, static_cast<std::uint32_t>(sampleRate));
    put32(fmt + 16, static_cast<std::uint32_t>(sampleRate * channelCount * kBytesPerSample));
    put16(fmt + 20, static_cast<std::uint16_t>(channelCount * kBytesPerSample));
    put16(fmt + 22, kBitsPerSample);
    std::memcpy(fmt + 24, "data", 4);
    put32(fmt + 28, 0);
    if (auto error = writeAt(0, header, sizeof header)) {
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    return std::nullopt;
}

// Repeats pwrite until all bytes are written, since one call may take only part of them. `written`
// also counts the bytes that landed before a failure, which append() needs to keep the whole
// frames among them.
std::optional<Error> WavFileWriter::writeAt(std::uint64_t offset, const void* bytes, std::size_t count,
                                            std::size_t* written)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (written)
        *written = 0;
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_, p, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure("Could not write the audio file", errno);
        }
        // No progress without an error would repeat forever, so it is reported as a full disk.
        if (n == 0)
            return failure("Could not write the audio file", ENOSPC);
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
        if (written)
            *written += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<Error> WavFileWriter::append(const std::uint8_t* bytes, std::size_t byteCount)
{
    if (fd_ < 0)
        return Error{QStringLiteral("AudioFileWriter"), EBADF, QStringLiteral("The audio file is closed")};
    std::size_t written = 0;
    if (auto error = writeAt(kHeaderBytes + dataBytes_, bytes, byteCount, &written)) {
        keepWholeFrames(written);
        return error;
    }
    dataBytes_ += byteCount;
    bytesSinceHeaderUpdate_ += byteCount;
    // Crossing the 32-bit limit forces an update without waiting for the interval; once rf64_ is
    // set, only the interval counts.
    if (bytesSinceHeaderUpdate_ >= headerUpdateInterval_ || (!rf64_ && kHeaderBytes - 8 + dataBytes_ > 0xFFFFFFFFull))
        return updateHeader();
    return std::nullopt;
}

// After a failed write, keeps the complete frames and cuts the rest, so that later audio starts on
// the first channel again. With 6-byte stereo frames, 20 written bytes keep 18.
void WavFileWriter::keepWholeFrames(std::size_t written)
{
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channelCount_) * kBytesPerSample;
    if (frameBytes > 0)
        dataBytes_ += written / frameBytes * frameBytes;
    // Neither needs free space: the file only shrinks, and the header is rewritten in place.
    if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + dataBytes_)) != 0) {
        // The bytes past the data chunk's stated size are left; readers stop at its end.
    }
    updateHeader();
}

std::optional<Error> WavFileWriter::updateHeader()
{
    if (fd_ < 0)
        return std::nullopt;
    // Reset before writing, so a failed update waits for the next interval instead of being
    // repeated at each append.
    bytesSinceHeaderUpdate_ = 0;
    const std::uint64_t riffSize = kHeaderBytes - 8 + dataBytes_;
    if (!rf64_ && riffSize > 0xFFFFFFFFull) {
        rf64_ = true;
        std::uint8_t ds64[8 + 28] = {};
        std::memcpy(ds64, "ds64", 4);
        put32(ds64 + 4, 28);
        // Sizes first, then the chunk id, then "RF64": a reader never sees "RF64" without them.
        put64(ds64 + 8, riffSize);
        put64(ds64 + 16, dataBytes_);
        put64(ds64 + 24, dataBytes_ / static_cast<std::uint64_t>(channelCount_ * kBytesPerSample));
        if (auto error = writeAt(kJunkOffset, ds64, sizeof ds64))
            return error;
        std::uint8_t marker[4];
        put32(marker, kSizeInDs64);
        if (auto error = writeAt(kDataSizeOffset, marker, 4))
            return error;
        if (auto error = writeAt(kRiffSizeOffset, marker, 4))
            return error;
        return writeAt(0, "RF64", 4);
    }
    // From here on only the three 64-bit sizes are rewritten, 8 bytes into the chunk, past its id
    // and length.
    if (rf64_) {
        std::uint8_t sizes[24];
        put64(sizes, riffSize);
        put64(sizes + 8, dataBytes_);
        put64(sizes + 16, dataBytes_ / static_cast<std::uint64_t>(channelCount_ * kBytesPerSample));
        return writeAt(kJunkOffset + 8, sizes, sizeof sizes);
    }
    std::uint8_t size[4];
    put32(size, static_cast<std::uint32_t>(dataBytes_));
    if (auto error = writeAt(kDataSizeOffset, size, 4))
        return error;
    put32(size, static_cast<std::uint32_t>(riffSize));
    return writeAt(kRiffSizeOffset, size, 4);
}

std::optional<Error> WavFileWriter::close()
{
    if (fd_ < 0)
        return std::nullopt;
    // The sizes are written before fsync so that they reach the disk along with the samples. The
    // first error is the one returned, but the descriptor is closed in every case.
    auto error = updateHeader();
    if (::fsync(fd_) != 0 && !error)
        error = failure("Could not write the audio file", errno);
    if (::close(fd_) != 0 && !error)
        error = failure("Could not write the audio file", errno);
    // Makes a second close(), such as the destructor's, do nothing.
    fd_ = -1;
    return error;
}

// Moves the append position without writing, so a file can pass the 32-bit limit quickly. The
// skipped range becomes a gap that reads as zeros once something is appended after it.
void WavFileWriter::skipDataForTesting(std::uint64_t bytes)
{
    dataBytes_ += bytes;
}

// Interleaves separate float channels, one channel at a time, stepping a whole frame between
// samples. In stereo the first channel fills bytes 0 to 2, the second 3 to 5, and the next frame
// starts at 6. `out` must hold frames × channelCount × 3 bytes.
void WavFileWriter::convertToInt24(const float* const* channels, int channelCount, int first, int frames,
                                   std::uint8_t* out)
{
    for (int c = 0; c < channelCount; ++c) {
        const float* in = channels[c] + first;
        std::uint8_t* o = out + c * kBytesPerSample;
        const std::size_t step = static_cast<std::size_t>(channelCount) * kBytesPerSample;
        for (int i = 0; i < frames; ++i) {
            float x = in[i];
            // Must come before the clamp: both of its comparisons are false for a NaN, which would
            // pass through.
            x = x == x ? x : 0.0f;                         // NaN → silence
            x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); // full scale at most
            // Full scale gives 8388607 or -8388607, so the result fits in 24 bits.
            const auto v = static_cast<std::int32_t>(std::lrintf(x * 8388607.0f));
            // The low three bytes of the two's complement value, lowest first: -1 becomes FF FF
            // FF.
            o[0] = std::uint8_t(v);
            o[1] = std::uint8_t(v >> 8);
            o[2] = std::uint8_t(v >> 16);
            o += step;
        }
    }
}

} // namespace kb
