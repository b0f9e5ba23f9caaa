/*
 * Checks the monitor send from its stereo ring to the device's channels. The ring and the channel
 * map are tested alone first; the last test then plays through a virtual device on a hand-moved
 * clock. There samples go into the ring, the clock passes one buffer, and the device's last
 * rendered buffer shows volume and routing.
 */
#include "capture/audio/MonitorOutput.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kb {
namespace {

// Interleaved stereo with the right channel negated, so a swapped side or a misplaced frame shows
// in the value.
std::vector<float> frames(int count, float first = 1)
{
    std::vector<float> v(static_cast<std::size_t>(2 * count));
    for (int f = 0; f < count; ++f) {
        v[static_cast<std::size_t>(2 * f)] = first + float(f);
        v[static_cast<std::size_t>(2 * f + 1)] = -(first + float(f));
    }
    return v;
}

TEST(MonitorOutputRingTest, CapacityIsTwoSecondsOfStereo)
{
    EXPECT_EQ(MonitorOutputRing(48000).capacity(), 192000);
    // The rate is cut to whole hertz before the four floats per hertz are counted: 44100 × 4 =
    // 176400.
    EXPECT_EQ(MonitorOutputRing(44100.9).capacity(), 176400);
    EXPECT_EQ(MonitorOutputRing(0).capacity(), 0);
    EXPECT_EQ(MonitorOutputRing(std::numeric_limits<double>::quiet_NaN()).capacity(), 0);
}

TEST(MonitorOutputRingTest, KeepsTheNewestFramesInOrderAndPlaysSilenceWhenDry)
{
    MonitorOutputRing ring(2); // C = 8 floats: 4 frames
    ring.write(frames(2500));
    EXPECT_EQ(ring.available(), 8);
    float l[5], r[5];
    ring.read(l, r, 5);
    EXPECT_EQ(std::vector<float>(l, l + 5), (std::vector<float>{2497, 2498, 2499, 2500, 0}));
    EXPECT_EQ(std::vector<float>(r, r + 5), (std::vector<float>{-2497, -2498, -2499, -2500, 0}));
    EXPECT_EQ(ring.available(), 0);

    // Overflow by a little, across the wrap: the oldest frames go.
    ring.write(frames(3, 10));
    // Six frames meet room for four, so 10 and 11 are dropped.
    ring.write(frames(3, 20));
    ring.read(l, r, 4);
    EXPECT_EQ(std::vector<float>(l, l + 4), (std::vector<float>{12, 20, 21, 22}));

    MonitorOutputRing small(48000);
    small.write(frames(2));
    small.read(l, r, 3);
    EXPECT_EQ(std::vector<float>(l, l + 3), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(small.available(), 0);
}

TEST(MonitorOutputTest, ChannelMapTable)
{
    const struct {
        std::int64_t deviceChannels, left;
        bool mono;
        // One entry per device channel: 0 for left, 1 for right, -1 for silence; an empty list
        // means no mapping. A stereo pair starting at 2 needs index 3, which a three-channel
        // device lacks, while mono at 2 fits.
        std::vector<int> expected;
    } cases[] = {
        {8, 3, true, {-1, -1, -1, 0, -1, -1, -1, -1}},
        {4, 2, false, {-1, -1, 0, 1}},
        {2, 2, false, {}}, // not there: channels 1-2
        {3, 2, false, {}},
        {3, 2, true, {-1, -1, 0}},
        {4, -1, true, {}}, // before the first channel: channels 1-2
        {4, -2, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonitorOutput::channelMap(c.deviceChannels, c.left, c.mono), c.expected) << c.deviceChannels << "/" << c.left;
}

TEST(MonitorOutputTest, PlaysItsRingOnTheChosenChannels)
{
    test::Studio studio(QStringLiteral("Desk:8/out"));
    const auto id = *studio.system->idForUID(studio.uid(QStringLiteral("Desk")));
    MonitorOutput send(QStringLiteral("Call-output"), 0.5);
    EXPECT_FALSE(send.ring());
    // start() returns an error or nothing, so false means success.
    ASSERT_FALSE(send.start(id, 48000, 3, true));
    EXPECT_TRUE(send.isRunning());
    const auto ring = send.ring();
    ASSERT_TRUE(ring);
    ring->write(frames(512, 0.5f)); // left 0.5, 1.5, ... is clamped only by the device
    // The extra microsecond keeps rounding from leaving the clock just short of the 512-frame
    // buffer.
    studio.system->advance(512.0 / 48000.0 + 1e-6);
    const auto played = studio.system->lastRendered(studio.uid(QStringLiteral("Desk")));
    ASSERT_EQ(played.size(), 8u * 512u);
    // Samples are interleaved over eight channels, so index 3 belongs to the first frame: 0.5 ×
    // 0.5 = 0.25. Mixing in the right side's -0.5 would cancel it to 0.
    EXPECT_FLOAT_EQ(played[3], 0.25f); // left at half volume on channel 4 only
    EXPECT_EQ(played[0], 0.0f);
    EXPECT_EQ(played[4], 0.0f);

    // An offset before the first channel cannot be mapped: the send plays on 1 and 2.
    ASSERT_FALSE(send.start(id, 48000, -1, false));
    send.ring()->write(frames(512, 0.5f));
    studio.system->advance(512.0 / 48000.0 + 1e-6);
    const auto unmapped = studio.system->lastRendered(studio.uid(QStringLiteral("Desk")));
    EXPECT_FLOAT_EQ(unmapped[0], 0.25f);
    EXPECT_FLOAT_EQ(unmapped[1], -0.25f);
    EXPECT_EQ(unmapped[2], 0.0f);

    send.stop();
    EXPECT_FALSE(send.isRunning());
    EXPECT_FALSE(send.ring());

    const auto error = send.start(id, 0, 0, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("MonitorOutput"));
    EXPECT_EQ(error->message, QStringLiteral("Invalid monitor format (0.0 Hz)"));
    EXPECT_FALSE(send.isRunning());
    EXPECT_TRUE(send.start(999, 48000, 0, false)); // no such device
}

} // namespace
} // namespace kb
