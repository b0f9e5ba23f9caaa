#include "recording/YuvConversion.h"

#include <algorithm>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KB_YUV_HAVE_X86 1
#endif

namespace kb::YuvConversion {
namespace {

// BT.709: luma weights of R and B (G takes the rest); limited range scales full-range
// R'G'B' by 219/255 into Y' and by 224/255 into Cb and Cr.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;

constexpr int kCoefficientBits = 15;
constexpr int fixedPoint(double v)
{
    return static_cast<int>(v * (1 << kCoefficientBits) + (v < 0 ? -0.5 : 0.5));
}

constexpr int kYr = fixedPoint(kKr * kLumaScale);
constexpr int kYg = fixedPoint(kKg * kLumaScale);
constexpr int kYb = fixedPoint(kKb * kLumaScale);
// Each chroma row sums to exactly zero, so every grey lands on the middle code value.
constexpr int kCbR = fixedPoint(-kKr / (2 * (1 - kKb)) * kChromaScale);
constexpr int kCbB = fixedPoint(0.5 * kChromaScale);
constexpr int kCbG = -(kCbR + kCbB);
constexpr int kCrR = kCbB;
constexpr int kCrB = fixedPoint(-kKb / (2 * (1 - kKr)) * kChromaScale);
constexpr int kCrG = -(kCrR + kCrB);

// The fixed-point steps for one output depth. Chroma works on the sum of the pixels it
// covers (2^chromaPixelsLog2 of them: 4 for 4:2:0, 2 for 4:2:2), which the shift divides
// out.
struct Depth {
    int lumaShift;
    int lumaOffset; // 16 at the output depth, scaled, plus the rounding half
    int chromaShift;
    int chromaOffset; // 128 at the output depth, scaled, plus the rounding half

    static constexpr Depth of(int bits, int chromaPixelsLog2)
    {
        const int extra = bits - 8;
        const int luma = kCoefficientBits - extra;
        const int chroma = kCoefficientBits + chromaPixelsLog2 - extra;
        return {luma, ((16 << extra) << luma) + (1 << (luma - 1)), chroma,
                ((128 << extra) << chroma) + (1 << (chroma - 1))};
    }
};

constexpr Depth k420 = Depth::of(8, 2);
constexpr Depth k422p10 = Depth::of(10, 1);

inline int luma(const std::uint8_t* p, const Depth& d)
{
    return (kYr * p[2] + kYg * p[1] + kYb * p[0] + d.lumaOffset) >> d.lumaShift;
}

// Chroma of summed B, G, R.
inline int chromaB(int b, int g, int r, const Depth& d)
{
    return (kCbR * r + kCbG * g + kCbB * b + d.chromaOffset) >> d.chromaShift;
}
inline int chromaR(int b, int g, int r, const Depth& d)
{
    return (kCrR * r + kCrG * g + kCrB * b + d.chromaOffset) >> d.chromaShift;
}

template <class T>
T* rowOf(T* plane, std::ptrdiff_t stride, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(plane) + stride * y);
}

// 4:2:0 of the row pair (top, bottom) from column `from` on; `bottom` may be `top` for a
// last odd row, and a last odd column stands in for its missing neighbour, so every
// chroma sample sums four pixels.
void rowPair420Portable(const std::uint8_t* top, const std::uint8_t* bottom, int from, int width, std::uint8_t* yTop,
                        std::uint8_t* yBottom, std::uint8_t* cb, std::uint8_t* cr)
{
    for (int x = from; x < width; x += 2) {
        const int next = x + 1 < width ? x + 1 : x;
        const std::uint8_t* px[4] = {top + x * 4, top + next * 4, bottom + x * 4, bottom + next * 4};
        yTop[x] = static_cast<std::uint8_t>(luma(px[0], k420));
        if (next != x)
            yTop[next] = static_cast<std::uint8_t>(luma(px[1], k420));
        if (yBottom) {
            yBottom[x] = static_cast<std::uint8_t>(luma(px[2], k420));
            if (next != x)
                yBottom[next] = static_cast<std::uint8_t>(luma(px[3], k420));
        }
        int b = 0, g = 0, r = 0;
        for (const std::uint8_t* p : px) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        cb[x / 2] = static_cast<std::uint8_t>(chromaB(b, g, r, k420));
        cr[x / 2] = static_cast<std::uint8_t>(chromaR(b, g, r, k420));
    }
}

void row422p10Portable(const std::uint8_t* row, int from, int width, std::uint16_t* y, std::uint16_t* cb,
                       std::uint16_t* cr)
{
    for (int x = from; x < width; x += 2) {
        const int next = x + 1 < width ? x + 1 : x;
        const std::uint8_t* a = row + x * 4;
        const std::uint8_t* b = row + next * 4;
        y[x] = static_cast<std::uint16_t>(luma(a, k422p10));
        y[next] = static_cast<std::uint16_t>(luma(b, k422p10));
        cb[x / 2] = static_cast<std::uint16_t>(chromaB(a[0] + b[0], a[1] + b[1], a[2] + b[2], k422p10));
        cr[x / 2] = static_cast<std::uint16_t>(chromaR(a[0] + b[0], a[1] + b[1], a[2] + b[2], k422p10));
    }
}

#ifdef KB_YUV_HAVE_X86

// Eight pixels per register, as B, G, R, A bytes. Masking and shifting the 16-bit words
// splits them into (B, R) and (G, A) pairs without any shuffle; madd against (b, r) and
// (g, 0) weights then gives each pixel's weighted sum as one 32-bit value, in pixel order.
struct Avx2Weights {
    __m256i yBR, yG, cbBR, cbG, crBR, crG;
};

constexpr int kRowsAhead = 4;

__attribute__((target("avx2"))) inline __m256i pairOf(int low, int high)
{
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu)));
}

