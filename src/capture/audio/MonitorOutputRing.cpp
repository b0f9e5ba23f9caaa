/*
 * A circular buffer of interleaved stereo samples with drop-oldest on overflow and silence on
 * underrun. The write and read indices wrap at the capacity, and available_ counts the single
 * samples between them; one mutex guards all three. Writes must hold whole left/right pairs, or
 * the channels swap on reading.
 */
#include "capture/audio/MonitorOutputRing.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

std::int64_t capacityFor(double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > 1e7)
        return 0;
    // Two seconds of two channels: 48000 Hz gives 192000 samples. The size is even, so wrapping
    // never splits the pairing.
    return 4 * static_cast<std::int64_t>(std::trunc(sampleRate));
}

} // namespace

MonitorOutputRing::MonitorOutputRing(double sampleRate)
    : capacity_(capacityFor(sampleRate))
    , buffer_(static_cast<std::size_t>(capacity_), 0.0f)
{
}

void MonitorOutputRing::write(std::span<const float> interleaved)
{
    if (capacity_ == 0 || interleaved.empty())
        return;
    std::lock_guard lock(mutex_);
    auto n = static_cast<std::int64_t>(interleaved.size());
    const float* source = interleaved.data();
    // Writing sample by sample with drop-oldest leaves only the last C samples of a
    // longer write; skip straight to them.
    if (n > capacity_) {
        // The write index moves as if the skipped samples had been written. Nothing older
        // survives, so the ring counts as empty before the copy.
        writeIndex_ = (writeIndex_ + (n - capacity_)) % capacity_;
        readIndex_ = writeIndex_;
        available_ = 0;
        source += n - capacity_;
        n = capacity_;
    }
    const std::int64_t excess = available_ + n - capacity_;
    // Makes room by moving the reader on: with capacity 8, 6 stored and 4 new samples, the oldest
    // 2 go and the ring ends up full.
    if (excess > 0) {
        readIndex_ = (readIndex_ + excess) % capacity_;
        available_ -= excess;
    }
    while (n > 0) {
        const std::int64_t run = std::min(n, capacity_ - writeIndex_);
        std::copy_n(source, run, buffer_.begin() + writeIndex_);
        source += run;
        n -= run;
        available_ += run;
        writeIndex_ = (writeIndex_ + run) % capacity_;
    }
}

void MonitorOutputRing::read(float* left, float* right, std::int64_t frames)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(mutex_);
    // Only whole frames are handed out, so a lone left sample waits for its partner. An empty ring
    // gives 0 and the indices stay put.
    const std::int64_t stored = capacity_ == 0 ? 0 : std::min(frames, available_ / 2);
    for (std::int64_t f = 0; f < stored; ++f) {
        left[f] = buffer_[static_cast<std::size_t>(readIndex_)];
        readIndex_ = readIndex_ + 1 == capacity_ ? 0 : readIndex_ + 1;
        right[f] = buffer_[static_cast<std::size_t>(readIndex_)];
        readIndex_ = readIndex_ + 1 == capacity_ ? 0 : readIndex_ + 1;
    }
    available_ -= 2 * stored;
    std::fill(left + stored, left + frames, 0.0f);
    std::fill(right + stored, right + frames, 0.0f);
}

// Counts samples, not frames: 960 means 480 stereo frames.
std::int64_t MonitorOutputRing::available() const
{
    std::lock_guard lock(mutex_);
    return available_;
}

} // namespace kb
