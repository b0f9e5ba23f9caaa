#include "project/FileText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::FileText {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool read(const std::filesystem::path& path, std::string& out, std::uint64_t maxBytes, std::string* error)
{
    const auto fail = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };
    // Non-blocking open, so a FIFO planted under a file's name cannot hang the reader; the
    // checks are made on what was opened.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return fail(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        return fail("not a regular file");
    const auto tooLarge = [&] { return fail("larger than " + std::to_string(maxBytes) + " bytes"); };
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return tooLarge();

    out.clear();
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    // One byte past the bound tells a file that grew while it was read.
    while (out.size() <= maxBytes) {
        const std::size_t want = std::min<std::uint64_t>(sizeof buffer, maxBytes + 1 - out.size());
        const ssize_t n = ::read(file.fd, buffer, want);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::strerror(errno));
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.size() > maxBytes) {
        out.clear();
        return tooLarge();
    }
    return true;
}

} // namespace kb::FileText
