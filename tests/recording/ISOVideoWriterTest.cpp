#include "platform/PixelBufferPool.h"
#include "recording/ISOVideoWriter.h"
#include "recording/PictureQueueBudget.h"

#include "FakeMovieSink.h"
#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <future>
#include <numeric>
#include <vector>

namespace kb {
namespace {

using test::FakeMovieSink;
using Clock = std::chrono::system_clock;

constexpr double kZero = 1000.0; // host seconds of the recording's zero

VideoEncodingSettings h264(RecordingQuality::ResolutionOption resolution = RecordingQuality::ResolutionOption::automatic)
{
    VideoEncodingSettings settings;
    settings.codec = VideoCodecOption::h264;
    settings.quality.resolution = resolution;
    settings.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    return settings;
}

VideoFrame frameAt(double slot, int width = 64, int height = 36)
{
    return VideoFrame{test::solidBuffer(width, height, 0xFF336699), kZero + slot / 25.0};
}

struct Fixture {
    std::shared_ptr<FakeMovieSink::Log> log = std::make_shared<FakeMovieSink::Log>();
    std::shared_ptr<FakeMovieSink::Controls> controls = std::make_shared<FakeMovieSink::Controls>();
    Clock::time_point startDate = Clock::now();

    std::unique_ptr<ISOVideoWriter> make(VideoEncodingSettings encoding = h264())
    {
        return std::make_unique<ISOVideoWriter>(QStringLiteral("Cam A"), QStringLiteral("/tmp/Cam1_Cam A.mov"), encoding,
                                                kZero, startDate, 25.0, FakeMovieSink::backend(log, controls));
    }

    // Hands over a picture once the writer has room, as a source at its own pace would.
    static void feed(ISOVideoWriter& writer, const VideoFrame& frame)
    {
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); }));
        writer.append(frame);
    }

    // Finishes the writer and waits for its completion; false when it never came.
    static bool finish(ISOVideoWriter& writer)
    {
        std::promise<void> done;
        auto future = done.get_future();
        writer.finish([&done] { done.set_value(); });
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
};

TEST(ISOVideoWriterTest, LateSourceOnTheGridWithStatisticsAndTimecode)
{
    Fixture f;
    auto writer = f.make();
    // A source that starts 0.4 s into the recording and has one short hole.
    for (int slot = 10; slot < 40; ++slot)
        Fixture::feed(*writer, frameAt(slot));
    Fixture::feed(*writer, frameAt(42));
    ASSERT_TRUE(Fixture::finish(*writer));

    EXPECT_EQ(writer->appendedFrames(), 31);
    EXPECT_EQ(writer->duplicatedFrames(), 2);
    EXPECT_EQ(writer->droppedFrames(), 10);
    EXPECT_EQ(writer->firstFrameOffset(), std::optional<double>(0.4));
    EXPECT_EQ(writer->outputSize(), (MovieSize{64, 36}));
    EXPECT_FALSE(writer->failed());
    EXPECT_EQ(writer->pendingCount(), 0);

    std::lock_guard lock(f.log->mutex);
    ASSERT_TRUE(f.log->settings);
    EXPECT_EQ(f.log->settings->filePath, QStringLiteral("/tmp/Cam1_Cam A.mov"));
    EXPECT_EQ(f.log->settings->canvasWidth, 64);
    EXPECT_EQ(f.log->settings->video.encoderName, QStringLiteral("libx264"));
    EXPECT_EQ(f.log->settings->frameDuration, (Timecode::FrameRational{1, 25}));
    EXPECT_FALSE(f.log->settings->audioSampleRate);
    EXPECT_EQ(f.log->sessionSlot, std::optional<std::int64_t>(10));
    ASSERT_EQ(f.log->finishedMovies.size(), 1u);
    EXPECT_EQ(f.log->finishedMovies[0].path, QStringLiteral("/tmp/Cam1_Cam A.mov"));
    EXPECT_EQ(f.log->finishedMovies[0].fps, 25.0);
    EXPECT_EQ(f.log->finishedMovies[0].startFrames, Timecode::timeOfDayFrames(f.startDate, 25.0) + 10);
}

