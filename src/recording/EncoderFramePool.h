#pragma once

#include "recording/FFmpegHandles.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace kb {

// Encoder frames of one format and size, reused once every other holder (the encoder, a
// writer's queue) has let go of them, so steady recording allocates no picture memory.
//
// The pool grows to as many frames as are held at once (up to kMaxPooledFrames; beyond
// that frames are made for one use) and shrinks again: a frame no holder has wanted for
// `idleSeconds` (kIdleSeconds unless a test chooses) is freed at the next acquire(). A
// frame's pixels are a memory mapping of their own, returned to the system when it is
// freed: in the C heap, frames freed on another thread would stay resident long after a
// backlog of pictures had gone.
//
// Used on one thread at a time; the frames it hands out may be let go on any thread.
class EncoderFramePool {
public:
    static constexpr std::size_t kMaxPooledFrames = 64;
    static constexpr double kIdleSeconds = 2.0;

    // Frames of `format` (a planar Y'CbCr format), `width` × `height`, BT.709 limited range.
    EncoderFramePool(AVPixelFormat format, int width, int height, double idleSeconds = kIdleSeconds);

    // A frame nobody else holds (its pixels are whatever they were), or null when memory
    // runs out. The pool keeps its own reference.
    AVFrame* acquire();

    // The memory of one frame's pixels.
    std::size_t frameBytes() const { return frameBytes_; }
    // Frames the pool holds now, in use or not.
    std::size_t size() const { return frames_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        ffmpeg::FramePtr frame;
        Clock::time_point lastUsed;
    };

    ffmpeg::FramePtr make() const;
    // Frees one frame that has been idle for kIdleSeconds, if there is one.
    void trimOne(Clock::time_point now);

    const AVPixelFormat format_;
    const int width_;
    const int height_;
    const std::chrono::duration<double> idle_;
    int linesizes_[4] = {};
    std::size_t planeBytes_[4] = {};
    std::size_t frameBytes_ = 0;
    std::vector<Entry> frames_;
};

} // namespace kb
