#include "recording/RecordingAudioQueue.h"

#include "diagnostics/Log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>

#include <pthread.h>

namespace kb {

RecordingAudioQueue::RecordingAudioQueue(std::string label, int blockCount, int channels, int frames,
                                         BlockHandler handler)
    : label_(std::move(label))
    , handler_(std::move(handler))
    , blocks_(static_cast<std::size_t>(std::max(blockCount, 1)))
{
    const auto perBlock = static_cast<std::size_t>(std::max(channels, 1)) * static_cast<std::size_t>(std::max(frames, 1));
    free_.reserve(blocks_.size());
    ready_.resize(blocks_.size());
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        blocks_[i].samples.resize(perBlock);
        blocks_[i].channels.resize(static_cast<std::size_t>(std::max(channels, 1)));
        free_.push_back(static_cast<int>(blocks_.size() - 1 - i));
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
    int index = -1;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        }
    }
    if (index < 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    // The block is ours alone until it is queued.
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

    {
        std::lock_guard lock(mutex_);
        const std::size_t slot = (readyHead_ + readyCount_) % ready_.size();
        ready_[slot] = {nextSequence_++, index};
        ++readyCount_;
    }
    wake_.notify_one();
    return true;
}

void RecordingAudioQueue::async(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace_back(nextSequence_++, std::move(task));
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
            wake_.wait(lock, [&] { return stopping_ || readyCount_ > 0 || !tasks_.empty(); });
            if (readyCount_ == 0 && tasks_.empty())
                return; // stopping with nothing left
            const bool takeBlock =
                readyCount_ > 0 && (tasks_.empty() || ready_[readyHead_].first < tasks_.front().first);
            if (takeBlock) {
                blockIndex = ready_[readyHead_].second;
                readyHead_ = (readyHead_ + 1) % ready_.size();
                --readyCount_;
            } else {
                task = std::move(tasks_.front().second);
                tasks_.pop_front();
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
            std::lock_guard lock(mutex_);
            free_.push_back(blockIndex);
        }
    }
}

} // namespace kb
