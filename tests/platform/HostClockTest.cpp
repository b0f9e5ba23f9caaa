/*
 * Checks that the host clock does not step back between reads, and that a scoped override supplies
 * scripted times only for as long as the override object lives.
 */
#include "platform/HostClock.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(HostClockTest, NeverRunsBackwards)
{
    double previous = HostClock::now();
    for (int i = 0; i < 10000; ++i) {
        const double now = HostClock::now();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(HostClockTest, OverrideReplacesTheClockUntilItEnds)
{
    const double before = HostClock::now();
    {
        double fake = 1234.5;
        // The lambda captures fake by reference, so assigning to it later moves the clock without
        // a new override.
        HostClock::ScopedOverride override([&] { return fake; });
        EXPECT_DOUBLE_EQ(HostClock::now(), 1234.5);
        fake = 1240.0;
        EXPECT_DOUBLE_EQ(HostClock::now(), 1240.0);
        EXPECT_GE(HostClock::systemNow(), before); // the real clock stays reachable
    }
    EXPECT_GE(HostClock::now(), before);
    EXPECT_LT(HostClock::now(), 1.0e9);
}

} // namespace
} // namespace kb
