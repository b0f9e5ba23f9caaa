#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <deque>

namespace kb {

// A named thread that runs tasks one at a time, in the order they were queued.
//
// Tasks run in the order they became due: a task queued with async() is due when queued,
// one queued with asyncAt() at its deadline (steady clock), or when queued if that deadline
// had already passed. So async() tasks keep FIFO order, timed tasks run by deadline, and a
// timed task that is overdue never jumps ahead of work queued before it fell due: a timer
// whose ticks outlast their interval cannot starve async() or sync() callers.
// Destroying the queue runs every immediate task still queued, drops timed tasks whose
// deadline has not come yet, and joins the thread. A task that throws is logged on the
// "app" channel and the queue carries on.
class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    // Scheduling niceness of the queue's thread. userInteractive and userInitiated run at
    // the process's own priority; utility and background are niced down.
    enum class Priority { userInteractive, userInitiated, utility, background };

    explicit SerialQueue(std::string label, Priority priority = Priority::userInitiated);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    void asyncAt(Clock::time_point deadline, Task task);
    void asyncAfter(std::chrono::nanoseconds delay, Task task) { asyncAt(Clock::now() + delay, std::move(task)); }

    // Runs the task on the queue and returns when it has run. Called from a task of this
    // queue it runs the task inline instead of deadlocking.
    void sync(const Task& task);

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;

    // Tasks queued and not yet started (immediate and timed).
    std::size_t pendingCount() const;

private:
    // One queued task. `due` is when it may run; `sequence` orders tasks due at the same
    // instant by the order they were queued.
    struct QueuedTask {
        Clock::time_point due;
        std::uint64_t sequence;
        Task task;
    };

    void run(Priority priority);
    static bool later(const QueuedTask& a, const QueuedTask& b);
    // Takes the next task that is due at `now`, or returns false. Caller holds mutex_.
    bool takeDue(Clock::time_point now, Task& task);
    static void runGuarded(const std::string& label, const Task& task);

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QueuedTask> immediate_; // due when queued, so already in due order
    std::vector<QueuedTask> timed_;    // min-heap by due, then sequence
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kb
