/*
 * Estimates what a recording would demand and compares it with measured figures, giving a ready
 * text when the margin is too thin and nothing otherwise. The file count feeds both the byte rate
 * for the disk and the load for the encoder. Nothing is kept between calls, so the caller must
 * pass the same count to both sides for the warnings to agree.
 */
#include "app/state/RecordingLoad.h"

#include "app/seams/AbstractDiskSpeedTester.h"

#include <cmath>

namespace kb::RecordingLoad {
namespace {

constexpr double kPixels1080 = 1920.0 * 1080.0;

// Cuts toward zero and does not round: 59.94 shows as 59.
QString wholeNumber(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

} // namespace

std::int64_t videoFileCount(std::int64_t armedSources, std::int64_t allSources)
{
    // With 2 of 5 sources armed this gives 3 files, with none armed 6, and without sources 1 for
    // the program alone.
    return (armedSources > 0 ? armedSources : allSources) + 1;
}

double requiredWriteBytesPerSecond(double perStreamBytesPerSecond, std::int64_t videoFiles,
                                   std::int64_t recordedTracks, double sampleRate)
{
    // Three files at 5,000,000 bytes/s and two tracks at 48,000 Hz need 15,000,000 + 288,000 =
    // 15,288,000 bytes/s.
    return perStreamBytesPerSecond * double(videoFiles) + sampleRate * double(recordedTracks) * 3.0;
}

std::optional<QString> diskSpeedWarning(std::optional<double> measuredBytesPerSecond, std::int64_t sourceCount,
                                        double requiredBytesPerSecond)
{
    if (!measuredBytesPerSecond || sourceCount == 0)
        return std::nullopt;
    // For that need the limit is 22,932,000 bytes/s. The negated comparisons also turn a NaN into
    // no warning.
    if (!(requiredBytesPerSecond > 0) || !(*measuredBytesPerSecond < requiredBytesPerSecond * 1.5))
        return std::nullopt;
    return QStringLiteral("The disk may be too slow: measured %1, the recording needs ~%2 \u2013 choose a faster "
                          "disk or lower quality")
        .arg(AbstractDiskSpeedTester::format(*measuredBytesPerSecond),
             AbstractDiskSpeedTester::format(requiredBytesPerSecond));
}

EncoderLoad encoderLoad(const RecordingQuality& quality, std::int64_t files)
{
    const auto [width, height] = RecordingQuality::estimateSize(quality.resolution);
    const double fps = RecordingQuality::encoderRate(quality.frameRate);
    // Three files of 3840 × 2160 at 50 fps count as 4 × 50 × 3 = 600 frames per second at 1080p.
    return {double(width) * double(height) / kPixels1080 * fps * double(files), fps, files};
}

std::optional<QString> encoderCapacityWarning(VideoCodecOption codec, const RecordingQuality& quality,
                                              std::int64_t sourceCount, std::int64_t files,
                                              const std::map<VideoCodecOption, double>& measuredFPS1080)
{
    if (codec != VideoCodecOption::hevc && codec != VideoCodecOption::h264)
        return std::nullopt;
    if (sourceCount == 0)
        return std::nullopt;
    const auto measured = measuredFPS1080.find(codec);
    if (measured == measuredFPS1080.end())
        return std::nullopt;
    const EncoderLoad load = encoderLoad(quality, files);
    // With 200 fps measured the limit is 210: a load of 205 passes, 220 warns.
    if (!(load.neededFPS1080 > measured->second * 1.05))
        return std::nullopt;

    QString advice = QStringLiteral("reduce the number of sources, resolution or frame rate");
    if (codec == VideoCodecOption::h264) {
        const auto hevc = measuredFPS1080.find(VideoCodecOption::hevc);
        if (hevc != measuredFPS1080.end() && hevc->second > measured->second)
            advice = QStringLiteral("switch to HEVC (separate, much faster encoder) or lower the frame rate");
    }
    // The files × fps shown are not scaled to 1080p, so their product can differ from the needed
    // figure before them.
    return QStringLiteral("The %1 encoder may be too slow: this computer manages ~%2 fps in total at 1080p, the "
                          "recording needs %3 fps (%4 files \u00d7 %5 fps) \u2013 %6")
        .arg(rawValue(codec), wholeNumber(measured->second), wholeNumber(load.neededFPS1080),
             QString::number(load.files), wholeNumber(load.framesPerSecond), advice);
}

} // namespace kb::RecordingLoad
