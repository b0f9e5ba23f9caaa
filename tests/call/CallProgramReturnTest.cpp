// The program return: pictures at the program rate scaled to 720 lines, and the order
// of the two publications when one fails.

#include "call/CallProgramPublisher.h"
#include "call/CallTestSupport.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace kb {
namespace {

using test::CallRig;

TEST(CallProgramReturnTest, A1080ProgramAt50GoesBackAsAbout100PicturesIn2Seconds)
{
    auto room = std::make_shared<FakeMediaRoom>();
    const PixelBufferRef program(test::solidBuffer(1920, 1080, 0xff3060a0));
    // The provider reads program by reference at each call, so program is declared first and
    // outlives the publisher.
    CallProgramPublisher publisher(room, 50, [&] { return program; });
    // 1000 ms / 50 pictures = 20 ms.
    EXPECT_EQ(publisher.tickIntervalMilliseconds(), 20);
    bool published = false;
    publisher.start([&] { published = true; });
    ASSERT_TRUE(test::waitUntil([&] { return published; }, std::chrono::seconds(30)));
    // Count over 2 s from a point after the start-up.
    const int before = room->record().capturedFrames;
    QTest::qWait(2000);
    const auto record = room->record();
    const int sent = record.capturedFrames - before;
    // On a loaded machine the timer may run late; never more than the rate allows.
    EXPECT_LE(sent, 105);
    EXPECT_GE(sent, 70) << "skipped " << publisher.skippedTicks();
    // 1080 lines become 720, so the width shrinks by the same two thirds, from 1920 to 1280.
    EXPECT_TRUE(record.capturedSizes.count() > 0 && record.capturedSizes.last() == "1280x720");
    bool stopped = false;
    // The callback writes to a local variable, so the test waits for it before leaving the scope.
    publisher.stop([&] { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, std::chrono::seconds(30)));
}

TEST(CallProgramReturnTest, PicturesOf720LinesGoUnscaledAndNoProgramSendsNothing)
{
    auto room = std::make_shared<FakeMediaRoom>();
    PixelBufferRef program;
    // A rate of 0 cannot be divided into an interval; the publisher falls back to one tick a
    // second.
    CallProgramPublisher publisher(room, 0, [&] { return program; });
    EXPECT_EQ(publisher.tickIntervalMilliseconds(), 1000);
    publisher.start([] {});
    // Longer than one interval, so at least one tick should meet the null program.
    QTest::qWait(1200);
    EXPECT_EQ(room->record().capturedFrames, 0);
    // The publisher is not told: it finds the new picture the next time it asks the provider.
    program = PixelBufferRef(test::solidBuffer(1280, 720, 0xff000000));
    ASSERT_TRUE(test::waitUntil([&] { return room->record().capturedFrames >= 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(room->record().capturedSizes.first(), "1280x720");
    EXPECT_FALSE(publisher.hasScaler());
}

TEST(CallProgramReturnTest, AFailedPictureStillTriesTheSound)
{
    CallRig rig;
    AudioCaptureEngine engine;
    rig.client->setAudioEngine(&engine);
    const PixelBufferRef program(test::solidBuffer(1920, 1080, 0xff3060a0));
    rig.client->programFrameProvider = [&] { return program; };
    // This error refuses picture and sound alike, which is why both log lines end in its text.
    rig.room->setScript({std::nullopt, false, Error{"Room", 2, "no room for video"}, {}});
    ASSERT_TRUE(rig.startLive());
    ASSERT_TRUE(test::waitUntil(
        [&] { return rig.log.count(QStringLiteral("Call program-lyd kunne ikke publiceres: no room for video")) == 1; },
        std::chrono::seconds(30)));
    // Checked without a wait: the picture's failure must be logged by the time the sound's is,
    // which fixes the order.
    EXPECT_EQ(rig.log.count(QStringLiteral("Call: program-retur kunne ikke publiceres: no room for video")), 1);
    // The timer stopped with the failure: nothing more is sent (after a picture that was
    // being scaled at that moment).
    QTest::qWait(100);
    const int sent = rig.room->record().capturedFrames;
    QTest::qWait(200);
    EXPECT_EQ(rig.room->record().capturedFrames, sent);
    // A sound track that was not published must leave no sink behind in the engine.
    EXPECT_FALSE(engine.callReturnSink());
    // The engine and the program are destroyed before the rig, whose client refers to both, so the
    // call has to end here.
    ASSERT_TRUE(rig.stopIdle());
}

TEST(CallProgramReturnTest, WithoutAnEngineThereIsNoSoundTrack)
{
    CallRig rig;
    const PixelBufferRef program(test::solidBuffer(1280, 720, 0xff000000));
    rig.client->programFrameProvider = [&] { return program; };
    ASSERT_TRUE(rig.startLive());
    ASSERT_TRUE(test::waitUntil([&] { return rig.room->record().published.contains("video:program"); },
                                std::chrono::seconds(30)));
    // A track that should not appear cannot be waited for, so this gives it time to show up by
    // mistake.
    QTest::qWait(200);
    EXPECT_EQ(rig.room->record().published, QStringList{"video:program"});
    ASSERT_TRUE(rig.stopIdle());
}

} // namespace
} // namespace kb
