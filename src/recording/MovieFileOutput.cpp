/*
 * Turns the muxer's output into positioned file writes done by one disk thread, so that the muxer
 * waits only when too many bytes are queued. FFmpeg's callbacks copy the data into chunks carrying
 * their own file offset, and a seek merely moves position_. Marks travel in the same queue and so
 * take effect after the bytes before them. The first write error sticks: later chunks are
 * discarded and the next write from the muxer gets it. The mutex guards what both threads use,
 * while position_ and size_ belong to the muxer's side.
 */
#include "recording/MovieFileOutput.h"

#include "recording/FFmpegHandles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

namespace kb {

MovieFileOutput::~MovieFileOutput()
{
    close();
}

Error MovieFileOutput::failure(int errorNumber) const
{
    return Error{QStringLiteral("MovieFile"), errorNumber,
                 QStringLiteral("Could not write the movie file %1: %2")
                     .arg(path_, QString::fromLocal8Bit(std::strerror(errorNumber)))};
}

// Any earlier file is closed first, which also empties the queue, so queued_ and queuedBytes_ need
// no reset. An existing file at the path is truncated. Each failure leaves fd_ negative, which
// makes a later close() do nothing.
std::optional<Error> MovieFileOutput::open(const QString& path)
{
    close();
    path_ = path;
    position_ = 0;
    size_ = 0;
    {
        std::lock_guard lock(mutex_);
        writeError_.reset();
        heldMark_.reset();
        peakQueuedBytes_ = 0;
        closing_ = false;
    }
    failed_.store(false, std::memory_order_release);
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        const int code = errno;
        return Error{QStringLiteral("MovieFile"), code,
                     QStringLiteral("Could not create the movie file %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(code)))};
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    if (buffer)
        context_ = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &MovieFileOutput::writePacket,
                                      &MovieFileOutput::seek);
    if (!context_) {
        av_free(buffer);
        ::close(fd_);
        fd_ = -1;
        return Error{QStringLiteral("MovieFile"), ENOMEM, QStringLiteral("Out of memory for the movie file buffer")};
    }
    // Large writes (a fragment's media) go to the disk queue in one copy, not through the
    // buffer. The price: every seek flushes the buffer, so the box sizes the muxer patches
    // arrive as writes of a few bytes each.
    context_->direct = 1;
    disk_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "movie.disk");
        diskLoop();
    });
    return std::nullopt;
}

int MovieFileOutput::writePacket(void* opaque, std::uint8_t* bytes, int size)
{
    return static_cast<MovieFileOutput*>(opaque)->queue(bytes, static_cast<std::size_t>(std::max(size, 0)));
}

// Blocks while the queue is full, which holds the muxer to the disk's pace. A chunk must fit in
// kMaxQueuedBytes by itself, or the wait could not end even with an empty queue. A write of two
// and a half times kChunkBytes becomes two full chunks and a half one.
int MovieFileOutput::queue(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = std::min(kChunkBytes, size - done);
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return writeError_ || queuedBytes_ + n <= kMaxQueuedBytes; });
            if (writeError_)
                return AVERROR(writeError_->code);
        }
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[n]);
        if (!buffer)
            return AVERROR(ENOMEM);
        std::memcpy(buffer.get(), bytes + done, n);
        {
            // The room found above is still there although the lock was let go: only this side
            // adds bytes, the disk thread just takes them away.
            std::lock_guard lock(mutex_);
            queued_.push_back(Chunk{position_, n, std::move(buffer), std::nullopt});
            queuedBytes_ += n;
            peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
        }
        changed_.notify_all();
        position_ += static_cast<std::int64_t>(n);
        done += n;
    }
    // Patching earlier bytes must not shrink the size: at size 1000, a seek to 100 and a write of
    // 4 leave position 104 and size 1000.
    size_ = std::max(size_, position_);
    return static_cast<int>(size);
}

