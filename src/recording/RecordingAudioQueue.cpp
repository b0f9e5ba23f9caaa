#include "recording/RecordingAudioQueue.h"

#include "log/Log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>

#include <pthread.h>

namespace kb {
namespace {

// How often the queue's thread looks for new blocks when it has nothing to do: a small
// part of one 1024-frame buffer, so the files keep up with the input closely.
constexpr auto kPollInterval = std::chrono::milliseconds(4);

} // namespace

RecordingAudioQueue::RecordingAudioQueue(std::string label, int blockCount, int channels, int frames,
                                         BlockHandler handler)
    : label_(std::move(label))
    , handler_(std::move(handler))
    , blocks_(static_cast<std::size_t>(std::max(blockCount, 1)))
    , free_(blocks_.size())
    , ready_(blocks_.size())
{
    const auto perBlock = static_cast<std::size_t>(std::max(channels, 1)) * static_cast<std::size_t>(std::max(frames, 1));
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        blocks_[i].samples.resize(perBlock);
        blocks_[i].channels.resize(static_cast<std::size_t>(std::max(channels, 1)));
        free_.push(static_cast<int>(i));
    }
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 characters; "recording.audio" fits exactly.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

RecordingAudioQueue::~RecordingAudioQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

bool RecordingAudioQueue::enqueue(const AudioInputBuffer& buffer, double offsetSeconds,
                                  const std::shared_ptr<const AudioMixSnapshot>& controls)
{
    const int* freeIndex = free_.front();
    if (!freeIndex) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        pendingDrop_ = true;
        return false;
    }
    const int index = *freeIndex;
    free_.pop();

    // The block is ours alone until it is published.
    Block& block = blocks_[static_cast<std::size_t>(index)];
    const int channels = std::max(buffer.channelCount, 0);
    const int frames = buffer.channels ? std::max(buffer.frames, 0) : 0;
    const auto needed = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
    if (block.samples.size() < needed)
        block.samples.resize(needed); // a wider or longer buffer than planned: grows once
    if (block.channels.size() < static_cast<std::size_t>(channels))
        block.channels.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        float* target = block.samples.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames);
        block.channels[static_cast<std::size_t>(c)] = target;
        if (frames > 0 && buffer.channels[c])
            std::memcpy(target, buffer.channels[c], static_cast<std::size_t>(frames) * sizeof(float));
        else if (frames > 0)
            std::fill_n(target, frames, 0.0f);
    }
    block.channelCount = channels;
    block.frames = frames;
    block.hostSeconds = buffer.hostSeconds;
    block.offsetSeconds = offsetSeconds;
    block.controls = controls; // a reference count, no allocation
    block.followsDrop = pendingDrop_;
    pendingDrop_ = false;

    // Never full: there are only as many indices as the ring holds.
    ready_.push(Ready{nextSequence_.fetch_add(1, std::memory_order_relaxed), index});
    return true;
}

void RecordingAudioQueue::async(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace_back(nextSequence_.fetch_add(1, std::memory_order_relaxed), std::move(task));
    }
    wake_.notify_one();
}

void RecordingAudioQueue::sync(const Task& task)
{
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

bool RecordingAudioQueue::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void RecordingAudioQueue::run()
{
    for (;;) {
        int blockIndex = -1;
        Task task;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                const Ready* ready = ready_.front();
                if (ready && (tasks_.empty() || ready->sequence < tasks_.front().first)) {
                    blockIndex = ready->index;
                    ready_.pop();
                    break;
                }
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front().second);
                    tasks_.pop_front();
                    break;
                }
                if (stopping_)
                    return; // nothing left
                wake_.wait_for(lock, kPollInterval);
            }
        }
        try {
            if (blockIndex >= 0)
                handler_(blocks_[static_cast<std::size_t>(blockIndex)]);
            else
                task();
        } catch (const std::exception& e) {
            qCCritical(Log::recording, "Opgave på %s kastede en undtagelse: %s", label_.c_str(), e.what());
        } catch (...) {
            qCCritical(Log::recording, "Opgave på %s kastede en ukendt undtagelse", label_.c_str());
        }
        if (blockIndex >= 0) {
            Block& block = blocks_[static_cast<std::size_t>(blockIndex)];
            block.controls.reset(); // the last reference of an old snapshot goes here, never on the tap
            free_.push(blockIndex);
        }
        task = nullptr; // what the task held goes here, on the queue's thread
    }
}

} // namespace kb
