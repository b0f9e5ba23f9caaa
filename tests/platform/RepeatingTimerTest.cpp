#include "platform/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kb {
namespace {

using namespace std::chrono_literals;

TEST(RepeatingTimerTest, TicksOnItsQueueUntilCancelled)
{
    SerialQueue queue("test.timer");
    std::atomic<int> ticks{0};
    std::atomic<bool> offQueue{false};
    RepeatingTimer timer(queue, 2ms, [&] {
        if (!queue.isCurrent())
            offQueue = true;
        ++ticks;
    });
    timer.start();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ticks < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(ticks.load(), 5);

    // Cancelled on the queue: no tick is under way and none follows.
    queue.sync([&] { timer.cancel(); });
    const int atCancel = ticks;
    std::this_thread::sleep_for(20ms);
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), atCancel);
    EXPECT_FALSE(offQueue);
}

TEST(RepeatingTimerTest, FirstTickWaitsForTheInitialDelay)
{
    SerialQueue queue("test.delay");
    std::atomic<int> ticks{0};
    RepeatingTimer timer(queue, 1ms, [&] { ++ticks; });
    timer.start(10s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), 0);
}

TEST(RepeatingTimerTest, DestroyingTheTimerStopsTicks)
{
    SerialQueue queue("test.destroy");
    std::atomic<int> ticks{0};
    {
        RepeatingTimer timer(queue, 1ms, [&] { ++ticks; });
        timer.start();
        while (ticks == 0)
            std::this_thread::sleep_for(1ms);
    }
    queue.sync([] {});
    const int atDestroy = ticks;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticks.load(), atDestroy);
}

TEST(RepeatingTimerTest, IntervalForRate)
{
    struct Case {
        double rate;
        std::chrono::nanoseconds interval;
    };
    const Case cases[] = {
        {25.0, 40ms},
        {50.0, 20ms},
        {29.97, std::chrono::nanoseconds(33366700)},
        {10.0, 100ms},
        {0.0, 1s},
        {-5.0, 1s},
        {std::nan(""), 1s},
        {INFINITY, 1s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepeatingTimer::intervalForRate(c.rate).count(), c.interval.count()) << c.rate;
}

} // namespace
} // namespace kb
