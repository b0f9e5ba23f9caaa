#pragma once

#include "platform/UniqueDescriptor.h"
#include "recording/MovieSink.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kb {

// What a movie writer writes with: a maker of movie sinks and the finishing step run on
// each movie that holds a picture when its writer is done (also one that failed and kept
// its whole fragments). The default writes real files with FFmpeg; tests hand in a fake
// sink and record the finishing calls.
struct MovieWriterBackend {
    std::function<std::unique_ptr<MovieSink>()> makeSink;
    // (movie file, grid frame rate, time-of-day frame count of its first picture, the
    // descriptor held for finishing it, when there is one; see MovieFinishingReserve)
    std::function<void(const QString&, double, std::int64_t, UniqueDescriptor)> finishMovie;

    static MovieWriterBackend ffmpeg();
};

} // namespace kb
