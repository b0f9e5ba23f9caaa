#pragma once

#include <cstdint>
#include <optional>

// The process's limit on open files (RLIMIT_NOFILE). Desktop sessions often start
// programs with a soft limit of 1024 under a far higher hard one; a studio that holds a
// movie, a WAV file and a few sockets per source, and serves network clients, raises it
// so that running out of descriptors is not what ends a show.
namespace kb::OpenFileLimit {

struct Change {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

// Raises the soft limit to the hard limit (an unlimited hard limit gives the system's
// ceiling, /proc/sys/fs/nr_open). Nothing when the soft limit is already there. Call once
// at start, before any thread exists. Nothing here uses select(), which cannot watch
// descriptors past 1023.
Change raiseToHardLimit();

// The soft limit now; the largest value for none.
std::uint64_t current();

// How many descriptors the process holds now (from /proc/self/fd); nothing when that
// cannot be read. Costs a directory listing: fine a few times a second, not per event.
std::optional<int> openDescriptors();

} // namespace kb::OpenFileLimit
