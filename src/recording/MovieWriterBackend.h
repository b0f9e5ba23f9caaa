#pragma once

#include "platform/UniqueDescriptor.h"
#include "recording/MovieSink.h"
#include "recording/MovieWriterSetup.h"
#include "recording/VideoEncodingSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kb {

class PictureConverter;

// What a movie writer writes with: a maker of movie sinks and the finishing step run on
// each movie that holds a picture when its writer is done (also one that failed and kept
// its whole fragments). The default writes real files with FFmpeg; tests hand in a fake
// sink and record the finishing calls.
struct MovieWriterBackend {
    // Makes the converter that turns a movie's pictures into its encoder's frames as the
    // writer admits them (see PictureAdmission), for a movie encoded as `video` from
    // pictures fitted into `canvas`; null when its pictures are to wait as BGRA.
    using AdmissionConverter =
        std::function<std::unique_ptr<PictureConverter>(const VideoEncoderConfiguration& video, MovieSize canvas)>;

    std::function<std::unique_ptr<MovieSink>()> makeSink;
    // (movie file, grid frame rate, time-of-day frame count of its first picture, the
    // descriptor held for finishing it, when there is one; see MovieFinishingReserve)
    std::function<void(const QString&, double, std::int64_t, UniqueDescriptor)> finishMovie;
    // None: every picture waits as BGRA and the sink converts it.
    AdmissionConverter convertOnAdmission;

    // FFmpegMovieSink, with pictures converted on admission when the encoder's frames are
    // smaller than the BGRA picture of the canvas (4:2:0; not ProRes' 10-bit 4:2:2).
    static MovieWriterBackend ffmpeg();
};

} // namespace kb
