/*
 * Builds the assistant's sentences from a codec, a quality, measured speeds or a folder, and keeps
 * no state between calls. The estimates share one pattern: work out what a single stream costs,
 * count the program mix as one stream on top of the cameras, and put the result into a translated
 * sentence. A missing measurement gives no text at all, while a number that cannot be shown
 * becomes kUnknownNumber.
 */
#include "ui/onboarding/OnboardingText.h"

#include "app/state/StorageFolder.h"
#include "platform/FileSizeFormat.h"
#include "recording/VideoEncodingSettings.h"
#include "ui/settings/ContactLinks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>

namespace kb::OnboardingText {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OnboardingDialog", text);
}

// The encoder estimate's sizes and rates: "Auto" counts as 1080p and 50 fps.
double frameRateOf(RecordingQuality::FrameRateOption rate)
{
    return RecordingQuality::encoderRate(rate);
}

// A quotient cut toward zero, or kUnknownNumber when it has no whole 64-bit value.
QString wholeOrUnknown(double value)
{
    // 2^63 is the first double beyond the signed 64-bit range.
    if (!std::isfinite(value) || std::abs(value) >= 9223372036854775808.0)
        return QString::fromUtf16(kUnknownNumber);
    return QString::number(static_cast<long long>(std::trunc(value)));
}

QString formatNames(const RecordingQuality& quality)
{
    return rawValue(quality.resolution) + QStringLiteral(", ") + rawValue(quality.frameRate);
}

} // namespace

QString codecGuidance(VideoCodecOption codec)
{
    // Tested first so that the whole ProRes family shares one text; what is neither ProRes nor
    // HEVC gets the last one.
    if (isProRes(codec))
        return tr("Broadcast format: effortless to edit and grade, and light to record \u2013 but by far the "
                  "largest files. Needs a fast disk.");
    if (codec == VideoCodecOption::hevc)
        return tr("Smallest files, but the heaviest to record in software \u2013 check the measured speed below. "
                  "Somewhat heavier to edit in the NLE.");
    return tr("Lighter to record than HEVC, the easiest to edit and plays everywhere \u2013 but larger files.");
}

QString diskEstimate(VideoCodecOption codec, const RecordingQuality& quality, std::int64_t sourceCount)
{
    // Zero or a negative count is treated as one source, and the sentence shows that one too.
    const std::int64_t sources = std::max<std::int64_t>(sourceCount, 1);
    const double perStream = VideoEncodingSettings{codec, quality}.estimatedBytesPerSecondPerStream();
    // At 1,500,000 bytes per second per stream, 2 sources and the program give 1,500,000 * 3 *
    // 3600 = 16.2 billion bytes.
    const double bytesPerHour = std::trunc(perStream * double(sources + 1) * 3600);
    const bool known = std::isfinite(bytesPerHour) && bytesPerHour >= 0 && bytesPerHour < 9223372036854775808.0;
    return tr("\u2248 %1/hour at %2 source(s) + program")
        .arg(known ? formatFileSize(bytesPerHour) : QString::fromUtf16(kUnknownNumber))
        .arg(sources);
}

std::optional<QString> encoderCameraEstimate(const RecordingQuality& quality, std::optional<double> fps1080)
{
    if (!fps1080)
        return std::nullopt;
    const auto [width, height] = RecordingQuality::estimateSize(quality.resolution);
    // 2073600 is 1920 * 1080, so a 3840 x 2160 picture counts as 4. A measured 400 frames per
    // second at a rate of 50 then carries 400 / (4 * 50) = 2 streams: one camera and the program.
    const double pixelRatio = double(width) * double(height) / 2073600.0;
    const double streams = *fps1080 / (pixelRatio * frameRateOf(quality.frameRate));
    if (streams < 1)
        return tr("At %1 this computer cannot keep up with even the program mix \u2013 lower the settings.")
            .arg(formatNames(quality));
    return tr("At %1 that equals about %2 camera(s) + the program mix on this computer.")
        .arg(formatNames(quality), wholeOrUnknown(std::trunc(streams) - 1));
}

std::optional<QString> diskCameraEstimate(VideoCodecOption codec, const RecordingQuality& quality,
                                          std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond)
        return std::nullopt;
    const double perStream = VideoEncodingSettings{codec, quality}.estimatedBytesPerSecondPerStream();
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(perStream > 0))
        return std::nullopt;
    // A stream of 2,000,000 bytes per second is charged as 3,000,000, so a disk reaching
    // 12,000,000 carries 4 streams, or 3 cameras.
    const double streams = *bytesPerSecond / (perStream * 1.5);
    if (streams < 1)
        return tr("At %1 the disk cannot keep up with even the program mix \u2013 choose a faster disk or lower "
                  "the settings.")
            .arg(formatNames(quality));
    return tr("At %1 the disk keeps up with about %2 camera(s) + the program mix.")
        .arg(formatNames(quality), wholeOrUnknown(std::trunc(streams) - 1));
}

QString freeSpaceText(const QString& storagePath)
{
    // A relative folder would be measured wherever the program happens to run; the
    // recording refuses it anyway.
    const QString folder = StorageFolder::expand(storagePath);
    if (StorageFolder::isAbsolute(storagePath) && QFileInfo(folder).isDir()) {
        const QStorageInfo volume(folder);
        // A volume that cannot report its space falls through to the same sentence as a missing
        // folder.
        if (volume.isValid() && volume.isReady() && volume.bytesAvailable() >= 0)
            return tr("Free space: %1").arg(formatFileSize(double(volume.bytesAvailable())));
    }
    return tr("The folder is created on first recording.");
}

QString guideLabel()
{
    const QUrl base(ContactLinks::webBase());
    // Without its scheme the address still starts with two slashes, which remove() cuts off; a
    // trailing slash is stripped so that "/guide" does not follow a second one.
    return base.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).remove(0, 2) + QStringLiteral("/guide");
}

} // namespace kb::OnboardingText
