/*
 * Drives ProgramWriter through its public calls with a fake movie sink in place of a real encoder,
 * and checks which pictures and sound blocks reach the sink, at which slots and sample positions.
 * A Fixture builds the writer and shares two objects with the sink: the log of what arrived, and
 * the controls that hold, refuse, throw or fail. Appends are handled asynchronously, so a test
 * waits for a condition or for finish before it reads the results. Times are seconds on the
 * recording's clock, where kZero is the movie's zero.
 */
#include "recording/ProgramWriter.h"

#include "FakeMovieSink.h"
#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <future>

namespace kb {
namespace {

using test::FakeMovieSink;
using Clock = std::chrono::system_clock;

// Because the zero is not 0, a time that was never counted from it shows up as a wrong slot or
// position.
constexpr double kZero = 500.0;
constexpr double kRate = 48000.0;

// Slot 3 lies at 500.12 s and slot -1 at 499.96 s, before the zero. The 25 here must equal the
// rate that make() passes, or slot n no longer lands on the writer's grid index n.
VideoFrame frameAt(double slot, int width = 64, int height = 36)
{
    return VideoFrame{test::solidBuffer(width, height, 0xFF808080), kZero + slot / 25.0};
}

// A block of `frames` stereo frames whose left sample i is i / 100000 (so a test can tell
// which sample came first) and whose right samples are silent.
std::vector<float> block(int frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i) * 2] = float(i) / 100000.0f;
    return samples;
}

// The log and the controls are shared pointers because the sink uses them too; a test can still
// read the log after the writer has finished.
struct Fixture {
    std::shared_ptr<FakeMovieSink::Log> log = std::make_shared<FakeMovieSink::Log>();
    std::shared_ptr<FakeMovieSink::Controls> controls = std::make_shared<FakeMovieSink::Controls>();
    Clock::time_point startDate = Clock::now();

    std::unique_ptr<ProgramWriter> make(std::optional<MovieSize> canvas = std::nullopt)
    {
        VideoEncodingSettings encoding;
        encoding.codec = VideoCodecOption::proRes422;
        return std::make_unique<ProgramWriter>(QStringLiteral("/tmp/Program.mov"), encoding, kZero, startDate, kRate,
                                               25.0, canvas, FakeMovieSink::backend(log, controls));
    }

    // Waits for room first, since a picture that meets a full queue is dropped and would spoil the
    // counts. A failed ASSERT here leaves only this helper, not the calling test.
    static void feed(ProgramWriter& writer, const VideoFrame& frame)
    {
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); }));
        writer.appendVideo(frame);
    }

    // Blocks until the writer reports that it is done, for ten seconds at most. It returns a bool
    // so that the test itself can assert on it and stop.
    static bool finish(ProgramWriter& writer)
    {
        std::promise<void> done;
        auto future = done.get_future();
        writer.finish([&done] { done.set_value(); });
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    // Copies under the lock, so a test can examine the blocks while the sink may still be adding
    // to the log.
    std::vector<FakeMovieSink::AudioAppend> audio() const
    {
        std::lock_guard lock(log->mutex);
        return log->audio;
    }
};

TEST(ProgramWriterTest, APictureFindingASecondOfPicturesWaitingIsDroppedUnlessItLiesBeforeTheZero)
{
    Fixture f;
    auto writer = f.make();
    const int second = writer->maxPendingFrames();
    EXPECT_EQ(second, static_cast<int>(std::ceil(writer->gridFPS())));
    // With the gate closed the pictures stay pending, so the loop below fills the queue exactly to
    // its limit.
    f.controls->closeGate();
    for (int slot = 0; slot < second; ++slot)
        writer->appendVideo(frameAt(slot));
    // The queue is full for both of the next pictures, but only the one on the grid counts as
    // dropped; the one before the zero is ignored.
    writer->appendVideo(frameAt(-1));
    EXPECT_EQ(writer->droppedFrames(), 0);
    writer->appendVideo(frameAt(second));
    EXPECT_EQ(writer->droppedFrames(), 1);
    f.controls->openGate();
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(f.log->videoSlots().size(), std::size_t(second));
}

