#include "recording/PictureConverter.h"

#include "recording/EncoderFramePool.h"
#include "recording/EncoderThreadBudget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <thread>
#include <vector>

namespace kb {
namespace {

using Placement = PictureConverter::Placement;

struct PlacementCase {
    const char* name;
    int pictureWidth, pictureHeight, canvasWidth, canvasHeight, width, height;
    AVPixelFormat format;
    Placement expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}


class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, FitsThePictureIntoTheCanvasAndTheCanvasIntoTheFrame)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(PictureConverter::placement(c.pictureWidth, c.pictureHeight, c.canvasWidth, c.canvasHeight, c.width,
                                          c.height, c.format),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTable,
    ::testing::Values(
        PlacementCase{"AllTheSameSize", 1920, 1080, 1920, 1080, 1920, 1080, AV_PIX_FMT_YUV420P, {0, 0, 1920, 1080}},
        PlacementCase{"PillarboxedInTheCanvas", 640, 480, 1280, 720, 1280, 720, AV_PIX_FMT_YUV420P, {160, 0, 960, 720}},
        PlacementCase{"CanvasScaledUpToTheEncodedSize", 1280, 720, 1280, 720, 1920, 1080, AV_PIX_FMT_YUV420P,
                      {0, 0, 1920, 1080}},
        // Both fits in one: 4:3 into a 720p canvas, and that canvas into 1080p.
        PlacementCase{"BothFitsAtOnce", 640, 480, 1280, 720, 1920, 1080, AV_PIX_FMT_YUV420P, {240, 0, 1440, 1080}},
        // A letterbox whose top lands on an odd line: 4:2:0 needs an even line, 4:2:2 does not.
        PlacementCase{"OddLineFor420", 1920, 1080, 1280, 1026, 1280, 1026, AV_PIX_FMT_YUV420P, {0, 152, 1280, 720}},
        PlacementCase{"OddLineFor422", 1920, 1080, 1280, 1026, 1280, 1026, AV_PIX_FMT_YUV422P10LE, {0, 153, 1280, 720}},
        PlacementCase{"NothingSurvives", 4000, 2, 64, 64, 64, 64, AV_PIX_FMT_YUV420P, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Samples of plane `plane` at (x, y) in plane coordinates.
int sampleAt(const AVFrame& frame, int plane, int x, int y)
{
    const std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
    if (frame.format == AV_PIX_FMT_YUV422P10LE)
        return reinterpret_cast<const std::uint16_t*>(row)[x];
    return row[x];
}

// Red through the BT.709 limited-range matrix: Y 63, Cb 102, Cr 240 (BT.601 would give
// Y 81); black bars are Y 16, Cb and Cr 128; ten-bit values are four times larger.
TEST(PictureConverterTest, BT709ColoursAndBlackBars)
{
    struct Case {
        AVPixelFormat format;
        int scale;
        int chromaShiftY;
    };
    for (const Case c : {Case{AV_PIX_FMT_YUV420P, 1, 1}, Case{AV_PIX_FMT_YUV422P10LE, 4, 0}}) {
        SCOPED_TRACE(testing::Message() << c.format);
        PictureConverter converter(c.format, 128, 72, 128, 72);
        const auto red = test::solidBuffer(48, 72, 0xFFFF0000); // pillarboxed: x 40 to 88
        ffmpeg::FramePtr frame = converter.convert(*red);
        ASSERT_TRUE(frame);
        EXPECT_NEAR(sampleAt(*frame, 0, 64, 36), 63 * c.scale, 2 * c.scale);
        EXPECT_NEAR(sampleAt(*frame, 1, 32, 36 >> c.chromaShiftY), 102 * c.scale, 2 * c.scale);
        EXPECT_NEAR(sampleAt(*frame, 2, 32, 36 >> c.chromaShiftY), 240 * c.scale, 2 * c.scale);
        EXPECT_EQ(sampleAt(*frame, 0, 2, 36), 16 * c.scale);
        EXPECT_EQ(sampleAt(*frame, 0, 120, 70), 16 * c.scale);
        EXPECT_EQ(sampleAt(*frame, 1, 1, 0), 128 * c.scale);
        EXPECT_EQ(sampleAt(*frame, 2, 60, 0), 128 * c.scale);
    }
}

// Whether the picture is converted straight (its own size fits) or scaled first, it fills
// exactly its placement, every plane, and the rest stays black.
TEST(PictureConverterTest, PicturesFillExactlyTheirPlacement)
{
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE}) {
        const int scale = format == AV_PIX_FMT_YUV420P ? 1 : 4;
        const int chromaShiftY = format == AV_PIX_FMT_YUV420P ? 1 : 0;
        for (const int pictureScale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << format << ", picture " << pictureScale << "x the placement");
            PictureConverter converter(format, 128, 72, 128, 72);
            const auto red = test::solidBuffer(48 * pictureScale, 72 * pictureScale, 0xFFFF0000); // x 40 to 88
            ffmpeg::FramePtr frame = converter.convert(*red);
            ASSERT_TRUE(frame);
            for (int y = 0; y < 72; ++y)
                for (int x = 0; x < 128; ++x) {
                    const bool inside = x >= 40 && x < 88;
                    ASSERT_NEAR(sampleAt(*frame, 0, x, y), (inside ? 63 : 16) * scale, inside ? scale : 0) << x << "," << y;
                }
            for (int y = 0; y < 72 >> chromaShiftY; ++y)
                for (int x = 0; x < 64; ++x) {
                    const bool inside = x >= 20 && x < 44;
                    ASSERT_NEAR(sampleAt(*frame, 1, x, y), (inside ? 102 : 128) * scale, inside ? scale : 0) << x << "," << y;
                    ASSERT_NEAR(sampleAt(*frame, 2, x, y), (inside ? 240 : 128) * scale, inside ? scale : 0) << x << "," << y;
                }
        }
    }
}

// Frames go back to the pool once nobody holds them, so steady recording reuses them.
TEST(PictureConverterTest, FramesAreReusedOnceReleased)
{
    PictureConverter converter(AV_PIX_FMT_YUV420P, 64, 36, 64, 36);
    const auto picture = test::solidBuffer(64, 36, 0xFF00FF00);
    ffmpeg::FramePtr first = converter.convert(*picture);
    ASSERT_TRUE(first);
    const std::uint8_t* firstData = first->data[0];
    ffmpeg::FramePtr second = converter.convert(*picture);
    EXPECT_NE(second->data[0], firstData); // still held: another frame
    first.reset();
    ffmpeg::FramePtr third = converter.convert(*picture);
    EXPECT_EQ(third->data[0], firstData);
}

// The pool grows to the frames held at once and gives back, one per acquire, those that
// nobody wanted for a while: a backlog of pictures leaves no frames behind.
TEST(EncoderFramePoolTest, GrowsWithWhatIsHeldAndFreesWhatStaysIdle)
{
    EncoderFramePool pool(AV_PIX_FMT_YUV420P, 64, 36, 0.2);
    ASSERT_GE(pool.frameBytes(), std::size_t(64 * 36 * 3 / 2));
    std::vector<ffmpeg::FramePtr> held;
    for (int i = 0; i < 5; ++i) {
        AVFrame* frame = pool.acquire();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 64);
        EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(frame->linesize[plane] % 64, 0);
        held.emplace_back(av_frame_clone(frame));
    }
    EXPECT_EQ(pool.size(), 5u);
    held.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AVFrame* reused = pool.acquire();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pool.acquire(), reused); // nobody holds it: the same frame each time
    EXPECT_EQ(pool.size(), 1u);
}

