// A card's capture through the fake driver: start and its errors, signal loss, the
// restart on a format change, the picture and its time stamp, and the source on top.

#include "capture/video/decklink/DeckLinkSource.h"
#include "DeckLinkCaptureSupport.h"
#include "platform/HostClock.h"
#include "support/FrameCollector.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::DeviceEvents;
using test::firstCard;

// The script holds 2 + 3 + 1 = 6 events. The three events without signal give a single false, so
// the changes read true, false, true, and the 2 + 1 frames give three pictures.
TEST(DLDeviceCaptureTest, StartEnablesDetectingInputAndSignalLossIsReportedOnce)
{
    test::FakeDeckLink fake;
    // Taken before the card exists, so the comparison at the end covers what listing, capturing
    // and stopping created.
    const long objectsBefore = fake.liveObjects();
    const auto card = firstCard(fake, R"({"name":"Cam","id":7,"script":[{"frames":2},{"noSignal":3},{"frames":1}]})");
    ASSERT_TRUE(card);
    DeviceEvents events;
    card->setDelegate(&events);
    ASSERT_FALSE(card->startCapture());
    EXPECT_TRUE(card->captureActive());
    EXPECT_FALSE(card->startCapture()); // running: succeeds at once
    const auto input = fake.input(7);
    EXPECT_EQ(input.mode, dl::fourCC("Hp25"));
    EXPECT_EQ(input.pixelFormat, dl::fourCC("2vuy"));
    EXPECT_EQ(input.enableCount, 1);

    EXPECT_EQ(fake.step(7, 6), 6);
    EXPECT_EQ(events.signalChanges, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(events.pictures.size(), 3u);
    EXPECT_EQ(events.pictures.front()->width(), 1920);
    EXPECT_EQ(events.pictures.front()->height(), 1080);

    card->stopCapture();
    EXPECT_FALSE(card->captureActive());
    // A step that returns 0 found nothing to deliver to, which shows that the stop reached the
    // driver and did not merely clear the card's own flag.
    EXPECT_EQ(fake.step(7, 1), 0); // no callback, no streams
    card->setDelegate(nullptr);
    // The test's own references to the pictures go first, so that they cannot keep anything alive
    // when the objects are counted.
    events.pictures.clear();
    EXPECT_EQ(fake.liveObjects(), objectsBefore);
}

// The first frame arrives in the mode set at the start. The first notice then moves the input to
// Hp50 and, for flags 16, to v210. The second notice equals the state already set and must be
// ignored, or a driver that repeats itself would keep the input restarting.
TEST(DLDeviceCaptureTest, AFormatChangeRestartsTheInputInTheDetectedFormatAndReportsItOnce)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, R"({"name":"Cam","id":7,"script":[{"frames":1},
        {"formatChange":{"mode":"Hp50","width":1920,"height":1080,"fps":50,"flags":16}},
        {"formatChange":{"mode":"Hp50","width":1920,"height":1080,"fps":50,"flags":16}},{"frames":1}]})");
    ASSERT_TRUE(card);
    DeviceEvents events;
    card->setDelegate(&events);
    ASSERT_FALSE(card->startCapture());
    EXPECT_EQ(fake.step(7, 4), 4);

    const auto input = fake.input(7);
    EXPECT_EQ(input.mode, dl::fourCC("Hp50"));
    EXPECT_EQ(input.pixelFormat, dl::fourCC("v210"));
    // One enable comes from startCapture and one from the restart.
    EXPECT_EQ(input.enableCount, 2); // the second, identical notice restarts nothing
    ASSERT_EQ(events.formats.size(), 1u);
    EXPECT_EQ(events.formats[0].width, 1920);
    EXPECT_EQ(events.formats[0].height, 1080);
    EXPECT_DOUBLE_EQ(events.formats[0].fps, 50.0);
    EXPECT_DOUBLE_EQ(card->currentFPS(), 50.0);
    EXPECT_EQ(events.pictures.size(), 2u); // the 10-bit frame converts too
    card->stopCapture();
    card->setDelegate(nullptr);
}

