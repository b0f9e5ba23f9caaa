#pragma once

#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kb {

// The clock of one output pump: a thread of its own and a repeating timer on it that
// fires at once and then every pumpInterval(fps), on absolute deadlines.
//
// Threads: start(), reschedule() and cancel() on the owner's thread; the handler on the
// clock's thread, one call at a time. cancel() prevents every tick that has not begun; a
// tick that runs finishes (owners serialise with it through a lock of their own).
// Destroying the clock cancels it and joins its thread.
class FramePumpClock {
public:
    explicit FramePumpClock(std::string label);
    ~FramePumpClock();
    FramePumpClock(const FramePumpClock&) = delete;
    FramePumpClock& operator=(const FramePumpClock&) = delete;

    // The tick interval: ⌊1000 / fps⌋ whole milliseconds; rates below 1 (and non-finite
    // ones) count as 1.
    static std::chrono::milliseconds pumpInterval(double fps);

    // Starts ticking at `fps`, or restarts at the new rate (first tick at once).
    void start(double fps, std::function<void()> handler);
    void reschedule(double fps);
    void cancel();
    bool isRunning() const { return timer_ != nullptr; }

private:
    SerialQueue queue_;
    std::function<void()> handler_;
    std::unique_ptr<RepeatingTimer> timer_;
};

} // namespace kb
