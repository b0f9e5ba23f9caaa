#pragma once

#include "call/MediaRoomTracks.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"
#include "recording/FFmpegHandles.h"

#include <memory>

namespace kb {

// Turns a guest's decoded pictures (I420, NV12 or BGRA, as the room client delivers
// them) into the studio's BGRA buffers of the same size. One swscale context and one
// pool of the current size are kept and replaced only when the picture size or format
// changes, so a steady stream converts without allocating.
//
// One thread at a time (the room client's video delivery thread); the buffers it hands
// out may go anywhere.
class GuestFrameConverter {
public:
    // Buffers kept for reuse: pictures held by the preview, the router and a movie writer.
    static constexpr int kPooledBuffers = 12;

    GuestFrameConverter();
    ~GuestFrameConverter();
    GuestFrameConverter(const GuestFrameConverter&) = delete;
    GuestFrameConverter& operator=(const GuestFrameConverter&) = delete;

    // The picture as BGRA, or null for a zero or oversized picture, missing planes or
    // when no buffer can be had; the next picture tries again.
    PixelBufferRef convert(const MediaRoomVideoFrame& frame);

    // How often a pool was made (for tests: once per size change).
    int poolsMade() const { return poolsMade_; }

private:
    bool ensurePool(int width, int height);
    bool ensureScaler(const MediaRoomVideoFrame& frame);

    std::unique_ptr<PixelBufferPool> pool_;
    int poolsMade_ = 0;
    ffmpeg::SwsContextPtr sws_;
    MediaRoomVideoFrame::Format swsFormat_ = MediaRoomVideoFrame::Format::bgra;
    int swsWidth_ = 0;
    int swsHeight_ = 0;
};

} // namespace kb
