/*
 * Checks the conversions from BGRA to planar YUV in two ways: the fastest kernel must give the
 * same samples as the portable one, and its result must lie close to a floating-point BT.709
 * reference. As the kernels have to agree exactly, measuring one of them against the reference
 * covers both. Pictures come from fixed seeds, so a failure repeats. A last test uses flat colours
 * with known code values, which does not depend on the reference being right.
 */
#include "recording/YuvConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kb {
namespace {

using YuvConversion::Kernel;

// The BT.709 limited-range matrix in floating point, straight from its definition, at
// 8 bits; chroma is the mean over the pixels a sample covers.
struct Reference {
    // Pixels are stored blue, green, red, alpha, so p[2] is red. The three weights add up to 1,
    // which puts white at 16 + 219 = 235.
    static constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    static double luma(const std::uint8_t* p) { return 16 + 219.0 / 255.0 * (kr * p[2] + kg * p[1] + kb * p[0]); }
    static double cb(const std::uint8_t* p)
    {
        const double y = kr * p[2] + kg * p[1] + kb * p[0];
        // Blue minus luma is at most (1 - kb) × 255, so the division brings it to half the range.
        // For pure blue, y is 18.4, the difference 236.6, the quotient 127.5, and the result 128 +
        // 112 = 240.
        return 128 + 224.0 / 255.0 * (p[0] - y) / (2 * (1 - kb));
    }
    static double cr(const std::uint8_t* p)
    {
        const double y = kr * p[2] + kg * p[1] + kb * p[0];
        return 128 + 224.0 / 255.0 * (p[2] - y) / (2 * (1 - kr));
    }
};

// A BGRA picture with a row stride of its own and an unaligned start, filled with random
// colours and the corners of the RGB cube.
struct Picture {
    Picture(int w, int h, std::uint32_t seed)
        : width(w), height(h), stride(w * 4 + 12), bytes(static_cast<std::size_t>(stride) * h + 4)
    {
        std::mt19937 random(seed);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        // The three low bits of i switch blue, green and red, so i = 5 is magenta. Pictures of
        // fewer than eight pixels get only the first corners. Alpha stays random, so a kernel that
        // lets it into the result is caught.
        for (int i = 0; i < 8 && i < w * h; ++i) {
            std::uint8_t* p = pixel(i % w, i / w);
            p[0] = (i & 1) ? 255 : 0;
            p[1] = (i & 2) ? 255 : 0;
            p[2] = (i & 4) ? 255 : 0;
        }
    }
    const std::uint8_t* data() const { return bytes.data() + 4; } // not 32-byte aligned
    std::uint8_t* pixel(int x, int y) { return bytes.data() + 4 + static_cast<std::size_t>(y) * stride + x * 4; }
    const std::uint8_t* pixel(int x, int y) const { return data() + static_cast<std::size_t>(y) * stride + x * 4; }
    // Must stay declared before bytes: members are initialised in this order, and the size of
    // bytes is worked out from stride.
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
};

// Planes with strides wider than their rows, so nothing may write past a row.
template <class Sample>
struct Output {
    // The fill value marks the padding. Both kernels' planes are later compared whole, padding
    // included, so a write past a row by one of them shows up.
    Output(int w, int h, int chromaW, int chromaH)
        : yStride(w + 8), cStride(chromaW + 8), y(std::size_t(yStride) * h, 0xAB), cb(std::size_t(cStride) * chromaH, 0xAB),
          cr(std::size_t(cStride) * chromaH, 0xAB)
    {
    }
    YuvConversion::Planes<Sample> planes()
    {
        // The strides here count samples, but Planes takes bytes, so a 10-bit plane's are doubled.
        return {y.data(), cb.data(), cr.data(), yStride * std::ptrdiff_t(sizeof(Sample)),
                cStride * std::ptrdiff_t(sizeof(Sample)), cStride * std::ptrdiff_t(sizeof(Sample))};
    }
    // Declared before the planes because their sizes are computed from these strides.
    int yStride, cStride;
    std::vector<Sample> y, cb, cr;
};

// Mean of the reference over the block (x0, y0) … (x0 + bw, y0 + bh), clipped.
template <class F>
double blockMean(const Picture& p, int x0, int y0, int bw, int bh, F f)
{
    // The starting corner must lie inside the picture, or n stays 0. At an odd edge the block
    // shrinks: in a 3 × 5 picture the last 4:2:0 sample starts at (2, 4) and is the mean of a
    // single pixel.
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y0 + bh && y < p.height; ++y)
        for (int x = x0; x < x0 + bw && x < p.width; ++x, ++n)
            sum += f(p.pixel(x, y));
    return sum / n;
}