TEST(EncoderThreadBudgetTest, EncodersShareAllButOneCoreInEight)
{
    struct Case {
        int cores, writers, threads;
    };
    const Case cases[] = {
        {8, 1, 7}, {8, 2, 4}, {8, 3, 3}, {8, 4, 2}, {8, 5, 2}, {8, 7, 1}, {8, 9, 1}, // one core stays free
        {2, 1, 1}, {2, 3, 1}, {1, 1, 1},                                  // small machines: one thread each
        {16, 1, 14}, {16, 4, 4}, {16, 9, 2}, {32, 8, 4},                  // two and four cores free
        {8, 0, 7},                                                        // no writer counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncoderThreadBudget::threadsPerEncoder(c.cores, c.writers), c.threads) << c.cores << " cores, "
                                                                                        << c.writers << " writers";
    // Less than one thread per writer beyond the shared cores.
    for (int cores = 1; cores <= 64; ++cores)
        for (int writers = 1; writers <= 2 * cores; ++writers) {
            const int total = EncoderThreadBudget::threadsPerEncoder(cores, writers) * writers;
            EXPECT_LE(total, std::max(writers, EncoderThreadBudget::encoderCores(cores) + writers - 1))
                << cores << " cores, " << writers << " writers";
        }
}

TEST(EncoderThreadBudgetTest, WritersRegisterForTheirLife)
{
    const int before = EncoderThreadBudget::registeredWriters();
    {
        std::vector<std::unique_ptr<EncoderThreadBudget::Registration>> writers;
        for (int n = 1; n <= 3; ++n)
            writers.push_back(std::make_unique<EncoderThreadBudget::Registration>());
        EXPECT_EQ(EncoderThreadBudget::registeredWriters(), before + 3);
        EXPECT_EQ(EncoderThreadBudget::threadsPerEncoder(),
                  EncoderThreadBudget::threadsPerEncoder(EncoderThreadBudget::cores(), before + 3));
    }
    EXPECT_EQ(EncoderThreadBudget::registeredWriters(), before);
}

} // namespace
} // namespace kb
