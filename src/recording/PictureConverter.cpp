/*
 * Fits a picture into a canvas and the canvas into the encoded frame, then writes its colours into
 * a pooled frame. The path runs through convert: placement works out the rectangle, fillBlack
 * paints around it, fitted scales a picture of another size and convertInto writes the three
 * planes. The pool and the scratch picture carry over from one call to the next.
 */
#include "recording/PictureConverter.h"

#include "platform/FrameScaler.h"
#include "platform/PixelOps.h"
#include "recording/YuvConversion.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace kb {
namespace {

// An exact match bypasses the fit, so a picture of the canvas's own size keeps its exact rectangle
// whatever rounding the fit applies.
FrameScaler::Placement fitOrFill(int w, int h, int canvasWidth, int canvasHeight)
{
    if (w == canvasWidth && h == canvasHeight)
        return {0, 0, w, h};
    return FrameScaler::fit(w, h, canvasWidth, canvasHeight);
}

} // namespace

PictureConverter::PictureConverter(AVPixelFormat format, int width, int height, int canvasWidth, int canvasHeight)
    : format_(format)
    , width_(width)
    , height_(height)
    , canvasWidth_(canvasWidth)
    , canvasHeight_(canvasHeight)
    , pool_(format, width, height)
{
}

bool PictureConverter::supports(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P10LE;
}

PictureConverter::Placement PictureConverter::placement(int pictureWidth, int pictureHeight, int canvasWidth,
                                                        int canvasHeight, int width, int height, AVPixelFormat format)
{
    const FrameScaler::Placement inCanvas = fitOrFill(pictureWidth, pictureHeight, canvasWidth, canvasHeight);
    const FrameScaler::Placement canvasInFrame = fitOrFill(canvasWidth, canvasHeight, width, height);
    // Guards the divisions below. With an empty placement convert still delivers a frame, all
    // black.
    if (canvasWidth <= 0 || canvasHeight <= 0)
        return {};
    // Canvas coordinates scale to frame coordinates, in long long so the product cannot overflow.
    // A 960 × 720 picture at x 160 of a 1280 × 720 canvas lands in a 1920 × 1080 frame at 160 *
    // 1920 / 1280 = 240, 1440 wide.
    const auto mapX = [&](long long v) { return static_cast<int>(v * canvasInFrame.width / canvasWidth); };
    const auto mapY = [&](long long v) { return static_cast<int>(v * canvasInFrame.height / canvasHeight); };

    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Clears the low bits that a subsampled chroma plane cannot address: a shift of 1 gives the
    // mask ~1 and moves x 241 to 240. For 4:2:2 the vertical shift is 0, so every row is allowed.
    const int xMask = desc ? ~((1 << desc->log2_chroma_w) - 1) : ~0;
    const int yMask = desc ? ~((1 << desc->log2_chroma_h) - 1) : ~0;
    Placement p;
    p.x = (canvasInFrame.x + mapX(inCanvas.x)) & xMask;
    p.y = (canvasInFrame.y + mapY(inCanvas.y)) & yMask;
    // The width is capped by what is left to the right of x and then rounded down, so rounding
    // cannot push the rectangle past the frame. It ends up even whatever the format's own mask is.
    p.width = std::min(mapX(inCanvas.width), width - p.x) & xMask & ~1;
    p.height = std::min(mapY(inCanvas.height), height - p.y) & yMask;
    if (p.width <= 0 || p.height <= 0)
        return {};
    return p;
}

// Paints everything outside `keep`, which is given in luma pixels and shifted down for each chroma
// plane. An empty `keep` paints the whole frame.
void PictureConverter::fillBlack(AVFrame& frame, const Placement& keep) const
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_);
    if (!desc)
        return;
    const int depth = desc->comp[0].depth;
    const bool wide = depth > 8;
    for (int plane = 0; plane < 3; ++plane) {
        const bool chroma = plane > 0;
        const int shiftW = chroma ? desc->log2_chroma_w : 0;
        const int shiftH = chroma ? desc->log2_chroma_h : 0;
        // Rounds up, so an odd size keeps its last chroma column: width 5 with shift 1 gives 3
        // samples, where 5 >> 1 would give 2.
        const int planeWidth = -((-width_) >> shiftW);
        const int planeHeight = -((-height_) >> shiftH);
        // Limited-range black, scaled to the bit depth: luma 16 and chroma 128 at 8 bits become 64
        // and 512 at 10 bits.
        const int value = (chroma ? 128 : 16) << (depth - 8);
        const int keepTop = keep.y >> shiftH;
        const int keepBottom = (keep.y + keep.height) >> shiftH;
        const int keepLeft = keep.x >> shiftW;
        const int keepRight = (keep.x + keep.width) >> shiftW;
        for (int y = 0; y < planeHeight; ++y) {
            std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
            const bool inside = keep.width > 0 && y >= keepTop && y < keepBottom;
            // The bounds count samples, not bytes. memset repeats a single byte and so cannot
            // write the 16-bit values of the deeper format.
            const auto fill = [&](int from, int to) {
                if (to <= from)
                    return;
                if (!wide) {
                    std::memset(row + from, value, static_cast<std::size_t>(to - from));
                    return;
                }
                auto* samples = reinterpret_cast<std::uint16_t*>(row);
                std::fill(samples + from, samples + to, static_cast<std::uint16_t>(value));
            };
            if (inside) {
                fill(0, keepLeft);
                fill(keepRight, planeWidth);
            } else {
                fill(0, planeWidth);
            }
        }
    }
}

