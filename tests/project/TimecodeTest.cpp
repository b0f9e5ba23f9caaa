/*
 * Checks the arithmetic between frame rates, seconds, clock times and timecode text. Two rates are
 * at work: frames of a time of day are counted at the rate as given, while text is written at the
 * rounded whole rate, so at 29.97 the text drifts from the clock. A file's start is a zero's frame
 * count plus an offset, in the same units that the text function takes.
 */
#include "project/NLEProjectExporter.h"
#include "project/Timecode.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

// A frame lasts value / timescale seconds. Rates near 23.976, 29.97 and 59.94 become 1001
// fractions; the band at 24 begins between 23.899 and 23.9. Others round to a whole rate of at
// least 1, so 2.5 gives 3, 0.4 gives 1 and 47.952 gives 48.
TEST(TimecodeTest, FrameRationalBands)
{
    struct Case {
        double fps;
        std::int64_t value;
        std::int32_t timescale;
    };
    const Case cases[] = {
        {23.899, 1, 24}, {23.9, 1001, 24000},  {23.976, 1001, 24000}, {24, 1, 24},      {25, 1, 25},
        {29.97, 1001, 30000}, {30, 1, 30},     {50, 1, 50},           {59.94, 1001, 60000}, {60, 1, 60},
        {0.4, 1, 1},     {1.4, 1, 1},          {2.5, 1, 3},           {47.952, 1, 48},  {119.88, 1, 120},
    };
    for (const Case& c : cases) {
        const Timecode::FrameRational r = Timecode::rational(c.fps);
        EXPECT_EQ(r.value, c.value) << c.fps;
        EXPECT_EQ(r.timescale, c.timescale) << c.fps;
    }
}

// NaN and negative rates fall back to one frame per second, and a huge rate is clamped to the
// largest 32-bit timescale.
TEST(TimecodeTest, FrameRationalOfUnusableRatesStaysDefined)
{
    EXPECT_EQ(Timecode::rational(std::nan("")), (Timecode::FrameRational{1, 1}));
    EXPECT_EQ(Timecode::rational(-25), (Timecode::FrameRational{1, 1}));
    EXPECT_EQ(Timecode::rational(1e12), (Timecode::FrameRational{1, std::numeric_limits<std::int32_t>::max()}));
}

TEST(TimecodeTest, TextCountsAtTheRoundedRateWithoutWrapping)
{
    struct Case {
        std::int64_t frames;
        double fps;
        const char* text;
    };
    const Case cases[] = {
        {0, 25, "00:00:00:00"},       {1499, 25, "00:00:59:24"},    {90000, 25, "01:00:00:00"},
        {2160000, 25, "24:00:00:00"}, {1800, 29.97, "00:01:00:00"}, {3725, 0.3, "01:02:05:00"},
        {-1, 25, "00:00:00:-1"},      {1078920, 29.97, "09:59:24:00"}, {86399, 23.976, "00:59:59:23"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timecode::string(c.frames, c.fps), c.text) << c.frames << " @ " << c.fps;
}

TEST(TimecodeTest, SecondsRoundToTheNearestFrame)
{
    // 1.02 × 25 = 25.5 rounds up to 26, one second and one frame.
    EXPECT_EQ(NLEProjectExporter::timecode(1.02, 25), "00:00:01:01");
    EXPECT_EQ(NLEProjectExporter::timecode(0.98, 25), "00:00:01:00"); // 24.5 rounds up
    EXPECT_EQ(NLEProjectExporter::timecode(std::nan(""), 25), "00:00:00:00");
}

TEST(TimecodeTest, SecondsSinceLocalMidnight)
{
    EXPECT_DOUBLE_EQ(Timecode::secondsSinceMidnight(test::localTime(2024, 5, 1, 13, 45, 30, 250)), 49530.25);
    EXPECT_DOUBLE_EQ(Timecode::secondsSinceMidnight(test::localTime(2024, 5, 1, 0, 0, 0)), 0.0);
}

TEST(TimecodeTest, TimeOfDayFramesTruncateAtTheRecordingRate)
{
    const auto tenOClock = test::localTime(2024, 5, 1, 10, 0, 0);
    // 36000 s × 29.97 = 1078920. The exact 30000/1001 would give 1078921, so the rate is used as
    // passed. Divided by 30 for the text, that is 35964 s, 36 s behind the clock.
    EXPECT_EQ(Timecode::timeOfDayFrames(tenOClock, 29.97), 1078920);
    EXPECT_EQ(Timecode::string(Timecode::timeOfDayFrames(tenOClock, 29.97), 29.97), "09:59:24:00");
    EXPECT_EQ(Timecode::timeOfDayFrames(tenOClock, 25), 900000);
    EXPECT_EQ(Timecode::string(900000, 25), "10:00:00:00");
    // 30 ms is less than one 40 ms frame: still frame 900 000.
    EXPECT_EQ(Timecode::timeOfDayFrames(test::localTime(2024, 5, 1, 10, 0, 0, 30), 25), 900000);
}

// A file's start: the zero's frame count plus its first frame's offset, rounded half
// away from zero at the same rate.
TEST(TimecodeTest, FileStartFrames)
{
    struct Case {
        std::int64_t zeroFrames;
        // No offset and a NaN offset both count as zero.
        std::optional<double> offset;
        double fps;
        std::int64_t frames;
    };
    const Case cases[] = {
        {900000, 0.52, 25, 900013},            // 13 frames after the zero
        {900000, 0.5, 25, 900013},             // 12.5 rounds away from zero
        {900000, std::nullopt, 25, 900000},
        {900000, std::nan(""), 25, 900000},
        {552319, 0.04, 25, 552320},
        {1079999, 1001.0 / 30000, 29.97, 1080000}, // the first slot at 29.97: 10:00:00:00
        {1079999, 5.005, 29.97, 1080149},          // a camera that joined 150 slots late
        {900000, -0.5, 25, 899987},
        {std::numeric_limits<std::int64_t>::max(), 1.0, 25, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timecode::fileStartFrames(c.zeroFrames, c.offset, c.fps), c.frames)
            << c.zeroFrames << " + " << c.offset.value_or(-1) << " @ " << c.fps;
}

} // namespace
} // namespace kb
