/*
 * Drives a ManagedVideoSource through a fake source and observes what comes out: pictures in its
 * frame store, in a real router and in a fake recorder, and changes in its Qt properties. Tests
 * first tell the fake how its start should go, then call start, because the outcome decides
 * whether the placeholder pump runs. Reports and pictures often come from a separate thread, so
 * the tests wait for properties to follow instead of reading them at once. The last test covers
 * which thread destroys the wrapper.
 */
#include "app/sources/ManagedVideoSource.h"

#include "FakeVideoSource.h"
#include "app/sources/NoSignalFrameRenderer.h"
#include "app/sources/VideoRouter.h"
#include "platform/HostClock.h"
#include "recording/FakeVideoRecorder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace kb {
namespace {

using namespace std::chrono_literals;

bool showsPlaceholder(const VideoFrame& frame, const char* title, const QString& name)
{
    // Draws the reference with the same renderer and compares pixels, so a match proves the title,
    // name and size without relying on buffer identity. If rendering gives nothing, the answer is
    // false.
    const auto expected = NoSignalFrameRenderer::render(QString::fromLatin1(title), name, 1280, 720);
    return expected && test::samePixels(*frame.pixelBuffer, *expected);
}

// A wrapped fake source routed into a real router with a fake recorder, which keeps every
// picture routed for the source (real and placeholder).
struct ManagedSourceFixture : ::testing::Test {
    // Connects the whole path before anything is started: recorder to router, the wrapper's own
    // store registered under its id, then the router to the wrapper. Starting is left to each
    // test, which may first have to prepare the fake.
    void SetUp() override
    {
        router->setRecorder(recorder);
        router->registerSource(managed->id(), managed->frameStore());
        managed->setRouter(router);
    }
    // Several tests end with the pump still running, so it is switched off before the source is
    // stopped and the members go away.
    void TearDown() override
    {
        managed->setPlaceholderPump(false);
        source->stop();
    }

    // Returns a copy taken at this moment. The pump can add pictures between two calls, so a test
    // that compares several pictures should keep one copy.
    std::vector<VideoFrame> routed() const { return recorder->isoFrames(managed->id()); }
    // Waits for at least this many pictures, since more may arrive before the caller looks. The
    // timeout bounds a failing run only; a passing one returns as soon as the count is reached.
    bool waitForRouted(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        return test::waitUntil([&] { return routed().size() >= count; }, timeout);
    }

