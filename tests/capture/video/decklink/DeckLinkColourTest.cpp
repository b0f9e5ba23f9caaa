// 75 % colour bars from the fake card, in each input pixel format, arrive as the bars'
// BGRA values (Rec. 709); and the frame-timing file's rows and luma means.

#include "capture/video/decklink/DeckLinkFrameDiagnostics.h"
#include "capture/video/decklink/DeckLinkPictureConverter.h"
#include "DeckLinkCaptureSupport.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kb {
namespace {

// A detectedFlags of 0 means that the script has no format change and the input stays in the
// format of the start.
struct FormatRow {
    const char* name;
    unsigned detectedFlags;
    dl::FourCC pixelFormat;
};

class DeckLinkBarsTest : public ::testing::TestWithParam<FormatRow> {};

TEST_P(DeckLinkBarsTest, ArriveAsTheExpectedBGRA)
{
    const FormatRow row = GetParam();
    test::FakeDeckLink fake;
    // The text ends in a comma because the frame entry follows it in the script. The mode and rate
    // in the notice are those of the start, so the pixel format is what changes.
    const std::string change = row.detectedFlags == 0
                                   ? std::string()
                                   : R"({"formatChange":{"mode":"Hp25","width":1920,"height":1080,"fps":25,"flags":)"
                                         + std::to_string(row.detectedFlags) + "}},";
    // The first change restarts the input from 2vuy; a 2vuy row needs none.
    const auto card = firstCard(fake, R"({"name":"Bars","id":9,"script":[)" + change + R"({"frames":1}]})");
    ASSERT_TRUE(card);
    test::DeviceEvents events;
    card->setDelegate(&events);
    ASSERT_FALSE(card->startCapture());
    // The notice counts as an event of its own, so a row with a change takes two steps to reach
    // its frame.
    ASSERT_EQ(fake.step(9, row.detectedFlags == 0 ? 1 : 2), row.detectedFlags == 0 ? 1 : 2);
    EXPECT_EQ(fake.input(9).pixelFormat, row.pixelFormat);
    card->stopCapture();
    card->setDelegate(nullptr);

    ASSERT_EQ(events.pictures.size(), 1u);
    const PixelBuffer& picture = *events.pictures[0];
    // White, yellow, cyan, green, magenta, red, blue, black at 75 % (191 of 255).
    const std::uint32_t bars[8] = {0xffbfbfbf, 0xffbfbf00, 0xff00bfbf, 0xff00bf00,
                                   0xffbf00bf, 0xffbf0000, 0xff0000bf, 0xff000000};
    // Eight bars share 1920 pixels, 240 each, and the sample sits in the middle of a bar, from x
    // 120 to x 1800, away from edges where shared chroma would mix two colours.
    for (int bar = 0; bar < 8; ++bar) {
        for (const int y : {1, 540, 1079}) {
            const int x = bar * 240 + 120;
            EXPECT_TRUE(test::nearColour(picture.pixel(x, y), bars[bar], 2))
                << row.name << " bar " << bar << " at y " << y << ": " << std::hex << picture.pixel(x, y);
        }
    }
}

// The row names become part of the test names, so they must consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(DeckLinkColourTest, DeckLinkBarsTest,
                         ::testing::Values(FormatRow{"yuv8", 0, dl::fourCC("2vuy")},
                                           FormatRow{"yuv10", 16, dl::fourCC("v210")},
                                           FormatRow{"rgb10", 18, dl::fourCC("r210")},
                                           FormatRow{"bgra", 2, dl::fourCC("BGRA")}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DeckLinkPictureConverterTest, RefusesUnknownFormatsAndShortRowsAndConvertsPartialV210Groups)
{
    auto target = PixelBuffer::create(8, 2);
    // 8 pixels of v210 need two groups (32 bytes); mid grey everywhere.
    std::vector<std::uint8_t> v210(64, 0);
    // Four groups of 16 bytes make two rows of 32. Each word carries three 10-bit samples of 512
    // and is written lowest byte first.
    for (std::size_t group = 0; group < 4; ++group)
        for (std::size_t w = 0; w < 4; ++w) {
            const std::uint32_t word = 512u | (512u << 10) | (512u << 20);
            for (std::size_t b = 0; b < 4; ++b)
                v210[group * 16 + w * 4 + b] = std::uint8_t(word >> (8 * b));
        }
    // An unknown code is refused, and so is a row of 16 bytes, which holds six pixels where eight
    // are asked for.
    EXPECT_FALSE(DeckLinkPictureConverter::toBGRA(dl::fourCC("yuvs"), v210.data(), 32, 8, 2, *target));
    EXPECT_FALSE(DeckLinkPictureConverter::toBGRA(dl::fourCC("v210"), v210.data(), 16, 8, 2, *target));
    ASSERT_TRUE(DeckLinkPictureConverter::toBGRA(dl::fourCC("v210"), v210.data(), 32, 8, 2, *target));
    // Luma 512 on the 10-bit video scale is (512 - 64) / 876 * 255, about 130 or 0x82. Pixels 6
    // and 7 come from the second, partly used group, and reading row 1 tests the stride as well.
    for (int x = 0; x < 8; ++x)
        EXPECT_TRUE(test::nearColour(target->pixel(x, 1), 0xff828282, 2)) << x << std::hex << target->pixel(x, 1);
}

TEST(DeckLinkFrameDiagnosticsTest, LumaMeansOfBothYCbCrFormats)
{
    // 2vuy: luma at odd offsets. v210: six lumas per 16 bytes.
    const std::uint8_t uyvy[] = {128, 16, 128, 235, 128, 100, 128, 101};
    // 452 / 4 is 113; the chroma bytes of 128 would pull the mean up if they were counted.
    EXPECT_EQ(DeckLinkFrameDiagnostics::meanLuma(dl::fourCC("2vuy"), uyvy, 8, 0), (16 + 235 + 100 + 101) / 4);
    std::vector<std::uint8_t> v210(16, 0);
    // The six lumas sit in the middle field of words 0 and 2 and in the outer fields of words 1
    // and 3. Their sum is 1564, and the mean is cut to 260, still on the 10-bit scale.
    const std::uint32_t words[4] = {64u << 10, 100u | (200u << 20), 300u << 10, 400u | (500u << 20)};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            v210[std::size_t(w * 4 + b)] = std::uint8_t(words[w] >> (8 * b));
    EXPECT_EQ(DeckLinkFrameDiagnostics::meanLuma(dl::fourCC("v210"), v210.data(), 16, 0), (64 + 100 + 200 + 300 + 400 + 500) / 6);
    // Both calls get -1 instead of a mean: BGRA carries no luma samples, and 15 bytes do not hold
    // one whole v210 group.
    EXPECT_EQ(DeckLinkFrameDiagnostics::meanLuma(dl::fourCC("BGRA"), v210.data(), 16, 0), -1);
    EXPECT_EQ(DeckLinkFrameDiagnostics::meanLuma(dl::fourCC("v210"), v210.data(), 15, 0), -1);
}

} // namespace
} // namespace kb
