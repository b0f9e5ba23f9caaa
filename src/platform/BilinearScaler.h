#pragma once

#include <cstdint>

namespace kb::BilinearScaler {

// Whether this CPU runs the exact vectorised scaler (x86-64 with AVX2).
bool isAvailable();

// Scales a BGRA picture (srcWidth × srcHeight, srcStride bytes per row) into dst
// (dstWidth × dstHeight, dstStride bytes per row) with bilinear filtering on
// pixel-centre-aligned grids: rows mixed in 256ths, columns in 64ths, each mix rounded,
// so equal neighbours stay exactly equal (opaque stays opaque, white stays white).
// Reads at most 4 bytes past the last pixel of a one-pixel-wide row (inside the row
// padding of every PixelBuffer). Needs isAvailable(); sizes must be at least 1.
// Thread-safe; keeps its tables and one scratch row per thread, so a steady stream of
// equal sizes allocates nothing.
void scale(const std::uint8_t* src, int srcStride, int srcWidth, int srcHeight, std::uint8_t* dst, int dstStride,
           int dstWidth, int dstHeight);

} // namespace kb::BilinearScaler
