#include "capture/video/decklink/UyvyOutputConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kb {

UyvyOutputConverter::~UyvyOutputConverter()
{
    sws_freeContext(context_);
}

bool UyvyOutputConverter::convert(const PixelBuffer& picture, std::uint8_t* target, long targetRowBytes)
{
    const int width = picture.width();
    const int height = picture.height();
    if (!target || targetRowBytes < long(width) * 2)
        return false;
    if (!context_ || width != width_ || height != height_) {
        sws_freeContext(context_);
        context_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_UYVY422,
                                  SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!context_)
            return false;
        // RGB in full range, YCbCr out in video levels, both with the Rec. 709 matrix.
        const int* rec709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_, rec709, 1, rec709, 0, 0, 1 << 16, 1 << 16);
        width_ = width;
        height_ = height;
    }
    const std::uint8_t* source[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    std::uint8_t* destination[4] = {target, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {int(targetRowBytes), 0, 0, 0};
    return sws_scale(context_, source, sourceStride, 0, height, destination, destinationStride) == height;
}

} // namespace kb
