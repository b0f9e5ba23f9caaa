// The NDI source over the fake runtime: signal states, the format log line and its sound
// as the engine's network ring.

#include "NDITestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/ndi/NDIRuntime.h"
#include "capture/video/ndi/NDISource.h"
#include "support/FrameCollector.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

std::vector<VideoSignalState::Kind> stateKinds(test::FrameCollector& collector)
{
    std::lock_guard lock(collector.mutex);
    std::vector<VideoSignalState::Kind> kinds;
    for (const auto& state : collector.states)
        kinds.push_back(state.kind());
    return kinds;
}

TEST(NDISourceTest, StatesFormatAndARingThatFollowsTheChannelCount)
{
    KB_IN_CHILD_PROCESS({
        using Kind = VideoSignalState::Kind;
        test::CapturedLog log;
        test::FakeNDINetwork network;
        // Stereo for 10 pictures, then mono; the sender leaves after 30.
        network.write({{"sources",
                        {test::scriptedSource("Desk", {{"vanishAfterFrames", 30},
                                                       {"formats",
                                                        {{{"frames", 10}, {"audioChannels", 2}},
                                                         {{"audioChannels", 1}}}}})}}});
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        AudioCaptureEngine engine;
        auto collector = std::make_shared<test::FrameCollector>();
        NDISource source(QStringLiteral("Desk"), &runtime);
        source.setDelegate(collector);
        source.setAudioEngine(&engine);
        EXPECT_FALSE(source.nominalFPS().has_value());

        ASSERT_FALSE(source.start());
        // Reported by start() itself; the receive thread may already have followed it.
        ASSERT_FALSE(stateKinds(*collector).empty());
        EXPECT_EQ(stateKinds(*collector).front(), Kind::noSignal);
        ASSERT_TRUE(test::waitUntil([&] { return stateKinds(*collector).size() == 3; }, std::chrono::seconds(30)));
        EXPECT_EQ(stateKinds(*collector), (std::vector<Kind>{Kind::noSignal, Kind::active, Kind::noSignal}));
        EXPECT_EQ(collector->frameCount(), 30u);
        EXPECT_EQ(source.nominalFPS(), std::optional(25.0));
        EXPECT_EQ(log.count(QStringLiteral("NDI Desk: format 64x36 @ 25.00 fps")), 1);

        // The ring came stereo, then again under the same uid as mono.
        ASSERT_TRUE(test::waitUntil(
            [&] { return engine.networkAudioDevices().size() == 1 && engine.networkAudioDevices()[0].channelCount == 1; },
            std::chrono::seconds(10)));
        EXPECT_EQ(engine.networkAudioDevices()[0].uid, QStringLiteral("ndi:Desk"));
        EXPECT_EQ(engine.networkAudioDevices()[0].name, QStringLiteral("Desk"));
        EXPECT_EQ(log.count(QStringLiteral("Netværkslyd registreret: Desk (2 kanaler)")), 1);
        EXPECT_EQ(log.count(QStringLiteral("Netværkslyd registreret: Desk (1 kanaler)")), 1);

        // Stopping takes the ring away; a new start reports noSignal first again.
        source.stop();
        EXPECT_TRUE(test::waitUntil([&] { return engine.networkAudioDevices().empty(); }, std::chrono::seconds(10)));
        const std::size_t framesAtStop = collector->frameCount();
        ASSERT_FALSE(source.start());
        EXPECT_EQ(stateKinds(*collector).back(), Kind::noSignal);
        source.stop();
        EXPECT_EQ(collector->frameCount(), framesAtStop); // the sender has gone: nothing new
    });
}

TEST(NDISourceTest, StopEndsDeliveryAtOnce)
{
    KB_IN_CHILD_PROCESS({
        test::FakeNDINetwork network;
        network.write({{"sources", {test::scriptedSource("Busy", {{"formats", {{{"fps", 100}}}}})}}});
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        auto collector = std::make_shared<test::FrameCollector>();
        collector->delayMicros = 2000; // a slow consumer: stop() meets a delivery under way
        for (int round = 0; round < 5; ++round) {
            NDISource source(QStringLiteral("Busy"), &runtime);
            source.setDelegate(collector);
            ASSERT_FALSE(source.start());
            const std::size_t before = collector->frameCount();
            ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() > before + 3; }, std::chrono::seconds(20)));
            source.stop();
            const std::size_t atStop = collector->frameCount();
            EXPECT_EQ(collector->inFlight.load(), 0);
            test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(collector->frameCount(), atStop);
        }
        EXPECT_FALSE(collector->overlapped.load());
    });
}

} // namespace
} // namespace kb
