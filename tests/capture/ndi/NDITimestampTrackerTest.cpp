// How received pictures are placed on the host clock: the smallest sender-to-host offset
// seen, creeping by 2 µs a picture, reset by a clock jump.

#include "capture/video/ndi/NDIApi.h"
#include "capture/video/ndi/NDITimestampTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

std::int64_t senderUnits(double seconds)
{
    return std::llround(seconds * 1e7);
}

TEST(NDITimestampTrackerTest, StampsWithTheSmallestOffsetPlusTheCreep)
{
    // A sender 0.08 s behind the host with a few milliseconds of jitter; one picture every
    // 40 ms. Each row: the jitter of that picture and where its stamp lands against its
    // arrival time.
    struct Case {
        double jitter;
        double stampMinusArrival;
    };
    const Case cases[] = {
        {+0.002, 0.0},                 // the first sets the offset: 0.078
        {-0.001, -0.003 + 0.000002},   // offset 0.081 does not lower it: 0.078 + 2 µs
        {+0.003, 0.0},                 // 0.077 lowers it
        {-0.003, -0.006 + 0.000002},   // 0.083: 0.077 + 2 µs
        {+0.000, -0.003 + 0.000004},   // 0.080: 0.077 + 4 µs
    };
    NDITimestampTracker tracker;
    double arrival = 5000.0;
    for (const auto& c : cases) {
        const double stamp = tracker.stamp(senderUnits(arrival - 0.08 + c.jitter), arrival);
        EXPECT_NEAR(stamp - arrival, c.stampMinusArrival, 2e-7) << "jitter " << c.jitter;
        arrival += 0.04;
    }
}

TEST(NDITimestampTrackerTest, PicturesWithoutTimestampKeepTheirArrivalTime)
{
    NDITimestampTracker tracker;
    EXPECT_EQ(tracker.stamp(ndi::kTimestampUndefined, 12.5), 12.5);
    EXPECT_FALSE(tracker.hasOffset());
    tracker.stamp(senderUnits(12.0), 12.1);
    EXPECT_EQ(tracker.stamp(ndi::kTimestampUndefined, 12.6), 12.6);
    EXPECT_NEAR(tracker.minOffsetSeconds(), 0.1, 1e-9); // untouched by the picture without one
}

TEST(NDITimestampTrackerTest, AClockJumpGivesArrivalTimeAndStartsAfresh)
{
    for (const double jump : {-1.0, +1.0}) {
        SCOPED_TRACE(jump);
        NDITimestampTracker tracker;
        for (int i = 0; i < 5; ++i)
            tracker.stamp(senderUnits(100.0 + 0.04 * i - 0.08), 100.0 + 0.04 * i);
        // The sender's clock moves by a second; the picture itself arrives on time.
        const double arrival = 100.2;
        EXPECT_NEAR(tracker.stamp(senderUnits(arrival - 0.08 + jump), arrival), arrival, 1e-6);
        // The next picture is stamped from an offset of the new clock, not the old one.
        const double next = 100.24;
        EXPECT_NEAR(tracker.stamp(senderUnits(next - 0.08 + jump + 0.002), next), next, 1e-6);
        EXPECT_NEAR(tracker.minOffsetSeconds(), 0.078 - jump, 1e-6);
    }
}

TEST(NDITimestampTrackerTest, ResetForgetsTheOffset)
{
    NDITimestampTracker tracker;
    tracker.stamp(senderUnits(10.0), 10.05);
    tracker.reset();
    EXPECT_FALSE(tracker.hasOffset());
    // A larger offset is taken as it is after a reset, not crept towards.
    EXPECT_NEAR(tracker.stamp(senderUnits(20.0), 20.09), 20.09, 1e-6);
}

} // namespace
} // namespace kb
