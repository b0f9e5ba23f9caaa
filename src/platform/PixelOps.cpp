/*
 * Scales, fills and copies 32-bit pictures through libyuv and BilinearScaler. Each operation
 * checks its region or sizes first and leaves the target untouched when that check fails. Scaling
 * tries the special cases first (equal size, then exact halving) before the general bilinear
 * paths. The only data kept between calls is a constant row of alpha bytes.
 */
#include "platform/PixelOps.h"

#include "platform/BilinearScaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <array>

namespace kb::PixelOps {
namespace {

// libyuv takes strides as int; the widest valid row, 16384 × 4 = 65536 bytes, fits.
int stride(const PixelBuffer& b)
{
    return static_cast<int>(b.bytesPerRow());
}

// Touching the far edge is allowed: x 1280 with width 640 fits a target 1920 wide.
bool inside(const PixelBuffer& target, const Region& r)
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= target.width()
           && r.y + r.height <= target.height();
}

std::uint8_t* origin(PixelBuffer& target, const Region& r)
{
    return target.row(r.y) + static_cast<std::size_t>(r.x) * PixelBuffer::kBytesPerPixel;
}

// One row of full alpha, reused for every row (stride 0).
const std::uint8_t* opaqueRow()
{
    // Built once, on first use; kMaxDimension bytes cover the widest region that inside() can
    // accept.
    static const auto row = [] {
        std::array<std::uint8_t, PixelBuffer::kMaxDimension> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return row.data();
}

} // namespace

bool scaleOpaque(const PixelBuffer& source, PixelBuffer& target, const Region& region)
{
    if (!inside(target, region))
        return false;
    std::uint8_t* dst = origin(target, region);
    if (source.width() == region.width && source.height() == region.height)
        return libyuv::ARGBCopy(source.data(), stride(source), dst, stride(target), region.width, region.height) == 0;
    if (source.width() == 2 * region.width && source.height() == 2 * region.height) {
        // Exact halving (2160p into 1080p): libyuv's 2 × 2 box average is exact and fastest.
        return libyuv::ARGBScale(source.data(), stride(source), source.width(), source.height(), dst, stride(target),
                                 region.width, region.height, libyuv::kFilterBox)
               == 0;
    }
    if (BilinearScaler::isAvailable()) {
        BilinearScaler::scale(source.data(), stride(source), source.width(), source.height(), dst, stride(target),
                              region.width, region.height);
        return true;
    }
    // Without AVX2: libyuv, whose 7-bit column weights lose up to 2 levels; alpha is reset.
    if (libyuv::ARGBScale(source.data(), stride(source), source.width(), source.height(), dst, stride(target),
                          region.width, region.height, libyuv::kFilterBilinear)
        != 0)
        return false;
    // Writes only the alpha bytes, so it has to follow the scaling that fills in the colours.
    return libyuv::ARGBCopyYToAlpha(opaqueRow(), 0, dst, stride(target), region.width, region.height) == 0;
}

void fillRect(PixelBuffer& target, const Region& region, std::uint32_t argb)
{
    // ARGBRect applies x and y itself, so it gets the start of the buffer, not origin().
    if (inside(target, region))
        libyuv::ARGBRect(target.data(), stride(target), region.x, region.y, region.width, region.height, argb);
}

bool copy(const PixelBuffer& source, PixelBuffer& target)
{
    // The copy below uses the source's size for both buffers, so a smaller target would be overrun
    // without this check.
    if (source.width() != target.width() || source.height() != target.height())
        return false;
    return libyuv::ARGBCopy(source.data(), stride(source), target.data(), stride(target), source.width(),
                            source.height())
           == 0;
}

} // namespace kb::PixelOps
