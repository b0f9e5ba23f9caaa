#pragma once

#include "capture/video/VideoFrame.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kb {

// A locked one-slot mailbox holding the newest frame of a source or of the program.
// Writers overwrite, readers copy and never remove; nothing waits on a store. The lock is
// held only for the copy in or out: a replaced picture is released after unlocking, so
// no other lock (such as a buffer pool's) is ever taken under it. Any thread.
class FrameStore {
public:
    FrameStore() = default;
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    std::optional<VideoFrame> latest() const
    {
        std::lock_guard lock(mutex_);
        return latest_;
    }

    // Replaces the newest frame; none empties the store.
    void setLatest(std::optional<VideoFrame> frame)
    {
        if (frame)
            stored_.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            latest_.swap(frame);
        }
        // `frame` now holds the old picture and is released here, outside the lock.
    }

    void clear() { setLatest(std::nullopt); }

    // Frames written into the store so far: what its viewers could have shown (for
    // diagnostics and benchmarks).
    std::uint64_t framesStored() const { return stored_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> stored_{0};
    mutable std::mutex mutex_;
    std::optional<VideoFrame> latest_;
};

} // namespace kb
