// The output frame pumps over the fake NDI runtime and the fake DeckLink driver: their
// tick interval, what they send or show, when a card's output is reopened, and the
// failures that leave a pump idle.

#include "DeckLinkCaptureSupport.h"
#include "NDITestSupport.h"

#include "app/output/DeckLinkFramePump.h"
#include "app/output/FramePumpClock.h"
#include "app/output/NDIFramePump.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

// Spliced into each card's JSON below. All three modes are 1920 by 1080, at 25, 30 and 50 frames a
// second, so a request for 2160 lines finds no mode.
constexpr const char* kPumpCardModes = R"("outputModes":[{"mode":"Hp25","width":1920,"height":1080,"fps":25},
                                                         {"mode":"Hp30","width":1920,"height":1080,"fps":30},
                                                         {"mode":"Hp50","width":1920,"height":1080,"fps":50}])";

// The store holds a single solid picture that is never replaced, so a pump has the same one to
// show on every tick.
std::shared_ptr<FrameStore> storeWith(int width, int height, std::uint32_t argb)
{
    auto store = std::make_shared<FrameStore>();
    store->setLatest(VideoFrame{test::solidBuffer(width, height, argb), 1.0});
    return store;
}

// The interval is 1000 divided by the rate, cut to whole milliseconds: 30 gives 33.3 and so 33, 60
// gives 16.7 and so 16. Rates below 1, zero, negative rates and nan all end at 1000.
TEST(FramePumpClockTest, TicksEveryWholeMillisecondIntervalAtLeastOnceASecond)
{
    const std::pair<double, int> cases[] = {{25, 40}, {30, 33}, {50, 20}, {60, 16}, {0.5, 1000}, {0, 1000},
                                            {-3, 1000}, {1, 1000}, {std::nan(""), 1000}};
    for (const auto& [fps, milliseconds] : cases)
        EXPECT_EQ(FramePumpClock::pumpInterval(fps).count(), milliseconds) << fps;
}

TEST(NDIFramePumpTest, WithoutARuntimeThereIsNoSenderAndNoClock)
{
    // An empty candidate list leaves no library to load. The runtime is declared before the pump
    // that is given its address, so it is destroyed after it.
    NDIRuntime absent(std::vector<std::string>{});
    NDIFramePump pump(&absent);
    pump.run(storeWith(64, 36, 0xff000000), 50, std::nullopt);
    EXPECT_FALSE(pump.isSending());
    EXPECT_FALSE(pump.hasClock());
    pump.run(storeWith(64, 36, 0xff000000), 50, std::nullopt); // tries again, still nothing
    EXPECT_FALSE(pump.hasClock());
    EXPECT_EQ(pump.sentCount(), 0);
}

// One pump goes through three runs and a stop: own size at the lowest rate, scaled to 1280 by 720,
// then a picture already of that size. The sender and the frame count carry over from run to run.
// At 50 frames a second a tick takes 20 ms, so reaching 500 frames needs about ten seconds, well
// inside the 60 allowed. The frame rate numerator is the rate times 1000: 1 gives 1000, 50 gives
// 50000.
TEST(NDIFramePumpTest, SendsProgramAtItsOwnSizeOrScaledToTheTargetAndLogsTheCount)
{
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        test::FakeNDINetwork network;
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        NDIFramePump pump(&runtime);
        auto hd = storeWith(1920, 1080, 0xff204060);
        pump.run(hd, 0.5, std::nullopt); // below 1: once a second
        ASSERT_TRUE(pump.isSending());
        EXPECT_EQ(pump.fps(), 1.0);
        // The picture reaches the network before its count is logged: wait for both.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Waiting for a sent picture also makes the at(0) and back() lookups further down
                // valid.
                return !network.events("send_video").empty()
                    && log.count(QStringLiteral("NDI-pumpe: 1 frames sendt")) > 0;
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(network.events("send_create").at(0)["name"], "Program");
        const auto first = network.events("send_video").at(0);
        EXPECT_EQ(first["xres"], 1920);
        EXPECT_EQ(first["yres"], 1080);
        EXPECT_EQ(first["frameRateN"], 1000);
        EXPECT_EQ(log.count(QStringLiteral("NDI-pumpe: 1 frames sendt")), 1);

        // A target size scales a picture of another size and passes one of its own size.
        pump.run(hd, 50, std::pair(1280, 720));
        ASSERT_TRUE(test::waitUntil([&] { return network.events("send_video").back()["xres"] == 1280; },
                                    std::chrono::seconds(20)));
        EXPECT_EQ(network.events("send_video").back()["yres"], 720);
        EXPECT_EQ(network.events("send_video").back()["frameRateN"], 50000);
        pump.run(storeWith(1280, 720, 0xff00ff00), 50, std::pair(1280, 720));
        // The count goes up before its log line is written: wait for the line.
        ASSERT_TRUE(test::waitUntil(
            [&] { return pump.sentCount() >= 500 && log.count(QStringLiteral("NDI-pumpe: 500 frames sendt")) > 0; },
            std::chrono::seconds(60)));
        EXPECT_EQ(log.count(QStringLiteral("NDI-pumpe: 500 frames sendt")), 1);
        EXPECT_EQ(network.events("send_create").size(), 1u); // re-running keeps the one sender

        pump.stop();
        EXPECT_FALSE(pump.isSending());
        EXPECT_FALSE(pump.hasClock());
        const auto sent = network.events("send_video").size();
        EXPECT_EQ(network.events("send_destroy").size(), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(network.events("send_video").size(), sent); // nothing after the stop
    });
}

