/*
 * Reads a regular file into a string up to a byte limit, judging the opened descriptor and
 * returning the outcome as a status. The size is checked twice, from fstat() before reading and
 * from the bytes that arrived, because the file can change in between.
 */
#include "platform/BoundedFileRead.h"

#include "platform/UniqueDescriptor.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::BoundedFileRead {
namespace {

Result failure(Status status, int error = 0, std::uint64_t size = 0)
{
    return Result{status, error, size};
}

} // namespace

Result read(const char* path, std::string& out, std::uint64_t maxBytes)
{
    out.clear();
    // Non-blocking open; the checks are made on what was opened, not on the name.
    const UniqueDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file)
        return failure(Status::failed, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failure(Status::failed, errno);
    if (S_ISDIR(info.st_mode))
        return failure(Status::directory);
    if (!S_ISREG(info.st_mode))
        return failure(Status::notRegular);
    const auto statSize = static_cast<std::uint64_t>(info.st_size);
    if (statSize > maxBytes)
        return failure(Status::tooLarge, 0, statSize);

    out.reserve(static_cast<std::size_t>(statSize));
    char buffer[65536];
    // Asks for at most one byte beyond the limit. With maxBytes 100, a 100-byte file ends on a
    // read of 0, while one that has grown to 120 stops the loop at 101 and is reported as too
    // large.
    while (out.size() <= maxBytes) {
        const std::size_t want = std::min<std::uint64_t>(sizeof buffer, maxBytes + 1 - out.size());
        const ssize_t n = ::read(file.get(), buffer, want);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before clear(), so that nothing in between can change errno.
            const int error = errno;
            out.clear();
            return failure(Status::failed, error);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.size() > maxBytes) {
        const std::uint64_t read = out.size();
        out.clear();
        return failure(Status::tooLarge, 0, read);
    }
    return Result{Status::read};
}

} // namespace kb::BoundedFileRead
