/*
 * Supplies the FFmpeg backend: a sink maker, the finishing step, and a rule that converts pictures
 * before they queue only when that saves memory.
 */
#include "recording/MovieWriterBackend.h"

#include "recording/FFmpegMovieSink.h"
#include "recording/MovieFinishing.h"
#include "recording/PictureConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kb {
namespace {

std::unique_ptr<PictureConverter> converterWhenSmaller(const VideoEncoderConfiguration& video, MovieSize canvas)
{
    const AVPixelFormat format = av_get_pix_fmt(video.pixelFormat.toUtf8().constData());
    if (!PictureConverter::supports(format) || video.width <= 0 || video.height <= 0 || canvas.width <= 0
        || canvas.height <= 0)
        return nullptr;
    auto converter = std::make_unique<PictureConverter>(format, video.width, video.height, canvas.width, canvas.height);
    // At equal sizes an 8-bit 4:2:0 frame takes about 1.5 bytes per pixel against BGRA's 4, so it
    // passes; 10-bit 4:2:2 takes about 4 and gains nothing. A canvas larger than the encoded size
    // tips the comparison towards converting.
    const std::size_t bgraBytes = PixelBuffer::bytesPerRowFor(canvas.width) * static_cast<std::size_t>(canvas.height);
    if (converter->frameBytes() == 0 || converter->frameBytes() >= bgraBytes)
        return nullptr;
    converter->prepare(2); // the first pictures do not wait for fresh memory
    return converter;
}

} // namespace

MovieWriterBackend MovieWriterBackend::ffmpeg()
{
    return MovieWriterBackend{[] { return std::make_unique<FFmpegMovieSink>(); }, &finishRecordedMovie,
                              &converterWhenSmaller};
}

} // namespace kb
