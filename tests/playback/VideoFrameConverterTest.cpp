// Decoded pictures into BGRA: the Y'CbCr formats of the studio's movies by their tagged
// matrix and range, and a format only swscale knows.

#include "playback/VideoFrameConverter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kb {
namespace {

// One colour as a decoder delivers it: 8-bit code values, scaled for 10-bit formats.
struct Yuv {
    int y, cb, cr;
};

// BT.709 limited-range codes of pure red, and of white and black.
constexpr Yuv kRed709{63, 102, 240};
// Chroma 128 is neutral, so luma alone decides: 235 and 16 are the ends of the limited range.
constexpr Yuv kWhite{235, 128, 128};
constexpr Yuv kBlack{16, 128, 128};

// Makes a picture of one colour, or returns null when its buffers cannot be allocated. Format and
// size have to be set before av_frame_get_buffer, which works out the planes from them.
ffmpeg::FramePtr planarFrame(AVPixelFormat format, int width, int height, Yuv colour, AVColorSpace space,
                             AVColorRange range)
{
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = space;
    frame->color_range = range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const bool tenBit = format == AV_PIX_FMT_YUV422P10LE || format == AV_PIX_FMT_YUV420P10LE;
    // The 4:2:0 formats have half as many chroma rows, rounded up, so 720 rows give 360. In 4:2:2
    // and 4:1:1 only the width is reduced and all 720 rows remain.
    const int chromaRows = format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV420P
                                   || format == AV_PIX_FMT_NV12
                               ? (height + 1) / 2
                               : height;
    // Fills rows to their full linesize, padding included, so the chroma width of a format need
    // not be known.
    const auto fill = [&](int plane, int rows, const std::function<int(int)>& value) {
        for (int row = 0; row < rows; ++row) {
            std::uint8_t* line = frame->data[plane] + std::ptrdiff_t(row) * frame->linesize[plane];
            // The linesize is in bytes, and a 10-bit sample takes two of them. Its value is the
            // 8-bit code times 4, so 235 becomes 940.
            for (int i = 0; i < frame->linesize[plane] / (tenBit ? 2 : 1); ++i) {
                if (tenBit)
                    reinterpret_cast<std::uint16_t*>(line)[i] = std::uint16_t(value(i) * 4);
                else
                    line[i] = std::uint8_t(value(i));
            }
        }
    };
    fill(0, height, [&](int) { return colour.y; });
    // NV12 has a single chroma plane with the two components interleaved: Cb at even indexes, Cr
    // at odd ones.
    if (format == AV_PIX_FMT_NV12) {
        fill(1, chromaRows, [&](int i) { return i % 2 ? colour.cr : colour.cb; });
    } else {
        fill(1, chromaRows, [&](int) { return colour.cb; });
        fill(2, chromaRows, [&](int) { return colour.cr; });
    }
    return frame;
}

TEST(VideoFrameConverterTest, ConvertsTheStudiosFormatsByTheirTags)
{
    struct Case {
        const char* name;
        AVPixelFormat format;
        Yuv colour;
        AVColorSpace space;
        AVColorRange range;
        // Written as 0xAARRGGBB.
        std::uint32_t expected;
        int tolerance;
    };
    // With the BT.601 matrix the red codes give about 1.164 × 47 + 1.596 × 112 = 233 for red,
    // which is the 0xE9 expected, while green falls below 0 and is clipped.
    const std::vector<Case> cases{
        {"H.264 red", AV_PIX_FMT_YUV420P, kRed709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFF0000, 4},
        {"H.264 white", AV_PIX_FMT_YUV420P, kWhite, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFFFFFF, 2},
        {"H.264 black", AV_PIX_FMT_YUV420P, kBlack, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFF000000, 2},
        {"ProRes red", AV_PIX_FMT_YUV422P10LE, kRed709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFF0000, 4},
        {"ProRes white", AV_PIX_FMT_YUV422P10LE, kWhite, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFFFFFF, 2},
        {"untagged high definition is BT.709", AV_PIX_FMT_YUV420P, kRed709, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, 0xFFFF0000, 4},
        // The same codes under BT.601 are another colour: the tag counts.
        {"BT.601 tag", AV_PIX_FMT_YUV420P, kRed709, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 0xFFE90002, 6},
        {"full range", AV_PIX_FMT_YUV420P, {255, 128, 128}, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 0xFFFFFFFF, 2},
        {"NV12 red", AV_PIX_FMT_NV12, kRed709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFF0000, 4},
        {"4:1:1 through swscale", AV_PIX_FMT_YUV411P, kRed709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 0xFFFF0000, 4},
    };
    // One converter serves all cases, so nothing it keeps from one format, matrix or range may
    // leak into the next picture.
    VideoFrameConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 720 rows make the untagged case high definition.
        const auto frame = planarFrame(c.format, 64, 720, c.colour, c.space, c.range);
        ASSERT_TRUE(frame);
        const PixelBufferRef picture = converter.convert(*frame);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 64);
        EXPECT_EQ(picture->height(), 720);
        // Two opposite corners and a point in the middle, so that a conversion stopping short of
        // the last row or column shows.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 719}, std::pair{31, 360}})
            EXPECT_TRUE(test::nearColour(picture->pixel(x, y), c.expected, c.tolerance))
                << std::hex << picture->pixel(x, y) << " at " << std::dec << x << "," << y;
    }
}

TEST(VideoFrameConverterTest, RgbPicturesAreOpaqueAndEmptyOnesGiveNothing)
{
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = 8;
    frame->height = 6;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (int row = 0; row < 6; ++row)
        for (int x = 0; x < 8; ++x) {
            // Rows are reached through linesize because they may be padded beyond their 8 × 4
            // bytes.
            std::uint8_t* p = frame->data[0] + row * frame->linesize[0] + 4 * x;
            p[0] = 0x20; // red
            p[1] = 0x80;
            p[2] = 0xE0;
            p[3] = 0x00; // transparent in the movie; opaque on screen
        }
    VideoFrameConverter converter;
    const PixelBufferRef picture = converter.convert(*frame);
    ASSERT_TRUE(picture);
    // The three colour values differ, so swapped channels would show, and the alpha of 0 has to
    // come out as 0xFF.
    EXPECT_TRUE(test::nearColour(picture->pixel(5, 5), 0xFF2080E0, 1)) << std::hex << picture->pixel(5, 5);

    // A newly allocated frame has size 0 and no buffers; the converter has to answer with an empty
    // reference.
    ffmpeg::FramePtr empty(av_frame_alloc());
    empty->format = AV_PIX_FMT_YUV420P;
    EXPECT_FALSE(converter.convert(*empty));
}

} // namespace
} // namespace kb
