#include "app/output/FramePumpClock.h"

#include <cmath>

namespace kb {

FramePumpClock::FramePumpClock(std::string label)
    : queue_(std::move(label), SerialQueue::Priority::userInitiated)
{
}

FramePumpClock::~FramePumpClock()
{
    cancel();
}

std::chrono::milliseconds FramePumpClock::pumpInterval(double fps)
{
    const double rate = std::isfinite(fps) && fps >= 1 ? fps : 1.0;
    return std::chrono::milliseconds(static_cast<long long>(std::floor(1000.0 / rate)));
}

void FramePumpClock::start(double fps, std::function<void()> handler)
{
    handler_ = std::move(handler);
    reschedule(fps);
}

void FramePumpClock::reschedule(double fps)
{
    cancel();
    // The timer owns a copy of the handler: a tick queued under a cancelled timer never
    // runs, so replacing handler_ later cannot race with it.
    timer_ = std::make_unique<RepeatingTimer>(queue_, pumpInterval(fps), handler_);
    timer_->start();
}

void FramePumpClock::cancel()
{
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

} // namespace kb
