#pragma once

#include "platform/PixelBuffer.h"

namespace kb::PixelOps {

// A rectangle of a buffer, in pixels from its top-left corner.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Scales all of `source` into `region` of `target` (bilinear, see BilinearScaler; an
// exact copy at equal sizes). Opaque pictures (every picture in the studio) stay opaque.
// On CPUs without AVX2 it falls back to libyuv, whose 7-bit column weights lose up to 2
// levels; alpha is then reset to opaque. False when the region is empty or does not lie
// inside `target`.
bool scaleOpaque(const PixelBuffer& source, PixelBuffer& target, const Region& region);

// Fills `region` of `target` with one 0xAARRGGBB value. Empty regions are ignored.
void fillRect(PixelBuffer& target, const Region& region, std::uint32_t argb);

// Copies the pixels of `source` into `target`; false unless both have the same size.
bool copy(const PixelBuffer& source, PixelBuffer& target);

} // namespace kb::PixelOps
