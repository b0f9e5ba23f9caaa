#pragma once

#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace kb {

// A repeating timer whose handler runs on a SerialQueue.
//
// Ticks fall on absolute deadlines start + n × interval, so the period does not drift
// with the handler's run time. When the queue falls behind by more than one interval,
// the missed ticks collapse into one tick at once and the timer continues on the grid.
//
// cancel() (and the destructor) prevent every tick that has not started yet. A tick
// that is already running finishes; callers that must not free state under a running
// tick cancel and release that state from a task on the same queue.
class RepeatingTimer {
public:
    using Handler = std::function<void()>;

    RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, Handler handler);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Schedules the first tick after initialDelay (0: at once). Call once.
    void start(std::chrono::nanoseconds initialDelay = std::chrono::nanoseconds::zero());
    void cancel();
    bool isCancelled() const;

    // Interval from a rate in ticks per second; rates of 0 or less or non-finite give 1 s.
    static std::chrono::nanoseconds intervalForRate(double perSecond);

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);

    SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

} // namespace kb
