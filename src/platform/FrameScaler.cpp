/*
 * Letterboxes a picture into a canvas taken from a pool made once at construction. fit() works out
 * the placement with plain arithmetic, and scale() then paints the four bars around it and has
 * PixelOps fill the middle. Bars and picture together cover the canvas exactly, so old pixels in a
 * recycled buffer never show.
 */
#include "platform/FrameScaler.h"

#include "platform/PixelOps.h"

#include <algorithm>

namespace kb {
namespace {
constexpr int kMaxFreeBuffers = 8;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
} // namespace

FrameScaler::FrameScaler(int width, int height)
    : width_(width)
    , height_(height)
    , pool_(PixelBufferPool::create(width, height, kMaxFreeBuffers))
{
}

FrameScaler::Placement FrameScaler::fit(int sourceWidth, int sourceHeight, int canvasWidth, int canvasHeight)
{
    if (sourceWidth <= 0 || sourceHeight <= 0 || canvasWidth <= 0 || canvasHeight <= 0)
        return {};
    // The tighter side decides: 640 x 480 into 1920 x 1080 gives min(3, 2.25), so the picture is
    // 1440 x 1080 at x 240, y 0.
    const double s = std::min(static_cast<double>(canvasWidth) / sourceWidth,
                              static_cast<double>(canvasHeight) / sourceHeight);
    Placement p;
    p.width = std::min(static_cast<int>(s * sourceWidth) & ~1, canvasWidth);
    p.height = std::min(static_cast<int>(s * sourceHeight) & ~1, canvasHeight);
    p.y = (canvasHeight - p.height) / 2;
    // A leftover of 6 gives 3, then 2, so the right bar can be wider than the left one.
    p.x = ((canvasWidth - p.width) / 2) & ~1;
    return p;
}

WritablePixelBuffer FrameScaler::scale(const PixelBuffer& picture) const
{
    if (!pool_)
        return nullptr;
    WritablePixelBuffer canvas = pool_->acquire();
    if (!canvas)
        return nullptr;

    const Placement p = fit(picture.width(), picture.height(), width_, height_);
    // Black only where the picture does not land: above, below, left and right of it.
    PixelOps::fillRect(*canvas, {0, 0, width_, p.y}, kOpaqueBlack);
    PixelOps::fillRect(*canvas, {0, p.y + p.height, width_, height_ - p.y - p.height}, kOpaqueBlack);
    PixelOps::fillRect(*canvas, {0, p.y, p.x, p.height}, kOpaqueBlack);
    PixelOps::fillRect(*canvas, {p.x + p.width, p.y, width_ - p.x - p.width, p.height}, kOpaqueBlack);

    if (p.width == 0 || p.height == 0)
        return canvas; // nothing of the picture survives the fit: the canvas stays black
    if (!PixelOps::scaleOpaque(picture, *canvas, {p.x, p.y, p.width, p.height}))
        return nullptr;
    return canvas;
}

} // namespace kb
