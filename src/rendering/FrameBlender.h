#pragma once

#include "capture/video/VideoFrame.h"
#include "platform/PixelBufferPool.h"

#include <memory>
#include <mutex>
#include <optional>

namespace kb {

// Renders the pictures of a fade: the dissolve of the picture being left (`from`) into
// the picture being faded in (`to`), as a new picture of `to`'s size.
//
// One blend runs at a time (a lock covers each call), so the delivery threads of two
// fades begun in quick succession may both call it. Output buffers come from one pool,
// remade when the `to` size changes; between fades they are given back.
class FrameBlender {
public:
    FrameBlender() = default;
    FrameBlender(const FrameBlender&) = delete;
    FrameBlender& operator=(const FrameBlender&) = delete;

    // `alpha` is limited to 0…1 (non-finite counts as 0): at 0 the result is `from`
    // (stretched to `to`'s size when the sizes differ, aspect ratio not kept), at 1 it is
    // `to`, in between the per-pixel linear mix. The result carries `to`'s hostSeconds.
    // None when no output buffer can be had; the caller then shows `to` unblended.
    std::optional<VideoFrame> blend(const VideoFrame& from, const VideoFrame& to, double alpha);

    // Gives the output buffers back (those still shown or queued as they come back), when
    // no fade needs them for a while: at a fade's end. The pool stays, and makes new
    // buffers for the next fade.
    void releaseIdleBuffers();

    // Pools made so far (one per change of output size).
    int poolsCreated() const;

private:
    PixelBufferPool* poolFor(int width, int height);

    mutable std::mutex mutex_;
    std::unique_ptr<PixelBufferPool> pool_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
    int poolsCreated_ = 0;
};

} // namespace kb
