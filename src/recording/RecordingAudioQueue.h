#pragma once

#include "capture/audio/AudioMixSnapshot.h"
#include "platform/audio/AudioSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kb {

// The serial queue of a recording's audio work ("recording.audio"): copies of the
// engine's widened buffers and ordinary tasks (tone arming, live WAV additions, the
// drain at stop), run one at a time on the queue's own thread in the order they were
// queued: a task runs after every buffer whose enqueue() returned before the task was
// queued, and before every buffer handed over after async() returned.
//
// The audio tap hands buffers over with enqueue(), which is real-time safe once warmed
// up: it takes a preallocated block from a fixed pool, copies the samples into it and
// publishes it, with no allocation (a block grows only for a wider or longer buffer than
// it was made for), no lock and no system call. The pool and the queue of filled blocks
// are single-producer, single-consumer rings between the tap and the queue's thread,
// which looks for new blocks every few milliseconds instead of being woken, so the tap
// never waits on a thread the scheduler has put aside. When every block is still waiting
// to be written (the disk has fallen that far behind) the buffer is dropped and counted.
//
// Destroying the queue runs everything still queued and joins the thread; it must not be
// destroyed from a task of its own.
class RecordingAudioQueue {
public:
    // One copied buffer. Channel c's samples are at channels[c], `frames` long.
    struct Block {
        std::vector<float> samples;
        std::vector<float*> channels;
        int channelCount = 0;
        int frames = 0;
        double hostSeconds = 0;   // host time of the first frame
        double offsetSeconds = 0; // from the recording's zero; negative before it
        bool followsDrop = false; // the buffer(s) just before this one were dropped
        std::shared_ptr<const AudioMixSnapshot> controls;
    };
    using BlockHandler = std::function<void(Block&)>;
    using Task = std::function<void()>;

    // `blockCount` blocks of `channels` × `frames` samples are made at once.
    RecordingAudioQueue(std::string label, int blockCount, int channels, int frames, BlockHandler handler);
    ~RecordingAudioQueue();
    RecordingAudioQueue(const RecordingAudioQueue&) = delete;
    RecordingAudioQueue& operator=(const RecordingAudioQueue&) = delete;

    // Tap thread (one thread at a time): copies `buffer` into a free block and queues it
    // for the handler. False, and counted in droppedBlocks(), when no block is free; the
    // next block queued is then marked followsDrop.
    bool enqueue(const AudioInputBuffer& buffer, double offsetSeconds,
                 const std::shared_ptr<const AudioMixSnapshot>& controls);

    // Any thread: queues a task behind everything queued so far.
    void async(Task task);
    // Runs the task on the queue and waits for it (inline when called on the queue).
    void sync(const Task& task);
    bool isCurrent() const;

    const std::string& label() const { return label_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }
    std::int64_t droppedBlocks() const { return dropped_.load(std::memory_order_relaxed); }

private:
    // A ring of fixed capacity with one producing and one consuming thread.
    template <typename T>
    class SpscRing {
    public:
        explicit SpscRing(std::size_t capacity)
            : slots_(capacity + 1)
        {
        }
        bool push(const T& value)
        {
            const std::size_t tail = tail_.load(std::memory_order_relaxed);
            const std::size_t next = (tail + 1) % slots_.size();
            if (next == head_.load(std::memory_order_acquire))
                return false;
            slots_[tail] = value;
            tail_.store(next, std::memory_order_release);
            return true;
        }
        const T* front() const
        {
            const std::size_t head = head_.load(std::memory_order_relaxed);
            return head == tail_.load(std::memory_order_acquire) ? nullptr : &slots_[head];
        }
        void pop() { head_.store((head_.load(std::memory_order_relaxed) + 1) % slots_.size(), std::memory_order_release); }

    private:
        std::vector<T> slots_;
        std::atomic<std::size_t> head_{0};
        std::atomic<std::size_t> tail_{0};
    };

    struct Ready {
        std::uint64_t sequence = 0;
        int index = 0;
    };

    void run();

    const std::string label_;
    const BlockHandler handler_;
    std::vector<Block> blocks_;
    SpscRing<int> free_;    // the queue's thread returns blocks, the tap takes them
    SpscRing<Ready> ready_; // the tap publishes filled blocks, the queue's thread takes them
    std::atomic<std::uint64_t> nextSequence_{0};

    mutable std::mutex mutex_; // guards tasks_ and stopping_; never taken by the tap
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, Task>> tasks_;
    bool stopping_ = false;

    std::atomic<std::int64_t> dropped_{0};
    bool pendingDrop_ = false; // the tap's own: the next block follows a drop
    std::thread thread_;
};

} // namespace kb
