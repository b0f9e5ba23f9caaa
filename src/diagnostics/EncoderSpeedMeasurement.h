#pragma once

#include "platform/Error.h"
#include "platform/PixelBuffer.h"
#include "recording/MovieSink.h"
#include "recording/MovieWriterBackend.h"
#include "recording/VideoCodecOption.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The encoder capacity test itself: parallel 1080p streams through the movie writers'
// own sink (the BGRA-to-Y'CbCr conversion, libx264 or libx265 with the recording's
// settings and thread share, the QuickTime muxer) into a private work folder, counting
// the pictures each stream had encoded after a warm-up. Blocking; any thread but the
// main one. The streams' threads ("enctest-<n>") and their encoders' inherit the calling
// thread's niceness: call it at the priority the recording's encoders run at.
namespace kb::EncoderSpeedMeasurement {

inline constexpr const char* kErrorDomain = "EncoderSpeedTester";
inline constexpr const char* kWorkFolderPrefix = "enctest-";
inline constexpr int kPatternFrames = 6;

struct Options {
    int streams = 4;
    // Each stream appends until this long after the common start; only pictures appended
    // from `warmupSeconds` on count, and the time is counted from there too.
    double durationSeconds = 3.0;
    double warmupSeconds = 0.5;
    // The size of the pictures the streams append, the writers' 1080p settings made for
    // such a source. Smaller only in tests whose sinks encode nothing, where 1080p
    // pictures would only cost memory and time.
    int sourceWidth = 1920;
    int sourceHeight = 1080;
    // Where the work folder "enctest-<UUID>" is made (empty: the system's temporary folder).
    QString temporaryFolder;
    // The sinks the streams write with (default: the movie writers' FFmpeg sinks).
    MovieWriterBackend backend = MovieWriterBackend::ffmpeg();
};

struct Outcome {
    // Total pictures per second over all streams.
    std::optional<double> fps;
    std::optional<Error> error;
};

// Measures `codec` (HEVC or H.264: the writers' settings at 1080p50 for the source size,
// 1920 × 1080). Errors: the work folder's creation; a sink's own error when it cannot start
// or fails (else code 2 "startWriting failed"); code 3 "Cannot allocate test buffers";
// code 1 "No frames were encoded". When streams fail, the error of the last one to fail
// is given. `cancel` stops the streams early (ECANCELED). The work folder is always
// removed.
Outcome run(VideoCodecOption codec, const Options& options = {}, const std::atomic<bool>* cancel = nullptr);

// One stream into `settings.filePath`: appends the pattern pictures in turn at grid slot
// i (i / 50 s) until `durationSeconds` after `startHostSeconds`, and gives how many were
// appended from `warmupSeconds` on, after the movie was finished.
struct StreamOutcome {
    std::int64_t counted = 0;
    std::optional<Error> error;
};
StreamOutcome measureOneStream(MovieSink& sink, const MovieSinkSettings& settings, double startHostSeconds,
                               const Options& options, const std::atomic<bool>* cancel);

// Up to kPatternFrames distinct width × height pictures: picture i has its first quarter
// of bytes at (31 i + 37) mod 256 and the quarter from the middle at -(29 i + 45) mod 256,
// the rest black. Fewer when memory runs out.
std::vector<PixelBufferRef> patternFrames(int width, int height);

} // namespace kb::EncoderSpeedMeasurement
