/*
 * Converts sender timestamps to host seconds by adding a running minimum offset that is kept
 * between calls.
 */
#include "capture/video/ndi/NDITimestampTracker.h"

#include "capture/video/ndi/NDIApi.h"

#include <cmath>

namespace kb {

double NDITimestampTracker::stamp(std::int64_t timestamp, double arrivalSeconds)
{
    if (timestamp == ndi::kTimestampUndefined)
        return arrivalSeconds;
    const double senderSeconds = static_cast<double>(timestamp) / 10'000'000.0;
    const double offset = arrivalSeconds - senderSeconds;
    if (!hasOffset_ || offset < minOffsetSeconds_) {
        minOffsetSeconds_ = offset;
        hasOffset_ = true;
    } else {
        // With a minimum of 10 s, a picture sent at 5 s and arriving at 15.02 s is stamped
        // 15.000002 s.
        minOffsetSeconds_ += kCreepSeconds;
    }
    const double stamped = senderSeconds + minOffsetSeconds_;
    if (std::abs(stamped - arrivalSeconds) < kJumpSeconds)
        return stamped;
    hasOffset_ = false;
    return arrivalSeconds;
}

} // namespace kb
