/*
 * Mixes two pictures of four bytes per pixel, treating all four channels alike. mix() checks its
 * arguments, then runs the AVX2 row loop when the CPU has it and the output is aligned, and
 * otherwise leaves the whole picture to libyuv.
 */
#include "rendering/PictureMix.h"

#include <libyuv/planar_functions.h>

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KB_PICTURE_MIX_AVX2 1
#endif

namespace kb::PictureMix {
namespace {

// Adding 128 rounds to nearest: a = 10, b = 20 and fraction 64 give (1920 + 1280 + 128) >> 8 = 13,
// for an exact 12.5.
int mixByte(int a, int b, int fraction)
{
    return (a * (256 - fraction) + b * fraction + 128) >> 8;
}

#if KB_PICTURE_MIX_AVX2
// One row: 32 bytes at a time with streaming stores (`out` 32-byte aligned), the rest
// byte by byte. The pairs (a − 128, b − 128) times the weights (256 − f, f), plus
// 128 × 256 + 128, give a × (256 − f) + b × f + 128 without overflow.
__attribute__((target("avx2"))) void mixRowStreaming(const std::uint8_t* a, const std::uint8_t* b,
                                                      std::uint8_t* out, std::size_t bytes, int fraction)
{
    // Low byte weighs a, high byte weighs b, in the order the unpacked pairs have. Both weights
    // fit a byte only for fractions 1 to 255.
    const __m256i weights = _mm256_set1_epi16(static_cast<short>((fraction << 8) | (256 - fraction)));
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    // The weighted sums lie in −32768…32512. Adding 0x8080 modulo 65536 moves them to 128…65408,
    // which the logical shift reads as unsigned.
    const __m256i rounding = _mm256_set1_epi16(static_cast<short>(0x8080));
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i low = _mm256_sub_epi8(_mm256_unpacklo_epi8(va, vb), bias);
        const __m256i high = _mm256_sub_epi8(_mm256_unpackhi_epi8(va, vb), bias);
        const __m256i mixedLow = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, low), rounding), 8);
        const __m256i mixedHigh = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, high), rounding), 8);
        // Packing undoes the unpacking within each 128-bit lane, so bytes keep their order. Both
        // inputs are loaded before this store, so `out` may be the same row as `a`, as
        // FrameBlender's in-place mix needs.
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(mixedLow, mixedHigh));
    }
    for (; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(mixByte(a[i], b[i], fraction));
}
#endif

} // namespace

bool streams()
{
#if KB_PICTURE_MIX_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

bool mix(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, std::uint8_t* out, int strideOut,
         int widthPixels, int height, int fraction)
{
    if (!a || !b || !out || widthPixels <= 0 || height <= 0 || fraction < 1 || fraction > 255)
        return false;
#if KB_PICTURE_MIX_AVX2
    // A streaming store faults on an unaligned address; a stride that is a multiple of 32 keeps
    // the rows after the first aligned too.
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % 32 == 0 && strideOut % 32 == 0;
    if (streams() && aligned) {
        const auto bytes = static_cast<std::size_t>(widthPixels) * 4;
        for (int y = 0; y < height; ++y)
            mixRowStreaming(a + std::ptrdiff_t(y) * strideA, b + std::ptrdiff_t(y) * strideB,
                            out + std::ptrdiff_t(y) * strideOut, bytes, fraction);
        _mm_sfence(); // the streamed picture is complete before it is handed on
        return true;
    }
#endif
    return libyuv::ARGBInterpolate(a, strideA, b, strideB, out, strideOut, widthPixels, height, fraction) == 0;
}

} // namespace kb::PictureMix