TEST(DeckLinkFramePumpTest, ReopensOnlyForANewSizeOrARateChangeAboveAHundredth)
{
    test::FakeDeckLink fake;
    // The id in the JSON is the key for reading this card's state back from the fake, so each must
    // match the number passed to output and displayed.
    const auto card = test::firstCard(fake, std::string(R"({"name":"Out","id":21,)") + kPumpCardModes + "}");
    ASSERT_TRUE(card);
    DeckLinkFramePump pump(card);
    const auto store = storeWith(1280, 720, 0xff336699);
    pump.run(store, 25, 1920, 1080);
    ASSERT_TRUE(pump.outputStarted());
    EXPECT_EQ(fake.output(21).enableCount, 1);
    EXPECT_EQ(fake.output(21).mode, dl::fourCC("Hp25"));

    // A difference of 0.005 is under the hundredth, so the open output stays and the enable count
    // remains 1. Going to 30 is a real change: the count becomes 2 and the mode Hp30.
    pump.run(store, 25.005, 1920, 1080);
    EXPECT_EQ(fake.output(21).enableCount, 1);
    pump.run(store, 30, 1920, 1080);
    EXPECT_EQ(fake.output(21).enableCount, 2);
    EXPECT_EQ(fake.output(21).mode, dl::fourCC("Hp30"));
    // The enable count would look the same if the old output were closed after the new one opened,
    // so the final state is checked too.
    EXPECT_TRUE(fake.output(21).enabled);

    // The 720-line picture is shown scaled to the card's 1080 lines.
    ASSERT_TRUE(test::waitUntil([&] { return pump.framesShown() >= 3; }, std::chrono::seconds(20)));
    long width = 0, height = 0, rowBytes = 0;
    std::uint32_t format = 0;
    EXPECT_GE(fake.displayed(21, nullptr, 0, &width, &height, &rowBytes, &format), 3);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);

    pump.stop();
    EXPECT_FALSE(fake.output(21).enabled);
    EXPECT_FALSE(pump.outputStarted());
    // Counted afresh after the stop, since more pictures may have been shown since the earlier
    // count.
    const long shown = fake.displayed(21, nullptr, 0, &width, &height, &rowBytes, &format);
    // At 30 frames a second a tick comes every 33 ms, so 100 ms leaves room for about three if the
    // clock were still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.displayed(21, nullptr, 0, &width, &height, &rowBytes, &format), shown);
}

TEST(DeckLinkFramePumpTest, ACardWithoutTheModeKeepsTheErrorShowsNothingAndRetries)
{
    test::CapturedLog log;
    test::FakeDeckLink fake;
    const auto card = test::firstCard(fake, std::string(R"({"name":"Out","id":22,)") + kPumpCardModes + "}");
    ASSERT_TRUE(card);
    DeckLinkFramePump pump(card);
    const auto store = storeWith(3840, 2160, 0xff336699);
    pump.run(store, 50, 3840, 2160);
    EXPECT_FALSE(pump.outputStarted());
    EXPECT_FALSE(pump.hasClock());
    // Asks the card directly for the same size and rate to learn its error, so the test need not
    // repeat the message. A returned value means failure. This call bypasses the pump, and the log
    // must still hold a single line.
    const auto expected = card->startOutput(3840, 2160, 50);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->code, DLDevice::kNoOutputModeCode);
    EXPECT_EQ(pump.lastError(), expected->message);
    EXPECT_EQ(log.count(QStringLiteral("DeckLink-output kunne ikke starte: %1").arg(expected->message)), 1);

    // The failed start left no clock, so the retry comes from calling run again. The card's Hp50
    // mode fits this request.
    pump.run(store, 50, 1920, 1080); // a size the card has: opens and clears the error
    EXPECT_TRUE(pump.outputStarted());
    EXPECT_FALSE(pump.lastError());
}

// A deadlock would show as this test never finishing, since the loop has no time limit of its own.
TEST(DeckLinkFramePumpTest, RunAndStopInQuickSuccessionNeitherDeadlockNorLeaveTheOutputOpen)
{
    test::FakeDeckLink fake;
    const auto card = test::firstCard(fake, std::string(R"({"name":"Out","id":23,)") + kPumpCardModes + "}");
    ASSERT_TRUE(card);
    DeckLinkFramePump pump(card);
    const auto store = storeWith(640, 360, 0xff102030); // scaled on every tick: long presents
    for (int round = 0; round < 40; ++round) {
        // Even rounds ask for 30 and odd ones for 50. Combined with the five pauses this gives ten
        // different rounds, each run four times.
        pump.run(store, round % 2 ? 50 : 30, 1920, 1080);
        // Pauses of 0 to 4 ms are shorter than either tick interval, 33 or 20 ms, so the stop
        // comes close behind the start at varying moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        pump.stop();
        // Checked with no wait: the output must already be closed when stop returns.
        EXPECT_FALSE(fake.output(23).enabled);
    }
}

} // namespace
} // namespace kb