__attribute__((target("avx2"))) Avx2Weights avx2Weights()
{
    return {pairOf(kYb, kYr), pairOf(kYg, 0), pairOf(kCbB, kCbR), pairOf(kCbG, 0), pairOf(kCrB, kCrR), pairOf(kCrG, 0)};
}

struct Channels {
    __m256i br; // per pixel: B in the low word, R in the high word
    __m256i ga; // G low, A high
};

__attribute__((target("avx2"))) inline Channels channelsOf(const std::uint8_t* pixels)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    return {_mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)), _mm256_srli_epi16(v, 8)};
}

__attribute__((target("avx2"))) inline Channels sum(const Channels& a, const Channels& b)
{
    return {_mm256_add_epi16(a.br, b.br), _mm256_add_epi16(a.ga, b.ga)};
}

__attribute__((target("avx2"))) inline __m256i weighted(const Channels& c, __m256i br, __m256i g)
{
    return _mm256_add_epi32(_mm256_madd_epi16(c.br, br), _mm256_madd_epi16(c.ga, g));
}

__attribute__((target("avx2"))) inline __m256i luma8(const Channels& c, const Avx2Weights& w, const Depth& d)
{
    return _mm256_srai_epi32(_mm256_add_epi32(weighted(c, w.yBR, w.yG), _mm256_set1_epi32(d.lumaOffset)), d.lumaShift);
}

// Cb and Cr of the four horizontal pairs of 8 (possibly row-summed) pixels: lane 0 holds
// Cb01 Cr01 Cb23 Cr23, lane 1 Cb45 Cr45 Cb67 Cr67.
__attribute__((target("avx2"))) inline __m256i chroma8(const Channels& c, const Avx2Weights& w, const Depth& d)
{
    // Each even pixel's words plus its right neighbour's.
    const Channels pairs{_mm256_add_epi16(c.br, _mm256_srli_epi64(c.br, 32)),
                         _mm256_add_epi16(c.ga, _mm256_srli_epi64(c.ga, 32))};
    const __m256i cb = weighted(pairs, w.cbBR, w.cbG);
    const __m256i cr = weighted(pairs, w.crBR, w.crG);
    const __m256i both = _mm256_blend_epi32(cb, _mm256_slli_epi64(cr, 32), 0xAA);
    return _mm256_srai_epi32(_mm256_add_epi32(both, _mm256_set1_epi32(d.chromaOffset)), d.chromaShift);
}

// Two chroma8 results (pixels 0-7 and 8-15) packed to 16 bits: lane 0 Cb of the 8 pairs,
// lane 1 Cr of them, in order.
__attribute__((target("avx2"))) inline __m256i chromaPlanes16(__m256i words)
{
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, split), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

