/*
 * Scales a frame to the requested size with libyuv and keeps the result, so asking again for the
 * same frame and size costs no scaling. The target image is reused while the size holds; unusable
 * input or a failed scale gives the empty image instead.
 */
#include "ui/kit/ScaledPicture.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <array>

namespace kb {
namespace {

// One row of full alpha, read for every row (stride 0).
const std::uint8_t* opaqueRow()
{
    static const auto row = [] {
        std::array<std::uint8_t, PixelBuffer::kMaxDimension> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return row.data();
}

} // namespace

const QImage& ScaledPicture::update(const PixelBufferRef& frame, QSize size)
{
    // The width limit also keeps the alpha copy within opaqueRow(), which holds kMaxDimension
    // bytes.
    if (!frame || size.isEmpty() || size.width() > PixelBuffer::kMaxDimension
        || !PixelBuffer::isValidSize(frame->width(), frame->height())) {
        scaledFrom_.reset();
        return empty_;
    }
    if (frame == scaledFrom_ && image_.size() == size)
        return image_;
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_RGB32);
    // Forgotten before the pixels are overwritten, so after a failure the next call scales again
    // rather than returning a half-written image.
    scaledFrom_.reset();
    if (image_.isNull() || !scaleInto(*frame))
        return empty_;
    scaledFrom_ = frame;
    return image_;
}

void ScaledPicture::reset()
{
    // The image's memory stays for reuse; only the match is dropped, forcing a new scale.
    scaledFrom_.reset();
}

bool ScaledPicture::scaleInto(const PixelBuffer& frame)
{
    // bits() would detach a shared image; the image is never handed out beyond a paint, so
    // it is not shared here.
    std::uint8_t* target = image_.bits();
    const int stride = static_cast<int>(image_.bytesPerLine());
    const int width = image_.width();
    const int height = image_.height();
    const int sourceStride = static_cast<int>(frame.bytesPerRow());
    const int scaled = frame.width() == width && frame.height() == height
                           ? libyuv::ARGBCopy(frame.data(), sourceStride, target, stride, width, height)
                           : libyuv::ARGBScale(frame.data(), sourceStride, frame.width(), frame.height(), target,
                                               stride, width, height, libyuv::kFilterBilinear);
    // Format_RGB32 expects 0xFF in the alpha byte, whatever the frame carried there.
    return scaled == 0 && libyuv::ARGBCopyYToAlpha(opaqueRow(), 0, target, stride, width, height) == 0;
}

} // namespace kb
