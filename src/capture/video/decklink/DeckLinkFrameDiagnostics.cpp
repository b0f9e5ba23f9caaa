/*
 * Writes a text log of captured frames and format changes, one comma-separated line each, for
 * studying timing and picture content. The constructor opens the file; with an empty path or a
 * failed open file_ stays null and both write methods return at once. A frame's line joins its
 * driver times, arrival time and flags with the mean luma of its first two rows. Driver values are
 * read before the lock is taken, which covers just the writing, so lines from different threads do
 * not mix.
 */
#include "capture/video/decklink/DeckLinkFrameDiagnostics.h"

#include "capture/video/decklink/DeckLinkRef.h"

#include <cstdlib>

namespace kb {

namespace {

constexpr long kMaxLumaSamples = 600;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// bytes 01 02 00 00 give 0x0201, or 513.
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// y0 and y1 of a frame, read through its video buffer.
std::pair<long, long> rowLumas(dl::IDeckLinkVideoInputFrame& frame)
{
    const auto buffer = dl::query<dl::IDeckLinkVideoBuffer>(&frame, dl::kIIDVideoBuffer);
    if (!buffer || buffer->StartAccess(dl::kBufferAccessRead) != dl::kOK)
        return {-1, -1};
    void* bytes = nullptr;
    std::pair<long, long> lumas{-1, -1};
    if (buffer->GetBytes(&bytes) == dl::kOK && bytes) {
        const auto* picture = static_cast<const std::uint8_t*>(bytes);
        const long rowBytes = frame.GetRowBytes();
        const int rows = int(frame.GetHeight());
        const dl::FourCC format = frame.GetPixelFormat();
        // meanLuma() does not know the height, so the row count is checked here; a frame with one
        // row gets y1 = -1.
        lumas.first = rows > 0 ? DeckLinkFrameDiagnostics::meanLuma(format, picture, rowBytes, 0) : -1;
        lumas.second = rows > 1 ? DeckLinkFrameDiagnostics::meanLuma(format, picture, rowBytes, 1) : -1;
    }
    buffer->EndAccess(dl::kBufferAccessRead);
    return lumas;
}

} // namespace

DeckLinkFrameDiagnostics& DeckLinkFrameDiagnostics::shared()
{
    // The variable is read once, on first use. If it is unset, the null pointer becomes an empty
    // string and logging stays off.
    static DeckLinkFrameDiagnostics diagnostics(QString::fromLocal8Bit(std::getenv(kEnvironmentVariable)));
    return diagnostics;
}

DeckLinkFrameDiagnostics::DeckLinkFrameDiagnostics(const QString& path)
{
    if (path.isEmpty())
        return;
    // Mode "w" empties an existing file, so each opening starts a new log.
    file_ = std::fopen(path.toLocal8Bit().constData(), "w");
    if (file_) {
        std::fputs(kHeader, file_);
        std::fflush(file_);
    }
}

DeckLinkFrameDiagnostics::~DeckLinkFrameDiagnostics()
{
    if (file_)
        std::fclose(file_);
}

// Averages at most kMaxLumaSamples from the left of the row, rounded down, or returns -1 if
// nothing can be read. Results are on the format's own scale, up to 255 for 8-bit and 1023 for
// 10-bit, so they do not compare across formats.
long DeckLinkFrameDiagnostics::meanLuma(dl::FourCC pixelFormat, const std::uint8_t* picture, long rowBytes, int row)
{
    if (!picture || row < 0)
        return -1;
    const std::uint8_t* line = picture + long(row) * rowBytes;
    long sum = 0;
    long count = 0;
    if (pixelFormat == dl::kPixel8BitYUV) {
        if (rowBytes < 2)
            return -1;
        // Luma sits in the odd bytes of '2vuy': a row of 8 bytes gives samples at 1, 3, 5 and 7.
        for (long offset = 1; offset < rowBytes && count < kMaxLumaSamples; offset += 2, ++count)
            sum += line[offset];
    } else if (pixelFormat == dl::kPixel10BitYUV) {
        if (rowBytes < 16)
            return -1;
        // A 'v210' group packs six 10-bit lumas into 16 bytes, and an incomplete last group is
        // skipped: 40 bytes hold two groups, so 12 samples.
        for (long group = 0; (group + 1) * 16 <= rowBytes && count < kMaxLumaSamples; ++group, count += 6) {
            const std::uint8_t* g = line + group * 16;
            const std::uint32_t w0 = le32(g), w1 = le32(g + 4), w2 = le32(g + 8), w3 = le32(g + 12);
            sum += long((w0 >> 10) & 0x3ff) + long(w1 & 0x3ff) + long((w1 >> 20) & 0x3ff)
                   + long((w2 >> 10) & 0x3ff) + long(w3 & 0x3ff) + long((w3 >> 20) & 0x3ff);
        }
    } else {
        return -1;
    }
    return count > 0 ? sum / count : -1;
}

void DeckLinkFrameDiagnostics::writeFrame(const QString& deviceName, dl::IDeckLinkVideoInputFrame& frame,
                                          double arrivalMicros)
{
    if (!file_)
        return;
    // A scale of 1000000 asks for microseconds, the unit of arrivalMicros. A time the driver
    // cannot give is logged as 0.
    dl::TimeValue streamTime = 0, duration = 0, hardwareTime = 0, hardwareDuration = 0;
    if (frame.GetStreamTime(&streamTime, &duration, 1000000) != dl::kOK)
        streamTime = 0;
    if (frame.GetHardwareReferenceTimestamp(1000000, &hardwareTime, &hardwareDuration) != dl::kOK)
        hardwareTime = 0;
    const auto [y0, y1] = rowLumas(frame);
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s,%lld,%lld,%.0f,%u,y0=%ld,y1=%ld\n", deviceName.toUtf8().constData(),
                 static_cast<long long>(streamTime), static_cast<long long>(hardwareTime), arrivalMicros,
                 frame.GetFlags(), y0, y1);
    // Flushed after each line, so lines already written survive if the process ends abruptly.
    std::fflush(file_);
}

void DeckLinkFrameDiagnostics::writeFormatChange(dl::IDeckLinkDisplayMode& mode, std::uint32_t events,
                                                 std::uint32_t detectedFlags, dl::FourCC previousPixelFormat,
                                                 dl::FourCC newPixelFormat)
{
    if (!file_)
        return;
    const dl::FourCC code = mode.GetDisplayMode();
    dl::TimeValue duration = 0;
    dl::TimeScale scale = 0;
    // Requiring a positive duration avoids dividing by zero; an unknown rate is logged as 0.00. A
    // duration of 1001 at scale 30000 gives 29.97.
    const bool rateKnown = mode.GetFrameRate(&duration, &scale) == dl::kOK && duration > 0;
    const double fps = rateKnown ? double(scale) / double(duration) : 0.0;
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "FORMATSKIFT,%c%c%c%c,%ldx%ld,events=%u,flags=%u,pixfmt=%u\u2192%u,fps=%.2f\n",
                 char(code & 0xff), char((code >> 8) & 0xff), char((code >> 16) & 0xff), char((code >> 24) & 0xff),
                 mode.GetWidth(), mode.GetHeight(), events, detectedFlags, previousPixelFormat, newPixelFormat, fps);
    std::fflush(file_);
}

} // namespace kb
