// The NDI sender over the fake runtime: one instance however often it is started, and
// the records it sends.

#include "NDITestSupport.h"

#include "capture/video/ndi/NDIRuntime.h"
#include "capture/video/ndi/NDISender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

// The rate is the frame rate times 1000, rounded, over 1000. 30000/1001 is about 29.97003, which
// gives 29970.03 and so the same 29970/1000 as a plain 29.97. Zero, negative, NaN and infinite
// rates all become 0/0, the record for an unknown rate.
TEST(NDISenderTest, RatesAreRoundedToThousandthsOrUnknown)
{
    using Rate = NDISender::Rate;
    const std::pair<double, Rate> cases[] = {
        {29.97, {29970, 1000}},   {25.0, {25000, 1000}}, {59.94, {59940, 1000}}, {23.976, {23976, 1000}},
        {30000.0 / 1001, {29970, 1000}}, {0.0, {0, 0}}, {-1.0, {0, 0}}, {std::nan(""), {0, 0}},
        {std::numeric_limits<double>::infinity(), {0, 0}},
    };
    for (const auto& [fps, rate] : cases)
        EXPECT_EQ(NDISender::rateFor(fps), rate) << fps;
}

// Takes one sender through two starts, two pictures, a stop, a late picture and a restart. What
// went out is judged by the fake's event log, so a second instance or a stray picture shows up
// even if the sender's own state looks right.
TEST(NDISenderTest, StartsOnceSendsBGRAWithTheRateAndASynthesisedTimecode)
{
    // The network comes before the runtime because the fake takes the path of its event log from
    // the script.
    KB_IN_CHILD_PROCESS({
        test::CapturedLog log;
        test::FakeNDINetwork network;
        NDIRuntime runtime(NDIRuntime::candidatesIn({test::fakeNDIFolder()}));
        NDISender sender(QStringLiteral("Program"), &runtime);
        ASSERT_TRUE(sender.start());
        ASSERT_TRUE(sender.start()); // already sending: no second instance
        EXPECT_TRUE(sender.isActive());
        const auto creates = network.events("send_create");
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_EQ(creates[0]["name"], "Program");
        EXPECT_EQ(creates[0]["groups"], "");
        EXPECT_EQ(creates[0]["clockVideo"], true);
        EXPECT_EQ(creates[0]["clockAudio"], false);
        EXPECT_EQ(log.count(QStringLiteral("NDI-output startet: 'Program'")), 1);

        auto picture = PixelBuffer::create(100, 50); // rows padded beyond 400 bytes
        picture->fill(0xFF112233);
        sender.sendPixelBuffer(picture, 29.97);
        sender.sendPixelBuffer(picture, 0);
        const auto sent = network.events("send_video");
        ASSERT_EQ(sent.size(), 2u);
        for (const auto& frame : sent) {
            // Both calls send the same picture, so these fields must agree in both records; only
            // the frame rate differs and is checked after the loop.
            EXPECT_EQ(frame["xres"], 100);
            EXPECT_EQ(frame["yres"], 50);
            EXPECT_EQ(frame["fourCC"], ndi::kFourCCBGRA);
            // Compared with the buffer's own row length, not with 100 * 4 = 400. Passing 400 for
            // padded rows would shift each row against the one before.
            EXPECT_EQ(frame["lineStride"], int(picture->bytesPerRow()));
            EXPECT_EQ(frame["aspect"], 0.0);
            EXPECT_EQ(frame["frameFormat"], ndi::kFrameFormatProgressive);
            EXPECT_EQ(frame["timecode"], ndi::kTimecodeSynthesize);
            EXPECT_EQ(frame["timestamp"], 0);
            // The fake reads the first four bytes as one integer. On a little-endian machine
            // 0xFF112233 lies in memory as 33 22 11 FF, which is blue, green, red, alpha.
            EXPECT_EQ(frame["firstPixel"], 0xFF112233u);
        }
        EXPECT_EQ(sent[0]["frameRateN"], 29970);
        EXPECT_EQ(sent[0]["frameRateD"], 1000);
        EXPECT_EQ(sent[1]["frameRateN"], 0);
        EXPECT_EQ(sent[1]["frameRateD"], 0);

        sender.stop();
        EXPECT_FALSE(sender.isActive());
        sender.sendPixelBuffer(picture, 25); // stopped: nothing goes out
        EXPECT_EQ(network.events("send_video").size(), 2u);
        EXPECT_EQ(network.events("send_destroy").size(), 1u);
        EXPECT_EQ(log.count(QStringLiteral("NDI-output stoppet: 'Program'")), 1);
        // It can be started again.
        ASSERT_TRUE(sender.start());
        EXPECT_EQ(network.events("send_create").size(), 2u);
        sender.stop();
    });
}

} // namespace
} // namespace kb
