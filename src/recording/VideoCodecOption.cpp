/*
 * Keeps one table row per codec and answers from it both the text conversions and the byte-rate
 * estimate.
 */
#include "recording/VideoCodecOption.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

constexpr double kPixels1080p = 1920.0 * 1080.0;

struct CodecRow {
    VideoCodecOption codec;
    const char* raw;
    double bitsPerPixel;   // ProRes estimate
    double baseBitsPerSecond; // HEVC / H.264 at 1080p25
};

// A 0 marks the figure that the codec's branch of the estimate does not use.
constexpr std::array<CodecRow, 5> kRows{{
    {VideoCodecOption::proRes422, "ProRes 422", 2.83, 0},
    {VideoCodecOption::proRes422LT, "ProRes 422 LT", 1.97, 0},
    {VideoCodecOption::proResProxy, "ProRes 422 Proxy", 0.87, 0},
    {VideoCodecOption::hevc, "HEVC (H.265)", 0, 8'000'000},
    {VideoCodecOption::h264, "H.264", 0, 12'000'000},
}};

// The search result is dereferenced without an end check, so each codec needs a row in kRows.
const CodecRow& rowOf(VideoCodecOption codec)
{
    return *std::find_if(kRows.begin(), kRows.end(), [&](const CodecRow& r) { return r.codec == codec; });
}

} // namespace

QString rawValue(VideoCodecOption codec)
{
    return QString::fromLatin1(rowOf(codec).raw);
}

std::optional<VideoCodecOption> videoCodecOptionFromRawValue(const QString& raw)
{
    for (const auto& row : kRows)
        if (raw == QLatin1String(row.raw))
            return row.codec;
    return std::nullopt;
}

bool isProRes(VideoCodecOption codec)
{
    return codec == VideoCodecOption::proRes422 || codec == VideoCodecOption::proRes422LT
           || codec == VideoCodecOption::proResProxy;
}

double estimatedBytesPerSecond(VideoCodecOption codec, int width, int height, double fps)
{
    const double pixels = static_cast<double>(width) * height;
    const CodecRow& row = rowOf(codec);
    // ProRes grows linearly with the frame rate: 1080p25 in ProRes 422 gives about 18.3 million
    // bytes per second.
    if (isProRes(codec))
        return fps * pixels * row.bitsPerPixel / 8.0;
    // Rates below 1 count as 1. Doubling the frame rate costs only about 1.52 times the bits:
    // H.264 at 1080p50 gives about 2.27 million bytes per second.
    return pixels / kPixels1080p * row.baseBitsPerSecond * std::pow(std::max(fps, 1.0) / 25.0, 0.6) / 8.0;
}

} // namespace kb