// The fake blackens row 0, and the delivered picture must show row 1 in its place. The stamp is
// host time less the lag of the card's clock: 40000 microseconds are 0.04 s, so a host time of
// 1000.0 gives 999.96. The clock's own reading of 500 s must not show in the result.
TEST(DLDeviceCaptureTest, ThePictureRepeatsItsSecondLineAndIsStampedByTheCardsClock)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, R"({"name":"Cam","id":7,"markFirstLine":true,
        "hardwareClockMicros":500000000,"hardwareLagMicros":40000})");
    ASSERT_TRUE(card);
    DeviceEvents events;
    card->setDelegate(&events);
    // A fixed host time makes the expected stamp exact. The override has to be in place before the
    // step that delivers the picture.
    HostClock::ScopedOverride clock([] { return 1000.0; });
    ASSERT_FALSE(card->startCapture());
    ASSERT_EQ(fake.step(7, 1), 1);
    card->stopCapture();
    card->setDelegate(nullptr);

    ASSERT_EQ(events.pictures.size(), 1u);
    const PixelBuffer& picture = *events.pictures[0];
    // Compares whole rows at four bytes a pixel.
    EXPECT_EQ(std::memcmp(picture.row(0), picture.row(1), std::size_t(picture.width()) * 4), 0);
    // The mask drops the alpha byte; without it an opaque black pixel would pass as not zero.
    EXPECT_NE(picture.pixel(10, 0) & 0xffffff, 0u) << "row 0 came in black and shows row 1";
    EXPECT_NEAR(events.stamps[0], 1000.0 - 0.04, 1e-9);
}

// Each row breaks one stage of the start and expects the card's name in the message, the cause,
// and a card left inactive.
TEST(DLDeviceCaptureTest, StartErrorsNameTheCardAndTheCause)
{
    struct Row {
        const char* driver;
        const char* card;
        int code;
        const char* message;
    };
    // The first two rows both lack an input and share code -1, but an outdated driver changes the
    // advice from the setup program to an update. In the last two, -2147467259 is the signed
    // 32-bit form of 0x80004005, which the message shows in hex.
    const Row rows[] = {
        {"", R"("input":false)", -1, "Cam has no input interface (is it set to output in Desktop Video Setup?)"},
        {R"("driverVersion":251985920,"driverVersionText":"15.5",)", R"("input":false)", -1,
         "Cam: Desktop Video 15.5 is too old \u2013 update to at least 16.0 "
         "(https://www.blackmagicdesign.com/support/family/capture-and-playback)"},
        {"", R"("enableResult":-2147467259)", int(0x80004005u), "EnableVideoInput failed for Cam (0x80004005)"},
        {"", R"("startResult":-2147467259)", int(0x80004005u), "StartStreams failed for Cam (0x80004005)"},
    };
    test::FakeDeckLink fake;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The driver part stands before "cards" and so brings its own trailing comma, while the
        // card part closes the card's object and needs none. With discovery off the card is listed
        // inside startDiscovery, so the test need not wait.
        fake.configure(std::string(R"({"discovery":false,)") + row.driver + R"("cards":[{"name":"Cam","id":7,)"
                       + row.card + "}]}");
        DLDeviceManager manager(fake.runtime);
        manager.startDiscovery();
        ASSERT_EQ(manager.devices().size(), 1u);
        const auto card = manager.devices().front();
        const auto error = card->startCapture();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("DeckLink"));
        EXPECT_EQ(error->code, row.code);
        EXPECT_EQ(error->message, QString::fromUtf8(row.message));
        EXPECT_FALSE(card->captureActive());
        EXPECT_EQ(fake.step(7, 1), 0);
    }
}

