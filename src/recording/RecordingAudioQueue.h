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
// queued.
//
// The audio tap hands buffers over with enqueue(), which is real-time safe once warmed
// up: it takes a preallocated block from a fixed pool, copies the samples into it and
// queues it, without allocating (a block grows only for a wider or longer buffer than it
// was made for) and without waiting on anything but two short internal locks. When every
// block is still waiting to be written (the disk has fallen that far behind) the buffer
// is dropped and counted; nothing blocks the tap.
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
        std::shared_ptr<const AudioMixSnapshot> controls;
    };
    using BlockHandler = std::function<void(Block&)>;
    using Task = std::function<void()>;

    // `blockCount` blocks of `channels` × `frames` samples are made at once.
    RecordingAudioQueue(std::string label, int blockCount, int channels, int frames, BlockHandler handler);
    ~RecordingAudioQueue();
    RecordingAudioQueue(const RecordingAudioQueue&) = delete;
    RecordingAudioQueue& operator=(const RecordingAudioQueue&) = delete;

    // Tap thread: copies `buffer` into a free block and queues it for the handler. False,
    // and counted in droppedBlocks(), when no block is free.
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
    void run();

    const std::string label_;
    const BlockHandler handler_;
    std::vector<Block> blocks_;

    mutable std::mutex mutex_; // guards the queues below; held only to push or pop
    std::condition_variable wake_;
    std::vector<int> free_;  // stack of free block indices, capacity blockCount
    // Ready blocks as a ring of (sequence, index), capacity blockCount.
    std::vector<std::pair<std::uint64_t, int>> ready_;
    std::size_t readyHead_ = 0;
    std::size_t readyCount_ = 0;
    std::deque<std::pair<std::uint64_t, Task>> tasks_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;

    std::atomic<std::int64_t> dropped_{0};
    std::thread thread_;
};

} // namespace kb
