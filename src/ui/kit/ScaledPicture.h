#pragma once

#include "platform/PixelBuffer.h"

#include <QImage>
#include <QSize>

namespace kb {

// One frame scaled to the size it is shown at, kept until the frame or the size changes:
// the CPU scaling of the previews (AsyncScaledPicture runs it on a worker). The image is
// reused from frame to frame; only a new size allocates.
//
// The result is Format_RGB32 over the frame's bytes with alpha forced to opaque, so a
// picture whose alpha is below 1 is shown as its colour bytes say, never see-through.
// Scaling is libyuv's bilinear filter, as a GPU's linear sampling without mipmaps would
// do: an area average would read every source pixel and cost twice as much at the
// multiview's quarter size, for pictures that are only previews. libyuv's weights may
// be up to 2 levels off at fractional factors.
//
// Not thread-safe: used by one thread at a time, handed over with the picture.
class ScaledPicture {
public:
    // The frame's picture at `size` pixels: scaled again only when `frame` is another
    // buffer than last time or the size differs. A null image for an empty size or a
    // frame that cannot be scaled.
    const QImage& update(const PixelBufferRef& frame, QSize size);

    // The picture of the last update(), if any.
    const QImage& image() const { return image_; }
    // Lets go of the frame the picture came from, so the next update() scales again; the
    // image and its memory are kept.
    void reset();

private:
    bool scaleInto(const PixelBuffer& frame);

    QImage image_;
    QImage empty_;
    PixelBufferRef scaledFrom_;
};

} // namespace kb
