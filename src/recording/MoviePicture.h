#pragma once

#include "platform/PixelBuffer.h"

#include <memory>

struct AVFrame;

namespace kb {

// A picture on its way into a movie: the BGRA picture its source made, or the same
// picture already converted into the encoder's own frame (when its writer converted it on
// admission, see PictureAdmission; the BGRA picture is then no longer held). `width` ×
// `height` is the BGRA picture's size either way. Copies share the picture, whose pixels
// never change once made.
struct MoviePicture {
    PixelBufferRef bgra;
    std::shared_ptr<const AVFrame> frame;
    int width = 0;
    int height = 0;

    MoviePicture() = default;
    // A BGRA picture as it is; a null one makes an empty picture.
    MoviePicture(PixelBufferRef picture); // NOLINT(google-explicit-constructor): BGRA pictures pass as they are
    MoviePicture(const WritablePixelBuffer& picture) // NOLINT(google-explicit-constructor)
        : MoviePicture(PixelBufferRef(picture))
    {
    }
    // A converted frame (owned from now on) of a BGRA picture of `pictureWidth` × `pictureHeight`.
    MoviePicture(AVFrame* converted, int pictureWidth, int pictureHeight);

    explicit operator bool() const { return bgra || frame; }
};

} // namespace kb
