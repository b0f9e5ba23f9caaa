#pragma once

#include "platform/Error.h"
#include "recording/MovieSink.h"
#include "recording/VideoEncodingSettings.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kb {

// Pixel size of an encoded movie picture.
struct MovieSize {
    int width = 0;
    int height = 0;
    bool operator==(const MovieSize&) const = default;
};

// Rules the source and program movie writers share for setting up and finishing a
// movie. Pure functions; any thread.
namespace MovieWriterSetup {

// Why a movie could not be set up: the error the writer records, and the sink's own
// reason behind it (for the log) when the error does not carry it already.
struct SetupFailure {
    Error error;
    QString detail;

    // The error's description, followed by the detail in parentheses when there is one.
    QString logText() const;
};

// How far a writer may fall behind before it drops pictures: about kQueueSeconds of its
// grid's pictures wait on its queue, at least kMinPendingPictures, as long as the memory
// of all writers' queues together stays within PictureQueueBudget. Pictures are shared
// references to their sources' pool buffers, so the sources' pools grow by as many while
// they wait (PixelBufferPool::retainedBuffersFor) and give them back afterwards.
constexpr double kQueueSeconds = 1.0;
constexpr int kMinPendingPictures = 6;
int maxPendingPictures(double gridFPS);

// Sink settings for a movie whose canvas is width × height: the encoding's output
// settings for that size, the grid's slot length, the writer's share of encoder threads
// and, when given, a stereo sound track at `audioSampleRate`.
MovieSinkSettings sinkSettings(const QString& filePath, const VideoEncodingSettings& encoding, int width, int height,
                               const Timecode::FrameRational& slot, std::optional<double> audioSampleRate = std::nullopt);

// The writer's error for a failed sink start: `rejected` when the encoder or muxer
// refused the settings, the sink's own error when the file or its start failed (else
// `startFailed`).
SetupFailure startError(const MovieSink::StartFailure& failure, const Error& rejected, const Error& startFailed);

// The encoded size: the canvas for "Auto (match source)", else the quality's fixed size.
MovieSize outputSize(const VideoEncodingSettings& encoding, int width, int height);

// Time-of-day frame count of a movie's first picture: the recording zero's time of day
// in whole frames (truncated) plus the first picture's offset in frames (rounded), the
// offset counting 0 when there is none. Timecode::fileStartFrames, which the editor
// projects use for the same file.
std::int64_t timecodeStartFrames(std::optional<double> firstFrameOffset, double fps,
                                 std::chrono::system_clock::time_point recordStartDate);

// Removes the file of a movie that holds no picture (its recording stopped before the
// movie's first picture, or it failed before one was written), so that nothing lists an
// empty movie. Only a regular file goes: a device or a link at the path stays. True when
// a file was removed. Any thread.
bool removeEmptyMovie(const QString& filePath);

} // namespace MovieWriterSetup
} // namespace kb
