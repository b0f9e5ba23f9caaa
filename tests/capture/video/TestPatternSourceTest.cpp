#include "capture/video/TestPatternPainter.h"
#include "capture/video/TestPatternSource.h"
#include "platform/HostClock.h"

#include "support/FrameCollector.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;

TEST(TestPatternSourceTest, LabelShowsNumberAndPictureTimeClock)
{
    struct Case {
        std::int64_t number;
        std::int64_t frameIndex;
        double fps;
        const char* text;
    };
    const Case cases[] = {
        {3, 0, 25, "3  \u00b7  00:00:00"},
        {3, 250, 25, "3  \u00b7  00:00:10"},
        {3, 90000, 25, "3  \u00b7  01:00:00"},
        {12, 1499, 25, "12  \u00b7  00:00:59"},
        {1, 3661 * 50, 50, "1  \u00b7  01:01:01"},
        {2, 360000LL * 30, 30, "2  \u00b7  100:00:00"}, // hours are not limited to two digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestPatternSource::labelText(c.number, c.frameIndex, c.fps), QString::fromUtf8(c.text));
}

TEST(TestPatternSourceTest, SquareEntersLeftAndStartsOverAfterCrossing)
{
    EXPECT_DOUBLE_EQ(TestPatternSource::squareLeft(0, 25, 1280), -40.0);
    EXPECT_DOUBLE_EQ(TestPatternSource::squareLeft(25, 25, 1280), 80.0);   // 120 px per second
    EXPECT_DOUBLE_EQ(TestPatternSource::squareLeft(1020, 30, 1280), -40.0); // 34 s = 3 crossings of 1360 px
    EXPECT_NEAR(TestPatternSource::squareLeft(339, 30, 1280), 1316.0, 1e-9); // just before leaving on the right
}

// Samples of a 1280 × 720 picture: bars above the band, the band, the square, the text.
TEST(TestPatternSourceTest, PictureHasBarsBandSquareAndText)
{
    auto buffer = PixelBuffer::create(1280, 720);
    ASSERT_TRUE(TestPatternSource::drawPicture(*buffer, 3, 25, 25)); // t = 1 s: square at x = 80

    const std::uint32_t bars[] = {0xFFCCCCCC, 0xFFCCCC00, 0xFF00CCCC, 0xFF00CC00, 0xFFCC00CC, 0xFFCC0000, 0xFF0000CC};
    for (int i = 0; i < 7; ++i) {
        const int x = static_cast<int>((i + 0.5) * 1280 / 7.0);
        EXPECT_TRUE(test::nearColour(buffer->pixel(x, 100), bars[i])) << "bar " << i << std::hex << " "
                                                                      << buffer->pixel(x, 100);
    }
    // Band from y = 270 to 450: 75 % black over grey 204 gives 51.
    EXPECT_TRUE(test::nearColour(buffer->pixel(4, 300), 0xFF333333u)) << std::hex << buffer->pixel(4, 300);
    EXPECT_TRUE(test::nearColour(buffer->pixel(4, 268), 0xFFCCCCCCu));
    // Square: x 80…120, its bottom edge 40 px above the picture's bottom.
    EXPECT_EQ(buffer->pixel(100, 660), 0xFFFFFFFFu);
    EXPECT_EQ(buffer->pixel(100, 682), 0xFFCCCCCCu);
    EXPECT_EQ(buffer->pixel(100, 638), 0xFFCCCCCCu);
    // White text inside the band, centred: its ink spans about as far left of the middle
    // as right of it (within a glyph's side bearings).
    const auto ink = test::inkBounds(*buffer, {0, 270, 1280, 180});
    EXPECT_GT(ink.count, 2000);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 640.0, 20.0);
    EXPECT_GT(ink.right - ink.left, 700); // 14 characters at 96 px
}

// FNV-1a over the visible bytes of every row (row padding ignored).
std::uint64_t pictureHash(const PixelBuffer& buffer)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (int y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* row = buffer.row(y);
        for (int i = 0; i < buffer.width() * PixelBuffer::kBytesPerPixel; ++i)
            hash = (hash ^ row[i]) * 0x100000001b3ULL;
    }
    return hash;
}

struct GoldenCase {
    int width, height;
    std::int64_t number, frameIndex;
    double fps;
    std::uint64_t hash;
};

