/*
 * Turns encoding choices, grid rate and sink failures into the values a movie writer works with:
 * sink settings, queue length, output size, start timecode and the error to record. The functions
 * share no state of their own, and removeEmptyMovie() is the one that changes the disk.
 */
#include "recording/MovieWriterSetup.h"

#include "project/Timecode.h"
#include "recording/EncoderThreadBudget.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kb::MovieWriterSetup {

QString SetupFailure::logText() const
{
    if (detail.isEmpty())
        return error.description();
    return QStringLiteral("%1 (%2)").arg(error.description(), detail);
}

MovieSinkSettings sinkSettings(const QString& filePath, const VideoEncodingSettings& encoding, int width, int height,
                               const Timecode::FrameRational& slot, std::optional<double> audioSampleRate)
{
    MovieSinkSettings settings;
    settings.filePath = filePath;
    settings.video = encoding.videoOutputSettings(width, height);
    settings.canvasWidth = width;
    settings.canvasHeight = height;
    settings.frameDuration = slot;
    settings.audioSampleRate = audioSampleRate;
    settings.encoderThreads = EncoderThreadBudget::threadsPerEncoder();
    settings.fragmentSeconds = 5.0;
    return settings;
}

int maxPendingPictures(double gridFPS)
{
    if (!(gridFPS > 0) || !std::isfinite(gridFPS))
        return kMinPendingPictures;
    // 29.97 gives 30 and 5 gives the minimum of 6; rates above 1000 count as 1000, which keeps the
    // cast within int.
    return std::max(kMinPendingPictures, static_cast<int>(std::ceil(std::min(gridFPS, 1000.0) * kQueueSeconds)));
}

SetupFailure startError(const MovieSink::StartFailure& failure, const Error& rejected, const Error& startFailed)
{
    using Stage = MovieSink::StartFailure::Stage;
    const QString detail = failure.error ? failure.error->description() : QString();
    switch (failure.stage) {
    case Stage::addInput:
        return {rejected, detail};
    case Stage::createFile:
    case Stage::startWriting:
        // The sink's own error becomes the recorded one, so the detail stays empty and logText()
        // does not print the same reason twice.
        if (failure.error)
            return {*failure.error, {}};
        return {startFailed, {}};
    }
    return {startFailed, detail};
}

MovieSize outputSize(const VideoEncodingSettings& encoding, int width, int height)
{
    if (const auto fixed = RecordingQuality::fixedSize(encoding.quality.resolution))
        return {fixed->first, fixed->second};
    return {width, height};
}

std::int64_t timecodeStartFrames(std::optional<double> firstFrameOffset, double fps,
                                 std::chrono::system_clock::time_point recordStartDate)
{
    return Timecode::fileStartFrames(Timecode::timeOfDayFrames(recordStartDate, fps), firstFrameOffset, fps);
}

bool removeEmptyMovie(const QString& filePath)
{
    const std::filesystem::path path(QFile::encodeName(filePath).toStdString());
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a regular file is refused here. A
    // missing file also ends here, and the error_code overloads report file system errors without
    // throwing.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
        return false;
    return std::filesystem::remove(path, error);
}

} // namespace kb::MovieWriterSetup