TEST(ProgramWriterTest, TheFirstSoundBlockIsTrimmedToTheFirstPicture)
{
    Fixture f;
    auto writer = f.make();
    writer->appendAudio(block(1024), 1024, kZero - 0.5); // waits for the picture, then lies before it
    writer->appendVideo(frameAt(1));                     // the program starts at 0.04 s
    // Blocks of 1024 frames from the zero: the first lies wholly before the picture
    // (1920 frames to skip), the second keeps its last 128 frames.
    for (int n = 0; n < 4; ++n)
        writer->appendAudio(block(1024), 1024, kZero + n * 1024 / kRate);
    ASSERT_TRUE(Fixture::finish(*writer));

    // Five blocks went in and three come out. Positions count samples from the zero, not from the
    // first picture: 0.04 s x 48000 = 1920. The second block covers samples 1024 to 2047, so it
    // skips 1920 - 1024 = 896 frames and keeps 128.
    const auto audio = f.audio();
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[0].position, 1920);
    EXPECT_EQ(audio[0].frames, 128);
    EXPECT_FLOAT_EQ(audio[0].firstLeft, 896 / 100000.0f); // the block's 897th frame comes first
    EXPECT_EQ(audio[1].position, 2048);                     // later blocks follow without re-timing
    EXPECT_EQ(audio[2].position, 3072);
    EXPECT_EQ(audio[2].frames, 1024);
    std::lock_guard lock(f.log->mutex);
    ASSERT_TRUE(f.log->settings);
    EXPECT_EQ(f.log->settings->audioSampleRate, std::optional<double>(kRate));
}

// Sound can reach the writer before the picture of its time (the picture's thread is
// late): it waits, the newest two seconds of it, instead of being lost.
TEST(ProgramWriterTest, SoundBeforeTheFirstPictureWaitsForItUpToTwoSeconds)
{
    Fixture f;
    auto writer = f.make();
    // 141 blocks (3.008 s) from the zero on, all before the first picture at the zero.
    for (int n = 0; n < 141; ++n)
        writer->appendAudio(block(1024), 1024, kZero + n * 1024 / kRate);
    // The picture has to come after all the sound, because its arrival ends the waiting.
    writer->appendVideo(frameAt(0));
    ASSERT_TRUE(Fixture::finish(*writer));
    const auto audio = f.audio();
    // The oldest blocks went: 94 blocks are the fewest that still hold two seconds.
    ASSERT_EQ(audio.size(), 94u);
    // 94 x 1024 = 96256 frames cover the 96000 of two seconds, while 93 blocks would hold only
    // 95232. The 141 - 94 = 47 oldest blocks are gone, and the rest keep their own positions
    // instead of moving up to the picture.
    EXPECT_EQ(audio.front().position, 47 * 1024);
    EXPECT_EQ(audio.back().position, 140 * 1024);
    EXPECT_EQ(audio.back().frames, 1024);
}

TEST(ProgramWriterTest, ALateFirstBlockIsWrittenWholeAtItsOwnTime)
{
    Fixture f;
    auto writer = f.make();
    writer->appendVideo(frameAt(0));
    writer->appendAudio(block(1024), 1024, kZero + 4800.6 / kRate); // rounds to sample 4801
    // Its stamp alone would put it at sample 14400, but it is written at 4801 + 1024 = 5825,
    // straight after the first block.
    writer->appendAudio(block(512), 512, kZero + 0.3);         // follows the first, whatever its stamp
    ASSERT_TRUE(Fixture::finish(*writer));
    const auto audio = f.audio();
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].position, 4801);
    EXPECT_EQ(audio[0].frames, 1024);
    // The block's sample 0 comes first, so nothing was trimmed from its start.
    EXPECT_EQ(audio[0].firstLeft, 0.0f);
    EXPECT_EQ(audio[1].position, 4801 + 1024);
}

