#pragma once

#include <cstdint>

namespace kb {

// Places received NDI pictures on the host clock.
//
// A sender stamps its pictures on its own clock; the difference to the host clock at
// arrival is that clock offset plus the network's delay, which jitters. The smallest
// difference seen is the best estimate of the offset, so a picture is stamped at its
// sender time plus that minimum. The minimum creeps up by 2 µs per picture that does not
// lower it, so a sender clock that runs slow against the host is followed rather than
// pinned to one early, lucky picture. A stamp that would land 0.5 s or more from the
// arrival time means the sender's clock jumped: that picture keeps its arrival time and
// the tracking starts afresh with the next one. Pictures without a sender timestamp keep
// their arrival time.
//
// Not thread-safe: one receive thread owns it.
class NDITimestampTracker {
public:
    static constexpr double kCreepSeconds = 0.000002;
    static constexpr double kJumpSeconds = 0.5;

    // The host time for a picture that arrived at `arrivalSeconds` (host clock) with the
    // sender timestamp `timestamp` in 100 ns units (ndi::kTimestampUndefined: none).
    double stamp(std::int64_t timestamp, double arrivalSeconds);

    // Forget the offset (the connection was lost).
    void reset() { hasOffset_ = false; }

    bool hasOffset() const { return hasOffset_; }
    double minOffsetSeconds() const { return minOffsetSeconds_; }

private:
    double minOffsetSeconds_ = 0;
    bool hasOffset_ = false;
};

} // namespace kb
