#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kb {

// The codec of recorded movies; shown and stored as its raw value ("ProRes 422", …).
enum class VideoCodecOption { proRes422, proRes422LT, proResProxy, hevc, h264 };

// Every option in picker order.
inline constexpr std::array<VideoCodecOption, 5> kAllVideoCodecOptions{
    VideoCodecOption::proRes422, VideoCodecOption::proRes422LT, VideoCodecOption::proResProxy,
    VideoCodecOption::hevc, VideoCodecOption::h264};

QString rawValue(VideoCodecOption codec);
// The option whose raw value is exactly `raw` (letter case included), else none.
std::optional<VideoCodecOption> videoCodecOptionFromRawValue(const QString& raw);

bool isProRes(VideoCodecOption codec);

// Expected bytes per second of one movie of width × height pixels at `fps`: ProRes from
// its bits per pixel, HEVC and H.264 from their 1080p25 base rate scaled by pixel count
// and (fps / 25)^0.6.
double estimatedBytesPerSecond(VideoCodecOption codec, int width, int height, double fps);

} // namespace kb
