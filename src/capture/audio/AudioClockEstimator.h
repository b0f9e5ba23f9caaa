#pragma once

#include <cstdint>

namespace kb {

// Filters the host-clock stamps of a stream's equally sized buffers into a smooth map
// from frame index to host time, with a delay-locked loop (second order): stamp jitter
// is averaged out while the estimated rate follows the device's true clock, skew
// included. A stamp that is off by more than 10 ms (frames were lost, the device
// restarted) re-anchors the map at once.
//
// Single-threaded: the owner calls update() from the stream's callback and reads the
// results there, or publishes snapshot() to other threads itself. No allocation.
class AudioClockEstimator {
public:
    // One consistent reading of the map: frame `frame` at host time `hostSeconds`, and
    // `framesPerSecond` frames per host second from there on.
    struct Snapshot {
        std::int64_t frame = 0;
        double hostSeconds = 0;
        double framesPerSecond = 0;

        double frameAt(double t) const { return double(frame) + (t - hostSeconds) * framesPerSecond; }
        double timeOf(double f) const { return hostSeconds + (f - double(frame)) / framesPerSecond; }
    };

    // `nominalRate` seeds the rate; `framesPerBuffer` is the constant buffer length.
    AudioClockEstimator(double nominalRate, int framesPerBuffer);

    // The buffer whose first frame is `firstFrame` (counted from 0, contiguous with the
    // previous buffer) was stamped `hostSeconds`.
    void update(std::int64_t firstFrame, double hostSeconds);

    bool isValid() const { return buffers_ > 0; }
    Snapshot snapshot() const;

private:
    void reset(std::int64_t firstFrame, double hostSeconds);

    double nominalPeriod_;
    int framesPerBuffer_;
    std::int64_t buffers_ = 0;
    std::int64_t frame_ = 0; // first frame of the buffer t0_ belongs to
    double t0_ = 0;          // filtered time of that frame
    double t1_ = 0;          // predicted time of the next buffer
    double period_ = 0;      // filtered buffer period, host seconds
};

} // namespace kb
