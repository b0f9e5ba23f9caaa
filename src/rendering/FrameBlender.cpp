/*
 * Turns a fade position into a fraction of 256 and fills a pooled buffer by the shortest route
 * that the fraction and the two sizes allow: copy, stretch, mix, or stretch then mix. One mutex
 * guards the pool, its recorded size and the counter, so blend(), releaseIdleBuffers() and
 * poolsCreated() exclude each other. A failed step in blend() comes back as no frame.
 */
#include "rendering/FrameBlender.h"

#include "platform/PixelOps.h"
#include "rendering/PictureMix.h"

#include <cmath>

namespace kb {
namespace {

constexpr int kMaxFreeBuffers = 4;

// The mix factor in 256ths: 0 is all `from`, 256 all `to`.
int mixFraction(double alpha)
{
    // NaN and minus infinity end at 0, plus infinity at 256, so lround() below only sees values
    // between 0 and 1.
    if (!std::isfinite(alpha) || alpha <= 0)
        return alpha == INFINITY ? 256 : 0;
    if (alpha >= 1)
        return 256;
    // Rounding can still reach the ends: 0.999 gives 256 and 0.001 gives 0. blend() therefore
    // branches on the fraction, not on alpha, because PictureMix::mix() accepts only 1 to 255.
    return static_cast<int>(std::lround(alpha * 256.0));
}

int stride(const PixelBuffer& b)
{
    return static_cast<int>(b.bytesPerRow());
}

} // namespace

// Call with mutex_ held. The pointer is good until a call with another size replaces the pool.
PixelBufferPool* FrameBlender::poolFor(int width, int height)
{
    if (pool_ && poolWidth_ == width && poolHeight_ == height)
        return pool_.get();
    auto pool = PixelBufferPool::create(width, height, kMaxFreeBuffers);
    if (!pool)
        return nullptr; // keep the old pool
    pool_ = std::move(pool);
    poolWidth_ = width;
    poolHeight_ = height;
    ++poolsCreated_;
    return pool_.get();
}

std::optional<VideoFrame> FrameBlender::blend(const VideoFrame& from, const VideoFrame& to, double alpha)
{
    if (!from.pixelBuffer || !to.pixelBuffer)
        return std::nullopt;
    const PixelBuffer& a = *from.pixelBuffer;
    const PixelBuffer& b = *to.pixelBuffer;
    const int w = b.width();
    const int h = b.height();

    std::lock_guard lock(mutex_);
    PixelBufferPool* pool = poolFor(w, h);
    if (!pool)
        return std::nullopt;
    WritablePixelBuffer out = pool->acquire();
    if (!out)
        return std::nullopt;

    const int fraction = mixFraction(alpha);
    bool ok = false;
    if (fraction >= 256) {
        ok = PixelOps::copy(b, *out);
    } else if (a.width() == w && a.height() == h) {
        ok = fraction == 0 ? PixelOps::copy(a, *out)
                           : PictureMix::mix(a.data(), stride(a), b.data(), stride(b), out->data(), stride(*out), w,
                                             h, fraction);
    } else {
        // Stretch `from` over the whole output first (aspect ratio not kept), then mix in place.
        ok = PixelOps::scaleOpaque(a, *out, {0, 0, w, h})
             && (fraction == 0
                 || PictureMix::mix(out->data(), stride(*out), b.data(), stride(b), out->data(), stride(*out), w, h,
                                    fraction));
    }
    if (!ok)
        return std::nullopt;
    return VideoFrame{std::move(out), to.hostSeconds};
}

void FrameBlender::releaseIdleBuffers()
{
    std::lock_guard lock(mutex_);
    if (pool_)
        pool_->drain();
}

int FrameBlender::poolsCreated() const
{
    std::lock_guard lock(mutex_);
    return poolsCreated_;
}

} // namespace kb
