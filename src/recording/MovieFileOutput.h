#pragma once

#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct AVIOContext;

namespace kb {

// The byte stream under a movie muxer: an FFmpeg I/O context whose writes go to the file
// on a thread of its own, so the writer's queue never waits for the disk (a muxer writes
// a whole fragment, up to hundreds of MiB of ProRes, at once). Positioned writes (pwrite)
// keep the muxer's seeks cheap and the order of the queued pieces irrelevant.
//
// Memory: every write is copied into buffers of its own size (pieces of at most
// kChunkBytes), which go as soon as the disk thread has written them. The muxer holds a
// fragment's media until it hands the fragment over, so the copy exists only while the
// fragment is on its way to the disk, and small writes (a box size patched after a seek)
// cost their own bytes. At most kMaxQueuedBytes wait for the disk; a muxer that writes
// faster than the disk takes waits until the disk has caught up. The first failed write
// is kept with the operating system's reason (disk full, I/O error, file-size limit); the
// muxer sees it as an I/O error at its next write, and close() reports it. Nothing queued
// after a failed write reaches the file.
//
// Marks: the muxer's user marks each point where the bytes handed over so far form a
// whole movie (after the header, after each fragment). A mark holds once every byte
// before it has reached the file. After a failed write the file is cut back to the last
// mark that holds, so that it never ends in a torn fragment (a fragment header without
// its size makes readers reject the whole movie); cutting needs no free space.
//
// Used on one thread (the sink's writer queue), apart from its own disk thread.
class MovieFileOutput {
public:
    // The I/O context's own buffer, for the box headers between the media writes.
    static constexpr int kBufferBytes = 256 << 10;
    static constexpr std::size_t kChunkBytes = 4 << 20;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(256) << 20;

    MovieFileOutput() = default;
    ~MovieFileOutput();
    MovieFileOutput(const MovieFileOutput&) = delete;
    MovieFileOutput& operator=(const MovieFileOutput&) = delete;

    // Creates (or truncates) the file and starts the disk thread. Gives the error with the
    // system's reason.
    std::optional<Error> open(const QString& path);

    // The I/O context to hand to the muxer; null before open().
    AVIOContext* context() const { return context_; }

    // Marks the end of everything handed over so far (the I/O context's buffer included)
    // as a place where the file is a whole movie; `label` says what it holds there (the
    // sink's picture count), for lastHeldMark().
    void mark(std::int64_t label);

    // Writes out everything buffered and queued, flushes it to the disk and closes the
    // file. After a failed write, or when `cutBack` is set, the file is first cut back
    // to the last mark that holds (to nothing without one). Gives the first write error
    // of the file's life, or the flush or close error. Harmless when already closed.
    std::optional<Error> close(bool cutBack = false);

    std::optional<Error> writeError() const;
    // Whether a write has failed; cheap, for checks on every append.
    bool hasFailed() const { return failed_.load(std::memory_order_acquire); }
    // The label of the last mark that holds (every byte before it is in the file); none
    // before the first. After close() it describes what the file was left with.
    std::optional<std::int64_t> lastHeldMark() const;

    // The memory the copies waiting for the disk hold now, and the most they held at once
    // since open(). Any thread.
    std::size_t queuedBytes() const;
    std::size_t peakQueuedBytes() const;

private:
    // Bytes for the file, or (without bytes) a mark at `offset`.
    struct Chunk {
        std::int64_t offset = 0;
        std::size_t size = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::optional<std::int64_t> markLabel;
    };
    struct HeldMark {
        std::int64_t offset = 0;
        std::int64_t label = 0;
    };

    static int writePacket(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    int queue(const std::uint8_t* bytes, std::size_t size);
    void diskLoop();
    Error failure(int errorNumber) const;
    // Cuts the closed-to-writes file back to the last held mark (regular files only).
    void cutToLastMark();

    QString path_;
    int fd_ = -1;
    AVIOContext* context_ = nullptr;
    std::int64_t position_ = 0; // where the muxer writes next
    std::int64_t size_ = 0;     // the file's length once everything queued is written

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable changed_;
    std::deque<Chunk> queued_;
    std::size_t queuedBytes_ = 0;
    std::size_t peakQueuedBytes_ = 0;
    bool closing_ = false;
    std::optional<Error> writeError_;
    std::optional<HeldMark> heldMark_;
    std::atomic<bool> failed_{false};
    std::thread disk_;
};

} // namespace kb