TEST(ProgramWriterTest, ARefusedBlockLeavesNoGap)
{
    Fixture f;
    auto writer = f.make();
    writer->appendVideo(frameAt(0));
    writer->appendAudio(block(100), 100, kZero);
    // The first block must have arrived before the refusal begins, or it could be refused as well.
    ASSERT_TRUE(test::waitUntil([&] { return f.audio().size() == 1; }));
    f.controls->refuseAppends = true;
    writer->appendAudio(block(100), 100, kZero + 100 / kRate);
    ASSERT_TRUE(Fixture::finish(*writer)); // drains the queue
    f.controls->refuseAppends = false;
    EXPECT_EQ(f.audio().size(), 1u);
    // A refused append loses that block but does not count as a failure of the writer.
    EXPECT_FALSE(writer->failed());
}

TEST(ProgramWriterTest, AFixedCanvasFitsOtherPicturesAndLogsOnce)
{
    // The capture stands before the writer is made, so that it also catches the line logged at the
    // start.
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make(MovieSize{1920, 1080});
    writer->appendVideo(frameAt(0, 1280, 720));
    writer->appendVideo(frameAt(1, 1280, 720));
    ASSERT_TRUE(Fixture::finish(*writer));
    // Two pictures of the same odd size give one line. The log texts are compared literally, so
    // rewording them in the writer means changing them here too.
    EXPECT_EQ(capture.count(QStringLiteral("Program-writer: frame i 1280x720 skaleres til canvas 1920x1080")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("Program-writer startet: 1920x1080 → Program.mov")), 1);
    EXPECT_EQ(writer->outputSize(), (MovieSize{1920, 1080}));
    std::lock_guard lock(f.log->mutex);
    EXPECT_EQ(f.log->settings->canvasWidth, 1920);
    EXPECT_EQ(f.log->settings->canvasHeight, 1080);
    EXPECT_EQ(f.log->video.size(), 2u);
}

TEST(ProgramWriterTest, HolesCountOnlyTheirUnfilledSlotsAndTimecodeFollowsTheFirstPicture)
{
    Fixture f;
    auto writer = f.make();
    for (int slot = 3; slot < 8; ++slot)
        Fixture::feed(*writer, frameAt(slot));
    // Slots 8 to 11 are empty: 8 and 9 are filled with copies, 10 and 11 are lost.
    Fixture::feed(*writer, frameAt(12)); // a hole of 4 within the first second: 2 copies, 2 lost
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(writer->droppedFrames(), 3 + 2); // the late start's 3 slots and the hole's 2
    // The comparison is exact. 3 / 25 gives 0.12, while 500.12 - 500 in doubles does not, so the
    // offset cannot be a plain difference of the two times.
    EXPECT_EQ(writer->firstFrameOffset(), std::optional<double>(0.12));
    EXPECT_EQ(f.log->videoSlots(), (std::vector<std::int64_t>{3, 4, 5, 6, 7, 8, 9, 12}));
    std::lock_guard lock(f.log->mutex);
    ASSERT_EQ(f.log->finishedMovies.size(), 1u);
    EXPECT_EQ(f.log->finishedMovies[0].startFrames, Timecode::timeOfDayFrames(f.startDate, 25.0) + 3);
}

