#pragma once

#include <cstddef>

namespace kb {

// The memory that pictures waiting on the movie writers' queues may hold together, so
// that writers falling behind on a loaded machine drop pictures before they exhaust
// memory. A writer reserves a picture's bytes when it queues the picture and releases
// them when the picture leaves the queue; a picture that does not fit is refused (the
// writer counts it as dropped). Pictures shared by several writers (the program shows a
// source's own pictures) count once per writer, which errs on the safe side.
//
// The limit is a quarter of the machine's physical memory (2 GiB when that cannot be
// read). Each writer's own queue is bounded by about a second of its pictures
// (MovieWriterSetup::maxPendingPictures), so the limit only matters on machines with
// little memory. Worst case for 8 sources and the program at 1080p50, every writer a
// full second behind: 9 × 50 queued pictures of 8.3 MB (1920 × 1080 BGRA), 3.7 GB, which
// a 16 GB machine allows in full. The queued pictures are the sources' own pool
// buffers, and each source's pool keeps about a second of them for reuse afterwards
// (8 × 58 buffers, 3.85 GB, the same memory that held the queues); the program's fade
// pictures come on top while a fade is queued.
//
// Thread-safe; the counters are process-wide.
class PictureQueueBudget {
public:
    // Reserves `bytes`; false (nothing reserved) when they would exceed the limit.
    static bool reserve(std::size_t bytes);
    static void release(std::size_t bytes);

    static std::size_t limitBytes();
    static std::size_t reservedBytes();
};

} // namespace kb
