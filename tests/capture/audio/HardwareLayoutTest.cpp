/*
 * Checks which input channel feeds each hardware channel of a recording. The natural layout sets
 * devices side by side in the order given; the keeping layout takes such a result from before a
 * restart and fits the new device list into it. Places read as UID, first channel and width.
 */
#include "capture/audio/HardwareLayout.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

AudioInputDeviceInfo device(const char* uid, std::int64_t channels)
{
    AudioInputDeviceInfo d;
    d.uid = QString::fromLatin1(uid);
    d.name = d.uid;
    d.inputChannelCount = channels;
    return d;
}

TEST(HardwareLayoutTest, NaturalFollowsTheDevicesAsTheInputDeliversThem)
{
    const auto all = HardwareLayout::natural({device("A", 2), device("B", 4)}, 6);
    EXPECT_EQ(all.sources, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(all.places, (std::vector<HardwarePlace>{{QStringLiteral("A"), 0, 2}, {QStringLiteral("B"), 2, 4}}));
    EXPECT_TRUE(all.late.empty());

    // An aggregate whose second device delivered only part of its channels (or none).
    const auto shortInput = HardwareLayout::natural({device("A", 2), device("B", 4), device("C", 2)}, 3);
    EXPECT_EQ(shortInput.width(), 3);
    // C's offset counts B's declared four channels, 2 + 4 = 6, although the input ends at 3; B
    // keeps one channel and C none.
    EXPECT_EQ(shortInput.places, (std::vector<HardwarePlace>{{QStringLiteral("A"), 0, 2}, {QStringLiteral("B"), 2, 1},
                                                             {QStringLiteral("C"), 6, 0}}));
}

// What a restart during a recording makes of the hardware part the recording began with
// (A at 0 and B at 2, two channels each).
TEST(HardwareLayoutTest, KeepingTheRecordedPlaces)
{
    const auto recorded = HardwareLayout::natural({device("A", 2), device("B", 2)}, 4);
    struct Case {
        const char* what;
        std::vector<AudioInputDeviceInfo> devices;
        int inputChannels;
        // One entry for each recorded channel: the input channel that now feeds it, or -1 for
        // none.
        std::vector<int> sources;
        std::vector<HardwarePlace> places;
        // Devices without a recorded place. Their offset counts input channels: C starts at 3,
        // after A's two and B's one.
        std::vector<HardwarePlace> late;
    };
    // In the first case B arrives on inputs 0 and 1 and A on 2 and 3, so A's recorded channels 0
    // and 1 read from 2 and 3. Places list the devices in their new order but keep the recorded
    // offsets.
    const Case cases[] = {
        {"both again, other order", {device("B", 2), device("A", 2)}, 4, {2, 3, 0, 1},
         {{QStringLiteral("B"), 2, 2}, {QStringLiteral("A"), 0, 2}}, {}},
        {"B unplugged", {device("A", 2)}, 2, {0, 1, -1, -1}, {{QStringLiteral("A"), 0, 2}}, {}},
        {"A (the clock master) unplugged", {device("B", 2)}, 2, {-1, -1, 0, 1}, {{QStringLiteral("B"), 2, 2}}, {}},
        {"B narrower, then a new device", {device("A", 2), device("B", 1), device("C", 2)}, 5, {0, 1, 2, -1},
         {{QStringLiteral("A"), 0, 2}, {QStringLiteral("B"), 2, 1}}, {{QStringLiteral("C"), 3, 2}}},
        {"A wider: only its recorded channels", {device("A", 4), device("B", 2)}, 6, {0, 1, 4, 5},
         {{QStringLiteral("A"), 0, 2}, {QStringLiteral("B"), 2, 2}}, {}},
        {"C's channels did not arrive", {device("A", 2), device("C", 2)}, 2, {0, 1, -1, -1},
         {{QStringLiteral("A"), 0, 2}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto layout = HardwareLayout::keeping(recorded, c.devices, c.inputChannels);
        EXPECT_EQ(layout.sources, c.sources);
        EXPECT_EQ(layout.places, c.places);
        EXPECT_EQ(layout.late, c.late);
    }
}

} // namespace
} // namespace kb