template <class Sample>
void expectNearReference(const Picture& p, const Output<Sample>& out, int chromaH, int scale, double tolerance)
{
    // Full-height chroma means 4:2:2, with blocks one row high; otherwise a block spans two rows.
    // A picture one row high takes the first branch in 4:2:0 as well, which changes nothing
    // because the block would be clipped to that row anyway.
    const int bh = chromaH == p.height ? 1 : 2;
    double worst = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            worst = std::max(worst, std::abs(out.y[std::size_t(y) * out.yStride + x] - scale * Reference::luma(p.pixel(x, y))));
    for (int y = 0; y < chromaH; ++y)
        for (int x = 0; x < (p.width + 1) / 2; ++x) {
            const std::size_t at = std::size_t(y) * out.cStride + x;
            worst = std::max(worst, std::abs(out.cb[at] - scale * blockMean(p, 2 * x, bh * y, 2, bh, Reference::cb)));
            worst = std::max(worst, std::abs(out.cr[at] - scale * blockMean(p, 2 * x, bh * y, 2, bh, Reference::cr)));
        }
    EXPECT_LE(worst, tolerance);
}

// Sizes around the 16-pixel steps of the vectorised path, odd rows and columns, one pixel.
const int kSizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {16, 2}, {17, 3}, {31, 4}, {48, 7}, {64, 36}, {333, 21}};

TEST(YuvConversionTest, Yuv420MatchesTheBT709ReferenceAndThePortablePath)
{
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Picture picture(w, h, std::uint32_t(w * 1000 + h));
        // Rounded up, so that an odd last column or row still has a chroma sample: 3 × 5 gives 2 ×
        // 3.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        Output<std::uint8_t> fast(w, h, cw, ch), portable(w, h, cw, ch);
        YuvConversion::toYuv420p(picture.data(), picture.stride, w, h, fast.planes(), Kernel::fastest);
        YuvConversion::toYuv420p(picture.data(), picture.stride, w, h, portable.planes(), Kernel::portable);
        EXPECT_EQ(fast.y, portable.y);
        EXPECT_EQ(fast.cb, portable.cb);
        EXPECT_EQ(fast.cr, portable.cr);
        // Rounding to whole values alone can be off by 0.5; the remaining 0.02 is the room for the
        // kernels' own arithmetic.
        expectNearReference(picture, fast, ch, 1, 0.52);
    }
}

TEST(YuvConversionTest, Yuv422p10MatchesTheBT709ReferenceAndThePortablePath)
{
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Picture picture(w, h, std::uint32_t(w * 7 + h));
        const int cw = (w + 1) / 2;
        Output<std::uint16_t> fast(w, h, cw, h), portable(w, h, cw, h);
        YuvConversion::toYuv422p10(picture.data(), picture.stride, w, h, fast.planes(), Kernel::fastest);
        YuvConversion::toYuv422p10(picture.data(), picture.stride, w, h, portable.planes(), Kernel::portable);
        EXPECT_EQ(fast.y, portable.y);
        EXPECT_EQ(fast.cb, portable.cb);
        EXPECT_EQ(fast.cr, portable.cr);
        // The reference works in 8-bit units, so it is multiplied by 4 for 10 bits. The tolerance
        // is in 10-bit steps and thus about four times stricter than the 8-bit one.
        expectNearReference(picture, fast, h, 4, 0.55);
    }
}

// The code values every video tool agrees on: black, white and the primaries.
TEST(YuvConversionTest, BlackWhiteAndPrimariesLandOnTheirCodeValues)
{
    struct Case {
        std::uint8_t b, g, r;
        int y, cb, cr; // 8 bits
    };
    const Case cases[] = {{0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128}, {0, 0, 255, 63, 102, 240},
                          {0, 255, 0, 173, 42, 26},  {255, 0, 0, 32, 240, 118},      {128, 128, 128, 126, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        std::vector<std::uint8_t> bgra;
        for (int i = 0; i < 32 * 2; ++i)
            bgra.insert(bgra.end(), {c.b, c.g, c.r, 255});
        Output<std::uint8_t> out8(32, 2, 16, 1);
        YuvConversion::toYuv420p(bgra.data(), 32 * 4, 32, 2, out8.planes());
        // The last pixel of the row, and below the last chroma sample, so the conversion must have
        // reached the end of the row.
        EXPECT_EQ(out8.y[31], c.y);
        EXPECT_EQ(out8.cb[15], c.cb);
        EXPECT_EQ(out8.cr[15], c.cr);
        Output<std::uint16_t> out10(32, 2, 16, 2);
        YuvConversion::toYuv422p10(bgra.data(), 32 * 4, 32, 2, out10.planes());
        // The table holds rounded 8-bit values, up to half a step off, which is 2 steps in 10
        // bits. Red shows it: its luma is 62.56, so 63 in the table and 252 here, while the exact
        // 10-bit value rounds to 250.
        EXPECT_NEAR(out10.y[31], 4 * c.y, 2);
        EXPECT_NEAR(out10.cb[15], 4 * c.cb, 2);
        EXPECT_NEAR(out10.cr[15], 4 * c.cr, 2);
    }
}

} // namespace
} // namespace kb
