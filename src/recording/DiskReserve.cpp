#include "recording/DiskReserve.h"

#include "log/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace kb {
namespace {

// A nameless file in `folder`: O_TMPFILE where the file system has it, else a file that
// is unlinked right after it is made. -1 with errno set when neither works.
int namelessFile(const std::filesystem::path& folder)
{
    int fd;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    std::string name = (folder / ".kestrelbloom-reserve-XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

} // namespace

DiskReserve::~DiskReserve()
{
    release();
}

void DiskReserve::hold(const std::filesystem::path& folder, std::uint64_t bytes)
{
    release();
    const int fd = namelessFile(folder);
    if (fd < 0) {
        qCWarning(Log::recording, "Kunne ikke reservere plads til afslutningen i %s: %s", folder.c_str(),
                  std::strerror(errno));
        return;
    }
    // posix_fallocate gives its error instead of setting errno.
    if (const int code = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)); code != 0) {
        ::close(fd);
        qCWarning(Log::recording, "Kunne ikke reservere %llu bytes til afslutningen i %s: %s",
                  static_cast<unsigned long long>(bytes), folder.c_str(), std::strerror(code));
        return;
    }
    fd_ = fd;
    bytes_ = bytes;
}

bool DiskReserve::grow(std::uint64_t bytes)
{
    if (fd_ < 0)
        return false;
    if (bytes <= bytes_)
        return true;
    if (::posix_fallocate(fd_, 0, static_cast<off_t>(bytes)) != 0)
        return false;
    bytes_ = bytes;
    return true;
}

void DiskReserve::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_); // the last reference to a nameless file: its space is free again
    fd_ = -1;
    bytes_ = 0;
}

} // namespace kb
