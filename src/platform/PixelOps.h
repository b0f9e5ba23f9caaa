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

// Scales all of `source` into `region` of `target` (bilinear; exact copy at equal
// sizes). The scaled pixels come out opaque: every picture in the studio is opaque, and
// the filter's 7-bit horizontal weights would otherwise leave alpha at 253. Colour
// channels keep that filter's gain of 127/128 (at most 2 levels at full white).
// False when the region is empty or does not lie inside `target`.
bool scaleOpaque(const PixelBuffer& source, PixelBuffer& target, const Region& region);

// Fills `region` of `target` with one 0xAARRGGBB value. Empty regions are ignored.
void fillRect(PixelBuffer& target, const Region& region, std::uint32_t argb);

// Copies the pixels of `source` into `target`; false unless both have the same size.
bool copy(const PixelBuffer& source, PixelBuffer& target);

} // namespace kb::PixelOps
