/*
 * Exercises the fade between two frames: exact copies at both ends, a linear mix between them, and
 * a result that takes its size and time from the incoming frame. Each test makes its own blender.
 * What a blender carries from one call to the next is its buffer pool, so the last two tests look
 * at how that pool follows the frame size and whether two threads can share it.
 */
#include "rendering/FrameBlender.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace kb {
namespace {

// Colours are written as 0xAARRGGBB, which a little-endian machine stores as blue, green, red,
// alpha, the byte order used for rows in this file.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// A picture whose every pixel differs, so an exact copy is told apart from a near one.
WritablePixelBuffer gradient(int w, int h, int seed)
{
    auto buffer = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = buffer->row(y) + x * 4;
            // The bytes wrap at 256, but 7 and 3 are odd, so neither blue nor green repeats within
            // 256 columns or rows.
            p[0] = std::uint8_t(x * 7 + seed);
            p[1] = std::uint8_t(y * 3 + seed);
            p[2] = std::uint8_t(x + y + seed);
            p[3] = 255;
        }
    return buffer;
}

// Stretched pixels: opaque, colours within the bilinear filter's rounding.
bool stretchedFrom(std::uint32_t pixel, std::uint32_t source)
{
    return test::alphaOf(pixel) == 255 && test::nearColour(pixel, source, 2);
}

TEST(FrameBlenderTest, AlphaIsLimitedAndTheEndsAreExactCopies)
{
    FrameBlender blender;
    const VideoFrame from{gradient(64, 36, 0), 10.0};
    const VideoFrame to{gradient(64, 36, 99), 11.0};
    struct Case {
        double alpha;
        const PixelBuffer* expected;
    };
    // Alpha is the share of the incoming picture. NaN needs a case of its own because it fails
    // every comparison and can slip through a plain clamp; it has to count as 0.
    const Case cases[] = {{-0.2, from.pixelBuffer.get()}, {0.0, from.pixelBuffer.get()},
                          {1.0, to.pixelBuffer.get()},    {1.7, to.pixelBuffer.get()},
                          {std::nan(""), from.pixelBuffer.get()}, {-INFINITY, from.pixelBuffer.get()},
                          {INFINITY, to.pixelBuffer.get()}};
    for (const auto& c : cases) {
        const auto out = blender.blend(from, to, c.alpha);
        ASSERT_TRUE(out) << c.alpha;
        EXPECT_TRUE(test::samePixels(*out->pixelBuffer, *c.expected)) << c.alpha;
        EXPECT_NE(out->pixelBuffer, from.pixelBuffer); // always a new picture
        EXPECT_NE(out->pixelBuffer, to.pixelBuffer);
        EXPECT_DOUBLE_EQ(out->hostSeconds, 11.0); // the incoming picture's time
    }
}

TEST(FrameBlenderTest, InBetweenIsTheLinearMix)
{
    FrameBlender blender;
    const VideoFrame from{test::solidBuffer(32, 18, 0xFF804020u), 0};
    const VideoFrame to{test::solidBuffer(32, 18, 0xFF20C0F0u), 0};
    for (double alpha : {0.25, 0.5, 0.75}) {
        const auto out = blender.blend(from, to, alpha);
        ASSERT_TRUE(out);
        // The expected value of one channel. At 0.25 red goes from 128 towards 32 and gives 128 -
        // 96 × 0.25 = 104.
        auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * alpha)); };
        const std::uint32_t expected = 0xFF000000u | std::uint32_t(mix(0x80, 0x20)) << 16
                                       | std::uint32_t(mix(0x40, 0xC0)) << 8 | std::uint32_t(mix(0x20, 0xF0));
        // Reads the last pixel, so the mix must have covered the whole picture; one step per
        // channel is allowed for rounding.
        EXPECT_TRUE(test::nearColour(out->pixelBuffer->pixel(31, 17), expected, 1))
            << alpha << std::hex << " " << out->pixelBuffer->pixel(31, 17);
    }
}

