#include "platform/FrameScaler.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Scaled pixels: opaque, colours within the bilinear filter's rounding of the source.
bool scaledFrom(std::uint32_t pixel, std::uint32_t source)
{
    return test::alphaOf(pixel) == 255 && test::nearColour(pixel, source, 2);
}

TEST(FrameScalerTest, FitGeometry)
{
    struct Case {
        int w, h, W, H;
        FrameScaler::Placement expected;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
        {1080, 1920, 1920, 1080, {656, 0, 606, 1080}}, // 607.5 → 607 → 606; (1920 − 606)/2 = 657 → 656
        {1440, 1080, 1280, 720, {160, 0, 960, 720}},
        {720, 576, 1280, 720, {190, 0, 900, 720}},
        {3840, 2160, 1280, 720, {0, 0, 1280, 720}},
        {1920, 800, 1920, 1080, {0, 140, 1920, 800}}, // letterbox: rows above and below
        {1000, 1000, 1279, 719, {280, 0, 718, 718}},  // odd canvas: 719 → 718 tall
        {0, 720, 1920, 1080, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameScaler::fit(c.w, c.h, c.W, c.H), c.expected) << c.w << "x" << c.h << " into " << c.W << "x" << c.H;
}

TEST(FrameScalerTest, PortraitPictureIsPillarboxedOnOpaqueBlack)
{
    FrameScaler scaler(1920, 1080);
    const auto source = test::solidBuffer(1080, 1920, kWhite);
    const auto out = scaler.scale(*source);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 1920);
    EXPECT_EQ(out->height(), 1080);
    for (int y : {0, 540, 1079}) {
        EXPECT_EQ(out->pixel(0, y), kBlack);
        EXPECT_EQ(out->pixel(655, y), kBlack); // 656 black columns on the left
        EXPECT_TRUE(scaledFrom(out->pixel(656, y), kWhite));
        EXPECT_TRUE(scaledFrom(out->pixel(1261, y), kWhite));
        EXPECT_EQ(out->pixel(1262, y), kBlack); // 658 on the right
        EXPECT_EQ(out->pixel(1919, y), kBlack);
    }
    EXPECT_EQ(source->pixel(0, 0), kWhite); // the source is left untouched
}

TEST(FrameScalerTest, LetterboxAndDownscaleKeepColours)
{
    FrameScaler scaler(1280, 720);
    const auto wide = test::solidBuffer(1920, 800, 0xFF3366CCu);
    const auto out = scaler.scale(*wide);
    ASSERT_TRUE(out);
    const auto p = FrameScaler::fit(1920, 800, 1280, 720);
    EXPECT_EQ(out->pixel(640, p.y - 1), kBlack);
    EXPECT_TRUE(scaledFrom(out->pixel(640, p.y), 0xFF3366CCu));
    EXPECT_TRUE(scaledFrom(out->pixel(640, p.y + p.height - 1), 0xFF3366CCu));
    EXPECT_EQ(out->pixel(640, p.y + p.height), kBlack);
}

TEST(FrameScalerTest, ResultsAreFreshCanvasesFromTheScalersPool)
{
    FrameScaler scaler(320, 180);
    const auto source = test::solidBuffer(640, 360, kWhite);
    auto a = scaler.scale(*source);
    const auto b = scaler.scale(*source);
    EXPECT_NE(a, b); // each caller gets its own buffer
    // Over a canvas that last held another picture, the margins are black again.
    const PixelBuffer* recycled = a.get();
    a.reset();
    const auto portrait = test::solidBuffer(180, 320, kWhite);
    const auto c = scaler.scale(*portrait);
    EXPECT_EQ(c.get(), recycled);
    EXPECT_EQ(c->pixel(0, 90), kBlack);
}

TEST(FrameScalerTest, UnusableCanvasesGiveNothingAndExtremeShapesGiveBlack)
{
    FrameScaler invalid(0, 0);
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.scale(*test::solidBuffer(10, 10, kWhite)));

    FrameScaler scaler(1920, 1080);
    const auto sliver = test::solidBuffer(1, 2000, kWhite); // fits to 0.54 px wide: nothing left
    const auto out = scaler.scale(*sliver);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixel(960, 540), kBlack);
}

} // namespace
} // namespace kb
