#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>

struct SwsContext;

namespace kb {

// BGRA pictures into '2vuy' (UYVY, 8-bit 4:2:2, video levels) with the Rec. 709 matrix,
// for a card whose output does not take BGRA. FFmpeg's swscale does the work: libyuv's
// RGB-to-UYVY knows only the Rec. 601 matrix.
//
// One converter per output; not thread-safe. The swscale context is made for the first
// size and remade only when the size changes.
class UyvyOutputConverter {
public:
    UyvyOutputConverter() = default;
    ~UyvyOutputConverter();
    UyvyOutputConverter(const UyvyOutputConverter&) = delete;
    UyvyOutputConverter& operator=(const UyvyOutputConverter&) = delete;

    // Converts `picture` into `target` (rows `targetRowBytes` apart, at least width × 2
    // bytes each). False when the context cannot be made or the rows are too short.
    bool convert(const PixelBuffer& picture, std::uint8_t* target, long targetRowBytes);

private:
    SwsContext* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace kb
