// The launch task's real waits: never early, never inside the call, dropped with the
// sleeper.

#include "app/launch/LaunchSleeper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kb {
namespace {

using Clock = std::chrono::steady_clock;

TEST(LaunchSleeperTest, WakesOnALaterTurnAndNeverEarly)
{
    // One real wait, then zero and a negative length, which must still wake through the event
    // loop.
    for (const double seconds : {0.12, 0.0, -5.0}) {
        TimerLaunchSleeper sleeper;
        bool woke = false;
        // Read before the sleep call, so the measured span covers the whole wait and cannot come
        // out short.
        const auto begun = Clock::now();
        Clock::time_point wokeAt;
        sleeper.sleep(seconds, [&] {
            woke = true;
            wokeAt = Clock::now();
        });
        EXPECT_FALSE(woke) << "never inside the call (" << seconds << " s)";
        ASSERT_TRUE(test::waitUntil([&] { return woke; }, std::chrono::seconds(30))) << seconds;
        if (seconds > 0) {
            EXPECT_GE(std::chrono::duration<double>(wokeAt - begun).count(), seconds);
        }
    }
}

TEST(LaunchSleeperTest, ADestroyedSleeperNeverWakes)
{
    bool woke = false;
    {
        TimerLaunchSleeper sleeper;
        // A zero wait is due at once, so only the sleeper's destruction can stop it. The flag
        // lives outside the block, where a late wake could still set it.
        sleeper.sleep(0, [&] { woke = true; });
    }
    EXPECT_FALSE(test::waitUntil([&] { return woke; }, std::chrono::milliseconds(100)));
}

} // namespace
} // namespace kb