// Pictures as the pattern has always drawn them, down to the last pixel: the square
// still outside on the left, under way and leaving on the right; clocks of several
// seconds; a picture so small that the band covers the square; an odd size.
const GoldenCase kGoldenPictures[] = {
    {1920, 1080, 1, 0, 50, 0x905ca8ec4b2c6dc3ULL},
    {1920, 1080, 1, 77, 50, 0xd1e51e4f68c66258ULL},
    {1280, 720, 3, 250, 25, 0xd622a29f862789c7ULL},
    {1280, 720, 3, 282, 25, 0xc8996fbcd7a5371bULL}, // leaving on the right
    {320, 180, 12, 7, 30, 0x4d548e460a2846cbULL},
    {333, 201, 2, 1234, 25, 0xf05d7af53092d153ULL},
};

TEST(TestPatternSourceTest, PicturesMatchTheGoldenHashes)
{
    for (const GoldenCase& c : kGoldenPictures) {
        auto buffer = PixelBuffer::create(c.width, c.height);
        buffer->fill(0x12345678u); // whatever the buffer held before must not show
        ASSERT_TRUE(TestPatternSource::drawPicture(*buffer, c.number, c.frameIndex, c.fps));
        EXPECT_EQ(pictureHash(*buffer), c.hash) << c.width << "x" << c.height << " picture " << c.frameIndex;
    }
}

// The painter redraws only what changed, yet every picture equals the whole drawing:
// across label changes, in recycled buffers that hold older pictures (of this label or
// an earlier one), after the clock restarts or jumps, and for pictures so small that the
// band covers the square.
TEST(TestPatternPainterTest, EveryPictureEqualsTheWholeDrawing)
{
    struct Case {
        int width, height;
        double fps;
    };
    std::vector<std::int64_t> indices;
    for (std::int64_t i = 0; i < 80; ++i) // labels change at 25, 50 and 75 at 25 fps
        indices.push_back(i);
    for (std::int64_t i = 0; i < 10; ++i) // the clock restarts
        indices.push_back(i);
    indices.push_back(3000);
    for (const Case c : {Case{1280, 720, 25}, Case{320, 180, 30}, Case{333, 201, 25}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TestPatternPainter painter(4, c.fps);
        auto pool = PixelBufferPool::create(c.width, c.height, 4);
        std::deque<WritablePixelBuffer> held; // a consumer keeping one to three pictures
        auto expected = PixelBuffer::create(c.width, c.height);
        for (const std::int64_t index : indices) {
            WritablePixelBuffer buffer = pool->acquire();
            ASSERT_TRUE(painter.draw(*buffer, index));
            ASSERT_TRUE(TestPatternSource::drawPicture(*expected, 4, index, c.fps));
            ASSERT_TRUE(test::samePixels(*buffer, *expected)) << "picture " << index;
            held.push_back(std::move(buffer));
            while (held.size() > std::size_t(index % 3 + 1))
                held.pop_front();
        }
        if (c.width == 1280) // most pictures only had the square's rows redrawn
            EXPECT_LT(painter.backgroundCopies(), int(indices.size()) / 3);
    }
}

TEST(TestPatternSourceTest, DeliversFramesUntilStoppedAndRestartsItsClock)
{
    TestPatternSource source(7, 320, 180, 200);
    EXPECT_EQ(source.displayName(), QStringLiteral("Test Source 7"));
    EXPECT_EQ(source.kind(), VideoSourceKind::testPattern);
    EXPECT_EQ(source.nominalFPS(), 200.0);

    auto recorder = std::make_shared<test::FrameCollector>();
    source.setDelegate(recorder);
    ASSERT_FALSE(source.start());
    {
        std::lock_guard lock(recorder->mutex);
        ASSERT_EQ(recorder->states.size(), 1u); // reported from inside start()
        EXPECT_EQ(recorder->states[0], VideoSignalState::active());
    }
    ASSERT_TRUE(test::waitUntil([&] { return recorder->frameCount() >= 5; }));
    source.stop();
    const std::size_t atStop = recorder->frameCount();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder->frameCount(), atStop);

    auto expectedFirst = PixelBuffer::create(320, 180);
    ASSERT_TRUE(TestPatternSource::drawPicture(*expectedFirst, 7, 0, 200));
    {
        std::lock_guard lock(recorder->mutex);
        const auto& frames = recorder->frames;
        EXPECT_TRUE(test::samePixels(*frames[0].pixelBuffer, *expectedFirst));
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_GE(frames[i].hostSeconds, frames[i - 1].hostSeconds);
            EXPECT_NE(frames[i].pixelBuffer, frames[i - 1].pixelBuffer); // a held picture is never drawn over
        }
        recorder->frames.clear();
    }

    ASSERT_FALSE(source.start());
    ASSERT_TRUE(test::waitUntil([&] { return recorder->frameCount() >= 1; }));
    source.stop();
    std::lock_guard lock(recorder->mutex);
    EXPECT_TRUE(test::samePixels(*recorder->frames[0].pixelBuffer, *expectedFirst)); // clock back at 00:00:00
    EXPECT_FALSE(recorder->overlapped);
}

