/*
 * Turns the stored codec and quality into the numbers and strings shown for them, and typed text
 * back into a rate. The bit rate and disk figures both come from a VideoEncodingSettings built
 * from the same two values, so they follow the same encoding rules. Nothing here keeps state, so
 * the calls need no order.
 */
#include "ui/settings/RecordingSettingsText.h"

#include "platform/FileSizeFormat.h"
#include "recording/VideoEncodingSettings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kb::RecordingSettingsText {

using Preset = RecordingQuality::BitratePreset;

Preset effectiveBitratePreset(const RecordingQuality& quality)
{
    // A stored preset wins even when a manual rate is stored beside it.
    return quality.bitratePreset.value_or(quality.manualBitrateMbps ? Preset::custom : Preset::medium);
}

bool hasBitrate(VideoCodecOption codec)
{
    return !isProRes(codec);
}

std::int64_t bitrateEstimateMbps(VideoCodecOption codec, const RecordingQuality& quality)
{
    const auto [width, height] = RecordingQuality::estimateSize(quality.resolution);
    return VideoEncodingSettings{codec, quality}.targetBitrate(width, height) / 1'000'000;
}

std::int64_t kbitFieldValue(const RecordingQuality& quality)
{
    if (!quality.manualBitrateMbps)
        return 25000;
    // Mbit/s to kbit/s, so 12.5 gives 12500.
    const double kbit = *quality.manualBitrateMbps * 1000;
    // A stored rate is held within its range when loaded; this only guards the conversion.
    if (!std::isfinite(kbit))
        return 25000;
    return static_cast<std::int64_t>(std::clamp(kbit, 0.0, 1e15));
}

std::optional<std::int64_t> parseKbitPerSecond(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Past the upper bound every further digit only makes it larger.
        if (value <= kMaxKbitPerSecond)
            value = value * 10 + (c.unicode() - '0');
    }
    // "12" gives 500; "25000000" stops growing at 2500000 and gives 1000000.
    return std::clamp(value, kMinKbitPerSecond, kMaxKbitPerSecond);
}

QString diskEstimateText(VideoCodecOption codec, const RecordingQuality& quality, std::int64_t sourceCount)
{
    // Without sources one is still assumed, and the program adds a stream: 0 or 1 source gives 2
    // streams, 3 give 4.
    const std::int64_t sources = std::max<std::int64_t>(sourceCount, 1);
    const double perStream = VideoEncodingSettings{codec, quality}.estimatedBytesPerSecondPerStream();
    const double bytesPerHour = std::trunc(perStream * double(sources + 1) * 3600);
    return QStringLiteral("~") + formatFileSize(bytesPerHour) + QStringLiteral("/time ved ")
           + QString::number(sources) + QStringLiteral(" kilder + program");
}

QString encoderSpeedText(double fps)
{
    // 143.9 shows as 143, a negative or non-finite rate as 0; the clamp keeps the integer cast
    // defined.
    const auto whole = static_cast<long long>(std::isfinite(fps) ? std::trunc(std::clamp(fps, 0.0, 1e12)) : 0.0);
    return QCoreApplication::translate("RecordingSettingsTab", "\u2248 %1 fps in total at 1080p").arg(whole);
}

} // namespace kb::RecordingSettingsText