    std::shared_ptr<test::FakeVideoRecorder> recorder = std::make_shared<test::FakeVideoRecorder>();
    std::shared_ptr<VideoRouter> router = std::make_shared<VideoRouter>();
    std::shared_ptr<test::FakeVideoSource> source = std::make_shared<test::FakeVideoSource>();
    // Members are initialised in the order they are declared, so source must stay above this line.
    std::shared_ptr<ManagedVideoSource> managed = ManagedVideoSource::create(source);
};

TEST(ManagedVideoSourceFormatTest, SizeAndRateText)
{
    struct Case {
        int width;
        int height;
        std::optional<double> fps;
        const char* text;
    };
    // The expected rates fit rounding to three decimals and dropping trailing zeros: 24000/1001 =
    // 23.97602… gives 23.976, while 30000/1001 = 29.97002… gives 29.970 and so 29.97.
    const Case cases[] = {
        {1920, 1080, std::nullopt, "1920×1080"},
        {1280, 720, 25.0, "1280×720 · 25 fps"},
        {1920, 1080, 29.97, "1920×1080 · 29.97 fps"},
        {1920, 1080, 30000.0 / 1001.0, "1920×1080 · 29.97 fps"},
        {1920, 1080, 59.94005994, "1920×1080 · 59.94 fps"},
        {1920, 1080, 60000.0 / 1001.0, "1920×1080 · 59.94 fps"},
        {3840, 2160, 24000.0 / 1001.0, "3840×2160 · 23.976 fps"},
        {640, 480, 0.0, "640×480"}, // a rate that is not a rate is left out
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManagedVideoSource::formatText(c.width, c.height, c.fps), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(ManagedSourceFixture, StartsWithTheSourcesFactsAndAdoptsItsId)
{
    EXPECT_EQ(managed->id(), source->id());
    EXPECT_EQ(managed->name(), QStringLiteral("Fake Camera"));
    EXPECT_EQ(managed->signalState(), VideoSignalState::noSignal());
    EXPECT_TRUE(managed->isArmedForRecording());
    EXPECT_TRUE(managed->formatInfo().isEmpty());
    // Creation already makes the wrapper the source's delegate, but must not start the source, as
    // the next check shows.
    EXPECT_EQ(source->delegate().get(), managed.get());
    EXPECT_EQ(source->starts.load(), 0);
}

TEST_F(ManagedSourceFixture, PicturesReachStoreAndRouterAndSetTheFormatOncePerChange)
{
    // Putting the source on program lets the same pictures be checked in the program store as
    // well.
    router->setProgramSourceID(managed->id());
    int formatNotifications = 0;
    QObject::connect(managed.get(), &ManagedVideoSource::formatInfoChanged, [&] { ++formatNotifications; });
    source->reportAtStart(VideoSignalState::active());
    managed->start();

    std::thread delivery([&] {
        for (int i = 0; i < 20; ++i)
            source->produce(VideoFrame{test::solidBuffer(1920, 1080, 0xFF102030), 5.0 + i * 0.04});
    });
    // Once the thread is joined all 20 pictures have been delivered, so the count and the last
    // stamp, 5.0 + 19 × 0.04 = 5.76, can be checked exactly.
    delivery.join();
    // The text follows later than the picture, hence the wait. No nominal rate has been set yet,
    // so it holds the size alone.
    ASSERT_TRUE(test::waitUntil([&] { return managed->formatInfo() == QStringLiteral("1920×1080"); }));
    EXPECT_EQ(managed->frameStore()->latest()->hostSeconds, 5.0 + 19 * 0.04);
    // Exactly 20 also shows that no placeholder was mixed in with the real pictures.
    EXPECT_EQ(routed().size(), 20u);
    EXPECT_EQ(router->programFrameStore()->latest()->hostSeconds, 5.0 + 19 * 0.04);

    source->setNominalFPS(25.0);
    std::thread([&] { source->produce(VideoFrame{test::solidBuffer(1280, 720, 0xFF102030), 6.0}); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return managed->formatInfo() == QStringLiteral("1280×720 · 25 fps"); }));
    // Lets notifications still in the queue arrive, so that a surplus one would be counted: 21
    // pictures may cause only two, one for each new format text.
    QCoreApplication::processEvents();
    EXPECT_EQ(formatNotifications, 2);
}

TEST_F(ManagedSourceFixture, SourceActiveAtStartNeverShowsAPlaceholder)
{
    source->reportAtStart(VideoSignalState::active());
    managed->start();
    // Whether the pump runs is settled by the time start returns, while the signalState property
    // may follow later and is waited for below.
    EXPECT_FALSE(managed->isPlaceholderPumpRunning());
    EXPECT_TRUE(managed->startError().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return managed->signalState() == VideoSignalState::active(); }));
    EXPECT_TRUE(routed().empty());
}

