/*
 * Passes entries between threads in order, holding back the pushing side when too many packets or
 * bytes wait. Only entries of kind packet count against the limits, so flush and end entries go in
 * at once. One condition variable serves both sides, and each change notifies all waiters, which
 * then check their own condition again.
 */
#include "playback/PacketQueue.h"

namespace kb {
namespace {

std::size_t sizeOf(const QueuedPacket& entry)
{
    return entry.packet ? std::size_t(std::max(entry.packet->size, 0)) : 0;
}

} // namespace

PacketQueue::PacketQueue(std::size_t maxPackets, std::size_t maxBytes)
    : maxPackets_(maxPackets)
    , maxBytes_(maxBytes)
{
}

bool PacketQueue::push(QueuedPacket entry, const std::function<bool()>& abandon)
{
    std::unique_lock lock(mutex_);
    if (entry.kind == QueuedPacket::Kind::packet) {
        // A packet larger than the whole budget still goes in once the queue is empty.
        const auto full = [&] {
            return packets_ > 0 && (packets_ >= maxPackets_ || bytes_ + sizeOf(entry) > maxBytes_);
        };
        while (!closed_ && full()) {
            // Asked with the mutex held, before each wait, so `abandon` must not call back into
            // this queue. wake() makes a waiting push ask again.
            if (abandon && abandon())
                return false;
            changed_.wait(lock);
        }
    }
    if (closed_)
        return false;
    if (entry.kind == QueuedPacket::Kind::packet) {
        ++packets_;
        bytes_ += sizeOf(entry);
    }
    entries_.push_back(std::move(entry));
    changed_.notify_all();
    return true;
}

std::optional<QueuedPacket> PacketQueue::pop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    // A closed queue gives nothing, even if entries are left.
    if (!changed_.wait_for(lock, wait, [&] { return closed_ || !entries_.empty(); }) || closed_)
        return std::nullopt;
    QueuedPacket entry = std::move(entries_.front());
    entries_.pop_front();
    if (entry.kind == QueuedPacket::Kind::packet) {
        --packets_;
        bytes_ -= sizeOf(entry);
    }
    changed_.notify_all();
    return entry;
}

bool PacketQueue::isEmpty() const
{
    std::lock_guard lock(mutex_);
    return entries_.empty();
}

void PacketQueue::clear()
{
    // Takes the entries out so that their packets are freed after the lock is released.
    std::deque<QueuedPacket> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        packets_ = 0;
        bytes_ = 0;
    }
    changed_.notify_all();
}

void PacketQueue::wake()
{
    // Under the lock, so that a push() between its question and its wait cannot miss it.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void PacketQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

} // namespace kb
