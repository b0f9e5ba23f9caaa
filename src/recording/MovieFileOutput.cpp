#include "recording/MovieFileOutput.h"

#include "recording/FFmpegHandles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

std::optional<Error> MovieFileOutput::open(const QString& path)
{
    close();
    path_ = path;
    position_ = 0;
    size_ = 0;
    writeError_.reset();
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
    return std::nullopt;
}

int MovieFileOutput::writePacket(void* opaque, std::uint8_t* bytes, int size)
{
    auto* self = static_cast<MovieFileOutput*>(opaque);
    if (self->writeError_)
        return AVERROR(self->writeError_->code);
    const std::uint8_t* p = bytes;
    std::int64_t left = size;
    while (left > 0) {
        const ssize_t n = ::pwrite(self->fd_, p, static_cast<std::size_t>(left), static_cast<off_t>(self->position_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            self->writeError_ = self->failure(code);
            return AVERROR(code);
        }
        p += n;
        left -= n;
        self->position_ += n;
    }
    self->size_ = std::max(self->size_, self->position_);
    return size;
}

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

std::optional<Error> MovieFileOutput::close()
{
    if (fd_ < 0)
        return std::nullopt;
    if (context_) {
        avio_flush(context_);
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    std::optional<Error> error = writeError_;
    if (::fsync(fd_) != 0 && !error && errno != EINVAL) // character devices cannot be synced
        error = failure(errno);
    if (::close(fd_) != 0 && !error)
        error = failure(errno);
    fd_ = -1;
    return error;
}

} // namespace kb
