#pragma once

#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"
#include "recording/FFmpegHandles.h"

#include <memory>

namespace kb {

// Turns decoded pictures into BGRA pixel buffers from a pool of the picture's size.
//
// The Y'CbCr formats the studio's movies use (and their 4:2:0, 4:2:2 and 4:4:4 kin at 8
// and 10 bits, and NV12) go through libyuv with the matrix and range the picture is
// tagged with (BT.709 limited range when untagged and larger than standard definition,
// BT.601 otherwise); any other format through swscale. Alpha is opaque.
//
// Used on one thread at a time; the buffers it hands out may go anywhere.
class VideoFrameConverter {
public:
    // Buffers kept for reuse: the one shown, one on its way and one being drawn.
    static constexpr int kPooledBuffers = 4;

    VideoFrameConverter();
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // The picture of `frame`, or null when its size is not valid, its format cannot be
    // converted or memory runs out.
    PixelBufferRef convert(const AVFrame& frame);

    // Whether libyuv converts `format` (else swscale does).
    static bool hasFastPath(AVPixelFormat format);

private:
    bool convertFast(const AVFrame& frame, PixelBuffer& out) const;
    bool convertWithSwscale(const AVFrame& frame, PixelBuffer& out);

    std::unique_ptr<PixelBufferPool> pool_;
    ffmpeg::SwsContextPtr sws_;
};

} // namespace kb
