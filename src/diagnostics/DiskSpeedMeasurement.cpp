#include "diagnostics/DiskSpeedMeasurement.h"

#include "platform/HostClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace kb::DiskSpeedMeasurement {
namespace {

constexpr std::size_t kPageBytes = 4096;

Error posixError(int code, const QString& message)
{
    return Error{QString::fromLatin1(kErrorDomain), code, message};
}

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The open test file: closed and removed when it goes, whatever happened.
class TestFile {
public:
    TestFile(int fd, QByteArray path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    ~TestFile()
    {
        ::close(fd_);
        ::unlink(path_.constData());
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    QByteArray path_;
};

std::optional<Error> makeFolder(const QString& folder)
{
    std::error_code ec;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::filesystem::create_directories(path, ec);
    if (ec)
        return posixError(ec.value(), QStringLiteral("Cannot create the folder %1 (%2)")
                                          .arg(folder, QString::fromLocal8Bit(ec.message().c_str())));
    return std::nullopt;
}

// Writes the blocks and flushes; the caller owns the file and the block.
Outcome writeBlocks(const TestFile& file, const std::uint8_t* block, std::size_t blockBytes, bool directIO,
                    const Limits& limits, const std::atomic<bool>* cancel)
{
    const double start = HostClock::now();
    std::size_t written = 0;
    for (int blocks = 0;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return {std::nullopt, posixError(ECANCELED, QStringLiteral("Cancelled"))};
        const ssize_t count = ::write(file.fd(), block, blockBytes);
        if (count != static_cast<ssize_t>(blockBytes)) {
            const int code = count < 0 ? errno : ENOSPC;
            return {std::nullopt, posixError(code, QStringLiteral("Write error during the test (is the disk full?)"))};
        }
        // Through the cache the block is pushed out and dropped at once, so the cache
        // never holds more than one block of the file.
        if (!directIO)
            ::posix_fadvise(file.fd(), off_t(written), off_t(blockBytes), POSIX_FADV_DONTNEED);
        written += blockBytes;
        ++blocks;
        if (HostClock::now() - start >= limits.maxSeconds || blocks >= limits.maxBlocks)
            break;
    }
    ::fsync(file.fd());
    const double elapsed = HostClock::now() - start;
    Result result;
    result.bytesWritten = written;
    result.directIO = directIO;
    result.bytesPerSecond = elapsed > 0 ? double(written) / elapsed : 0;
    return {result, std::nullopt};
}

} // namespace

Outcome run(const QString& folder, const Limits& limits, const std::atomic<bool>* cancel,
            const std::function<void(const Result&)>& measured)
{
    if (auto failure = makeFolder(folder))
        return {std::nullopt, failure};

    const QString name = QString::fromLatin1(kTestFilePrefix)
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    // Made exclusively and never through a link: whatever already sits at the name is
    // not ours to write or to remove.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {std::nullopt, posixError(errno, QStringLiteral("Cannot create test file in %1").arg(folder))};
    const TestFile file(fd, path);
    const int flags = ::fcntl(fd, F_GETFL);
    const bool directIO = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;

    const std::size_t blockBytes = std::max(kPageBytes, (limits.blockBytes + kPageBytes - 1) / kPageBytes * kPageBytes);
    const std::unique_ptr<std::uint8_t, FreeDeleter> block(
        static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, blockBytes)));
    if (!block)
        return {std::nullopt, posixError(ENOMEM, QStringLiteral("Cannot allocate test buffer"))};
    // Random bytes, so no file system or disk can compress or skip them. A generator
    // seeded from the system's source: the system source itself takes over a second for
    // 8 MiB, and these bytes need no secrecy.
    auto* words = reinterpret_cast<quint32*>(block.get());
    QRandomGenerator::securelySeeded().fillRange(words, qsizetype(blockBytes / sizeof(quint32)));

    Outcome outcome = writeBlocks(file, block.get(), blockBytes, directIO, limits, cancel);
    if (outcome.result && measured)
        measured(*outcome.result);
    return outcome;
}

std::optional<QString> volumeOf(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(path) && path != QStringLiteral("/"))
        path = QFileInfo(path).path();
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return std::nullopt;
    return storage.rootPath();
}

} // namespace kb::DiskSpeedMeasurement
