/*
 * Raises and reports the soft descriptor limit through getrlimit and setrlimit, and counts open
 * descriptors by listing /proc. Failures are not logged: they show only in the returned values.
 */
#include "platform/OpenFileLimit.h"

#include <cstdio>
#include <limits>

#include <dirent.h>
#include <sys/resource.h>

namespace kb::OpenFileLimit {
namespace {

// The kernel's ceiling for the limit; 1048576 when it cannot be read (its default).
rlim_t systemCeiling()
{
    unsigned long long value = 0;
    if (std::FILE* file = std::fopen("/proc/sys/fs/nr_open", "re")) {
        if (std::fscanf(file, "%llu", &value) != 1)
            value = 0;
        std::fclose(file);
    }
    return value > 0 ? rlim_t(value) : rlim_t(1) << 20;
}

} // namespace

Change raiseToHardLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    // Both fields start at the old limit, so a refused setrlimit() reads as no change. With 1024
    // soft and 524288 hard, success gives before 1024 and after 524288.
    Change change{std::uint64_t(limit.rlim_cur), std::uint64_t(limit.rlim_cur)};
    // An unlimited hard limit cannot be used as the target itself, since the kernel refuses
    // descriptor limits above nr_open.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? systemCeiling() : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted)
        return change;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
        change.after = std::uint64_t(wanted);
    return change;
}

std::uint64_t current()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(limit.rlim_cur);
}

std::optional<int> openDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return std::nullopt;
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and "..", which are not descriptors.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    // The listing's own descriptor was among them.
    return count - 1;
}

} // namespace kb::OpenFileLimit
