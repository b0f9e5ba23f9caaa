#pragma once

#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace kb {

// A repeating timer whose handler runs on a SerialQueue.
//
// Ticks fall on absolute deadlines start + n × interval (slots), so the period does not
// drift with the handler's run time. A tick that is late (its slot passed while the queue
// was busy, or while the previous tick still ran) fires once for all the slots it missed
// and the timer continues at the next slot in the future; missed slots are not run back
// to back. A timer made with a catch-up window runs them back to back instead, each for
// its own slot, as long as it is no more than that window behind; a timer further behind
// drops the missed slots as above. Late ticks queue behind work queued on the same queue
// before they fell due, so a handler that outlasts its interval does not starve sync()
// callers such as stop().
//
// cancel() (and the destructor) prevent every tick that has not started yet. A tick
// that is already running finishes; callers that must not free state under a running
// tick cancel and release that state from a task on the same queue.
class RepeatingTimer {
public:
    using Handler = std::function<void()>;
    // Learns the time its slot was due (steady clock): what the tick stands for when it
    // runs late.
    using SlotHandler = std::function<void(SerialQueue::Clock::time_point due)>;

    RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, Handler handler);
    RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, SlotHandler handler,
                   std::chrono::nanoseconds catchUpWindow = std::chrono::nanoseconds::zero());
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
