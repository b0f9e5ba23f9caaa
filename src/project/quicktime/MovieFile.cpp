/*
 * Owns one POSIX file descriptor for a movie, with a lock held for as long as it is open. open()
 * and adopt() both end in the same checks, and fd_ is set only once they pass. Reads and writes
 * give explicit offsets and leave no shared file position to keep track of. size_ mirrors the
 * file's length and is what read() checks against, so changes of length must go through write()
 * and truncate().
 */
#include "project/quicktime/MovieFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::QuickTime {
namespace {

// Reads errno, so call it straight after the system call that failed.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

MovieFile::~MovieFile()
{
    close();
}

MovieFile::MovieFile(MovieFile&& other) noexcept
    : fd_(other.fd_)
    , size_(other.size_)
    , bytesWritten_(other.bytesWritten_)
{
    // Leaves the source without a descriptor, so its destructor does not close the one that moved.
    other.fd_ = -1;
}

MovieFile& MovieFile::operator=(MovieFile&& other) noexcept
{
    if (this != &other) {
        // The file held so far must be closed first, or its descriptor and lock would leak.
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        bytesWritten_ = other.bytesWritten_;
        other.fd_ = -1;
    }
    return *this;
}

void MovieFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_); // also releases the lock
        fd_ = -1;
    }
}

bool MovieFile::open(const QString& path, Mode mode, QString& error)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO or device in the movie's place cannot stall the open;
    // it is refused below, and regular files ignore the flag.
    const int flags = (mode == Mode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = ::open(native.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = systemError("cannot open the file");
        return false;
    }
    return adopt(fd, mode, error);
}

// Takes ownership of `fd` in every case: it is closed here on failure, so the caller must not
// close it again.
bool MovieFile::adopt(int fd, Mode mode, QString& error)
{
    close();
    if (fd < 0) {
        error = QStringLiteral("no file");
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("not a regular file");
        ::close(fd);
        return false;
    }
    // Readers share the lock and an editor holds it alone. LOCK_NB makes a conflict fail at once
    // instead of waiting.
    if (::flock(fd, (mode == Mode::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? QStringLiteral("the file is being edited elsewhere")
                                     : systemError("cannot lock the file");
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = std::uint64_t(info.st_size);
    bytesWritten_ = 0;
    return true;
}

bool MovieFile::read(std::uint64_t offset, std::span<std::uint8_t> out, QString& error) const
{
    // Subtracting, rather than adding offset and size, cannot overflow once the offset is known to
    // be within the file. For a file of 100 bytes, 20 bytes at offset 90 are refused because only
    // 10 remain.
    if (offset > size_ || out.size() > size_ - offset) {
        error = QStringLiteral("read past the end of the file");
        return false;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        // pread() may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? QStringLiteral("the file ended early") : systemError("read failed");
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool MovieFile::write(std::uint64_t offset, std::span<const std::uint8_t> data, QString& error)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? QStringLiteral("write made no progress") : systemError("write failed");
            return false;
        }
        done += std::size_t(n);
        // Counts what reached the file even if a later part of the same write fails.
        bytesWritten_ += std::uint64_t(n);
    }
    // Overwriting inside the file leaves the size alone; 16 bytes at offset 96 of a 100-byte file
    // make it 112.
    if (offset + data.size() > size_)
        size_ = offset + data.size();
    return true;
}

bool MovieFile::truncate(std::uint64_t length, QString& error)
{
    int result;
    do {
        result = ::ftruncate(fd_, off_t(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = systemError("truncate failed");
        return false;
    }
    size_ = length;
    return true;
}

bool MovieFile::sync(QString& error)
{
    int result;
    do {
        // fdatasync() flushes the data and the metadata needed to read it back, such as a new
        // length, but can skip timestamps.
        result = ::fdatasync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = systemError("flushing to the disk failed");
        return false;
    }
    return true;
}

} // namespace kb::QuickTime
