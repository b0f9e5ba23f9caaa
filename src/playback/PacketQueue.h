#pragma once

#include "recording/FFmpegHandles.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kb {

// One entry between the demuxing thread and the picture thread: a packet, or a marker
// that starts a seek's generation (`flush`, with its target) or ends the stream (`end`).
struct QueuedPacket {
    enum class Kind { packet, flush, end };
    Kind kind = Kind::packet;
    ffmpeg::PacketPtr packet;
    std::uint64_t generation = 0;
    double targetSeconds = 0;
};

// The bounded queue of compressed pictures waiting to be decoded: at most `maxPackets`
// packets and `maxBytes` bytes of them (markers are always taken). Bounding the
// compressed pictures rather than decoded ones keeps seconds of reading ahead cheap.
//
// One producer and one consumer thread; any thread may wake() or close() it.
class PacketQueue {
public:
    PacketQueue(std::size_t maxPackets, std::size_t maxBytes);

    // Appends `entry`, waiting while the queue is full. Gives false without appending
    // when the queue is closed, or when `abandon` says so (asked under the queue's lock
    // before every wait, so it must not use the queue).
    bool push(QueuedPacket entry, const std::function<bool()>& abandon);
    // The oldest entry; none when nothing came within `wait` or the queue is closed.
    std::optional<QueuedPacket> pop(std::chrono::milliseconds wait);
    bool isEmpty() const;
    // Drops every entry.
    void clear();
    // Wakes a waiting push() to ask its `abandon`.
    void wake();
    // Ends every wait for good.
    void close();

private:
    const std::size_t maxPackets_;
    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPacket> entries_;
    std::size_t packets_ = 0;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

} // namespace kb
