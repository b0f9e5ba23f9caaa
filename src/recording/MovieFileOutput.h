#pragma once

#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

struct AVIOContext;

namespace kb {

// The byte stream under a movie muxer: an FFmpeg I/O context with a buffer of a few MiB
// over one file descriptor, so the muxer's many small writes reach the disk as large
// ones. Positioned writes (pwrite) keep the muxer's seeks cheap. The first failed write
// is kept with the operating system's reason (disk full, I/O error, file-size limit);
// FFmpeg sees it as an I/O error and stops.
//
// Used on one thread (the sink's writer queue).
class MovieFileOutput {
public:
    static constexpr int kBufferBytes = 4 << 20;

    MovieFileOutput() = default;
    ~MovieFileOutput();
    MovieFileOutput(const MovieFileOutput&) = delete;
    MovieFileOutput& operator=(const MovieFileOutput&) = delete;

    // Creates (or truncates) the file. Gives the error with the system's reason.
    std::optional<Error> open(const QString& path);

    // The I/O context to hand to the muxer; null before open().
    AVIOContext* context() const { return context_; }

    // Writes out what is buffered, flushes it to the disk and closes the file. Gives the
    // first write error of the file's life, or the flush or close error. Harmless when
    // already closed.
    std::optional<Error> close();

    const std::optional<Error>& writeError() const { return writeError_; }

private:
    static int writePacket(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    Error failure(int errorNumber) const;

    QString path_;
    int fd_ = -1;
    AVIOContext* context_ = nullptr;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
    std::optional<Error> writeError_;
};

} // namespace kb
