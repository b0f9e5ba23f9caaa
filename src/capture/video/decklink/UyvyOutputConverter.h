#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>

namespace kb {

// BGRA pictures (full range) into '2vuy' (UYVY, 8-bit 4:2:2, video levels) with the
// Rec. 709 matrix, for a card whose output does not take BGRA. Each pair of pixels gives
// its two lumas and the chroma of the pair's mean colour. Our own loop: libyuv's
// RGB-to-UYVY knows only the Rec. 601 matrix, and swscale's path through planar 4:4:4
// costs several times as much at 1080p50.
//
// Holds no state: any thread may call it.
class UyvyOutputConverter {
public:
    // Converts `picture` into `target` (rows `targetRowBytes` apart, at least
    // width × 2 bytes each, the width rounded up to even). False when the rows are too
    // short or there is no target.
    bool convert(const PixelBuffer& picture, std::uint8_t* target, long targetRowBytes) const;
};

} // namespace kb
