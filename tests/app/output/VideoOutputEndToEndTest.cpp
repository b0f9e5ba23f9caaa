// The outputs through the whole application state with both fakes: the NDI runtime found
// on the library path (in a child process, as the process loads its runtime once) and a
// card of the fake DeckLink driver.

#include "AppStateTestSupport.h"
#include "FakeDeckLink.h"
#include "NDITestSupport.h"

#include "app/output/VideoOutputController.h"
#include "app/sources/VideoRouter.h"
#include "capture/video/decklink/DLDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kb {
namespace {

// One program feeds two outputs of different shape. NDI sends frames in the size the program store
// holds, which the test reads from its latest frame, while the card has only a 1920x1080 mode and
// must display that. The test waits for a first program frame before assigning, since the expected
// size comes from it, and shuts the state down while the card, finder and fake driver still exist.
TEST(VideoOutputEndToEndTest, ProgramGoesToNDIAtItsOwnSizeAndToACardAt1080Lines)
{
    // Set before the child process is started, so that the fake runtime's folder is already in the
    // environment the child begins with.
    test::ScopedEnvironment libraryPath("LD_LIBRARY_PATH", test::fakeNDIFolder());
    KB_IN_CHILD_PROCESS({
        test::FakeNDINetwork network;
        network.write({{"sources", nlohmann::json::array()}});
        test::FakeDeckLink fake;
        fake.configure(R"({"discovery":false,"cards":[{"name":"Playout","id":41,
            "outputModes":[{"mode":"Hp50","width":1920,"height":1080,"fps":50}]}]})");
        DLDeviceManager finder(fake.runtime);
        finder.startDiscovery();
        ASSERT_EQ(finder.devices().size(), 1u);
        const auto card = finder.devices().front();

        test::AppStateRigOptions options;
        options.useDemoSources = true;
        test::AppStateRig rig(options);
        AppState& state = *rig.state;
        state.setUp();
        rig.deckLink.deviceArrived(card);
        test::flushEvents();
        const auto& program = state.router().programFrameStore();
        ASSERT_TRUE(test::waitUntil([&] { return program->latest().has_value(); }, std::chrono::seconds(20)));
        const int width = program->latest()->pixelBuffer->width();
        const int height = program->latest()->pixelBuffer->height();

        VideoOutputController& outputs = state.videoOutputs();
        outputs.assignNDI(VideoOutputController::Selection::program());
        outputs.assignDeckLink(VideoOutputController::Selection::program(), *card);
        EXPECT_TRUE(outputs.ndiOutputActive());
        EXPECT_TRUE(outputs.deckLinkOutputActive());

        ASSERT_TRUE(test::waitUntil([&] { return network.events("send_video").size() >= 100; },
                                    std::chrono::seconds(30)));
        EXPECT_EQ(network.events("send_create").at(0)["name"], "Program");
        for (const auto& frame : network.events("send_video")) {
            // Each recorded frame is compared, not just the last, so a single frame sent in the
            // card's size would fail the test when the program's size differs.
            EXPECT_EQ(frame["xres"], width);
            EXPECT_EQ(frame["yres"], height);
            // The rate is sent as a fraction: 50000 / 1000 is 50 frames a second. At that rate the
            // 100 frames waited for take about two seconds, and the 25 on the card half a second,
            // well within the limits of 30.
            EXPECT_EQ(frame["frameRateN"], 50000);
            EXPECT_EQ(frame["frameRateD"], 1000);
        }
        long shownWidth = 0, shownHeight = 0, rowBytes = 0;
        std::uint32_t format = 0;
        ASSERT_TRUE(test::waitUntil([&] { return fake.displayed(41, nullptr, 0, &shownWidth, &shownHeight, &rowBytes,
                                                                &format) >= 25; },
                                    std::chrono::seconds(30)));
        EXPECT_EQ(shownWidth, 1920);
        EXPECT_EQ(shownHeight, 1080);

        outputs.assignNDI(std::nullopt);
        outputs.assignDeckLink(std::nullopt, *card);
        EXPECT_FALSE(outputs.ndiOutputActive());
        EXPECT_FALSE(outputs.deckLinkOutputActive());
        state.shutdown();
    });
}

} // namespace
} // namespace kb
