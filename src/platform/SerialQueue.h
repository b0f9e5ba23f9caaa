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
// Tasks queued with async() run in FIFO order; tasks queued with asyncAt() run once
// their deadline (steady clock) has passed, before any waiting immediate task.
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
    struct TimedTask {
        Clock::time_point deadline;
        std::uint64_t sequence;
        Task task;
    };

    void run(Priority priority);
    static bool later(const TimedTask& a, const TimedTask& b);
    static void runGuarded(const std::string& label, const Task& task);

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> immediate_;
    std::vector<TimedTask> timed_; // min-heap by deadline, then sequence
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kb