// The first placeholder about one second after start, then one per 100 ms on the timer's
// grid, each stamped with its own routing time; the cached picture is reused.
TEST_F(ManagedSourceFixture, PlaceholderTimingForASourceThatReportsNothing)
{
    // Taken before start, so it can't be later than the moment the pump's delay began and the
    // lower bounds below hold.
    const double startedAt = HostClock::now();
    managed->start();
    EXPECT_TRUE(managed->isPlaceholderPumpRunning());
    ASSERT_TRUE(waitForRouted(4));
    const auto frames = routed();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Only a lower bound is checked, so a slow machine can't fail the test. For k = 3 the
        // stamp must be at least startedAt + 1.3 s, less 2 ms of tolerance.
        EXPECT_GE(frames[k].hostSeconds, startedAt + 1.0 + 0.1 * static_cast<double>(k) - 0.002) << k;
        EXPECT_EQ(frames[k].pixelBuffer, frames[0].pixelBuffer) << k;
        if (k > 0) {
            EXPECT_GT(frames[k].hostSeconds, frames[k - 1].hostSeconds);
        }
    }
    EXPECT_TRUE(showsPlaceholder(frames[0], "NO SIGNAL", QStringLiteral("Fake Camera")));
    ASSERT_TRUE(managed->frameStore()->latest());
    // Placeholders go into the frame store too, so whatever reads the latest picture there sees
    // them.
    EXPECT_EQ(managed->frameStore()->latest()->pixelBuffer, frames[0].pixelBuffer);
}

TEST_F(ManagedSourceFixture, FailedStartShowsTheErrorAndTheSourceErrorPlaceholder)
{
    const QString text = QStringLiteral("Cannot add camera input: Fake Camera");
    source->failStartWith(Error{QStringLiteral("CameraSource"), 1, text});
    managed->start();
    // After a failed start the error text and state can be read straight away, without waiting for
    // events.
    EXPECT_EQ(managed->startError(), text);
    EXPECT_EQ(managed->signalState(), VideoSignalState::error(text));
    EXPECT_EQ(managed->property("startError").toString(), text);
    EXPECT_TRUE(managed->isPlaceholderPumpRunning());

    ASSERT_TRUE(waitForRouted(1));
    // The title and the source's name are drawn, not the description.
    EXPECT_TRUE(showsPlaceholder(routed()[0], "SOURCE ERROR", QStringLiteral("Fake Camera")));

    // A later successful start clears the error.
    managed->setPlaceholderPump(false);
    // Takes the failure away again, so the next start succeeds and has to clear the old error
    // text.
    source->failStartWith(std::nullopt);
    source->reportAtStart(VideoSignalState::active());
    managed->start();
    EXPECT_TRUE(managed->startError().isEmpty());
}

// A reload whose start fails after "NO SIGNAL" was showing: the cached picture must not
// keep saying "NO SIGNAL" under the error state.
TEST_F(ManagedSourceFixture, FailedReloadReplacesTheNoSignalPicture)
{
    managed->start();
    ASSERT_TRUE(waitForRouted(1));
    ASSERT_TRUE(showsPlaceholder(routed().back(), "NO SIGNAL", QStringLiteral("Fake Camera")));

    managed->setPlaceholderPump(false); // the owner's reload: pump off, stop, empty store, start
    source->stop();
    managed->frameStore()->clear();
    source->failStartWith(Error{QStringLiteral("CameraSource"), 2, QStringLiteral("Cannot add video output: Fake Camera")});
    // Only pictures beyond this count can belong to the second start; without it, the wait could
    // be satisfied by those from the first.
    const std::size_t before = routed().size();
    managed->start();
    ASSERT_TRUE(waitForRouted(before + 1));
    EXPECT_TRUE(showsPlaceholder(routed().back(), "SOURCE ERROR", QStringLiteral("Fake Camera")));
}

TEST_F(ManagedSourceFixture, NewStateAndRenameRedrawThePlaceholder)
{
    managed->start();
    ASSERT_TRUE(waitForRouted(1));
    EXPECT_TRUE(showsPlaceholder(routed().back(), "NO SIGNAL", QStringLiteral("Fake Camera")));

    // The pump is already running, so this report must replace the cached picture in mid-run, not
    // just the state.
    std::thread([&] { source->report(VideoSignalState::error(QStringLiteral("Device vanished"))); }).join();
    ASSERT_TRUE(test::waitUntil([&] {
        return showsPlaceholder(routed().back(), "SOURCE ERROR", QStringLiteral("Fake Camera"));
    }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return managed->signalState() == VideoSignalState::error(QStringLiteral("Device vanished")); }));

    // Only the name changes here. The title must stay "SOURCE ERROR" while the picture is redrawn,
    // so the cached picture depends on the name as well as the state.
    managed->setName(QStringLiteral("Host close-up"));
    EXPECT_EQ(managed->name(), QStringLiteral("Host close-up"));
    ASSERT_TRUE(test::waitUntil([&] {
        return showsPlaceholder(routed().back(), "SOURCE ERROR", QStringLiteral("Host close-up"));
    }));
}

