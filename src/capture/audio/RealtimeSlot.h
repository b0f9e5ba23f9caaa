#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kb {

// One value that non-real-time code replaces whole and the audio tap reads, without the
// tap ever allocating, freeing or waiting on more than a pointer copy.
//
// publish() (any thread) swaps in a new value under a mutex held only for the swap; the
// value it replaces is kept in a retired list (under a second mutex the tap never takes)
// instead of being released there. acquire() (any thread, the tap included) copies the
// current shared_ptr under the first mutex: an atomic increment, no allocation. A retired
// value is never current again, so once the retired list holds its only reference nobody
// can take it any more, and collect() (main thread, never the tap) releases it. So the
// last reference of a value is never dropped on the tap thread, and destructors (of
// rings, sinks, timelines, layouts) run elsewhere.
template <typename T>
class RealtimeSlot {
public:
    RealtimeSlot() = default;
    RealtimeSlot(const RealtimeSlot&) = delete;
    RealtimeSlot& operator=(const RealtimeSlot&) = delete;

    std::shared_ptr<T> acquire() const
    {
        std::lock_guard lock(mutex_);
        return current_;
    }

    void publish(std::shared_ptr<T> value)
    {
        {
            std::lock_guard lock(mutex_);
            std::swap(current_, value);
        }
        if (!value)
            return;
        std::lock_guard lock(retiredMutex_);
        retired_.push_back(std::move(value));
    }

    // Releases the retired values that nobody else holds any more; returns how many are
    // still held elsewhere. Not on the tap thread.
    std::size_t collect()
    {
        std::vector<std::shared_ptr<T>> released;
        std::size_t remaining = 0;
        {
            std::lock_guard lock(retiredMutex_);
            std::atomic_thread_fence(std::memory_order_acquire);
            auto keep = retired_.begin();
            for (auto it = retired_.begin(); it != retired_.end(); ++it) {
                if (it->use_count() == 1)
                    released.push_back(std::move(*it));
                else
                    *keep++ = std::move(*it);
            }
            retired_.erase(keep, retired_.end());
            remaining = retired_.size();
        }
        return remaining; // `released` dies here, outside the lock
    }

private:
    mutable std::mutex mutex_; // current_ only: the tap's one lock here
    std::shared_ptr<T> current_;
    std::mutex retiredMutex_;
    std::vector<std::shared_ptr<T>> retired_;
};

} // namespace kb
