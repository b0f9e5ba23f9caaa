/*
 * Runs tasks one at a time on a thread of its own, merging a first-in-first-out list with a heap
 * of timed tasks. Both kinds are stamped with a due time and a sequence number under mutex_, and
 * the thread takes whichever due task comes first. It runs each task unlocked, so tasks may queue
 * more work. On shutdown, tasks already due still run, while timed tasks not yet due are dropped.
 */
#include "platform/SerialQueue.h"

#include "log/Log.h"

#include <algorithm>
#include <exception>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kb {
namespace {
// Set by run() for its own thread, so isCurrent() needs no lock.
thread_local const SerialQueue* t_currentQueue = nullptr;

int niceFor(SerialQueue::Priority priority)
{
    switch (priority) {
    case SerialQueue::Priority::userInteractive:
    case SerialQueue::Priority::userInitiated:
        return 0;
    case SerialQueue::Priority::utility:
        return 5;
    case SerialQueue::Priority::background:
        return 10;
    }
    return 0;
}
} // namespace

SerialQueue::SerialQueue(std::string label, Priority priority)
    : label_(std::move(label))
{
    // Started in the constructor body, once the members that run() uses are initialised.
    thread_ = std::thread([this, priority] { run(priority); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (isCurrent())
            thread_.detach(); // destroyed from its own task: nothing can be joined safely
        else
            thread_.join();
    }
}

// The standard heap functions keep the greatest element in front, so ordering by "later" puts the
// earliest task there. Equal due times fall back to queueing order.
bool SerialQueue::later(const QueuedTask& a, const QueuedTask& b)
{
    if (a.due != b.due)
        return a.due > b.due;
    return a.sequence > b.sequence;
}

void SerialQueue::async(Task task)
{
    {
        // The clock is read under the lock so that due times follow the queueing order.
        std::lock_guard lock(mutex_);
        immediate_.push_back(QueuedTask{Clock::now(), nextSequence_++, std::move(task)});
    }
    wake_.notify_one();
}

void SerialQueue::asyncAt(Clock::time_point deadline, Task task)
{
    {
        std::lock_guard lock(mutex_);
        // A deadline already past counts as now: one for 10 ms, queued at 50 ms, runs after an
        // immediate task queued at 40 ms.
        const auto due = std::max(deadline, Clock::now());
        timed_.push_back(QueuedTask{due, nextSequence_++, std::move(task)});
        std::push_heap(timed_.begin(), timed_.end(), later);
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Task& task)
{
    // Waiting here would deadlock, as this thread is the one that has to run the task.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        runGuarded(label_, task);
        // Notifying under the lock keeps the caller from returning, and destroying these locals,
        // before the notification is done.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

std::size_t SerialQueue::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return immediate_.size() + timed_.size();
}

// An exception leaving the thread function would end the process.
void SerialQueue::runGuarded(const std::string& label, const Task& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        qCCritical(Log::app, "Opgave på kø %s kastede en undtagelse: %s", label.c_str(), e.what());
    } catch (...) {
        qCCritical(Log::app, "Opgave på kø %s kastede en ukendt undtagelse", label.c_str());
    }
}

bool SerialQueue::takeDue(Clock::time_point now, Task& task)
{
    const bool timedDue = !timed_.empty() && timed_.front().due <= now;
    // With an immediate task stamped 40 ms and a timed one due at 30 ms, the timed one goes first.
    if (timedDue && (immediate_.empty() || later(immediate_.front(), timed_.front()))) {
        std::pop_heap(timed_.begin(), timed_.end(), later);
        task = std::move(timed_.back().task);
        timed_.pop_back();
        return true;
    }
    if (!immediate_.empty()) {
        task = std::move(immediate_.front().task);
        immediate_.pop_front();
        return true;
    }
    return false;
}

void SerialQueue::run(Priority priority)
{
    t_currentQueue = this;
    // Linux limits thread names to 15 bytes plus the terminator and rejects longer ones.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    if (const int nice = niceFor(priority); nice != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);

    std::unique_lock lock(mutex_);
    for (;;) {
        Task task;
        if (!takeDue(Clock::now(), task)) {
            // Checked only when nothing is due, which is what lets due work finish before the
            // thread ends.
            if (stopping_)
                break;
            if (timed_.empty()) {
                wake_.wait(lock);
            } else {
                // A copy: wait_until reads the deadline again after waking, when another
                // thread may have grown (moved) the heap while the lock was released.
                const auto deadline = timed_.front().due;
                wake_.wait_until(lock, deadline);
            }
            continue;
        }
        lock.unlock();
        runGuarded(label_, task);
        task = nullptr; // release captures before taking the lock again
        lock.lock();
    }
    auto dropped = std::move(timed_);
    lock.unlock();
    dropped.clear(); // captures may queue work elsewhere; never destroy them under our lock
    t_currentQueue = nullptr;
}

} // namespace kb