// A picture is stamped with the time its slot was due, not when its tick got to run: a
// consumer that holds the source's queue up for four intervals costs no picture, and every
// stamp lies one interval after the last, so each picture has its own slot of the
// recording's grid.
TEST(TestPatternSourceTest, PicturesAreStampedOnTheirScheduleAlsoAfterAHoldUp)
{
    struct StallingConsumer final : VideoSourceDelegate {
        void videoSourceDidProduce(VideoSource&, const VideoFrame& frame) override
        {
            stamps.push_back(frame.hostSeconds); // on the source's queue only
            delivered.push_back(HostClock::now());
            if (stamps.size() == 3)
                std::this_thread::sleep_for(80ms);
            ++pictures;
        }
        void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState&) override {}
        std::vector<double> stamps;
        std::vector<double> delivered;
        std::atomic<int> pictures{0};
    };
    auto consumer = std::make_shared<StallingConsumer>();
    TestPatternSource source(1, 160, 90, 50);
    source.setDelegate(consumer);
    ASSERT_FALSE(source.start());
    ASSERT_TRUE(test::waitUntil([&] { return consumer->pictures >= 12; }, 10s));
    source.stop();

    const auto& stamps = consumer->stamps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_NEAR(stamps[i] - stamps[i - 1], 0.02, 1e-4) << "picture " << i; // the clocks' reading apart
    EXPECT_GT(consumer->delivered[3] - stamps[3], 0.04); // handed over late, stamped on time
    for (std::size_t i = 0; i < stamps.size(); ++i)
        EXPECT_LE(stamps[i], consumer->delivered[i] + 1e-6) << "picture " << i;
}

TEST(TestPatternSourceTest, FailedStartReportsThePoolErrorAndRunsNothing)
{
    TestPatternSource source(1, 0, 720, 25);
    auto recorder = std::make_shared<test::FrameCollector>();
    source.setDelegate(recorder);
    const auto error = source.start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("TestPatternSource"));
    EXPECT_EQ(error->code, kPixelBufferInvalidSize);
    EXPECT_EQ(error->description(), QStringLiteral("Could not create pixel buffer pool"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder->frameCount(), 0u);
    EXPECT_TRUE(recorder->states.empty());
}

// A consumer that takes three intervals per picture keeps every tick late. stop() runs on
// the source's queue and must still get its turn within a few pictures.
TEST(TestPatternSourceTest, StopReturnsWhilePicturesOutlastTheirInterval)
{
    struct SlowConsumer final : VideoSourceDelegate {
        void videoSourceDidProduce(VideoSource&, const VideoFrame&) override
        {
            if (slow)
                std::this_thread::sleep_for(30ms);
            ++pictures;
        }
        void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState&) override {}
        std::atomic<bool> slow{true};
        std::atomic<int> pictures{0};
    };
    auto consumer = std::make_shared<SlowConsumer>();
    TestPatternSource source(1, 320, 180, 100);
    source.setDelegate(consumer);
    ASSERT_FALSE(source.start());
    ASSERT_TRUE(test::waitUntil([&] { return consumer->pictures >= 2; }, 10s));

    const int before = consumer->pictures;
    auto stopping = std::async(std::launch::async, [&] { source.stop(); });
    const bool returned = stopping.wait_for(5s) == std::future_status::ready;
    const int during = consumer->pictures - before;
    if (!returned)
        consumer->slow = false; // let the stuck stop through so the test can end
    stopping.get();
    ASSERT_TRUE(returned);
    EXPECT_LE(during, 3);
}

// Stopping while a tick is drawing or delivering must neither crash nor deliver later.
TEST(TestPatternSourceTest, StopDuringTicksIsSafe)
{
    auto recorder = std::make_shared<test::FrameCollector>();
    recorder->delayMicros = 500;
    for (int round = 0; round < 30; ++round) {
        auto source = std::make_unique<TestPatternSource>(round, 160, 90, 1000);
        source->setDelegate(recorder);
        ASSERT_FALSE(source->start());
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 5)));
        source->stop();
        const std::size_t atStop = recorder->frameCount();
        source.reset();
        EXPECT_EQ(recorder->frameCount(), atStop);
    }
    EXPECT_FALSE(recorder->overlapped);
}

} // namespace
} // namespace kb
