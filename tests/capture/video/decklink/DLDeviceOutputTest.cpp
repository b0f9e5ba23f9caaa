// A card's output through the fake driver: the mode chosen for a size and rate, its
// errors, BGRA and converted '2vuy' pictures, and pictures of another size.

#include "capture/video/decklink/DeckLinkOutputMode.h"
#include "DeckLinkCaptureSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kb {
namespace {

// Builds an offer whose rate is scale divided by duration, so 30000 over 1001 is about 29.97. The
// array type takes exactly four characters and the terminator, so a code of another length does
// not compile.
DeckLinkOutputMode::Offer offer(const char (&code)[5], long width, long height, dl::TimeValue duration,
                                dl::TimeScale scale)
{
    return {dl::fourCC(code), width, height, true, duration, scale};
}

// The size must match exactly, and the rate then decides by distance.
TEST(DeckLinkOutputModeTest, TheNearestRateOfTheSizeWinsAndTheFirstOfEqualOnes)
{
    const std::vector<DeckLinkOutputMode::Offer> hd = {offer("Hp25", 1920, 1080, 1000, 25000),
                                                       offer("Hp29", 1920, 1080, 1001, 30000),
                                                       offer("Hp30", 1920, 1080, 1000, 30000),
                                                       offer("Hp50", 1920, 1080, 1000, 50000),
                                                       offer("hp50", 1280, 720, 1000, 50000)};
    struct Row {
        std::vector<DeckLinkOutputMode::Offer> offers;
        int width, height;
        double fps;
        std::optional<dl::FourCC> chosen;
    };
    // At 30, Hp29 is off by about 0.03 and Hp30 by nothing. At 1280x720 the one mode of that size
    // wins even though its 50 is far from 25. A rate of 27.5 lies 2.5 from both offers, so the
    // earlier one is taken. A duration of 0 gives no rate to compare, and that offer is passed
    // over.
    const Row rows[] = {
        {hd, 1920, 1080, 30, dl::fourCC("Hp30")},
        {hd, 1920, 1080, 50, dl::fourCC("Hp50")},
        {hd, 1280, 720, 25, dl::fourCC("hp50")},
        {{offer("Hp25", 1920, 1080, 1000, 25000), offer("Hp30", 1920, 1080, 1000, 30000)}, 1920, 1080, 27.5,
         dl::fourCC("Hp25")},
        {hd, 3840, 2160, 25, std::nullopt},
        {{offer("Hp25", 1920, 1080, 0, 25000)}, 1920, 1080, 25, std::nullopt}, // no usable rate
        {{}, 1920, 1080, 25, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeckLinkOutputMode::choose(row.offers, row.width, row.height, row.fps), row.chosen)
            << row.width << "x" << row.height << "@" << row.fps;
}

// A bare member without braces, to be placed inside a card's object after a comma.
constexpr const char* kHDModes = R"("outputModes":[{"mode":"Hp25","width":1920,"height":1080,"fps":25},
                                                  {"mode":"Hp30","width":1920,"height":1080,"fps":30}])";

// One picture has the open size and one has not, so the fake must count one shown. The second
// startOutput asks for another size and gets no error, but it changes nothing.
TEST(DLDeviceOutputTest, OpensTheMatchingModeAndShowsBGRAPicturesOfItsSizeOnly)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, std::string(R"({"name":"Out","id":4,)") + kHDModes + "}");
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->startOutput(1920, 1080, 30));
    EXPECT_TRUE(card->outputActive());
    EXPECT_EQ(card->outputPixelFormat(), dl::fourCC("BGRA"));
    EXPECT_FALSE(card->startOutput(1280, 720, 50)); // open: keeps the first size

    const auto picture = test::solidBuffer(1920, 1080, 0xff336699);
    card->displayFrame(*picture);
    card->displayFrame(*test::solidBuffer(1280, 720, 0xffffffff)); // another size: ignored

    std::vector<std::uint8_t> shown(1920 * 4 * 1080);
    long width = 0, height = 0, rowBytes = 0;
    std::uint32_t format = 0;
    EXPECT_EQ(fake.displayed(4, shown.data(), long(shown.size()), &width, &height, &rowBytes, &format), 1);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(format, dl::fourCC("BGRA"));
    // In BGRA memory order 0xff336699 is stored as 99 66 33 ff, so the first byte is blue.
    EXPECT_EQ(shown[0], 0x99);
    // Red of the last pixel in the last row, reached through rowBytes, so a wrong stride or a
    // picture cut short would show.
    EXPECT_EQ(shown[std::size_t(rowBytes) * 1079 + 1919 * 4 + 2], 0x33);

    card->stopOutput();
    EXPECT_FALSE(card->outputActive());
    card->displayFrame(*picture);
    // The count stays at 1, as a closed output ignores pictures. With no buffer passed, the call
    // is used just to read the count.
    EXPECT_EQ(fake.displayed(4, nullptr, 0, &width, &height, &rowBytes, &format), 1);
}