TEST(FrameBlenderTest, ASmallerFromPictureIsStretchedOverTheWholeFrame)
{
    // Left half red, right half blue at 1280 × 720, faded into 1920 × 1080.
    auto small = PixelBuffer::create(1280, 720);
    // The literals are in memory order, so the first one, with its third byte set, is red.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            std::memcpy(small->row(y) + x * 4, x < 640 ? "\x00\x00\xff\xff" : "\xff\x00\x00\xff", 4);
    FrameBlender blender;
    // A share of 0 shows nothing but the old picture, yet the result must already have the new
    // one's size.
    const auto out = blender.blend(VideoFrame{small, 1}, VideoFrame{test::solidBuffer(1920, 1080, 0xFF00FF00u), 2}, 0.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelBuffer->width(), 1920);
    EXPECT_EQ(out->pixelBuffer->height(), 1080);
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(0, 0), kRed));
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(0, 1079), kRed));
    // Lies outside 1280 × 720, so a copy that was not stretched could not put blue here.
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(1919, 0), kBlue));
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(1919, 1079), kBlue));
    // The edge at column 640 moves to 640 × 1.5 = 960. Both probes stay 60 columns away from it,
    // clear of the pixels where the filter blends the two colours.
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(900, 540), kRed));
    EXPECT_TRUE(stretchedFrom(out->pixelBuffer->pixel(1020, 540), kBlue));

    // Halfway, the stretched picture mixes with the target everywhere.
    const auto half = blender.blend(VideoFrame{small, 1}, VideoFrame{test::solidBuffer(1920, 1080, 0xFF00FF00u), 2}, 0.5);
    // Red and green at half strength each: 127.5 rounds to 0x80, and the allowed difference of 2
    // takes in the other rounding.
    EXPECT_TRUE(stretchedFrom(half->pixelBuffer->pixel(0, 0), 0xFF808000u));
    EXPECT_TRUE(stretchedFrom(half->pixelBuffer->pixel(1919, 1079), 0xFF008080u));
}

TEST(FrameBlenderTest, HoldsOnePoolForTheCurrentSize)
{
    FrameBlender blender;
    const auto frame = [](int w, int h) { return VideoFrame{test::solidBuffer(w, h, kRed), 0}; };
    ASSERT_TRUE(blender.blend(frame(64, 36), frame(64, 36), 0.5));
    ASSERT_TRUE(blender.blend(frame(64, 36), frame(64, 36), 0.5));
    // The second fade of the same size reuses the first one's pool.
    EXPECT_EQ(blender.poolsCreated(), 1);
    // The frames differ in size, and the pool follows the incoming one, as the result does.
    ASSERT_TRUE(blender.blend(frame(64, 36), frame(128, 72), 0.5));
    EXPECT_EQ(blender.poolsCreated(), 2);
    ASSERT_TRUE(blender.blend(frame(64, 36), frame(64, 36), 0.5));
    // Going back to the first size counts again, which shows that the old pool was not kept beside
    // the new one.
    EXPECT_EQ(blender.poolsCreated(), 3);
}

TEST(FrameBlenderTest, OverlappingFadesFromTwoThreadsStayCorrect)
{
    // The threads use different sizes, so each keeps replacing the pool the other has just used. A
    // picture from the wrong pool would show as a wrong width.
    FrameBlender blender;
    std::atomic<int> wrong{0};
    auto run = [&](int w, int h, std::uint32_t a, std::uint32_t b) {
        const VideoFrame from{test::solidBuffer(w, h, a), 0};
        const VideoFrame to{test::solidBuffer(w, h, b), 0};
        for (int i = 0; i < 200; ++i) {
            // At a share of 1 the result is an exact copy, so the corner can be compared without a
            // tolerance.
            const auto out = blender.blend(from, to, 1.0);
            if (!out || out->pixelBuffer->width() != w || out->pixelBuffer->pixel(w - 1, h - 1) != b)
                ++wrong;
        }
    };
    std::thread first(run, 64, 36, kRed, kBlue);
    std::thread second(run, 96, 54, kBlue, kRed);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace kb
