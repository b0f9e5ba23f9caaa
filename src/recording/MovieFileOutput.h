#pragma once

#include "platform/Error.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct AVIOContext;

namespace kb {

// The byte stream under a movie muxer: an FFmpeg I/O context with a buffer of a few MiB
// whose contents go to the file on a thread of its own, so the writer's queue never
// waits for the disk (a muxer writes a whole fragment, up to hundreds of MiB of ProRes,
// at once). Positioned writes (pwrite) keep the muxer's seeks cheap and the order of the
// queued pieces irrelevant.
//
// At most kMaxQueuedBytes wait for the disk; a muxer that writes faster than the disk
// takes waits until the disk has caught up. The first failed write is kept with the
// operating system's reason (disk full, I/O error, file-size limit); the muxer sees it
// as an I/O error at its next write, and close() reports it.
//
// Used on one thread (the sink's writer queue), apart from its own disk thread.
class MovieFileOutput {
public:
    static constexpr int kBufferBytes = 4 << 20;
    static constexpr std::size_t kChunkBytes = 4 << 20;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(256) << 20;

    MovieFileOutput() = default;
    ~MovieFileOutput();
    MovieFileOutput(const MovieFileOutput&) = delete;
    MovieFileOutput& operator=(const MovieFileOutput&) = delete;

    // Makes buffers ready now for `expectedBurstBytes` (the size of one fragment), so the
    // first fragment does not wait for fresh memory. May come before open(), which then
    // finds them ready; they go when the file is closed or the output destroyed.
    void prepare(std::size_t expectedBurstBytes);

    // Creates (or truncates) the file and starts the disk thread, with buffers prepared
    // for `expectedBurstBytes` (see prepare()). Gives the error with the system's reason.
    std::optional<Error> open(const QString& path, std::size_t expectedBurstBytes = 0);

    // The I/O context to hand to the muxer; null before open().
    AVIOContext* context() const { return context_; }

    // Writes out everything buffered and queued, flushes it to the disk and closes the
    // file. Gives the first write error of the file's life, or the flush or close error.
    // Harmless when already closed.
    std::optional<Error> close();

    std::optional<Error> writeError() const;

private:
    struct Chunk {
        std::int64_t offset = 0;
        std::size_t size = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    static int writePacket(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    int queue(const std::uint8_t* bytes, std::size_t size);
    void diskLoop();
    Error failure(int errorNumber) const;

    QString path_;
    int fd_ = -1;
    AVIOContext* context_ = nullptr;
    std::int64_t position_ = 0; // where the muxer writes next
    std::int64_t size_ = 0;     // the file's length once everything queued is written

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable changed_;
    std::deque<Chunk> queued_;
    std::size_t queuedBytes_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_; // chunk buffers for reuse
    bool closing_ = false;
    std::optional<Error> writeError_;
    std::thread disk_;
};

} // namespace kb