// Without BGRA the output falls back to 2vuy, and each picture has to be converted before it is
// shown.
TEST(DLDeviceOutputTest, ACardWithoutBGRAShowsRec709UYVY)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, std::string(R"({"name":"Out","id":4,"bgraOutput":false,)") + kHDModes + "}");
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->startOutput(1920, 1080, 25));
    EXPECT_EQ(card->outputPixelFormat(), dl::fourCC("2vuy"));
    card->displayFrame(*test::solidBuffer(1920, 1080, 0xffbf0000)); // 75 % red

    // Two bytes a pixel, as two neighbours share one Cb and one Cr.
    std::vector<std::uint8_t> shown(1920 * 2 * 1080);
    long width = 0, height = 0, rowBytes = 0;
    std::uint32_t format = 0;
    ASSERT_EQ(fake.displayed(4, shown.data(), long(shown.size()), &width, &height, &rowBytes, &format), 1);
    EXPECT_EQ(format, dl::fourCC("2vuy"));
    // Rec. 709 video levels of 75 % red: Cb 109, Y 51, Cr 212.
    const std::size_t middle = std::size_t(rowBytes) * 540 + 960 * 2;
    // Pixel 960 is even, so the offset falls on the start of a four-byte group: Cb, Y, Cr, Y. For
    // luma, 191 / 255 is 0.749, and 16 + 219 * 0.2126 * 0.749 is about 51. The tolerance of 2
    // allows for rounding.
    EXPECT_NEAR(shown[middle + 0], 109, 2);
    EXPECT_NEAR(shown[middle + 1], 51, 2);
    EXPECT_NEAR(shown[middle + 2], 212, 2);
    EXPECT_NEAR(shown[middle + 3], 51, 2);
    card->stopOutput();
}

TEST(DLDeviceOutputTest, ErrorsNameTheCardAndLeaveTheOutputClosed)
{
    struct Row {
        const char* card;
        int width, height;
        int code;
        const char* message;
    };
    // A missing interface gives -10 and a missing mode -11, whether no mode has the size or the
    // card offers none at all. The rate asked for below is 25, which kHDModes contains, so it is
    // the size that fails in the second row.
    const Row rows[] = {
        {R"("output":false)", 1920, 1080, -10, "Out has no output interface"},
        {kHDModes, 3840, 2160, -11, "Out has no output mode matching 3840\u00d72160"},
        {R"("outputModes":[])", 1920, 1080, -11, "Out has no output mode matching 1920\u00d71080"},
    };
    test::FakeDeckLink fake;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto card = firstCard(fake, std::string(R"({"name":"Out","id":4,)") + row.card + "}");
        ASSERT_TRUE(card);
        const auto error = card->startOutput(row.width, row.height, 25);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("DeckLink"));
        EXPECT_EQ(error->code, row.code);
        // The message holds a multiplication sign, which is more than one byte in the literal, so
        // it has to be read as UTF-8.
        EXPECT_EQ(error->message, QString::fromUtf8(row.message));
        EXPECT_FALSE(card->outputActive());
    }
}

} // namespace
} // namespace kb
