#include "app/sources/VideoRouter.h"

#include "platform/HostClock.h"
#include "recording/FakeVideoRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kb {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// A manual host clock for the duration of a test.
class ManualClock {
public:
    explicit ManualClock(double start) : now_(start) {}
    void set(double seconds) { now_.store(seconds); }
    double now() const { return now_.load(); }

private:
    std::atomic<double> now_;
    HostClock::ScopedOverride override_{[this] { return now_.load(); }};
};

VideoFrame solidFrame(std::uint32_t argb, double hostSeconds, int width = 64, int height = 36)
{
    return VideoFrame{test::solidBuffer(width, height, argb), hostSeconds};
}

std::uint32_t centre(const VideoFrame& frame)
{
    return frame.pixelBuffer->pixel(frame.pixelBuffer->width() / 2, frame.pixelBuffer->height() / 2);
}

// A router with sources A and B registered and a fake recorder attached.
struct RouterFixture : ::testing::Test {
    void SetUp() override
    {
        router.setRecorder(recorder);
        router.registerSource(a, storeA);
        router.registerSource(b, storeB);
    }

    // What a managed source does with a picture: store it, then route it.
    void deliver(const QUuid& id, const VideoFrame& frame)
    {
        (id == a ? storeA : storeB)->setLatest(frame);
        router.route(frame, id);
    }

    std::shared_ptr<test::FakeVideoRecorder> recorder = std::make_shared<test::FakeVideoRecorder>();
    VideoRouter router;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    std::shared_ptr<FrameStore> storeA = std::make_shared<FrameStore>();
    std::shared_ptr<FrameStore> storeB = std::make_shared<FrameStore>();
};

TEST_F(RouterFixture, WithoutProgramSourceFramesStillReachTheirOwnMovies)
{
    deliver(a, solidFrame(kRed, 1.0));
    deliver(b, solidFrame(kBlue, 1.1));
    router.route(solidFrame(kGreen, 1.2), QUuid::createUuid()); // an id nobody registered

    EXPECT_FALSE(router.programFrameStore()->latest());
    EXPECT_TRUE(recorder->programFrames().empty());
    ASSERT_EQ(recorder->isoFrames().size(), 3u);
    EXPECT_EQ(recorder->isoFrames(a).at(0).hostSeconds, 1.0);
    EXPECT_EQ(recorder->isoFrames(b).at(0).hostSeconds, 1.1);
}

TEST_F(RouterFixture, ProgramPicturesGoToTheStoreAndToTheRecordingOnly)
{
    router.setProgramSourceID(a);
    deliver(a, solidFrame(kRed, 2.0));
    deliver(b, solidFrame(kBlue, 2.1));
    ASSERT_TRUE(router.programFrameStore()->latest());
    EXPECT_EQ(router.programFrameStore()->latest()->hostSeconds, 2.0);
    ASSERT_EQ(recorder->programFrames().size(), 1u);

    recorder->setRecording(false);
    deliver(a, solidFrame(kRed, 2.2));
    EXPECT_EQ(router.programFrameStore()->latest()->hostSeconds, 2.2);
    EXPECT_EQ(recorder->programFrames().size(), 1u);
}

TEST_F(RouterFixture, CutShowsTheNewSourceAtOnceStampedWithTheCutTime)
{
    ManualClock clock(50.0);
    router.setProgramSourceID(a);
    deliver(a, solidFrame(kRed, 49.9));
    deliver(b, solidFrame(kBlue, 49.95));

    clock.set(50.0);
    router.setProgramSourceID(b);
    auto program = router.programFrameStore()->latest();
    ASSERT_TRUE(program);
    EXPECT_EQ(program->pixelBuffer, storeB->latest()->pixelBuffer);
    EXPECT_EQ(program->hostSeconds, 50.0);
    EXPECT_EQ(recorder->programFrames().back().hostSeconds, 50.0);

    deliver(a, solidFrame(kRed, 50.04)); // A is no longer on program
    EXPECT_EQ(router.programFrameStore()->latest()->hostSeconds, 50.0);
    EXPECT_EQ(router.programSourceID(), b);
}