// A second of pictures waits while the encoder is busy; the next one is dropped.
TEST(ISOVideoWriterTest, APictureFindingASecondOfPicturesWaitingIsDroppedUnlessItLiesBeforeTheZero)
{
    Fixture f;
    auto writer = f.make();
    ASSERT_EQ(writer->maxPendingFrames(), 25); // the 25 fps grid's second
    f.controls->closeGate(); // the first picture waits inside the encoder
    for (int slot = 0; slot < 26; ++slot)
        writer->append(frameAt(slot));
    EXPECT_EQ(writer->droppedFrames(), 1);
    EXPECT_EQ(writer->pendingCount(), 25);
    writer->append(frameAt(-3)); // before the zero: would never be written, so no drop
    EXPECT_EQ(writer->droppedFrames(), 1);
    f.controls->openGate();
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(writer->appendedFrames(), 25);
    std::vector<std::int64_t> expectedSlots(25);
    std::iota(expectedSlots.begin(), expectedSlots.end(), 0);
    EXPECT_EQ(f.log->videoSlots(), expectedSlots);
}

// Pictures before the zero only warm the encoder up: those that find later pictures
// waiting behind them are let go, so a writer that fell behind while it set up starts the
// recording caught up; the encoder is still warmed with what it keeps up with.
TEST(ISOVideoWriterTest, PicturesBeforeTheZeroAreNotEncodedWhileOthersWaitBehindThem)
{
    Fixture f;
    auto writer = f.make();
    // Each round: one picture is warming the encoder up (held at the gate) while the
    // others arrive behind it.
    const auto warmingUpWhileMoreArrive = [&](int warming, std::vector<int> behind) {
        f.controls->closeGate();
        writer->append(frameAt(warming));
        ASSERT_TRUE(test::waitUntil([&] { return f.controls->atGate.load() == 1; }));
        for (const int slot : behind)
            writer->append(frameAt(slot));
        f.controls->openGate();
        ASSERT_TRUE(test::waitUntil([&] { return writer->pendingCount() == 0; }));
    };
    warmingUpWhileMoreArrive(-20, {-19, -18, -17, -16, -15, -14, -13, -12, -11});
    warmingUpWhileMoreArrive(-2, {-1, 0, 1, 2}); // the one before the zero finds only later ones behind it
    ASSERT_TRUE(Fixture::finish(*writer));

    EXPECT_EQ(f.log->videoSlots(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(writer->droppedFrames(), 0);
    const auto primeSlot = [](int slot) {
        return static_cast<std::int64_t>(std::floor((frameAt(slot).hostSeconds - kZero) * 25.0));
    };
    std::lock_guard lock(f.log->mutex);
    EXPECT_EQ(f.log->primed, (std::vector<std::int64_t>{primeSlot(-20), primeSlot(-11), primeSlot(-2)}));
}

// The pictures waiting on all writers share one memory budget: a picture that would
// exceed it is dropped like one that finds the queue full, and the budget is given back
// as pictures leave the queues.
TEST(ISOVideoWriterTest, PicturesBeyondTheSharedMemoryBudgetAreDropped)
{
    Fixture f;
    auto writer = f.make();
    f.controls->closeGate();
    writer->append(frameAt(0));
    const std::size_t spare = PictureQueueBudget::limitBytes() - PictureQueueBudget::reservedBytes();
    ASSERT_TRUE(PictureQueueBudget::reserve(spare - 100)); // less than one more picture fits
    writer->append(frameAt(1));
    writer->append(frameAt(-1)); // before the zero: not counted
    EXPECT_EQ(writer->droppedFrames(), 1);
    EXPECT_EQ(writer->pendingCount(), 1);
    PictureQueueBudget::release(spare - 100);
    writer->append(frameAt(2));
    EXPECT_EQ(writer->pendingCount(), 2);
    f.controls->openGate();
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(writer->appendedFrames(), 2); // slots 0 and 2 (slot 1 is refilled with a repeat)
    EXPECT_EQ(PictureQueueBudget::reservedBytes(), 0u);
}

// Pictures wait on the queue in the encoder's own format when that is smaller than BGRA:
// converted on the thread that hands them over, so the source's buffer goes back at once
// and the shared budget counts the smaller frame. ProRes' 10-bit 4:2:2 is as large as
// BGRA, and a picture scaled up to a fixed size would grow, so those wait as they are and
// the sink converts them.
struct AdmissionCase {
    const char* name;
    VideoCodecOption codec;
    RecordingQuality::ResolutionOption resolution;
    int pictureWidth, pictureHeight;
    std::optional<AVPixelFormat> frameFormat; // none: waits as BGRA
    int frameWidth, frameHeight;
};

void PrintTo(const AdmissionCase& c, std::ostream* out)
{
    *out << c.name;
}

class AdmissionTable : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTable, PicturesWaitInTheEncodersFormatWhenThatIsSmaller)
{
    const AdmissionCase& c = GetParam();
    Fixture f;
    VideoEncodingSettings encoding = h264(c.resolution);
    encoding.codec = c.codec;
    MovieWriterBackend backend = FakeMovieSink::backend(f.log, f.controls);
    backend.convertOnAdmission = MovieWriterBackend::ffmpeg().convertOnAdmission;
    ISOVideoWriter writer(QStringLiteral("Cam A"), QStringLiteral("/tmp/Cam1_Cam A.mov"), encoding, kZero, f.startDate,
                          25.0, backend);

    f.controls->closeGate(); // the first picture waits inside the encoder, the second on the queue
    writer.append(frameAt(0, c.pictureWidth, c.pictureHeight));
    ASSERT_TRUE(test::waitUntil([&] { return writer.outputSize().has_value(); }));
    const VideoFrame second = frameAt(1, c.pictureWidth, c.pictureHeight);
    const std::size_t reservedBefore = PictureQueueBudget::reservedBytes();
    writer.append(second);
    const std::size_t waiting = PictureQueueBudget::reservedBytes() - reservedBefore;
    if (c.frameFormat) {
        EXPECT_EQ(second.pixelBuffer->useCount(), 1); // the writer holds only the converted frame
        EXPECT_LT(waiting, second.pixelBuffer->byteCount() / 2);
    } else {
        EXPECT_EQ(second.pixelBuffer->useCount(), 2);
        EXPECT_EQ(waiting, second.pixelBuffer->byteCount());
    }
    f.controls->openGate();
    ASSERT_TRUE(Fixture::finish(writer));

    std::lock_guard lock(f.log->mutex);
    ASSERT_EQ(f.log->video.size(), 2u);
    for (const auto& append : f.log->video) {
        EXPECT_EQ(append.frameFormat, c.frameFormat);
        EXPECT_EQ(append.picture == nullptr, c.frameFormat.has_value());
        if (c.frameFormat) {
            EXPECT_EQ(append.frameWidth, c.frameWidth);
            EXPECT_EQ(append.frameHeight, c.frameHeight);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AdmissionTable,
    ::testing::Values(AdmissionCase{"H264", VideoCodecOption::h264, RecordingQuality::ResolutionOption::automatic, 640,
                                    360, AV_PIX_FMT_YUV420P, 640, 360},
                      // Fitted on admission into the quality's size, as the encoder takes it.
                      AdmissionCase{"HEVCScaledDown", VideoCodecOption::hevc, RecordingQuality::ResolutionOption::hd720,
                                    1920, 1080, AV_PIX_FMT_YUV420P, 1280, 720},
                      AdmissionCase{"H264ScaledUp", VideoCodecOption::h264, RecordingQuality::ResolutionOption::hd1080,
                                    640, 360, std::nullopt, 0, 0},
                      AdmissionCase{"ProRes", VideoCodecOption::proRes422, RecordingQuality::ResolutionOption::automatic,
                                    640, 360, std::nullopt, 0, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A picture handed over again, as a still image delivers its one picture at its rate, waits
// as the frame of its first conversion instead of being converted again, while the writer
// keeps no handle to it. A pool's buffer recycled at the same address with a new picture
// is converted afresh.
TEST(ISOVideoWriterTest, APictureHandedOverAgainIsConvertedOnceARecycledBufferAgain)
{
    Fixture f;
    MovieWriterBackend backend = FakeMovieSink::backend(f.log, f.controls);
    backend.convertOnAdmission = MovieWriterBackend::ffmpeg().convertOnAdmission;
    ISOVideoWriter writer(QStringLiteral("Cam A"), QStringLiteral("/tmp/Cam1_Cam A.mov"), h264(), kZero, f.startDate,
                          25.0, backend);
    auto pool = PixelBufferPool::create(64, 36);
    ASSERT_TRUE(pool);
    const auto pictureAt = [&](int slot, std::uint32_t argb) {
        WritablePixelBuffer buffer = pool->acquire();
        buffer->fill(argb);
        return VideoFrame{std::move(buffer), kZero + slot / 25.0};
    };

    f.controls->closeGate(); // every picture after the first waits on the queue
    writer.append(pictureAt(0, 0xFF000000));
    ASSERT_TRUE(test::waitUntil([&] { return writer.outputSize().has_value(); }));
    VideoFrame still = pictureAt(1, 0xFFFFFFFF);
    const PixelBuffer* stillBuffer = still.pixelBuffer.get();
    writer.append(still);
    writer.append(VideoFrame{still.pixelBuffer, kZero + 2 / 25.0});
    EXPECT_EQ(still.pixelBuffer->useCount(), 1);
    still = {};
    const VideoFrame recycled = pictureAt(3, 0xFF00FF00);
    ASSERT_EQ(recycled.pixelBuffer.get(), stillBuffer); // the pool handed the same buffer out again
    writer.append(recycled);
    f.controls->openGate();
    ASSERT_TRUE(Fixture::finish(writer));

    std::lock_guard lock(f.log->mutex);
    ASSERT_EQ(f.log->video.size(), 4u);
    EXPECT_EQ(f.log->video[2].framePixels, f.log->video[1].framePixels);
    EXPECT_NE(f.log->video[3].framePixels, f.log->video[1].framePixels);
}

TEST(MovieWriterSetupTest, AboutASecondOfPicturesMayWait)
{
    EXPECT_EQ(MovieWriterSetup::maxPendingPictures(25.0), 25);
    EXPECT_EQ(MovieWriterSetup::maxPendingPictures(50.0), 50);
    EXPECT_EQ(MovieWriterSetup::maxPendingPictures(29.97), 30);
    EXPECT_EQ(MovieWriterSetup::maxPendingPictures(2.0), MovieWriterSetup::kMinPendingPictures);
    EXPECT_EQ(MovieWriterSetup::maxPendingPictures(0.0), MovieWriterSetup::kMinPendingPictures);
}

TEST(ISOVideoWriterTest, PicturesOfAnotherSizeAreFittedAndLoggedOnce)
{
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make(h264(RecordingQuality::ResolutionOption::hd1080));
    writer->append(frameAt(0, 1280, 720));
    writer->append(frameAt(1, 640, 480));
    writer->append(frameAt(2, 640, 480));
    writer->append(frameAt(3, 1280, 720));
    ASSERT_TRUE(Fixture::finish(*writer));

    EXPECT_EQ(writer->appendedFrames(), 4);
    EXPECT_EQ(writer->outputSize(), (MovieSize{1920, 1080})); // the quality's size, whatever the source
    EXPECT_EQ(capture.count(QStringLiteral("ISO-writer Cam A: frame i 640x480 skaleres til canvas 1280x720")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("ISO-writer startet: Cam A 1280x720 → Cam1_Cam A.mov")), 1);
    std::lock_guard lock(f.log->mutex);
    EXPECT_EQ(f.log->settings->canvasWidth, 1280);
    EXPECT_EQ(f.log->settings->video.width, 1920);
    EXPECT_TRUE(f.log->settings->video.fitToSize);
}

TEST(ISOVideoWriterTest, AWriterWithoutPicturesFinishesAtOnceWithoutAFile)
{
    Fixture f;
    auto writer = f.make();
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(f.log->sinksMade, 0);
    EXPECT_TRUE(f.log->finishedMovies.empty());
    EXPECT_FALSE(writer->outputSize());
    EXPECT_FALSE(writer->failed());

    // Pictures wholly before the zero configure the movie but write no slot: no timecode.
    auto early = f.make();
    early->append(frameAt(-10));
    ASSERT_TRUE(Fixture::finish(*early));
    EXPECT_EQ(f.log->finishCalls, 1);
    EXPECT_TRUE(f.log->finishedMovies.empty());
}

struct StartCase {
    const char* name;
    MovieSink::StartFailure failure;
    Error expected;
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}


class ISOVideoWriterStartTable : public ::testing::TestWithParam<StartCase> {};

TEST_P(ISOVideoWriterStartTable, AFailedSetUpIsLatchedWithItsError)
{
    const StartCase& c = GetParam();
    test::LogCapture capture;
    Fixture f;
    f.controls->startFailure = c.failure;
    auto writer = f.make();
    writer->append(frameAt(0));
    ASSERT_TRUE(test::waitUntil([&] { return writer->failed(); }));
    writer->append(frameAt(1)); // ignored, not counted
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(writer->lastError(), c.expected);
    EXPECT_EQ(writer->droppedFrames(), 0);
    EXPECT_EQ(f.log->sinksMade, 1);
    EXPECT_TRUE(f.log->finishedMovies.empty());
    EXPECT_EQ(capture.count(QStringLiteral("ISO-writer Cam A: opsætning fejlede: ") + c.expected.description()), 1);
}

using Stage = MovieSink::StartFailure::Stage;
const Error kDiskError{QStringLiteral("MovieFile"), 13, QStringLiteral("Could not create the movie file x: Permission denied")};

INSTANTIATE_TEST_SUITE_P(
    Cases, ISOVideoWriterStartTable,
    ::testing::Values(
        StartCase{"EncoderRefused", {Stage::addInput, Error{QStringLiteral("MovieSink"), 1, QStringLiteral("no encoder")}},
                  Error{QStringLiteral("ISOVideoWriter"), 1, QStringLiteral("Writer afviste video-input (Cam A)")}},
        StartCase{"StartWithoutReason", {Stage::startWriting, std::nullopt},
                  Error{QStringLiteral("ISOVideoWriter"), 2, QStringLiteral("startWriting fejlede (Cam A)")}},
        StartCase{"StartWithReason", {Stage::startWriting, kDiskError}, kDiskError},
        StartCase{"FileNotCreated", {Stage::createFile, kDiskError}, kDiskError}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ISOVideoWriterTest, AnExceptionInAnAppendMarksTheWriterFailed)
{
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make();
    writer->append(frameAt(0));
    ASSERT_TRUE(test::waitUntil([&] { return f.log->videoSlots().size() == 1; }));
    f.controls->throwOnAppend = true;
    writer->append(frameAt(1));
    ASSERT_TRUE(test::waitUntil([&] { return writer->failed(); }));
    f.controls->throwOnAppend = false;
    for (int slot = 2; slot < 20; ++slot)
        writer->append(frameAt(slot)); // discarded without counting
    ASSERT_TRUE(Fixture::finish(*writer));

    EXPECT_EQ(writer->appendedFrames(), 1);
    EXPECT_EQ(writer->droppedFrames(), 0);
    EXPECT_EQ(writer->lastError()->code, 4);
    EXPECT_EQ(capture.count(QStringLiteral(
                  "ISO-writer Cam A: append kastede exception – markeres fejlet: std::runtime_error: encoder exploded")),
              1);
    // The movie up to the failure is still closed properly and stamped.
    EXPECT_EQ(f.log->finishedMovies.size(), 1u);
}

TEST(ISOVideoWriterTest, AFailingDiskStopsTheWriterWithOneLogLine)
{
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make();
    for (int slot = 0; slot < 3; ++slot)
        writer->append(frameAt(slot));
    ASSERT_TRUE(test::waitUntil([&] { return f.log->videoSlots().size() == 3; }));
    const Error full{QStringLiteral("MovieFile"), 28, QStringLiteral("Could not write the movie file: No space left on device")};
    f.controls->failNow(full);
    for (int slot = 3; slot < 9; ++slot)
        writer->append(frameAt(slot));
    ASSERT_TRUE(test::waitUntil([&] { return writer->failed(); }));
    f.controls->picturesKeptOnFailure = 2; // the third picture's fragment was torn
    ASSERT_TRUE(Fixture::finish(*writer));

    EXPECT_EQ(writer->lastError(), full);
    EXPECT_EQ(capture.count(QStringLiteral("ISO-writer Cam A fejlede: ") + full.message), 1);
    EXPECT_EQ(f.log->finishCalls, 1); // the file is let go
    // The record counts what the file kept, and that part is finished like any movie.
    EXPECT_EQ(writer->appendedFrames(), 2);
    EXPECT_EQ(f.log->finishedMovies.size(), 1u);
}

TEST(ISOVideoWriterTest, AFailedFinishIsReportedAsAFailure)
{
    test::LogCapture capture;
    Fixture f;
    f.controls->failOnFinish = true;
    auto writer = f.make();
    writer->append(frameAt(0));
    writer->append(frameAt(1));
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_TRUE(writer->failed());
    EXPECT_EQ(capture.count(QStringLiteral("ISO-writer Cam A finish fejlede: No space left on device")), 1);
    EXPECT_EQ(writer->appendedFrames(), 2);
    EXPECT_EQ(f.log->finishedMovies.size(), 1u);
}

// A failure that tore the movie's only fragment leaves a movie without a picture: no
// finishing step, and the record counts none.
TEST(ISOVideoWriterTest, AFailureThatKeptNoPictureLeavesNoMovie)
{
    Fixture f;
    f.controls->failOnFinish = true;
    f.controls->picturesKeptOnFailure = 0;
    auto writer = f.make();
    for (int slot = 0; slot < 3; ++slot)
        writer->append(frameAt(slot));
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_TRUE(writer->failed());
    EXPECT_EQ(writer->appendedFrames(), 0);
    EXPECT_TRUE(f.log->finishedMovies.empty());
}

} // namespace
} // namespace kb
