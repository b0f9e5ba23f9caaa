#pragma once

#include <cstdint>

namespace kb {

// The per-byte linear mix of two pictures of the same size, the work of every picture of
// a fade: out = (a × (256 − f) + b × f + 128) / 256 for each byte, f being the share of
// `b` in 256ths (1…255), exactly as libyuv's ARGBInterpolate computes it.
//
// The result is written past the caches where the processor allows it (AVX2 streaming
// stores into rows that start on 32-byte boundaries): a picture is mixed once and read
// later by other threads, and a cached write would first read the whole output picture
// from memory, a third more memory traffic than the mix needs. Otherwise libyuv's own
// mix does the work. `out` may be `a` (mixing in place). Any thread.
namespace PictureMix {

// Strides and the row length are in bytes; false when the arguments are unusable.
bool mix(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, std::uint8_t* out, int strideOut,
         int widthPixels, int height, int fraction);

// Whether this machine takes the streaming path.
bool streams();

} // namespace PictureMix
} // namespace kb