// A fade from A (red) to B (blue) of 0.5 s begun at T = 10: what B's picture at each
// offset puts on the program, and whether the fade is still under way afterwards.
TEST(VideoRouterFadeTest, TargetPicturesAcrossTheFade)
{
    struct Case {
        double offset;
        std::uint32_t expected;
        bool fadeContinues;
    };
    const Case cases[] = {
        {0.0, kRed, true},          // alpha 0: the picture being left
        {0.25, 0xFF800080u, true},  // half and half
        {0.45, 0xFF1A00E6u, true},  // 90 % blue
        {0.5, kBlue, false},        // the fade is over: unblended
        {0.8, kBlue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        ManualClock clock(10.0);
        auto recorder = std::make_shared<test::FakeVideoRecorder>();
        VideoRouter router;
        router.setRecorder(recorder);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        auto storeA = std::make_shared<FrameStore>();
        router.registerSource(a, storeA);
        router.registerSource(b, std::make_shared<FrameStore>());
        storeA->setLatest(solidFrame(kRed, 9.98));
        router.beginTransition(a, b, 0.5);
        router.setProgramSourceID(b); // B's store is empty: nothing is delivered yet
        EXPECT_FALSE(router.programFrameStore()->latest());

        const VideoFrame target = solidFrame(kBlue, 10.0 + c.offset);
        router.route(target, b);
        const auto program = router.programFrameStore()->latest();
        ASSERT_TRUE(program);
        EXPECT_TRUE(test::nearColour(centre(*program), c.expected, 2)) << std::hex << centre(*program);
        EXPECT_EQ(program->hostSeconds, 10.0 + c.offset);
        EXPECT_EQ(router.transition().has_value(), c.fadeContinues);
        if (!c.fadeContinues) {
            EXPECT_EQ(program->pixelBuffer, target.pixelBuffer); // not a copy
        }
        ASSERT_EQ(recorder->isoFrames(b).size(), 1u);
        EXPECT_EQ(recorder->isoFrames(b)[0].pixelBuffer, target.pixelBuffer); // the movie gets the original
    }
}

TEST_F(RouterFixture, PicturesOfTheSourceBeingLeftAreSuppressedDuringAFade)
{
    ManualClock clock(10.0);
    router.setProgramSourceID(a);
    deliver(a, solidFrame(kRed, 9.99));
    router.beginTransition(a, b, 0.5);
    router.setProgramSourceID(b);
    const auto before = router.programFrameStore()->latest();

    deliver(a, solidFrame(kGreen, 10.1));
    deliver(a, solidFrame(kGreen, 10.3));
    EXPECT_EQ(router.programFrameStore()->latest()->pixelBuffer, before->pixelBuffer);
    EXPECT_EQ(recorder->isoFrames(a).size(), 3u); // A's own movie still gets them

    // A's newest picture is what B blends with.
    deliver(b, solidFrame(kBlue, 10.25));
    EXPECT_TRUE(test::nearColour(centre(*router.programFrameStore()->latest()), 0xFF008080u, 2));
}

TEST_F(RouterFixture, FadeWhoseTargetStopsEndsOneSecondAfterItsPlannedEnd)
{
    ManualClock clock(10.0);
    deliver(a, solidFrame(kRed, 9.99));
    router.beginTransition(a, b, 0.5);
    router.setProgramSourceID(b);

    deliver(a, solidFrame(kRed, 11.4));
    EXPECT_TRUE(router.transition());
    deliver(a, solidFrame(kRed, 11.6)); // after T + 0.5 + 1
    EXPECT_FALSE(router.transition());

    deliver(a, solidFrame(kRed, 11.7)); // B is the program source now
    EXPECT_FALSE(router.programFrameStore()->latest());
}

TEST_F(RouterFixture, UnregisteringTheTargetEndsTheFade)
{
    ManualClock clock(10.0);
    router.beginTransition(a, b, 0.5);
    router.unregister(b);
    EXPECT_FALSE(router.transition());
    EXPECT_FALSE(router.isRegistered(b));

    router.beginTransition(a, QUuid::createUuid(), 0.5);
    router.unregister(a);
    EXPECT_FALSE(router.transition());
}

TEST(VideoRouterFadeTest, WithoutBlenderTheTargetShowsUnblended)
{
    ManualClock clock(10.0);
    VideoRouter router(nullptr);
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    auto storeA = std::make_shared<FrameStore>();
    router.registerSource(a, storeA);
    router.registerSource(b, std::make_shared<FrameStore>());
    storeA->setLatest(solidFrame(kRed, 9.9));
    router.beginTransition(a, b, 0.5);
    router.setProgramSourceID(b);
    const VideoFrame target = solidFrame(kBlue, 10.25);
    router.route(target, b);
    EXPECT_EQ(router.programFrameStore()->latest()->pixelBuffer, target.pixelBuffer);
    EXPECT_TRUE(router.transition());
}

TEST_F(RouterFixture, SyncFlashWhitensEachSourcesFirstPictureFromTheThresholdOnce)
{
    router.setProgramSourceID(a);
    router.flashAtHostTime(100.0, 0.02);
    const QUuid late = QUuid::createUuid();
    router.registerSource(late, std::make_shared<FrameStore>()); // registered after the flash

    struct Step {
        QUuid source;
        double stamp;
        bool white;
    };
    const Step steps[] = {
        {a, 99.97, false}, // before t − h
        {a, 99.98, true},  // the first at or after t − h
        {a, 100.02, false}, // only once
        {b, 99.5, false},
        {b, 100.5, true}, // a source that was silent flashes with its next picture
        {b, 100.54, false},
        {late, 100.1, false},
    };
    for (const auto& step : steps) {
        const VideoFrame frame = solidFrame(kRed, step.stamp);
        router.route(frame, step.source);
        const VideoFrame recorded = recorder->isoFrames().back().second;
        EXPECT_EQ(recorded.hostSeconds, step.stamp);
        EXPECT_EQ(centre(recorded) == kWhite, step.white) << step.stamp;
        EXPECT_EQ(recorded.pixelBuffer != frame.pixelBuffer, step.white) << step.stamp;
    }
    // A is on program: its white picture went there too, stamped with A's stamp.
    const auto program = recorder->programFrames();
    ASSERT_EQ(program.size(), 3u);
    EXPECT_EQ(centre(program[1]), kWhite);
    EXPECT_EQ(program[1].hostSeconds, 99.98);
    EXPECT_EQ(centre(program[2]), kRed);
}

TEST_F(RouterFixture, WhitePicturesAreMadePerSizeAndCached)
{
    for (int round = 0; round < 3; ++round) {
        router.flashAtHostTime(10.0 * round, 0.0);
        router.route(solidFrame(kRed, 10.0 * round, 64, 36), a);
        router.route(solidFrame(kRed, 10.0 * round, 32, 18), b);
    }
    EXPECT_EQ(router.whiteFramesMade(), 2);
    const auto frames = recorder->isoFrames();
    ASSERT_EQ(frames.size(), 6u);
    for (const auto& [id, frame] : frames) {
        EXPECT_EQ(centre(frame), kWhite);
        EXPECT_EQ(frame.pixelBuffer->width(), id == a ? 64 : 32);
        EXPECT_EQ(frame.pixelBuffer->height(), id == a ? 36 : 18);
    }
    EXPECT_EQ(frames[0].second.pixelBuffer, frames[2].second.pixelBuffer); // the cached picture
}

TEST_F(RouterFixture, FlashDuringAFadeGoesToTheProgramUnblended)
{
    ManualClock clock(10.0);
    deliver(a, solidFrame(kRed, 9.99));
    router.beginTransition(a, b, 0.5);
    router.setProgramSourceID(b);
    router.flashAtHostTime(10.2, 0.02);
    deliver(b, solidFrame(kBlue, 10.2));
    EXPECT_EQ(centre(*router.programFrameStore()->latest()), kWhite);
    EXPECT_EQ(centre(recorder->isoFrames(b).back()), kWhite);
    EXPECT_TRUE(router.transition());
    deliver(b, solidFrame(kBlue, 10.3)); // the next one blends again
    // alpha 0.6: 40 % red, 60 % blue.
    EXPECT_TRUE(test::nearColour(centre(*router.programFrameStore()->latest()), 0xFF660099u, 2))
        << std::hex << centre(*router.programFrameStore()->latest());
}

TEST_F(RouterFixture, StaleSourcesAreRepeatedStampedWithTheCheckTime)
{
    ManualClock clock(10.0);
    const QUuid silent = QUuid::createUuid();
    router.registerSource(silent, std::make_shared<FrameStore>()); // never delivered
    router.setProgramSourceID(a);
    deliver(a, solidFrame(kRed, 10.0));
    clock.set(10.15);
    deliver(b, solidFrame(kBlue, 10.15));

    clock.set(10.6); // A routed 0.6 s ago, B 0.45 s ago
    router.pumpStaleSources(0.5);
    ASSERT_EQ(recorder->isoFrames(a).size(), 2u);
    EXPECT_EQ(recorder->isoFrames(a)[1].hostSeconds, 10.6);
    EXPECT_EQ(recorder->isoFrames(a)[1].pixelBuffer, recorder->isoFrames(a)[0].pixelBuffer);
    EXPECT_EQ(recorder->isoFrames(b).size(), 1u);
    EXPECT_TRUE(recorder->isoFrames(silent).empty());
    EXPECT_EQ(router.programFrameStore()->latest()->hostSeconds, 10.6); // A is on program

    clock.set(10.9); // the repeat counts as a fresh route: A is not due yet, B is
    router.pumpStaleSources(0.5);
    EXPECT_EQ(recorder->isoFrames(a).size(), 2u);
    ASSERT_EQ(recorder->isoFrames(b).size(), 2u);
    EXPECT_EQ(recorder->isoFrames(b)[1].hostSeconds, 10.9);
}

TEST_F(RouterFixture, RemoveAllSourcesEmptiesTheTableAndClearsTheFade)
{
    router.beginTransition(a, b, 0.5);
    router.removeAllSources();
    EXPECT_FALSE(router.transition());
    EXPECT_FALSE(router.isRegistered(a));
    EXPECT_FALSE(router.isRegistered(b));
}

// Two fades begun in quick succession leave two targets' threads blending at once; every
// program picture must still be one whole, correct mix.
TEST_F(RouterFixture, BlenderUsedFromTwoDeliveryThreads)
{
    const QUuid c = QUuid::createUuid();
    auto storeC = std::make_shared<FrameStore>();
    router.registerSource(c, storeC);
    storeA->setLatest(solidFrame(kRed, 0.0, 160, 90));

    constexpr int kFramesPerThread = 300;
    std::atomic<int> finished{0};
    auto pump = [&](const QUuid& id, std::uint32_t colour) {
        for (int i = 0; i < kFramesPerThread; ++i)
            router.route(VideoFrame{test::solidBuffer(160, 90, colour), HostClock::now()}, id);
        finished.fetch_add(1);
    };
    std::thread toB(pump, b, kBlue);
    std::thread toC(pump, c, kGreen);
    while (finished.load() < 2) {
        router.beginTransition(a, b, 3600.0);
        router.beginTransition(a, c, 3600.0);
    }
    toB.join();
    toC.join();

    const auto program = recorder->programFrames();
    ASSERT_FALSE(program.empty());
    for (const auto& frame : program) {
        // Near the start of an hour-long fade every picture is almost all red, and uniform.
        const auto& buffer = *frame.pixelBuffer;
        const std::uint32_t first = buffer.pixel(0, 0);
        EXPECT_TRUE(test::nearColour(first, kRed, 2)) << std::hex << first;
        EXPECT_EQ(buffer.pixel(159, 89), first);
        EXPECT_EQ(buffer.pixel(80, 45), first);
    }
}

} // namespace
} // namespace kb