// Two runs of two frames each give four frames but only two states a run: noSignal at the start,
// then active with the first picture. The second picture repeats the state and is not reported
// again. The second run must begin with noSignal too, not with the active state left over from the
// first.
TEST(DLDeviceCaptureTest, TheSourceReportsNoSignalAtEveryStartAndActiveWithTheFirstPicture)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, R"({"name":"Studio Cam","id":7})");
    ASSERT_TRUE(card);
    auto source = std::make_shared<DeckLinkSource>(card);
    auto collector = std::make_shared<test::FrameCollector>();
    source->setDelegate(collector);
    EXPECT_EQ(source->displayName(), QStringLiteral("Studio Cam"));
    EXPECT_EQ(source->nominalFPS(), std::optional(25.0));

    for (int run = 0; run < 2; ++run) {
        ASSERT_FALSE(source->start());
        ASSERT_EQ(fake.step(7, 2), 2);
        source->stop();
    }
    using Kind = VideoSignalState::Kind;
    std::vector<Kind> kinds;
    for (const auto& state : collector->states)
        kinds.push_back(state.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::noSignal, Kind::active, Kind::noSignal, Kind::active}));
    EXPECT_EQ(collector->frameCount(), 4u);

    // A device made from a name and an id alone has no driver card behind it, so the start has to
    // fail with an error.
    const auto error = std::make_shared<DeckLinkSource>(std::make_shared<DLDevice>(QStringLiteral("Bare"), 3))->start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1);
}

// The fake delivers one event during the start itself, and no step follows. The source must
// therefore report noSignal before it starts the streams; reported afterwards, it would overwrite
// active and leave a source that has a picture marked as having none.
TEST(DLDeviceCaptureTest, APictureThatArrivesWhileTheStreamsStartLeavesTheSourceActive)
{
    test::FakeDeckLink fake;
    const auto card = firstCard(fake, R"({"name":"Fast Cam","id":7,"eventsAtStart":1})");
    ASSERT_TRUE(card);
    auto source = std::make_shared<DeckLinkSource>(card);
    auto collector = std::make_shared<test::FrameCollector>();
    source->setDelegate(collector);

    ASSERT_FALSE(source->start());
    ASSERT_FALSE(source->start()); // running: no second report
    using Kind = VideoSignalState::Kind;
    std::vector<Kind> kinds;
    for (const auto& state : collector->states)
        kinds.push_back(state.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::noSignal, Kind::active}));
    EXPECT_EQ(collector->frameCount(), 1u);
    source->stop();
}

// Discovery is on here, so the card arrives and leaves by notices, and each drain comes before the
// list is read. The test keeps its own reference to the card, since the list drops its own on
// removal.
TEST(DLDeviceCaptureTest, UnpluggingACapturingCardStopsItsCapture)
{
    test::FakeDeckLink fake;
    fake.configure(R"({"cards":[{"name":"Cam","id":7}]})");
    DLDeviceManager manager(fake.runtime);
    manager.startDiscovery();
    fake.drain();
    ASSERT_EQ(manager.devices().size(), 1u);
    const auto card = manager.devices().front();
    ASSERT_FALSE(card->startCapture());
    ASSERT_EQ(fake.unplug(7), 0);
    fake.drain();
    EXPECT_TRUE(manager.devices().empty());
    EXPECT_FALSE(card->captureActive());
}

// Both paths stop the same card, in an order that can differ from round to round. Three rounds
// give the overlap several chances to go wrong.
TEST(DLDeviceCaptureTest, ACardUnpluggedWhileItsSourceStopsStopsOnceAndCleanly)
{
    // The driver takes a while to stop its streams, so the removal on the notification
    // thread and the source's stop on this thread overlap.
    const std::string cardJson = R"({"name":"Cam","id":7,"stopStreamsMillis":20})";
    test::FakeDeckLink fake;
    fake.configure(R"({"cards":[)" + cardJson + "]}");
    DLDeviceManager manager(fake.runtime);
    manager.startDiscovery();
    fake.drain();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(manager.devices().size(), 1u);
        const auto source = std::make_shared<DeckLinkSource>(manager.devices().front());
        ASSERT_FALSE(source->start());
        ASSERT_EQ(fake.unplug(7), 0);
        // Deliberately not drained before this call: waiting for the removal first would take away
        // the overlap under test.
        source->stop();
        fake.drain();
        EXPECT_TRUE(manager.devices().empty());
        // The source still holds its device after the list has let it go.
        EXPECT_FALSE(source->device()->captureActive());
        // Puts the card back for the next round, which expects exactly one device and builds a new
        // source on it.
        ASSERT_EQ(fake.plug(cardJson.c_str()), 0);
        fake.drain();
    }
}

} // namespace
} // namespace kb
