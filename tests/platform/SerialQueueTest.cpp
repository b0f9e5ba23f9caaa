/*
 * Pins down how a queue with a thread of its own orders its tasks, and what nested sync() calls,
 * destruction and exceptions do to it. Tasks write to plain locals by reference, and the tests
 * read those only after sync() has returned or the queue is destroyed, since both wait for the
 * tasks that were due earlier.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksInOrderOneAtATimeOnItsOwnNamedThread)
{
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::string threadName;
    {
        SerialQueue queue("camera.0123456789abcdef");
        for (int i = 0; i < 1000; ++i) {
            queue.async([&, i] {
                // A count other than zero before the increment means another task is still between
                // its two counter steps.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        queue.sync([&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadName = name;
            EXPECT_TRUE(queue.isCurrent());
        });
        EXPECT_FALSE(queue.isCurrent());
        EXPECT_EQ(queue.label(), "camera.0123456789abcdef");
    }
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    // The seven characters of "camera." leave room for eight of the sixteen that follow, while
    // label() still returns the whole text.
    EXPECT_EQ(threadName, "camera.01234567"); // Linux keeps 15 characters
}

TEST(SerialQueueTest, SyncFromInsideTheQueueRunsInline)
{
    SerialQueue queue("test.sync");
    int value = 0;
    // The inner call has to run on the spot: queued, it would wait behind the outer task, which is
    // itself waiting for it.
    queue.sync([&] { queue.sync([&] { value = 42; }); });
    EXPECT_EQ(value, 42);
}

TEST(SerialQueueTest, TimedTasksRunByDeadlineNotByQueueingOrder)
{
    SerialQueue queue("test.timed");
    std::vector<int> order;
    // The base lies 30 ms ahead so that the three tasks are queued before the first falls due.
    const auto base = SerialQueue::Clock::now() + 30ms;
    queue.asyncAt(base + 20ms, [&] { order.push_back(3); });
    queue.asyncAt(base, [&] { order.push_back(1); });
    queue.asyncAt(base + 10ms, [&] { order.push_back(2); });
    std::this_thread::sleep_until(base + 60ms);
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Work runs in the order it fell due: a timed task does not jump ahead of a task queued
// before its deadline, and one queued with a deadline already past waits its turn like
// async(). This is what keeps an overdue repeating timer from starving sync() callers.
TEST(SerialQueueTest, TasksRunInTheOrderTheyFellDue)
{
    SerialQueue queue("test.fairness");
    std::promise<void> started;
    std::promise<void> release;
    // Holds the queue's thread until release is set, so the tasks below pile up and are ordered
    // against each other.
    queue.async([&started, gate = release.get_future().share()] {
        started.set_value();
        gate.wait();
    });
    // Once the blocker is running it no longer counts as pending, which makes the six expected
    // below exactly A, T, B, P, C and F.
    started.get_future().wait();

    std::vector<char> order;
    queue.async([&] { order.push_back('A'); });
    queue.asyncAfter(20ms, [&] { order.push_back('T'); });
    std::this_thread::sleep_for(60ms); // T is overdue from here on
    queue.async([&] { order.push_back('B'); });
    // P's deadline is older than A's, so sorting by deadline alone would put it first; it ranks by
    // when it was queued, between B and C.
    queue.asyncAt(SerialQueue::Clock::now() - 1s, [&] { order.push_back('P'); });
    queue.async([&] { order.push_back('C'); });
    queue.asyncAfter(10s, [&] { order.push_back('F'); });
    EXPECT_EQ(queue.pendingCount(), 6u);

    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<char>{'A', 'T', 'B', 'P', 'C'}));
    EXPECT_EQ(queue.pendingCount(), 1u); // F still waits for its deadline
}

TEST(SerialQueueTest, DestructionRunsQueuedTasksAndDropsFutureOnes)
{
    int ran = 0;
    bool futureRan = false;
    {
        SerialQueue queue("test.drain");
        // Keeps the five tasks behind it waiting when the destructor starts, so that they are run
        // by the shutdown and not before it.
        queue.async([] { std::this_thread::sleep_for(20ms); });
        for (int i = 0; i < 5; ++i)
            queue.async([&] { ++ran; });
        queue.asyncAfter(10s, [&] { futureRan = true; });
    }
    EXPECT_EQ(ran, 5);
    EXPECT_FALSE(futureRan);
}

TEST(SerialQueueTest, AThrowingTaskDoesNotStopTheQueue)
{
    SerialQueue queue("test.throw");
    queue.async([] { throw std::runtime_error("boom"); });
    // An int is no std::exception, so a handler for that type alone would let it escape the thread
    // and end the process.
    queue.async([] { throw 7; });
    bool ranAfter = false;
    queue.sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);
}

} // namespace
} // namespace kb
