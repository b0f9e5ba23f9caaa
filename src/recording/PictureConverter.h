#pragma once

#include "platform/PixelBuffer.h"
#include "recording/EncoderFramePool.h"
#include "recording/FFmpegHandles.h"

#include <cstddef>

namespace kb {

// Turns BGRA pictures of any size into encoder frames: the fit of the picture into the
// movie's canvas and of the canvas into the encoded size (aspect ratio kept, centred on
// black), then the colour conversion to the encoder's Y'CbCr with BT.709 coefficients
// (full-range RGB in, limited-range YUV out; see YuvConversion). A picture that needs no
// scaling is converted straight from its pixels in one pass; others are first scaled in
// BGRA (PixelOps::scaleOpaque) into a scratch picture of the placement's size.
//
// Takes the formats the movie encoders use: yuv420p and yuv422p10le. Frames come from an
// EncoderFramePool and are reused once every holder has let go of them. Used on one
// thread at a time; its frames may be let go on any thread.
class PictureConverter {
public:
    // Where a picture lands in the encoded frame, in pixels.
    struct Placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Placement&) const = default;
    };

    PictureConverter(AVPixelFormat format, int width, int height, int canvasWidth, int canvasHeight);

    // Whether pictures can be converted into `format`.
    static bool supports(AVPixelFormat format);

    // Makes a few frames ahead of time, so the first pictures of a recording do not wait
    // for their memory.
    void prepare(int frames);

    // A new reference to a frame holding `picture`, or null when no frame could be had or
    // the format is not supported. The caller sets the time and hands it to the encoder.
    ffmpeg::FramePtr convert(const PixelBuffer& picture);

    AVPixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The memory of one converted frame's pixels.
    std::size_t frameBytes() const { return pool_.frameBytes(); }

    // The combined fit of a w × h picture into the canvas and of the canvas into the
    // encoded size, on the even pixel grid the chroma planes of `format` need.
    static Placement placement(int pictureWidth, int pictureHeight, int canvasWidth, int canvasHeight, int width,
                               int height, AVPixelFormat format);

private:
    void fillBlack(AVFrame& frame, const Placement& keep) const;
    // `picture` at the placement's size: itself, or scaled into the scratch picture.
    const PixelBuffer* fitted(const PixelBuffer& picture, const Placement& placement);
    // Converts `picture` (of the placement's size) into the placement's rectangle.
    void convertInto(AVFrame& frame, const PixelBuffer& picture, const Placement& placement) const;

    const AVPixelFormat format_;
    const int width_;
    const int height_;
    const int canvasWidth_;
    const int canvasHeight_;
    WritablePixelBuffer scratch_; // pictures of another size, scaled; kept while the size stays
    EncoderFramePool pool_;
};

} // namespace kb
