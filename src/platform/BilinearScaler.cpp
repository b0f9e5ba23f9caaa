#include "platform/BilinearScaler.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KB_HAVE_X86 1
#endif

namespace kb::BilinearScaler {
namespace {

constexpr int kColumnWeightBits = 6; // column weights sum to 64: fits the signed bytes of maddubs
constexpr int kColumnWeightOne = 1 << kColumnWeightBits;

// Source position of output sample i when n source samples are spread over m outputs,
// centre-aligned: (i + 0.5) × n / m − 0.5, as a left index and a fraction in 0…1.
// The left index is kept at most n − 2 so its right neighbour exists (n ≥ 2).
void sourcePosition(int i, int n, int m, int& left, double& fraction)
{
    double s = (i + 0.5) * n / m - 0.5;
    s = std::clamp(s, 0.0, static_cast<double>(n - 1));
    left = static_cast<int>(s);
    fraction = s - left;
    if (left >= n - 1) {
        left = std::max(0, n - 2);
        fraction = n > 1 ? 1.0 : 0.0;
    }
}

// Per-thread tables for the last size pair, and a scratch row for the vertical mix.
struct Tables {
    int srcWidth = 0;
    int dstWidth = 0;
    std::vector<std::int32_t> columnIndex;   // left source column of each output column
    std::vector<std::uint8_t> columnWeights; // 8 bytes per output column: (w0, w1) × 4 channels
    std::vector<std::uint8_t> scratchRow;

    void prepare(int newSrcWidth, int newDstWidth)
    {
        if (scratchRow.size() < static_cast<std::size_t>(newSrcWidth) * 4 + 64)
            scratchRow.resize(static_cast<std::size_t>(newSrcWidth) * 4 + 64);
        if (newSrcWidth == srcWidth && newDstWidth == dstWidth)
            return;
        srcWidth = newSrcWidth;
        dstWidth = newDstWidth;
        columnIndex.resize(static_cast<std::size_t>(dstWidth));
        columnWeights.resize(static_cast<std::size_t>(dstWidth) * 8);
        for (int x = 0; x < dstWidth; ++x) {
            int left = 0;
            double fraction = 0;
            sourcePosition(x, srcWidth, dstWidth, left, fraction);
            const auto w1 = static_cast<std::uint8_t>(std::lround(fraction * kColumnWeightOne));
            const auto w0 = static_cast<std::uint8_t>(kColumnWeightOne - w1);
            columnIndex[static_cast<std::size_t>(x)] = left;
            for (int c = 0; c < 4; ++c) {
                columnWeights[static_cast<std::size_t>(x) * 8 + c * 2] = w0;
                columnWeights[static_cast<std::size_t>(x) * 8 + c * 2 + 1] = w1;
            }
        }
    }
};

thread_local Tables t_tables;

void filterColumnsScalar(const std::uint8_t* row, std::uint8_t* out, int from, int to, const Tables& t)
{
    for (int x = from; x < to; ++x) {
        const std::uint8_t* a = row + static_cast<std::size_t>(t.columnIndex[static_cast<std::size_t>(x)]) * 4;
        const std::uint8_t* b = a + 4;
        const int w0 = t.columnWeights[static_cast<std::size_t>(x) * 8];
        const int w1 = t.columnWeights[static_cast<std::size_t>(x) * 8 + 1];
        for (int c = 0; c < 4; ++c)
            out[x * 4 + c] = static_cast<std::uint8_t>((a[c] * w0 + b[c] * w1 + kColumnWeightOne / 2) >> kColumnWeightBits);
    }
}

#ifdef KB_HAVE_X86
// Four output pixels per step: gather each one's two source pixels, interleave them per
// channel and let maddubs do a × w0 + b × w1 for all sixteen channels at once.
__attribute__((target("avx2"))) void filterColumnsAvx2(const std::uint8_t* row, std::uint8_t* out, const Tables& t)
{
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
                                                3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i half = _mm256_set1_epi16(kColumnWeightOne / 2);
    const std::int32_t* index = t.columnIndex.data();
    const std::uint8_t* weights = t.columnWeights.data();
    const int width = t.dstWidth;
    int x = 0;
    auto pair = [&](int i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(index[i]) * 4));
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i p01 = _mm_unpacklo_epi64(pair(x), pair(x + 1));
        const __m128i p23 = _mm_unpacklo_epi64(pair(x + 2), pair(x + 3));
        __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(p01), p23, 1);
        p = _mm256_shuffle_epi8(p, interleave);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + static_cast<std::size_t>(x) * 8));
        __m256i sum = _mm256_maddubs_epi16(p, w);
        sum = _mm256_srli_epi16(_mm256_add_epi16(sum, half), kColumnWeightBits);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 4), _mm256_castsi256_si128(packed));
    }
    filterColumnsScalar(row, out, x, width, t);
}
#endif

} // namespace

bool isAvailable()
{
#ifdef KB_HAVE_X86
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void scale(const std::uint8_t* src, int srcStride, int srcWidth, int srcHeight, std::uint8_t* dst, int dstStride,
           int dstWidth, int dstHeight)
{
#ifdef KB_HAVE_X86
    Tables& t = t_tables;
    t.prepare(srcWidth, dstWidth);
    for (int y = 0; y < dstHeight; ++y) {
        int top = 0;
        double fraction = 0;
        sourcePosition(y, srcHeight, dstHeight, top, fraction);
        int rowWeight = static_cast<int>(std::lround(fraction * 256));
        if (rowWeight >= 256) { // all of the lower row
            ++top;
            rowWeight = 0;
        }
        const std::uint8_t* upper = src + static_cast<std::ptrdiff_t>(top) * srcStride;
        const std::uint8_t* row = upper;
        if (rowWeight > 0) {
            libyuv::ARGBInterpolate(upper, srcStride, upper + srcStride, srcStride, t.scratchRow.data(), srcWidth * 4,
                                    srcWidth, 1, rowWeight);
            row = t.scratchRow.data();
        }
        filterColumnsAvx2(row, dst + static_cast<std::ptrdiff_t>(y) * dstStride, t);
    }
#else
    (void)src, (void)srcStride, (void)srcWidth, (void)srcHeight, (void)dst, (void)dstStride, (void)dstWidth,
        (void)dstHeight;
#endif
}

} // namespace kb::BilinearScaler
