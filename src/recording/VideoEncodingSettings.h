#pragma once

#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kb {

// What a movie writer hands to FFmpeg for one video stream.
struct VideoEncoderConfiguration {
    VideoCodecOption codec = VideoCodecOption::h264;
    QString encoderName;        // FFmpeg encoder: "prores" (not prores_ks), "libx264", "libx265"
    int proResProfile = -1;     // FFmpeg prores profile: 0 proxy, 1 LT, 2 standard; -1 otherwise
    QString pixelFormat;        // "yuv422p10le" for ProRes, "yuv420p" for H.264 and HEVC
    QString codecTag;           // "hvc1" for HEVC (plays in QuickTime), else empty (muxer default)
    int width = 0;
    int height = 0;
    bool fitToSize = false;     // pictures of another size are fitted with their aspect ratio kept
    std::optional<std::int64_t> averageBitRate; // bits per second; HEVC and H.264 only
    std::optional<int> expectedFrameRate;       // HEVC and H.264 only
    std::optional<int> maxKeyFrameInterval;     // frames; HEVC and H.264 only
    // Colours are tagged BT.709 (primaries, transfer and matrix), limited range.
    bool operator==(const VideoEncoderConfiguration&) const = default;
};

// The encoding choice of one recording: codec plus quality, turned into encoder settings
// and byte-rate estimates. Pure values; any thread.
struct VideoEncodingSettings {
    VideoCodecOption codec = VideoCodecOption::h264;
    RecordingQuality quality;

    // Target average bit rate in bits per second for the encoded size: the manual rate
    // with "Custom" (or with no preset but a manual rate), else the codec estimate at the
    // encoder rate × 8 × the preset's multiplier; fraction dropped.
    std::int64_t targetBitrate(int width, int height) const;

    // Encoder settings for a movie whose first picture is sourceWidth × sourceHeight.
    VideoEncoderConfiguration videoOutputSettings(int sourceWidth, int sourceHeight) const;

    // Bytes per second of one recorded movie, independent of any source.
    double estimatedBytesPerSecondPerStream() const;
};

} // namespace kb
