#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace kb::QuickTime {

// An open movie file for the box editor: positioned reads and writes that either
// complete or report why, flushing to the disk, and an exclusive advisory lock so that
// two finishing steps never edit one movie at once. Only regular files are opened.
//
// Not thread-safe; one editing call owns one instance. Errors are English texts.
class MovieFile {
public:
    enum class Mode { ReadOnly, ReadWrite };

    MovieFile() = default;
    ~MovieFile();
    MovieFile(MovieFile&& other) noexcept;
    MovieFile& operator=(MovieFile&& other) noexcept;
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    bool open(const QString& path, Mode mode, QString& error);
    // As open(), for a descriptor opened earlier (read and write for ReadWrite), which
    // this object then owns, also when adopting fails. Needs no free descriptor.
    bool adopt(int fd, Mode mode, QString& error);
    bool isOpen() const { return fd_ >= 0; }

    // The file's length as of open() or the last write or truncate through this object.
    std::uint64_t size() const { return size_; }

    bool read(std::uint64_t offset, std::span<std::uint8_t> out, QString& error) const;
    bool write(std::uint64_t offset, std::span<const std::uint8_t> data, QString& error);
    bool truncate(std::uint64_t length, QString& error);
    // Waits until everything written so far is on the disk.
    bool sync(QString& error);

    // Bytes handed to write() since open(), for the finishing figures.
    std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
    void close();

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t bytesWritten_ = 0;
};

} // namespace kb::QuickTime
