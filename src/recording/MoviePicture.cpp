/*
 * Builds a picture from either a BGRA buffer or an encoder frame, leaving the other member empty.
 */
#include "recording/MoviePicture.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <utility>

namespace kb {

MoviePicture::MoviePicture(PixelBufferRef picture)
    : bgra(std::move(picture))
    , width(bgra ? bgra->width() : 0)
    , height(bgra ? bgra->height() : 0)
{
}

MoviePicture::MoviePicture(AVFrame* converted, int pictureWidth, int pictureHeight)
    : frame(converted, [](const AVFrame* made) {
        // av_frame_free wants a pointer it can null, so the const handle is copied into a local.
        auto* owned = const_cast<AVFrame*>(made);
        av_frame_free(&owned);
    })
    , width(pictureWidth)
    , height(pictureHeight)
{
}

} // namespace kb
