#include "capture/video/GeneratedPictureClock.h"

#include "platform/HostClock.h"

#include <chrono>

namespace kb::GeneratedPictureClock {

std::unique_ptr<RepeatingTimer> makeTimer(SerialQueue& queue, double fps, std::function<void(double)> handler)
{
    const auto window =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kCatchUpSeconds));
    return std::make_unique<RepeatingTimer>(
        queue, RepeatingTimer::intervalForRate(fps),
        [handler = std::move(handler)](SerialQueue::Clock::time_point due) { handler(hostSecondsOf(due)); }, window);
}

double hostSecondsOf(SerialQueue::Clock::time_point due)
{
    // Read as a lateness against now, so that a host clock that tests replace is kept.
    const double late = std::chrono::duration<double>(SerialQueue::Clock::now() - due).count();
    return HostClock::now() - (late > 0 ? late : 0.0);
}

} // namespace kb::GeneratedPictureClock
