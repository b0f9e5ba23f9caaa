/*
 * Checks the "no signal" picture by sampling pixels at fixed places: the colour bars, the dark
 * band across them, and the two lines of text. Text is judged by how many bright pixels a region
 * holds and where they lie, so the tests don't depend on exact glyph shapes. The rest covers an
 * empty or overlong subtitle, fresh buffers and impossible sizes.
 */
#include "app/sources/NoSignalFrameRenderer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Pixels brighter than `level` in red, per region.
int brightPixels(const PixelBuffer& b, int x0, int y0, int x1, int y1, int level = 180)
{
    // Blue must pass the level as well as red, so white and grey count but yellow or red does not.
    // The right and bottom limits are exclusive.
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += test::redOf(b.pixel(x, y)) > level && test::blueOf(b.pixel(x, y)) > level;
    return count;
}

// 1280 × 720: band from y = 280.8 to 439.2, title baseline 351.9 from the top, subtitle
// baseline 404.352 from the top.
TEST(NoSignalFrameRendererTest, DimmedBarsDarkBandTitleAndSubtitle)
{
    const auto picture = NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QStringLiteral("Camera 1"), 1280, 720);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 1280);
    ASSERT_EQ(picture->height(), 720);

    const std::uint32_t bars[] = {0xFFA1A1A1, 0xFFA1A100, 0xFF00A1A1, 0xFF00A100, 0xFFA100A1, 0xFFA10000, 0xFF0000A1};
    for (int i = 0; i < 7; ++i) {
        // Samples the middle of each bar, away from its edges: bar 0 at x = 91, bar 6 at x = 1188.
        // Row 50 lies above the band and row 700 below it.
        const int x = static_cast<int>((i + 0.5) * 1280 / 7.0);
        EXPECT_TRUE(test::nearColour(picture->pixel(x, 50), bars[i])) << i << std::hex << " " << picture->pixel(x, 50);
        EXPECT_TRUE(test::nearColour(picture->pixel(x, 700), bars[i])) << i;
    }
    // 82 % black over grey 161 leaves 29.
    EXPECT_TRUE(test::nearColour(picture->pixel(2, 290), 0xFF1D1D1Du)) << std::hex << picture->pixel(2, 290);
    // Rows 290 and 430 lie just inside the band and row 279 just above it. At x = 2 the bar behind
    // is the grey one.
    EXPECT_TRUE(test::nearColour(picture->pixel(2, 430), 0xFF1D1D1Du));
    EXPECT_TRUE(test::nearColour(picture->pixel(2, 279), 0xFFA1A1A1u));

    const int title = brightPixels(*picture, 0, 300, 1280, 356);
    const int subtitle = brightPixels(*picture, 0, 380, 1280, 410, 150);
    EXPECT_GT(title, 1500);
    EXPECT_GT(subtitle, 200);
    // Both centred: the ink spans about as far left of the middle as right of it.
    const auto titleInk = test::inkBounds(*picture, {0, 300, 1280, 56});
    // The regions are the same rows as above: 300 + 56 = 356 and 380 + 30 = 410.
    const auto subtitleInk = test::inkBounds(*picture, {0, 380, 1280, 30}, 150);
    EXPECT_NEAR((titleInk.left + titleInk.right) / 2.0, 640.0, 10.0);
    EXPECT_NEAR((subtitleInk.left + subtitleInk.right) / 2.0, 640.0, 10.0);
    // Nothing bright outside the band.
    EXPECT_EQ(brightPixels(*picture, 0, 0, 1280, 280, 230), 0);
}

TEST(NoSignalFrameRendererTest, EmptySubtitleDrawsNoSecondLine)
{
    const auto picture = NoSignalFrameRenderer::render(QStringLiteral("SOURCE ERROR"), QString(), 1280, 720);
    ASSERT_TRUE(picture);
    EXPECT_GT(brightPixels(*picture, 0, 300, 1280, 356), 1500);
    // Inside the band the dimmed bars reach only about 29, so any pixel above 150 here would have
    // to be text.
    EXPECT_EQ(brightPixels(*picture, 0, 380, 1280, 438, 150), 0);
}

TEST(NoSignalFrameRendererTest, LongSubtitleStaysCentredAndIsClippedOnBothSides)
{
    const QString longName(200, QLatin1Char('W'));
    const auto picture = NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), longName, 1280, 720);
    ASSERT_TRUE(picture);
    // Ink in both the first and the last 20 columns shows that the text overflows evenly. Text
    // aligned to one side, or shortened to fit, would leave an edge dark.
    EXPECT_GT(brightPixels(*picture, 0, 380, 20, 410, 150), 0);
    EXPECT_GT(brightPixels(*picture, 1260, 380, 1280, 410, 150), 0);
}

TEST(NoSignalFrameRendererTest, EveryCallMakesANewPictureAndBadSizesMakeNone)
{
    const auto a = NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QStringLiteral("A"), 640, 360);
    const auto b = NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QStringLiteral("A"), 640, 360);
    ASSERT_TRUE(a && b);
    // Compares the buffers' identity, not their pixels: the renderer doesn't cache, so a caller
    // that wants to reuse a picture must keep it.
    EXPECT_NE(a, b);
    // A zero or negative size gives an empty result, which callers must check before using the
    // picture.
    EXPECT_FALSE(NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QString(), 0, 720));
    EXPECT_FALSE(NoSignalFrameRenderer::render(QStringLiteral("NO SIGNAL"), QString(), 1280, -1));
}

} // namespace
} // namespace kb