// The flush queues what FFmpeg still buffers, so those bytes go ahead of the mark. The mark stands
// at size_, not position_, since the muxer may last have written further back in the file.
void MovieFileOutput::mark(std::int64_t label)
{
    if (!context_)
        return;
    avio_flush(context_);
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(Chunk{size_, 0, nullptr, label});
    }
    changed_.notify_all();
}

std::optional<std::int64_t> MovieFileOutput::lastHeldMark() const
{
    std::lock_guard lock(mutex_);
    if (!heldMark_)
        return std::nullopt;
    return heldMark_->label;
}

// Ends only when closing_ is set and the queue is empty, so everything queued before a close is
// still handled. After an error chunks are taken out unwritten, but their bytes are still
// subtracted, which keeps a waiting writer from hanging.
void MovieFileOutput::diskLoop()
{
    for (;;) {
        Chunk chunk;
        bool failed = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
            if (queued_.empty())
                return;
            chunk = std::move(queued_.front());
            queued_.pop_front();
            failed = writeError_.has_value();
            if (chunk.markLabel) {
                // Every byte queued before the mark has been written (the queue is in
                // order and this is its only writer), unless a write failed.
                if (!failed)
                    heldMark_ = HeldMark{chunk.offset, *chunk.markLabel};
                continue;
            }
        }
        int errorNumber = 0;
        const std::uint8_t* p = chunk.bytes.get();
        std::size_t left = failed ? 0 : chunk.size;
        std::int64_t offset = chunk.offset;
        // A write may take only part: if 60 of 100 bytes at offset 500 are written, the next round
        // writes 40 at 560.
        while (left > 0) {
            const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                errorNumber = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            offset += n;
            left -= static_cast<std::size_t>(n);
        }
        // Freed before the count goes down, so the memory is really gone when a waiting writer is
        // let in.
        chunk.bytes.reset();
        {
            std::lock_guard lock(mutex_);
            queuedBytes_ -= chunk.size;
            if (errorNumber != 0 && !writeError_) {
                writeError_ = failure(errorNumber);
                failed_.store(true, std::memory_order_release);
            }
        }
        changed_.notify_all();
    }
}

// Nothing is written here; the next chunk simply carries the new offset. AVSEEK_SIZE asks for the
// size and leaves the position alone.
std::int64_t MovieFileOutput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<MovieFileOutput*>(opaque);
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return self->size_;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->position_ + offset;
        break;
    case SEEK_END:
        target = self->size_ + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    self->position_ = target;
    return target;
}

std::size_t MovieFileOutput::queuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

std::size_t MovieFileOutput::peakQueuedBytes() const
{
    std::lock_guard lock(mutex_);
    return peakQueuedBytes_;
}

std::optional<Error> MovieFileOutput::writeError() const
{
    std::lock_guard lock(mutex_);
    return writeError_;
}

// Needs the disk thread stopped, or it could write past the cut. With a mark at 8000 and a file of
// 9500 bytes, 1500 are cut off; with no mark held the file is emptied.
void MovieFileOutput::cutToLastMark()
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return; // a device in the file's place has nothing to cut
    std::int64_t length = 0;
    {
        std::lock_guard lock(mutex_);
        if (heldMark_)
            length = heldMark_->offset;
    }
    if (info.st_size <= length)
        return;
    // Shrinking needs no free space; should it fail all the same, the file stays as written.
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
}

// The order matters: the flush may have to wait for room, so the disk thread must still be
// running; only then is it told to end and joined. The write error is read after the join to
// include the last chunks. The cut comes before the sync so that the shortened file is what gets
// synced. The first error is the one returned, and a second call does nothing.
std::optional<Error> MovieFileOutput::close(bool cutBack)
{
    if (fd_ < 0)
        return std::nullopt;
    if (context_) {
        avio_flush(context_);
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (disk_.joinable())
        disk_.join();
    std::optional<Error> error = writeError();
    if (error || cutBack)
        cutToLastMark();
    if (::fsync(fd_) != 0 && !error && errno != EINVAL) // character devices cannot be synced
        error = failure(errno);
    if (::close(fd_) != 0 && !error)
        error = failure(errno);
    fd_ = -1;
    return error;
}

} // namespace kb
