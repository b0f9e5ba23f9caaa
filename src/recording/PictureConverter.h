#pragma once

#include "platform/PixelBuffer.h"
#include "recording/FFmpegHandles.h"

#include <vector>

namespace kb {

// Turns BGRA pictures of any size into encoder frames in one swscale pass: colour
// conversion to the encoder's YUV format with BT.709 coefficients (full-range RGB in,
// limited-range YUV out) and the fit of the picture into the movie's canvas and of the
// canvas into the encoded size, aspect ratio kept, centred on black.
//
// Frames come from a small pool and are reused once the encoder has let go of them, so
// steady recording allocates no picture memory. The conversion runs in `threads` slices
// at once, which keeps the time a picture holds up its writer's queue short. Used on one
// thread.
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

    PictureConverter(AVPixelFormat format, int width, int height, int canvasWidth, int canvasHeight, int threads = 1);

    // Makes the scaler for pictures of the canvas size and a few frames ahead of time,
    // so the first pictures of a recording do not wait for them.
    void prepare(int frames);

    // A new reference to a frame holding `picture`, or null when no frame or scaler could
    // be had. The caller sets the time and hands it to the encoder.
    ffmpeg::FramePtr convert(const PixelBuffer& picture);

    // The combined fit of a w × h picture into the canvas and of the canvas into the
    // encoded size, on the even pixel grid the chroma planes of `format` need.
    static Placement placement(int pictureWidth, int pictureHeight, int canvasWidth, int canvasHeight, int width,
                               int height, AVPixelFormat format);

private:
    AVFrame* freeFrame();
    void fillBlack(AVFrame& frame, const Placement& keep) const;
    // The scaler for this picture size and placement, made anew when either changes.
    SwsContext* scalerFor(int pictureWidth, int pictureHeight, const Placement& placement);

    const AVPixelFormat format_;
    const int width_;
    const int height_;
    const int canvasWidth_;
    const int canvasHeight_;
    const int threads_;
    ffmpeg::SwsContextPtr scaler_; // kept while the picture size stays the same
    int scalerSourceWidth_ = 0;
    int scalerSourceHeight_ = 0;
    Placement scalerPlacement_;
    std::vector<ffmpeg::FramePtr> pool_;
};

} // namespace kb
