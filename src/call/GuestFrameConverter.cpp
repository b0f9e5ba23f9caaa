/*
 * Cheap checks come first: size and planes are tested before a pool, a buffer or a scaler is asked
 * for. BGRA rows are then copied directly, while I420 and NV12 go through swscale with equal input
 * and output size, so only the pixel format changes. Pool and scaler are compared with the picture
 * separately, so a change of format alone keeps the pool.
 */
#include "call/GuestFrameConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

namespace kb {
namespace {

AVPixelFormat avFormat(MediaRoomVideoFrame::Format format)
{
    // There is no default case, so a compiler that checks enum switches can report a new format;
    // without a case of its own it would be read as BGRA.
    switch (format) {
    case MediaRoomVideoFrame::Format::i420:
        return AV_PIX_FMT_YUV420P;
    case MediaRoomVideoFrame::Format::nv12:
        return AV_PIX_FMT_NV12;
    case MediaRoomVideoFrame::Format::bgra:
        break;
    }
    return AV_PIX_FMT_BGRA;
}

// Has to agree with avFormat(): these are the planes swscale will read, and convert() tests no
// others.
int planeCount(MediaRoomVideoFrame::Format format)
{
    switch (format) {
    case MediaRoomVideoFrame::Format::i420:
        return 3;
    case MediaRoomVideoFrame::Format::nv12:
        return 2;
    case MediaRoomVideoFrame::Format::bgra:
        break;
    }
    return 1;
}

} // namespace

GuestFrameConverter::GuestFrameConverter() = default;
GuestFrameConverter::~GuestFrameConverter() = default;

bool GuestFrameConverter::ensurePool(int width, int height)
{
    if (pool_ && pool_->width() == width && pool_->height() == height)
        return true;
    pool_ = PixelBufferPool::create(width, height, kPooledBuffers);
    ++poolsMade_;
    // A null pool fails the test at the top, so the next picture tries again.
    return pool_ != nullptr;
}

bool GuestFrameConverter::ensureScaler(const MediaRoomVideoFrame& frame)
{
    if (sws_ && swsFormat_ == frame.format && swsWidth_ == frame.width && swsHeight_ == frame.height)
        return true;
    sws_.reset(sws_getContext(frame.width, frame.height, avFormat(frame.format), frame.width, frame.height,
                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // Stored even when no context was made; the null test on sws_ comes first, so a failed attempt
    // is not taken for a match.
    swsFormat_ = frame.format;
    swsWidth_ = frame.width;
    swsHeight_ = frame.height;
    return sws_ != nullptr;
}

PixelBufferRef GuestFrameConverter::convert(const MediaRoomVideoFrame& frame)
{
    if (!PixelBuffer::isValidSize(frame.width, frame.height))
        return {};
    for (int plane = 0; plane < planeCount(frame.format); ++plane)
        if (!frame.planes[std::size_t(plane)] || frame.bytesPerRow[std::size_t(plane)] <= 0)
            return {};
    if (!ensurePool(frame.width, frame.height))
        return {};
    WritablePixelBuffer out = pool_->acquire();
    if (!out)
        return {};
    out->setContentTag(0);
    if (frame.format == MediaRoomVideoFrame::Format::bgra) {
        // Already the studio's layout: only the row alignment may differ.
        const std::size_t rowBytes = std::size_t(frame.width) * PixelBuffer::kBytesPerPixel;
        // A row 1920 pixels wide needs 1920 × 4 = 7680 bytes; with a shorter source row the copy
        // would run into the next row and, at the last one, past the plane.
        if (std::size_t(frame.bytesPerRow[0]) < rowBytes)
            return {};
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(out->row(y), frame.planes[0] + std::size_t(frame.bytesPerRow[0]) * std::size_t(y), rowBytes);
        return out;
    }
    if (!ensureScaler(frame))
        return {};
    // BGRA is packed into one plane, so the other destination entries stay null with stride 0.
    std::uint8_t* destination[4] = {out->data(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {int(out->bytesPerRow()), 0, 0, 0};
    const std::uint8_t* source[4] = {frame.planes[0], frame.planes[1], frame.planes[2], nullptr};
    int sourceStride[4] = {frame.bytesPerRow[0], frame.bytesPerRow[1], frame.bytesPerRow[2], 0};
    // sws_scale returns the number of rows written; anything but the full height counts as a
    // failed picture.
    if (sws_scale(sws_.get(), source, sourceStride, 0, frame.height, destination, destinationStride) != frame.height)
        return {};
    return out;
}

} // namespace kb
