/*
 * Turns a decoded frame into an opaque 32-bit picture of the same size in a pooled buffer.
 * convert() sends common YUV layouts to libyuv and the rest to swscale; both paths take matrix and
 * range from the same helpers, so a frame's colour tags mean the same on either. The pool and the
 * swscale context are kept between calls without a lock, so calls on one converter must not
 * overlap.
 */
#include "playback/VideoFrameConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <libyuv/convert_argb.h>

namespace kb {
namespace {

// The YUVJ formats are full range by definition, whatever the range tag says. For the others an
// unspecified range counts as limited.
bool isFullRange(const AVFrame& frame)
{
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

enum class Matrix { bt601, bt709, bt2020 };

// An untagged 1280x720 frame gets BT.709, an untagged 720x576 one BT.601, as 576 is not above the
// limit.
Matrix matrixOf(const AVFrame& frame)
{
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
        return Matrix::bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return Matrix::bt2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return Matrix::bt601;
    default:
        // Untagged: what cameras and encoders use at that size.
        return frame.height > 576 ? Matrix::bt709 : Matrix::bt601;
    }
}

// libyuv has a separate table for each pair of matrix and range. BT.601 leaves the switch for the
// last return.
const libyuv::YuvConstants* constantsFor(const AVFrame& frame)
{
    const bool full = isFullRange(frame);
    switch (matrixOf(frame)) {
    case Matrix::bt709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case Matrix::bt2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    case Matrix::bt601:
        break;
    }
    return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// Names the matrix only; swscale is given the range separately.
int swsColorspaceOf(const AVFrame& frame)
{
    switch (matrixOf(frame)) {
    case Matrix::bt709:
        return SWS_CS_ITU709;
    case Matrix::bt2020:
        return SWS_CS_BT2020;
    case Matrix::bt601:
        break;
    }
    return SWS_CS_ITU601;
}

// The 10-bit formats keep each sample in two little-endian bytes, read here in the machine's own
// byte order.
const std::uint16_t* plane16(const AVFrame& frame, int plane)
{
    return reinterpret_cast<const std::uint16_t*>(frame.data[plane]);
}

} // namespace

VideoFrameConverter::VideoFrameConverter() = default;
VideoFrameConverter::~VideoFrameConverter() = default;

// Must list the same formats as the switch in convertFast(). One listed only here would fail there
// and give no picture, as convert() does not fall back to swscale.
bool VideoFrameConverter::hasFastPath(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV420P10LE:
    case AV_PIX_FMT_YUV422P10LE:
    case AV_PIX_FMT_YUV444P10LE:
    case AV_PIX_FMT_NV12:
        return true;
    default:
        return false;
    }
}

PixelBufferRef VideoFrameConverter::convert(const AVFrame& frame)
{
    if (!PixelBuffer::isValidSize(frame.width, frame.height) || !frame.data[0])
        return nullptr;
    // A change of picture size in mid-stream replaces the pool. If creating it fails, this frame
    // is lost and the next call tries again.
    if (!pool_ || pool_->width() != frame.width || pool_->height() != frame.height)
        pool_ = PixelBufferPool::create(frame.width, frame.height, kPooledBuffers);
    if (!pool_)
        return nullptr;
    WritablePixelBuffer out = pool_->acquire();
    if (!out)
        return nullptr;
    out->setContentTag(0);
    const bool converted = hasFastPath(static_cast<AVPixelFormat>(frame.format)) ? convertFast(frame, *out)
                                                                                : convertWithSwscale(frame, *out);
    return converted ? PixelBufferRef(std::move(out)) : nullptr;
}

bool VideoFrameConverter::convertFast(const AVFrame& f, PixelBuffer& out) const
{
    const libyuv::YuvConstants* constants = constantsFor(f);
    // libyuv's ARGB is named after the 32-bit word; in memory the bytes run B, G, R, A, the same
    // order swscale writes as BGRA.
    std::uint8_t* dst = out.data();
    const int dstStride = int(out.bytesPerRow());
    const int w = f.width;
    const int h = f.height;
    const int* s = f.linesize;
    // Stays -1 for a format without a case, which then counts as a failure; libyuv gives 0 on
    // success.
    int result = -1;
    switch (f.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        result = libyuv::I420ToARGBMatrix(f.data[0], s[0], f.data[1], s[1], f.data[2], s[2], dst, dstStride, constants,
                                          w, h);
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        result = libyuv::I422ToARGBMatrix(f.data[0], s[0], f.data[1], s[1], f.data[2], s[2], dst, dstStride, constants,
                                          w, h);
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        result = libyuv::I444ToARGBMatrix(f.data[0], s[0], f.data[1], s[1], f.data[2], s[2], dst, dstStride, constants,
                                          w, h);
        break;
    // The 16-bit kernels count strides in samples, FFmpeg in bytes.
    case AV_PIX_FMT_YUV420P10LE:
        // A 1920-wide luma row without padding has a linesize of 3840 bytes and so a stride of
        // 1920 samples.
        result = libyuv::I010ToARGBMatrix(plane16(f, 0), s[0] / 2, plane16(f, 1), s[1] / 2, plane16(f, 2), s[2] / 2,
                                          dst, dstStride, constants, w, h);
        break;
    case AV_PIX_FMT_YUV422P10LE:
        result = libyuv::I210ToARGBMatrix(plane16(f, 0), s[0] / 2, plane16(f, 1), s[1] / 2, plane16(f, 2), s[2] / 2,
                                          dst, dstStride, constants, w, h);
        break;
    case AV_PIX_FMT_YUV444P10LE:
        result = libyuv::I410ToARGBMatrix(plane16(f, 0), s[0] / 2, plane16(f, 1), s[1] / 2, plane16(f, 2), s[2] / 2,
                                          dst, dstStride, constants, w, h);
        break;
    case AV_PIX_FMT_NV12:
        // NV12 keeps U and V interleaved in one plane, hence only two planes.
        result = libyuv::NV12ToARGBMatrix(f.data[0], s[0], f.data[1], s[1], dst, dstStride, constants, w, h);
        break;
    default:
        break;
    }
    return result == 0;
}

bool VideoFrameConverter::convertWithSwscale(const AVFrame& frame, PixelBuffer& out)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (!sws_isSupportedInput(format))
        return false;
    // sws_getCachedContext() either returns the context it was given or frees it and makes
    // another. Ownership is released first, as otherwise the handle would free a context that is
    // already gone or still in use.
    sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height, format, frame.width, frame.height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                    nullptr, nullptr));
    if (!sws_)
        return false;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // RGB input has no YUV matrix to set. For the rest the details are set on every frame, because
    // the colour tags can change while size and format, and so the cached context, stay the same.
    // The output is full range (1), brightness is 0, and contrast and saturation are 1.0 in 16.16
    // fixed point, which is 65536.
    if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int* coefficients = sws_getCoefficients(swsColorspaceOf(frame));
        sws_setColorspaceDetails(sws_.get(), coefficients, isFullRange(frame) ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
    }
    // BGRA is packed into a single plane, so the other three entries stay empty.
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerRow()), 0, 0, 0};
    const int rows = sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    if (rows != frame.height)
        return false;
    // Formats with alpha keep theirs; the store's pictures are opaque.
    for (int y = 0; y < out.height(); ++y) {
        // Goes row by row because a row may be longer than its pixels. Alpha is the fourth byte of
        // each pixel: for x = 2 that is byte 11. The libyuv path needs no such pass, as those
        // conversions write 255 themselves.
        std::uint8_t* row = out.row(y);
        for (int x = 0; x < out.width(); ++x)
            row[4 * x + 3] = 0xFF;
    }
    return true;
}

} // namespace kb