TEST(ProgramWriterTest, DiagnosticStateAndFailureLatch)
{
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make();
    // Nothing is opened before the first picture, so readiness and status are still dashes and the
    // last index is -1.
    EXPECT_EQ(writer->diagnosticState(), QStringLiteral("pending=0 dropped=0 videoReady=- status=- lastIdx=-1"));

    writer->appendVideo(frameAt(0));
    writer->appendVideo(frameAt(1));
    // Both pictures must be in the log before the failure is set, or it could hit one of them
    // instead of the third.
    ASSERT_TRUE(test::waitUntil([&] { return f.log->videoSlots().size() == 2; }));
    EXPECT_EQ(writer->diagnosticState(), QStringLiteral("pending=0 dropped=0 videoReady=true status=1 lastIdx=1"));

    // The disk fills: the next picture notices, the writer stops, and sound is no longer written.
    f.controls->failNow(Error{QStringLiteral("MovieFile"), 28, QStringLiteral("No space left on device")});
    writer->appendVideo(frameAt(2));
    // Waiting for the latch makes sure that the picture and the sound below meet a writer that has
    // already failed.
    ASSERT_TRUE(test::waitUntil([&] { return writer->failed(); }));
    writer->appendVideo(frameAt(3));
    writer->appendAudio(block(100), 100, kZero + 0.1);
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_TRUE(f.audio().empty());
    EXPECT_EQ(writer->lastError()->code, 28);
    EXPECT_EQ(capture.count(QStringLiteral("Program-writer fejlede: No space left on device")), 1);
    // lastIdx stays 1 because picture 2 was never written, and dropped stays 0: pictures that a
    // failed writer discards are not counted as dropped.
    EXPECT_EQ(writer->diagnosticState(), QStringLiteral("pending=0 dropped=0 videoReady=false status=3 lastIdx=1"));
    // The two pictures the movie kept are finished like any movie.
    EXPECT_EQ(writer->appendedFrames(), 2);
    EXPECT_EQ(f.log->finishedMovies.size(), 1u);
}

TEST(ProgramWriterTest, AnExceptionInASoundAppendMarksTheWriterFailed)
{
    test::LogCapture capture;
    Fixture f;
    auto writer = f.make();
    writer->appendVideo(frameAt(0));
    // The picture has to be through first, so that the exception strikes the sound append and not
    // the picture's.
    ASSERT_TRUE(test::waitUntil([&] { return f.log->videoSlots().size() == 1; }));
    f.controls->throwOnAppend = true;
    writer->appendAudio(block(100), 100, kZero);
    ASSERT_TRUE(test::waitUntil([&] { return writer->failed(); }));
    // The sink works again from here on, so it is the writer's failed state that keeps the next
    // picture out.
    f.controls->throwOnAppend = false;
    writer->appendVideo(frameAt(1)); // discarded
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_EQ(f.log->videoSlots().size(), 1u);
    EXPECT_EQ(writer->droppedFrames(), 0);
    EXPECT_EQ(capture.count(QStringLiteral(
                  "Program-writer: lyd-append kastede exception – markeres fejlet: std::runtime_error: encoder exploded")),
              1);
}

TEST(ProgramWriterTest, ASetUpFailureUsesTheProgramWritersTexts)
{
    test::LogCapture capture;
    Fixture f;
    // Set before the first picture, since that picture is what makes the writer set up its sink.
    f.controls->startFailure = MovieSink::StartFailure{MovieSink::StartFailure::Stage::addInput,
                                                       Error{QStringLiteral("MovieSink"), 1, QStringLiteral("FFmpeg has no encoder named prores")}};
    auto writer = f.make();
    writer->appendVideo(frameAt(0));
    // finish still calls back when the set-up failed, so a caller waiting for it does not hang.
    ASSERT_TRUE(Fixture::finish(*writer));
    EXPECT_TRUE(writer->failed());
    // The error that callers see carries the writer's own domain and text; the sink's reason
    // appears only in brackets in the log line.
    EXPECT_EQ(writer->lastError(), (Error{QStringLiteral("ProgramWriter"), 1, QStringLiteral("Writer afviste input")}));
    EXPECT_EQ(capture.count(QStringLiteral(
                  "Program-writer: opsætning fejlede: Writer afviste input (FFmpeg has no encoder named prores)")),
              1);
}

} // namespace
} // namespace kb
