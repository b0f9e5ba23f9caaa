#pragma once

#include <cstdint>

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

} // namespace kb::OpenFileLimit
