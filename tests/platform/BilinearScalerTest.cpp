#include "platform/BilinearScaler.h"
#include "platform/PixelOps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// Double-precision bilinear on the same centre-aligned grid, for comparison.
double reference(const PixelBuffer& src, int dstW, int dstH, int x, int y, int channel)
{
    auto position = [](int i, int n, int m, int& left, double& f) {
        double s = std::clamp((i + 0.5) * n / m - 0.5, 0.0, double(n - 1));
        left = std::min(int(s), std::max(0, n - 2));
        f = n > 1 ? s - left : 0.0;
    };
    int sx = 0, sy = 0;
    double fx = 0, fy = 0;
    position(x, src.width(), dstW, sx, fx);
    position(y, src.height(), dstH, sy, fy);
    auto at = [&](int px, int py) {
        px = std::min(px, src.width() - 1);
        py = std::min(py, src.height() - 1);
        return double(src.row(py)[px * 4 + channel]);
    };
    const double top = at(sx, sy) * (1 - fx) + at(sx + 1, sy) * fx;
    const double bottom = at(sx, sy + 1) * (1 - fx) + at(sx + 1, sy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

struct Size {
    int srcW, srcH, dstW, dstH;
};
const Size kSizes[] = {{1920, 1080, 1280, 720}, {1280, 720, 1920, 1080}, {1080, 1920, 606, 1080},
                       {640, 360, 320, 180},    {37, 23, 1283, 7},      {1, 1, 9, 5},
                       {1, 40, 16, 16},         {40, 1, 13, 3},         {7, 7, 1, 1}};

TEST(BilinearScalerTest, FlatColoursStayExactlyTheSame)
{
    if (!BilinearScaler::isAvailable())
        GTEST_SKIP() << "no AVX2 on this CPU";
    for (const auto& s : kSizes) {
        const auto src = test::solidBuffer(s.srcW, s.srcH, 0xFFFFFFFFu);
        auto dst = PixelBuffer::create(s.dstW, s.dstH);
        ASSERT_TRUE(PixelOps::scaleOpaque(*src, *dst, {0, 0, s.dstW, s.dstH}));
        int wrong = 0;
        for (int y = 0; y < s.dstH; ++y)
            for (int x = 0; x < s.dstW; ++x)
                wrong += dst->pixel(x, y) != 0xFFFFFFFFu;
        EXPECT_EQ(wrong, 0) << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x" << s.dstH;
    }
}

TEST(BilinearScalerTest, SmoothPicturesMatchTheBilinearReference)
{
    if (!BilinearScaler::isAvailable())
        GTEST_SKIP() << "no AVX2 on this CPU";
    for (const auto& s : kSizes) {
        auto src = PixelBuffer::create(s.srcW, s.srcH);
        for (int y = 0; y < s.srcH; ++y)
            for (int x = 0; x < s.srcW; ++x) {
                std::uint8_t* p = src->row(y) + x * 4;
                p[0] = std::uint8_t(x * 200 / std::max(1, s.srcW - 1));
                p[1] = std::uint8_t(y * 200 / std::max(1, s.srcH - 1));
                p[2] = std::uint8_t((x + y) % 64);
                p[3] = 255;
            }
        auto dst = PixelBuffer::create(s.dstW, s.dstH);
        ASSERT_TRUE(PixelOps::scaleOpaque(*src, *dst, {0, 0, s.dstW, s.dstH}));
        double worst = 0;
        for (int y = 0; y < s.dstH; ++y)
            for (int x = 0; x < s.dstW; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(dst->row(y)[x * 4 + c] - reference(*src, s.dstW, s.dstH, x, y, c)));
        // Column weights are 64ths: neighbours differing by up to 64 levels stay within 1.5.
        EXPECT_LE(worst, 1.5) << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x" << s.dstH;
    }
}

TEST(BilinearScalerTest, HalvingAveragesEachTwoByTwoBlock)
{
    auto src = PixelBuffer::create(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            src->row(y)[x * 4] = std::uint8_t((x + y * 8) * 8), src->row(y)[x * 4 + 3] = 255;
    auto dst = PixelBuffer::create(4, 2);
    ASSERT_TRUE(PixelOps::scaleOpaque(*src, *dst, {0, 0, 4, 2}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const double box = (src->row(2 * y)[8 * x] + src->row(2 * y)[8 * x + 4] + src->row(2 * y + 1)[8 * x]
                                + src->row(2 * y + 1)[8 * x + 4])
                               / 4.0;
            EXPECT_NEAR(dst->row(y)[x * 4], box, 1.0) << x << "," << y;
        }
}

TEST(PixelOpsTest, RegionsOutsideTheTargetAreRefused)
{
    const auto src = test::solidBuffer(10, 10, 0xFF000000u);
    auto dst = test::solidBuffer(20, 20, 0xFF123456u);
    EXPECT_FALSE(PixelOps::scaleOpaque(*src, *dst, {15, 0, 10, 10}));
    EXPECT_FALSE(PixelOps::scaleOpaque(*src, *dst, {0, 0, 0, 10}));
    EXPECT_FALSE(PixelOps::scaleOpaque(*src, *dst, {-1, 0, 5, 5}));
    EXPECT_EQ(dst->pixel(19, 19), 0xFF123456u); // untouched
    EXPECT_TRUE(PixelOps::scaleOpaque(*src, *dst, {10, 10, 10, 10}));
    EXPECT_EQ(dst->pixel(19, 19), 0xFF000000u);
    EXPECT_EQ(dst->pixel(9, 9), 0xFF123456u);
}

} // namespace
} // namespace kb
