#include "platform/SerialQueue.h"

#include "diagnostics/Log.h"

#include <algorithm>
#include <exception>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kb {
namespace {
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

bool SerialQueue::later(const TimedTask& a, const TimedTask& b)
{
    if (a.deadline != b.deadline)
        return a.deadline > b.deadline;
    return a.sequence > b.sequence;
}

void SerialQueue::async(Task task)
{
    {
        std::lock_guard lock(mutex_);
        immediate_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::asyncAt(Clock::time_point deadline, Task task)
{
    {
        std::lock_guard lock(mutex_);
        timed_.push_back(TimedTask{deadline, nextSequence_++, std::move(task)});
        std::push_heap(timed_.begin(), timed_.end(), later);
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Task& task)
{
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        runGuarded(label_, task);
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

void SerialQueue::run(Priority priority)
{
    t_currentQueue = this;
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    if (const int nice = niceFor(priority); nice != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);

    std::unique_lock lock(mutex_);
    for (;;) {
        Task task;
        if (!timed_.empty() && timed_.front().deadline <= Clock::now()) {
            std::pop_heap(timed_.begin(), timed_.end(), later);
            task = std::move(timed_.back().task);
            timed_.pop_back();
        } else if (!immediate_.empty()) {
            task = std::move(immediate_.front());
            immediate_.pop_front();
        } else if (stopping_) {
            break;
        } else if (timed_.empty()) {
            wake_.wait(lock);
            continue;
        } else {
            // A copy: wait_until reads the deadline again after waking, when another
            // thread may have grown (moved) the heap while the lock was released.
            const auto deadline = timed_.front().deadline;
            wake_.wait_until(lock, deadline);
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
