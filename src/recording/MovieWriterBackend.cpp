#include "recording/MovieWriterBackend.h"

#include "recording/FFmpegMovieSink.h"
#include "recording/MovieFinishing.h"

namespace kb {

MovieWriterBackend MovieWriterBackend::ffmpeg()
{
    return MovieWriterBackend{[] { return std::make_unique<FFmpegMovieSink>(); }, &finishRecordedMovie};
}

} // namespace kb
