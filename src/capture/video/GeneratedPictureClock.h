#pragma once

#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <functional>
#include <memory>

namespace kb {

// The clock of a source that makes its pictures itself (a test pattern, a still image).
// Such a picture has no capture time: it stands for a slot of the source's schedule and
// is stamped with the host time that slot was due, however late the busy machine let the
// tick run. So its pictures fall one per slot on the recording's frame grid, and a sync
// flash on the picture of the slate's slot. Slots missed while the source's queue was
// held up for up to kCatchUpSeconds are drawn afterwards, back to back, each with its own
// stamp; after a longer hold-up the source goes on with the current slot.
namespace GeneratedPictureClock {

inline constexpr double kCatchUpSeconds = 0.5;

// A timer on `queue` at `fps` ticks a second (not started) whose handler gets the host
// time of its tick's slot.
std::unique_ptr<RepeatingTimer> makeTimer(SerialQueue& queue, double fps, std::function<void(double)> handler);

// The host time of a steady-clock time point in the past (or now).
double hostSecondsOf(SerialQueue::Clock::time_point due);

} // namespace GeneratedPictureClock
} // namespace kb
