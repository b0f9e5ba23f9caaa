#pragma once

#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kb {

// Writes one WAV file of interleaved little-endian 24-bit integer PCM, and keeps it
// readable while it grows: the RIFF and data sizes are brought up to date about once a
// second of audio, so a crash leaves a file that ends at the last update. A JUNK chunk
// reserved after "WAVE" becomes the "ds64" chunk of an RF64 file (EBU Tech 3306) when
// the file grows past 4 GiB, so long recordings never overflow the 32-bit sizes.
//
// Layout: "RIFF" <size> "WAVE" "JUNK" <28 bytes> "fmt " <16: PCM, 24 bits> "data" <size>.
// Not thread-safe: one thread writes.
class WavFileWriter {
public:
    static constexpr int kBitsPerSample = 24;
    static constexpr int kBytesPerSample = 3;
    static constexpr std::uint64_t kHeaderBytes = 12 + 8 + 28 + 8 + 16 + 8;

    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or truncates) the file and writes its header. Gives the error, with the
    // operating system's reason, when the file cannot be made.
    std::optional<Error> open(const QString& path, int sampleRate, int channelCount);
    bool isOpen() const { return fd_ >= 0; }

    // Appends whole frames of interleaved 24-bit samples. Gives the error on a failed or
    // short write (disk full, I/O error); the file then keeps what was written before
    // and the whole frames of this block that reached it, its header says so, and a
    // partly written frame is cut off.
    std::optional<Error> append(const std::uint8_t* bytes, std::size_t byteCount);

    // Brings the header's sizes up to date (done by append() about once a second).
    std::optional<Error> updateHeader();
    // Final header update, flush to disk and close. Harmless when not open.
    std::optional<Error> close();

    std::uint64_t dataBytes() const { return dataBytes_; }
    // The length of the audio in the file, in seconds (0 before open()).
    double seconds() const
    {
        return channelCount_ > 0 && sampleRate_ > 0 ? double(dataBytes_ / (3u * unsigned(channelCount_))) / sampleRate_ : 0.0;
    }
    bool isRF64() const { return rf64_; }

    // Converts float samples (planar, `channelCount` channels starting at frame `first`)
    // to interleaved 24-bit: clamped to [-1, 1], scaled by 8388607, rounded; NaN becomes
    // silence. `out` must hold frames × channelCount × 3 bytes.
    static void convertToInt24(const float* const* channels, int channelCount, int first, int frames,
                               std::uint8_t* out);

    // Tests only: counts `bytes` of data as written without writing them (the file gets a
    // hole), to reach the 4 GiB boundary without writing 4 GiB.
    void skipDataForTesting(std::uint64_t bytes);

private:
    // `written` (when given) receives how many bytes reached the file, also on failure.
    std::optional<Error> writeAt(std::uint64_t offset, const void* bytes, std::size_t count,
                                 std::size_t* written = nullptr);
    // After a failed append: counts the whole frames of the `written` bytes that reached
    // the file, cuts off the rest and brings the header up to date.
    void keepWholeFrames(std::size_t written);
    std::optional<Error> failure(const char* what, int errorNumber) const;

    int fd_ = -1;
    QString path_;
    int channelCount_ = 0;
    int sampleRate_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t bytesSinceHeaderUpdate_ = 0;
    std::uint64_t headerUpdateInterval_ = 0;
    bool rf64_ = false;
};

} // namespace kb
