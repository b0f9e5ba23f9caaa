#pragma once

#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// What a recording started now would ask of the disk and the encoder, and the warnings
// shown while the measured disk or encoder looks too slow for it. Pure functions; any
// thread. The application state gathers the inputs on the main thread.
namespace kb::RecordingLoad {

// Movie files of a recording: one per armed source plus the program; when no source is
// armed, one per source plus the program.
std::int64_t videoFileCount(std::int64_t armedSources, std::int64_t allSources);

// Bytes per second: each movie at the per-stream estimate, plus 3 bytes (24 bits) per
// sample for each recorded track (a stereo track counts once).
double requiredWriteBytesPerSecond(double perStreamBytesPerSecond, std::int64_t videoFiles,
                                   std::int64_t recordedTracks, double sampleRate);

// "The disk may be too slow: measured …, the recording needs ~… – choose a faster disk or
// lower quality" when a measured speed is below 1.5 × a positive requirement; none
// without a measurement or without sources.
std::optional<QString> diskSpeedWarning(std::optional<double> measuredBytesPerSecond, std::int64_t sourceCount,
                                        double requiredBytesPerSecond);

// The load counted against the encoder: 1080p-equivalent frames per second for `files`
// movies at the quality's resolution ("Auto": 1080p) and frame rate ("Auto": 50).
struct EncoderLoad {
    double neededFPS1080 = 0;
    double framesPerSecond = 0;
    std::int64_t files = 0;
};
EncoderLoad encoderLoad(const RecordingQuality& quality, std::int64_t files);

// For HEVC and H.264 with sources and a measured capacity: a warning when the load
// exceeds 1.05 × the measured total. Switching from H.264 to HEVC is advised only when
// HEVC was measured faster than H.264 (software encoders usually are not); otherwise the
// advice is to record fewer or smaller pictures.
std::optional<QString> encoderCapacityWarning(VideoCodecOption codec, const RecordingQuality& quality,
                                              std::int64_t sourceCount, std::int64_t files,
                                              const std::map<VideoCodecOption, double>& measuredFPS1080);

} // namespace kb::RecordingLoad
