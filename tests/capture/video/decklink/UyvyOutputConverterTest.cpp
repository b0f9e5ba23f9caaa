// BGRA into '2vuy' for play-out: each colour against the Rec. 709 video-level formula,
// a pair of two colours sharing its mean chroma, an odd width, and rows too short.

#include "capture/video/decklink/UyvyOutputConverter.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace kb {
namespace {

struct Ycc {
    double y, cb, cr;
};

// The reference: full-range R'G'B' in, video levels out.
Ycc rec709(double r, double g, double b)
{
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219.0 / 255 * y, 128 + 224.0 / 255 * (b - y) / 1.8556, 128 + 224.0 / 255 * (r - y) / 1.5748};
}

void expectPair(const std::uint8_t* uyvy, const Ycc& first, const Ycc& second, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(uyvy[0], (first.cb + second.cb) / 2, 1);
    EXPECT_NEAR(uyvy[1], first.y, 1);
    EXPECT_NEAR(uyvy[2], (first.cr + second.cr) / 2, 1);
    EXPECT_NEAR(uyvy[3], second.y, 1);
}

TEST(UyvyOutputConverterTest, EveryColourMeetsTheRec709Formula)
{
    // ARGB: black, white, 75 % bars, full primaries, mid grey.
    const std::array<std::uint32_t, 10> colours{0xff000000, 0xffffffff, 0xffbfbfbf, 0xffbfbf00, 0xff00bfbf,
                                                0xff00bf00, 0xffbf00bf, 0xffff0000, 0xff0000ff, 0xff808080};
    const UyvyOutputConverter converter;
    for (const std::uint32_t argb : colours) {
        const auto picture = test::solidBuffer(6, 2, argb);
        std::vector<std::uint8_t> out(6 * 2 * 2);
        ASSERT_TRUE(converter.convert(*picture, out.data(), 12));
        const Ycc expected = rec709((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
        for (std::size_t pair = 0; pair < 6; ++pair)
            expectPair(out.data() + pair * 4, expected, expected, QString::number(argb, 16).toLatin1().constData());
    }
    // The extremes land exactly on video levels.
    const auto black = test::solidBuffer(2, 1, 0xff000000);
    const auto white = test::solidBuffer(2, 1, 0xffffffff);
    std::array<std::uint8_t, 4> shown{};
    ASSERT_TRUE(converter.convert(*black, shown.data(), 4));
    EXPECT_EQ(shown, (std::array<std::uint8_t, 4>{128, 16, 128, 16}));
    ASSERT_TRUE(converter.convert(*white, shown.data(), 4));
    EXPECT_EQ(shown, (std::array<std::uint8_t, 4>{128, 235, 128, 235}));
}

TEST(UyvyOutputConverterTest, APairSharesItsMeanChromaAndAnOddLastPixelStandsAlone)
{
    auto picture = test::solidBuffer(3, 1, 0xff0000ff); // blue, blue, blue
    std::uint8_t* pixels = picture->data();
    pixels[0] = 0x00, pixels[1] = 0x00, pixels[2] = 0xff; // the first one red (BGRA)
    std::vector<std::uint8_t> out(8, 0xee);
    const UyvyOutputConverter converter;
    ASSERT_TRUE(converter.convert(*picture, out.data(), 8));
    const Ycc red = rec709(255, 0, 0);
    const Ycc blue = rec709(0, 0, 255);
    expectPair(out.data(), red, blue, "red then blue");
    expectPair(out.data() + 4, blue, blue, "the lone last pixel");
}

TEST(UyvyOutputConverterTest, RowsTooShortOrNoTargetConvertNothing)
{
    const auto picture = test::solidBuffer(3, 2, 0xff808080);
    std::vector<std::uint8_t> out(16, 0xee);
    const UyvyOutputConverter converter;
    EXPECT_FALSE(converter.convert(*picture, out.data(), 6)); // an odd width needs a whole last pair
    EXPECT_FALSE(converter.convert(*picture, nullptr, 8));
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xee));
    EXPECT_TRUE(converter.convert(*picture, out.data(), 8));
}

} // namespace
} // namespace kb
