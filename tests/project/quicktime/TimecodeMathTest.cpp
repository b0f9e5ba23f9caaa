/*
 * Checks the arithmetic behind a QuickTime timecode track, then the track's own bytes. The first
 * three tests are tables of inputs and expected results, with the input streamed into the failure
 * message. The last one builds a track from a filled-in spec, walks its box tree by four-character
 * codes and compares raw payloads, so a change in field order or width shows up there.
 */
#include "project/quicktime/FrameRateMath.h"
#include "project/quicktime/MediaTime.h"
#include "project/quicktime/TimecodeTrackBox.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>

namespace kb::QuickTime {
namespace {

TEST(TimecodeMathTest, FrameRationals)
{
    struct Case {
        double fps;
        FrameRational expected;
    };
    // A rate must lie close to a 1001-based one to get it: 23.9 still becomes 1001/24000, while
    // 23.899 falls to 1/24. The multiples 47.952 and 119.88 round to whole rates, and 0.4 is
    // raised to 1 instead of rounding to 0.
    const Case cases[] = {
        {23.899, {1, 24}},   {23.9, {1001, 24000}}, {23.976, {1001, 24000}}, {24, {1, 24}},
        {25, {1, 25}},       {29.97, {1001, 30000}}, {30, {1, 30}},          {50, {1, 50}},
        {59.94, {1001, 60000}}, {60, {1, 60}},      {0.4, {1, 1}},           {1.4, {1, 1}},
        {2.5, {1, 3}},       {47.952, {1, 48}},     {119.88, {1, 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameRational(c.fps), c.expected) << c.fps;
    for (const double bad : {0.0, -1.0, std::nan(""), double(INFINITY), 3e9})
        EXPECT_FALSE(frameRational(bad)) << bad;
    EXPECT_EQ(frameQuanta(29.97), 30u);
    EXPECT_EQ(frameQuanta(23.976), 24u);
    // Unlike the rational, the quanta may round to zero, so code that divides by it has to handle
    // that.
    EXPECT_EQ(frameQuanta(0.4), 0u);
    EXPECT_EQ(frameQuanta(2.5), 3u);
}

TEST(TimecodeMathTest, TimecodeText)
{
    struct Case {
        std::int64_t frames;
        double fps;
        const char* text;
    };
    // Frames are counted against the rounded rate and no numbers are dropped: 1078920 frames are
    // ten hours at 29.97 fps, but 1078920 / 30 = 35964 s reads 09:59:24. A rate of 0.3 counts as
    // one frame per second, and hours run on past 23.
    const Case cases[] = {
        {0, 25, "00:00:00:00"},          {1499, 25, "00:00:59:24"},   {90000, 25, "01:00:00:00"},
        {2160000, 25, "24:00:00:00"},    {1800, 29.97, "00:01:00:00"}, {3725, 0.3, "01:02:05:00"},
        {-1, 25, "00:00:00:-1"},         {900000, 25, "10:00:00:00"},  {1078920, 29.97, "09:59:24:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timecodeText(c.frames, c.fps).toStdString(), c.text) << c.frames << " at " << c.fps;
}

// QuickTime rounding: toward zero into a coarser timescale, away from zero into a finer one.
TEST(TimecodeMathTest, TimescaleConversions)
{
    struct Case {
        std::uint64_t value;
        std::uint32_t from, to;
        std::uint64_t quickTime, up;
    };
    const Case cases[] = {
        {10000, 1000, 25, 250, 250}, // exact
        {2002, 1000, 25, 50, 51},    // 50.05
        {1001, 30000, 25, 0, 1},     // 0.834
        {1, 3, 10, 4, 4},            // 3.33, finer
        {10, 3, 3, 10, 10},          // same timescale
        {2, 1000, 30000, 60, 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rescaleQuickTime(c.value, c.from, c.to), c.quickTime) << c.value << "@" << c.from << "→" << c.to;
        EXPECT_EQ(rescaleUp(c.value, c.from, c.to), c.up) << c.value << "@" << c.from << "→" << c.to;
    }
    // A zero source timescale gives no value instead of a division by zero.
    EXPECT_FALSE(rescaleQuickTime(1, 0, 25));
    EXPECT_FALSE(rescaleUp(~0ull, 1, 4'000'000'000u)); // does not fit 64 bits
}

// The sample description bytes of a 29.97 fps timecode track.
TEST(TimecodeMathTest, TimecodeSampleDescription)
{
    TimecodeTrackSpec spec;
    spec.trackId = 3;
    spec.trackDuration = 10010;
    spec.mediaTimescale = 30000;
    spec.sampleDuration = 300300;
    spec.frameDuration = 1001;
    spec.frameQuanta = 30;
    spec.flags = 2;
    spec.sampleOffset = 0x1234;
    const Box trak = makeTimecodeTrack(spec);
    const Box* stsd = trak.descendant({fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("stsd")});
    ASSERT_TRUE(stsd);
    const QByteArray bytes(reinterpret_cast<const char*>(stsd->payload.data()), int(stsd->payload.size()));
    // The entry size 0x22 is 34 bytes: 8 for size and type, 12 up to the flags, 12 for flags,
    // timescale (0x7530 = 30000) and frame duration (0x3e9 = 1001), and 2 for the quanta (0x1e =
    // 30) and the closing byte.
    EXPECT_EQ(bytes.toHex().toStdString(), "00000000"
                                           "00000001"
                                           "00000022746d6364"
                                           "000000000000"
                                           "0001"
                                           "00000000"
                                           "00000002"
                                           "00007530"
                                           "000003e9"
                                           "1e"
                                           "00");
    const Box* handler = trak.descendant({fourCC("mdia"), fourCC("hdlr")});
    ASSERT_TRUE(handler);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(handler->payload.data()) + 4, 8), QByteArray("mhlrtmcd"));
    EXPECT_TRUE(trak.descendant({fourCC("mdia"), fourCC("minf"), fourCC("gmhd"), fourCC("tmcd"), fourCC("tcmi")}));

    Box video = Box::container(fourCC("trak"), {Box::leaf(fourCC("tkhd"), {}), Box::container(fourCC("mdia"))});
    addTimecodeReference(video, 3);
    // The second call has to extend the existing reference: the payload below holds both ids,
    // big-endian and in call order.
    addTimecodeReference(video, 4);
    ASSERT_EQ(video.children[1].type, fourCC("tref")); // before the media
    const Box* reference = video.descendant({fourCC("tref"), fourCC("tmcd")});
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->payload, (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 4}));
}

} // namespace
} // namespace kb::QuickTime
