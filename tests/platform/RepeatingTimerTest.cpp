#include "platform/RepeatingTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or `timeout` passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return done();
}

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

// Ticks that take three intervals each are always late; a sync() call made meanwhile must
// still get its turn after a tick or two, not wait for a gap that never comes.
TEST(RepeatingTimerTest, SyncCallsGetTheirTurnWhileTicksOutlastTheInterval)
{
    SerialQueue queue("test.overrun");
    std::atomic<int> ticks{0};
    std::atomic<bool> slow{true};
    RepeatingTimer timer(queue, 10ms, [&] {
        if (slow)
            std::this_thread::sleep_for(30ms);
        ++ticks;
    });
    timer.start();
    ASSERT_TRUE(waitFor([&] { return ticks >= 2; }));

    for (int round = 0; round < 3; ++round) {
        const int before = ticks;
        auto call = std::async(std::launch::async, [&] { queue.sync([] {}); });
        const bool returned = call.wait_for(5s) == std::future_status::ready;
        const int during = ticks - before;
        if (!returned)
            slow = false; // let the stuck call through so the test can end
        call.get();
        ASSERT_TRUE(returned) << "round " << round;
        EXPECT_LE(during, 3) << "round " << round;
    }
    queue.sync([&] { timer.cancel(); });
}

// A tick that blocks for ten intervals is followed by one catch-up tick, after which the
// timer is back on its grid; the nine other missed slots are dropped, not run back to back.
TEST(RepeatingTimerTest, MissedSlotsCollapseIntoOneCatchUpTick)
{
    using Clock = SerialQueue::Clock;
    constexpr auto interval = 20ms;
    SerialQueue queue("test.coalesce");
    std::vector<Clock::time_point> starts; // touched on the queue only
    Clock::time_point blockEnded;
    std::atomic<int> ticks{0};
    RepeatingTimer timer(queue, interval, [&] {
        starts.push_back(Clock::now());
        if (starts.size() == 3) {
            std::this_thread::sleep_for(10 * interval);
            blockEnded = Clock::now();
        }
        ++ticks;
    });
    timer.start();
    ASSERT_TRUE(waitFor([&] { return ticks >= 12; }));
    queue.sync([&] { timer.cancel(); });

    // In the five intervals after the block: the catch-up tick and at most one tick per
    // slot on the grid. Running the missed slots would put ten ticks here at once.
    const auto afterBlock = std::count_if(starts.begin(), starts.end(), [&](Clock::time_point t) {
        return t >= blockEnded && t < blockEnded + 5 * interval;
    });
    EXPECT_GE(afterBlock, 1);
    EXPECT_LE(afterBlock, 6);
}

// A timer with a catch-up window runs the slots missed while its handler was held up, each
// with its own due time, when it fell no more than the window behind; further behind it
// drops them as a timer without a window does. Every tick learns its slot's due time.
TEST(RepeatingTimerTest, MissedSlotsWithinTheCatchUpWindowRunEachForItsOwnSlot)
{
    using Clock = SerialQueue::Clock;
    constexpr auto interval = 20ms;
    struct Case {
        const char* name;
        int blockedIntervals;
        std::chrono::milliseconds window;
        bool everySlotRuns;
    };
    for (const Case& c : {Case{"within the window", 5, 10 * interval, true},
                          Case{"beyond the window", 10, 3 * interval, false},
                          Case{"no window", 5, 0ms, false}}) {
        SCOPED_TRACE(c.name);
        SerialQueue queue("test.catchup");
        std::vector<Clock::time_point> dues; // touched on the queue only
        std::atomic<bool> lateStart{false};
        std::atomic<int> ticks{0};
        RepeatingTimer timer(
            queue, interval,
            [&](Clock::time_point due) {
                if (Clock::now() < due)
                    lateStart = true; // a tick never runs before its slot
                dues.push_back(due);
                if (dues.size() == 3)
                    std::this_thread::sleep_for(c.blockedIntervals * interval);
                ++ticks;
            },
            c.window);
        timer.start();
        ASSERT_TRUE(waitFor([&] { return ticks >= 3 + c.blockedIntervals + 3; }));
        queue.sync([&] { timer.cancel(); });

        EXPECT_FALSE(lateStart);
        bool consecutive = true;
        for (std::size_t i = 1; i < dues.size(); ++i)
            consecutive = consecutive && dues[i] - dues[i - 1] == std::chrono::nanoseconds(interval);
        EXPECT_EQ(consecutive, c.everySlotRuns);
    }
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