__attribute__((target("avx2"))) void picture420Avx2(const std::uint8_t* bgra, std::ptrdiff_t stride, int width,
                                                    int height, const Planes<std::uint8_t>& out)
{
    const Avx2Weights w = avx2Weights();
    const __m256i rowOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int vectorWidth = width & ~15;
    for (int y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = bgra + stride * y;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* yTop = rowOf(out.y, out.yStride, y);
        std::uint8_t* yBottom = rowOf(out.y, out.yStride, y + 1);
        std::uint8_t* cb = rowOf(out.cb, out.cbStride, y / 2);
        std::uint8_t* cr = rowOf(out.cr, out.crStride, y / 2);
        // Rows a few pairs ahead are fetched while this pair is converted: reading a fresh
        // picture from memory is what this loop waits for most.
        const std::uint8_t* aheadTop = bgra + stride * std::min(y + kRowsAhead, height - 2);
        const std::uint8_t* aheadBottom = aheadTop + stride;
        for (int x = 0; x < vectorWidth; x += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(aheadTop + x * 4), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(aheadBottom + x * 4), _MM_HINT_T0);
            __m256i luma32[4]; // top 0-7, top 8-15, bottom 0-7, bottom 8-15
            __m256i chroma32[2];
            for (int half = 0; half < 2; ++half) {
                const Channels t = channelsOf(top + (x + half * 8) * 4);
                const Channels b = channelsOf(bottom + (x + half * 8) * 4);
                luma32[half] = luma8(t, w, k420);
                luma32[2 + half] = luma8(b, w, k420);
                chroma32[half] = chroma8(sum(t, b), w, k420);
            }
            const __m256i lumaBytes = _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packs_epi32(luma32[0], luma32[1]), _mm256_packs_epi32(luma32[2], luma32[3])),
                rowOrder);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x), _mm256_castsi256_si128(lumaBytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x), _mm256_extracti128_si256(lumaBytes, 1));
            const __m256i chroma16 = chromaPlanes16(_mm256_packs_epi32(chroma32[0], chroma32[1]));
            const __m256i chromaBytes = _mm256_packus_epi16(chroma16, chroma16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(chromaBytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(chromaBytes, 1));
        }
        rowPair420Portable(top, bottom, vectorWidth, width, yTop, yBottom, cb, cr);
    }
}

__attribute__((target("avx2"))) void picture422p10Avx2(const std::uint8_t* bgra, std::ptrdiff_t stride, int width,
                                                       int height, const Planes<std::uint16_t>& out)
{
    const Avx2Weights w = avx2Weights();
    const int vectorWidth = width & ~15;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgra + stride * y;
        std::uint16_t* yRow = rowOf(out.y, out.yStride, y);
        std::uint16_t* cb = rowOf(out.cb, out.cbStride, y);
        std::uint16_t* cr = rowOf(out.cr, out.crStride, y);
        const std::uint8_t* ahead = bgra + stride * std::min(y + kRowsAhead, height - 1);
        for (int x = 0; x < vectorWidth; x += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead + x * 4), _MM_HINT_T0);
            __m256i luma32[2];
            __m256i chroma32[2];
            for (int half = 0; half < 2; ++half) {
                const Channels p = channelsOf(row + (x + half * 8) * 4);
                luma32[half] = luma8(p, w, k422p10);
                chroma32[half] = chroma8(p, w, k422p10);
            }
            const __m256i luma16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(luma32[0], luma32[1]), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(yRow + x), luma16);
            const __m256i chroma16 = chromaPlanes16(_mm256_packus_epi32(chroma32[0], chroma32[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x / 2), _mm256_castsi256_si128(chroma16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x / 2), _mm256_extracti128_si256(chroma16, 1));
        }
        row422p10Portable(row, vectorWidth, width, yRow, cb, cr);
    }
}

#endif

} // namespace

bool isVectorised()
{
#ifdef KB_YUV_HAVE_X86
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void toYuv420p(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height,
               const Planes<std::uint8_t>& out, Kernel kernel)
{
    if (width <= 0 || height <= 0)
        return;
    int done = 0; // rows converted
#ifdef KB_YUV_HAVE_X86
    if (kernel == Kernel::fastest && isVectorised()) {
        picture420Avx2(bgra, stride, width, height, out);
        done = height & ~1;
    }
#endif
    for (int y = done; y < height; y += 2) {
        const std::uint8_t* top = bgra + stride * y;
        const bool pair = y + 1 < height;
        rowPair420Portable(top, pair ? top + stride : top, 0, width, rowOf(out.y, out.yStride, y),
                           pair ? rowOf(out.y, out.yStride, y + 1) : nullptr, rowOf(out.cb, out.cbStride, y / 2),
                           rowOf(out.cr, out.crStride, y / 2));
    }
}

void toYuv422p10(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height,
                 const Planes<std::uint16_t>& out, Kernel kernel)
{
    if (width <= 0 || height <= 0)
        return;
#ifdef KB_YUV_HAVE_X86
    if (kernel == Kernel::fastest && isVectorised()) {
        picture422p10Avx2(bgra, stride, width, height, out);
        return;
    }
#endif
    for (int y = 0; y < height; ++y)
        row422p10Portable(bgra + stride * y, 0, width, rowOf(out.y, out.yStride, y), rowOf(out.cb, out.cbStride, y),
                          rowOf(out.cr, out.crStride, y));
}

} // namespace kb::YuvConversion
