/*
 * Implements the ring with two counters that only grow: their difference is the fill level and
 * each one modulo kCapacity the slot, so all 64 slots can hold a frame.
 */
#include "capture/audio/AudioMeterQueue.h"

namespace kb {

AudioMeterQueue::AudioMeterQueue()
    : frames_(std::make_unique<Frame[]>(kCapacity))
{
}

AudioMeterQueue::Frame* AudioMeterQueue::beginWrite()
{
    const auto written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) >= kCapacity)
        return nullptr;
    return &frames_[written % kCapacity];
}

void AudioMeterQueue::commitWrite()
{
    // Release pairs with the acquire in beginRead(): a consumer that sees the new count also sees
    // the frame's readings.
    written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

const AudioMeterQueue::Frame* AudioMeterQueue::beginRead()
{
    const auto read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire))
        return nullptr;
    return &frames_[read % kCapacity];
}

void AudioMeterQueue::endRead()
{
    read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

} // namespace kb
