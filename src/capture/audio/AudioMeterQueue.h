#pragma once

#include <QUuid>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kb {

// Meter values on their way from the input tap to the main thread: a bounded,
// lock-free queue with one producer (the tap) and one consumer (the main thread's meter
// drain). One frame per input buffer with one reading per metered track. When the main
// thread falls behind by a whole queue, the tap drops frames (counted) rather than wait
// or allocate; the main thread is never sent more than one frame per buffer.
class AudioMeterQueue {
public:
    static constexpr int kMaxReadings = 128; // tracks metered per buffer; more are not metered
    static constexpr int kCapacity = 64;     // frames (about 1.4 s of 1024-frame buffers at 48 kHz)

    struct Reading {
        QUuid trackID;
        float peak = 0;
        float rms = 0;
        float peakRight = 0; // second channel; stereo tracks only
        float rmsRight = 0;
        bool stereo = false;
    };
    struct Frame {
        int count = 0;
        std::array<Reading, kMaxReadings> readings;
    };

    AudioMeterQueue();

    // Producer: the next free frame, or null when the queue is full (the caller counts
    // the drop with noteDropped()); publish it with commitWrite().
    Frame* beginWrite();
    void commitWrite();
    void noteDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }

    // Consumer: the oldest frame, or null when empty; release it with endRead().
    const Frame* beginRead();
    void endRead();

    std::uint64_t droppedFrames() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<Frame[]> frames_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace kb