void PictureConverter::prepare(int frames)
{
    // The extra references keep each frame in use, so the pool has to come up with another one on
    // every round. They go when the function returns, which leaves the frames free for convert.
    std::vector<ffmpeg::FramePtr> held;
    for (int i = 0; i < frames; ++i) {
        AVFrame* frame = pool_.acquire();
        if (!frame)
            return;
        fillBlack(*frame, {}); // touches every page now rather than during the recording
        held.emplace_back(av_frame_alloc());
        if (!held.back() || av_frame_ref(held.back().get(), frame) < 0)
            return;
    }
}

// The result is either the caller's picture or the scratch picture, so it holds only until the
// next call that scales.
const PixelBuffer* PictureConverter::fitted(const PixelBuffer& picture, const Placement& p)
{
    if (picture.width() == p.width && picture.height() == p.height)
        return &picture;
    if (!scratch_ || scratch_->width() != p.width || scratch_->height() != p.height) {
        scratch_ = PixelBuffer::create(p.width, p.height);
        if (!scratch_)
            return nullptr;
    }
    if (!PixelOps::scaleOpaque(picture, *scratch_, {0, 0, p.width, p.height}))
        return nullptr;
    return scratch_.get();
}

void PictureConverter::convertInto(AVFrame& frame, const PixelBuffer& picture, const Placement& p) const
{
    // Relies on convert having checked supports first: the descriptor is used directly, and every
    // format but yuv420p is treated as yuv422p10le below.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_);
    const int bytesPerSample = desc->comp[0].depth > 8 ? 2 : 1;
    std::uint8_t* planes[3];
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftW = plane > 0 ? desc->log2_chroma_w : 0;
        const int shiftH = plane > 0 ? desc->log2_chroma_h : 0;
        // The first sample of the rectangle in this plane. For x 240 in yuv420p that is 240 bytes
        // into a luma row and 120 into a chroma row; the 10-bit format doubles the bytes. The
        // masks in placement keep these shifts exact.
        planes[plane] = frame.data[plane] + static_cast<std::ptrdiff_t>(p.y >> shiftH) * frame.linesize[plane]
                        + static_cast<std::ptrdiff_t>(p.x >> shiftW) * bytesPerSample;
    }
    const auto stride = static_cast<std::ptrdiff_t>(picture.bytesPerRow());
    if (format_ == AV_PIX_FMT_YUV420P) {
        YuvConversion::toYuv420p(picture.data(), stride, p.width, p.height,
                                 {planes[0], planes[1], planes[2], frame.linesize[0], frame.linesize[1], frame.linesize[2]});
    } else {
        YuvConversion::toYuv422p10(picture.data(), stride, p.width, p.height,
                                   {reinterpret_cast<std::uint16_t*>(planes[0]), reinterpret_cast<std::uint16_t*>(planes[1]),
                                    reinterpret_cast<std::uint16_t*>(planes[2]), frame.linesize[0], frame.linesize[1],
                                    frame.linesize[2]});
    }
}

ffmpeg::FramePtr PictureConverter::convert(const PixelBuffer& picture)
{
    if (!supports(format_))
        return nullptr;
    const Placement p = placement(picture.width(), picture.height(), canvasWidth_, canvasHeight_, width_, height_, format_);
    AVFrame* frame = pool_.acquire();
    if (!frame)
        return nullptr;
    // A reused frame still holds an earlier picture, so the borders are repainted each time unless
    // the rectangle covers the whole frame.
    if (p != Placement{0, 0, width_, height_})
        fillBlack(*frame, p);
    if (p.width > 0 && p.height > 0) {
        const PixelBuffer* source = fitted(picture, p);
        if (!source)
            return nullptr;
        convertInto(*frame, *source, p);
    }
    // The caller gets an AVFrame of its own that shares the pooled pixels, so it can set the time
    // and free it without touching the pool's frame.
    ffmpeg::FramePtr reference(av_frame_alloc());
    if (!reference || av_frame_ref(reference.get(), frame) < 0)
        return nullptr;
    return reference;
}

} // namespace kb
