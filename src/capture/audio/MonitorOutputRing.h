#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace kb {

// The two-second ring between the engine's input tap, which writes one interleaved
// stereo send frame per input buffer, and a send's output render callback, which reads
// it. Capacity C = 4 × trunc(sample rate) floats (two seconds of stereo). A full ring
// drops its oldest samples; a read of more than is stored plays silence for the rest.
//
// One writer (the tap) and one reader (the render thread); both hold the ring's own
// mutex for one bounded copy with no allocation and take no other lock inside it.
class MonitorOutputRing {
public:
    explicit MonitorOutputRing(double sampleRate);

    std::int64_t capacity() const { return capacity_; }

    // Appends interleaved samples (left, right, ...; an even count), dropping the oldest
    // when full, so frames never split and left and right never swap.
    void write(std::span<const float> interleaved);

    // Fills `frames` frames of two channels: stored frames first, then silence. A frame
    // is taken only when both of its samples are stored.
    void read(float* left, float* right, std::int64_t frames);

    // Samples stored now (floats, not frames).
    std::int64_t available() const;

private:
    const std::int64_t capacity_;
    mutable std::mutex mutex_;
    std::vector<float> buffer_;
    std::int64_t readIndex_ = 0;
    std::int64_t writeIndex_ = 0;
    std::int64_t available_ = 0;
};

} // namespace kb