TEST_F(ManagedSourceFixture, ActiveStopsThePlaceholders)
{
    managed->start();
    ASSERT_TRUE(waitForRouted(1));
    std::thread([&] { source->report(VideoSignalState::active()); }).join();
    // The pump has stopped by the time report returns on the other thread, even though the
    // signalState property is waited for further down.
    EXPECT_FALSE(managed->isPlaceholderPumpRunning());
    const std::size_t atActive = routed().size();
    QThread::msleep(400); // four intervals of the pump
    EXPECT_LE(routed().size(), atActive + 1); // at most one tick already under way
    ASSERT_TRUE(test::waitUntil([&] { return managed->signalState() == VideoSignalState::active(); }));
}

TEST_F(ManagedSourceFixture, ObservablePropertiesNotifyOnlyOnChange)
{
    int names = 0;
    int armed = 0;
    int states = 0;
    QObject::connect(managed.get(), &ManagedVideoSource::nameChanged, [&] { ++names; });
    QObject::connect(managed.get(), &ManagedVideoSource::isArmedForRecordingChanged, [&] { ++armed; });
    QObject::connect(managed.get(), &ManagedVideoSource::signalStateChanged, [&] { ++states; });

    // This is the name it already has, so it must not notify. Of the three name calls only the
    // first "Wide" counts, and of the two arming calls only the one to false, since a new source
    // is armed.
    managed->setName(QStringLiteral("Fake Camera"));
    managed->setProperty("name", QStringLiteral("Wide"));
    managed->setProperty("name", QStringLiteral("Wide"));
    managed->setArmedForRecording(true);
    managed->setArmedForRecording(false);
    source->report(VideoSignalState::noSignal());
    source->report(VideoSignalState::error(QStringLiteral("a")));
    source->report(VideoSignalState::error(QStringLiteral("a")));
    ASSERT_TRUE(test::waitUntil([&] { return states == 1; }));
    // The wait ends at the first state change; this lets a second, unwanted one arrive before the
    // counts are compared.
    QCoreApplication::processEvents();

    EXPECT_EQ(names, 1);
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(managed->property("name").toString(), QStringLiteral("Wide"));
    EXPECT_FALSE(managed->property("isArmedForRecording").toBool());
    EXPECT_EQ(managed->property("signalStateName").toString(), QStringLiteral("error"));
    EXPECT_EQ(managed->property("signalStateMessage").toString(), QStringLiteral("a"));
}

TEST(ManagedVideoSourceLifetimeTest, LastOwnerOnAnotherThreadDeletesOnTheMainThread)
{
    auto source = std::make_shared<test::FakeVideoSource>();
    auto managed = ManagedVideoSource::create(source);
    bool destroyed = false;
    bool onMainThread = false;
    // Connected without a context object, the lambda runs directly in the thread that emits
    // destroyed, so currentThread tells where the deletion happens.
    QObject::connect(managed.get(), &QObject::destroyed, [&] {
        destroyed = true;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The pointer is moved into the lambda, which leaves the worker thread as the last owner;
    // mutable is needed so that the captured pointer can be reset there. The deletion itself may
    // come after the join, so it is waited for.
    std::thread([owner = std::move(managed)]() mutable { owner.reset(); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return destroyed; }));
    EXPECT_TRUE(onMainThread);
    // The source outlives its wrapper and must then see no delegate. A source that held its
    // delegate strongly would have kept the wrapper alive.
    EXPECT_FALSE(source->delegate());
}

} // namespace
} // namespace kb
