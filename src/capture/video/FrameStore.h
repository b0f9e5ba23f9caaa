#pragma once

#include "capture/video/VideoFrame.h"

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
        {
            std::lock_guard lock(mutex_);
            latest_.swap(frame);
        }
        // `frame` now holds the old picture and is released here, outside the lock.
    }

    void clear() { setLatest(std::nullopt); }

private:
    mutable std::mutex mutex_;
    std::optional<VideoFrame> latest_;
};

} // namespace kb
