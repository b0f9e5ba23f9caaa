#include "platform/RepeatingTimer.h"

#include <algorithm>
#include <cmath>

namespace kb {

struct RepeatingTimer::State {
    SerialQueue* queue = nullptr;
    std::chrono::nanoseconds interval{};
    std::chrono::nanoseconds catchUpWindow{};
    SlotHandler handler;
    SerialQueue::Clock::time_point origin;
    std::int64_t tick = 0;
    std::atomic<bool> cancelled{false};
};

RepeatingTimer::RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, Handler handler)
    : RepeatingTimer(queue, interval, [handler = std::move(handler)](SerialQueue::Clock::time_point) { handler(); })
{
}

RepeatingTimer::RepeatingTimer(SerialQueue& queue, std::chrono::nanoseconds interval, SlotHandler handler,
                               std::chrono::nanoseconds catchUpWindow)
    : queue_(queue)
    , state_(std::make_shared<State>())
{
    state_->queue = &queue_;
    state_->interval = interval.count() > 0 ? interval : std::chrono::seconds(1);
    state_->catchUpWindow = std::max(catchUpWindow, std::chrono::nanoseconds::zero());
    state_->handler = std::move(handler);
}

RepeatingTimer::~RepeatingTimer()
{
    cancel();
}

void RepeatingTimer::start(std::chrono::nanoseconds initialDelay)
{
    state_->origin = SerialQueue::Clock::now() + initialDelay;
    state_->tick = 0;
    schedule(state_);
}

void RepeatingTimer::cancel()
{
    state_->cancelled.store(true, std::memory_order_release);
}

bool RepeatingTimer::isCancelled() const
{
    return state_->cancelled.load(std::memory_order_acquire);
}

std::chrono::nanoseconds RepeatingTimer::intervalForRate(double perSecond)
{
    if (!std::isfinite(perSecond) || perSecond <= 0)
        return std::chrono::seconds(1);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / perSecond)));
}

void RepeatingTimer::schedule(const std::shared_ptr<State>& state)
{
    // The queued task keeps the state (and so the handler) alive until it has run or been
    // dropped; the timer object itself may already be gone.
    const auto deadline = state->origin + state->tick * state->interval;
    state->queue->asyncAt(deadline, [state, deadline] {
        if (state->cancelled.load(std::memory_order_acquire))
            return;
        state->handler(deadline);
        if (state->cancelled.load(std::memory_order_acquire))
            return;
        // When the next slot has already passed, it runs straight away (after any work
        // queued before now): within the catch-up window as the next slot; otherwise as
        // one tick for all the slots missed, after which the timer continues at the first
        // slot after now.
        const auto now = SerialQueue::Clock::now();
        const std::int64_t next = state->tick + 1;
        if (now - (state->origin + next * state->interval) > state->catchUpWindow) {
            const std::int64_t lastPassedSlot = (now - state->origin) / state->interval;
            state->tick = std::max(next, lastPassedSlot);
        } else {
            state->tick = next;
        }
        schedule(state);
    });
}

} // namespace kb
