#pragma once

#include <cstddef>
#include <cstdint>

namespace kb::YuvConversion {

// BGRA pictures (8 bits per channel, alpha ignored) into the planar Y'CbCr the movie
// encoders take, with the BT.709 matrix in limited ("video") range, as the movies are
// tagged: Y' 16…235 and Cb, Cr 16…240 at 8 bits (four times that at 10 bits). Chroma is
// the plain average of the pixels it covers (2 × 2 for 4:2:0, 2 × 1 for 4:2:2); a last
// odd column or row counts alone.
//
// The arithmetic is fixed-point with 15-bit coefficients, rounded once at the end: every
// sample is within 0.52 code values of the exact result at 8 bits, 0.55 at 10 bits. The AVX2 path and the portable
// path give identical samples. One pass over the picture, no allocation; thread-safe.

template <class Sample>
struct Planes {
    Sample* y = nullptr;
    Sample* cb = nullptr;
    Sample* cr = nullptr;
    std::ptrdiff_t yStride = 0; // bytes from one row to the next
    std::ptrdiff_t cbStride = 0;
    std::ptrdiff_t crStride = 0;
};

enum class Kernel {
    fastest,  // AVX2 where the CPU has it, else portable
    portable, // the plain C++ path, for comparison
};

// width × height BGRA pixels, `stride` bytes per row, into 8-bit 4:2:0 (yuv420p): Y' has
// width × height samples, Cb and Cr ⌈width/2⌉ × ⌈height/2⌉.
void toYuv420p(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height,
               const Planes<std::uint8_t>& out, Kernel kernel = Kernel::fastest);

// The same into 10-bit 4:2:2 (yuv422p10le, samples in the low bits of 16-bit words): Cb
// and Cr ⌈width/2⌉ × height.
void toYuv422p10(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height,
                 const Planes<std::uint16_t>& out, Kernel kernel = Kernel::fastest);

// Whether Kernel::fastest runs the AVX2 path on this CPU.
bool isVectorised();

} // namespace kb::YuvConversion
