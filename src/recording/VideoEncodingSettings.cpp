/*
 * Turns a codec and quality choice into encoder settings and a byte-rate estimate. Both take the
 * HEVC and H.264 rate from targetBitrate(), so the estimate follows the same preset and manual
 * rate as the encoder; ProRes bypasses that method and has no target rate.
 */
#include "recording/VideoEncodingSettings.h"

#include <cmath>

namespace kb {

std::int64_t VideoEncodingSettings::targetBitrate(int width, int height) const
{
    using Preset = RecordingQuality::BitratePreset;
    // Without a preset, a manual rate means custom and no manual rate means medium. Custom without
    // a manual rate falls through to the codec estimate below.
    const Preset preset = quality.bitratePreset.value_or(quality.manualBitrateMbps ? Preset::custom : Preset::medium);
    double bits = 0;
    if (preset == Preset::custom && quality.manualBitrateMbps)
        bits = RecordingQuality::clampedManualBitrateMbps(*quality.manualBitrateMbps) * 1'000'000.0;
    else
        bits = estimatedBytesPerSecond(codec, width, height, RecordingQuality::encoderRate(quality.frameRate)) * 8.0
               * RecordingQuality::multiplier(preset);
    // Checked before the cast, because converting a NaN or an infinity to an integer is undefined.
    if (!std::isfinite(bits) || bits <= 0)
        return 0;
    return static_cast<std::int64_t>(bits);
}

VideoEncoderConfiguration VideoEncodingSettings::videoOutputSettings(int sourceWidth, int sourceHeight) const
{
    VideoEncoderConfiguration config;
    config.codec = codec;
    const auto fixed = RecordingQuality::fixedSize(quality.resolution);
    // A fixed resolution replaces the source size and asks for fitting; otherwise the movie takes
    // the size of its first picture.
    config.width = fixed ? fixed->first : sourceWidth;
    config.height = fixed ? fixed->second : sourceHeight;
    config.fitToSize = fixed.has_value();
    switch (codec) {
    case VideoCodecOption::proRes422:
    case VideoCodecOption::proRes422LT:
    case VideoCodecOption::proResProxy:
        config.encoderName = QStringLiteral("prores");
        config.proResProfile = codec == VideoCodecOption::proRes422 ? 2 : codec == VideoCodecOption::proRes422LT ? 1 : 0;
        config.pixelFormat = QStringLiteral("yuv422p10le");
        // Returns before the rate fields are set, so they stay empty for ProRes.
        return config;
    case VideoCodecOption::hevc:
        config.encoderName = QStringLiteral("libx265");
        config.codecTag = QStringLiteral("hvc1");
        break;
    case VideoCodecOption::h264:
        config.encoderName = QStringLiteral("libx264");
        break;
    }
    config.pixelFormat = QStringLiteral("yuv420p");
    // The encoder gets a whole rate: 29.97 would become 30, with a key frame at least every 60
    // frames, about two seconds.
    const int rate = static_cast<int>(std::lround(RecordingQuality::encoderRate(quality.frameRate)));
    // Uses the encoded size rather than the source size, so it must follow the choice of width and
    // height above.
    config.averageBitRate = targetBitrate(config.width, config.height);
    config.expectedFrameRate = rate;
    config.maxKeyFrameInterval = rate * 2;
    return config;
}

double VideoEncodingSettings::estimatedBytesPerSecondPerStream() const
{
    const auto [width, height] = RecordingQuality::estimateSize(quality.resolution);
    if (isProRes(codec))
        return estimatedBytesPerSecond(codec, width, height, RecordingQuality::proResEstimateRate(quality.frameRate));
    // Bits to bytes: a target of 20,000,000 bits per second gives 2,500,000.
    return static_cast<double>(targetBitrate(width, height)) / 8.0;
}

} // namespace kb
