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
// The limit is kLimitBytes, or a quarter of the machine's physical memory when that is
// less. Each writer's own queue is also bounded by about a second of its pictures
// (MovieWriterSetup::maxPendingPictures), which for large pictures is far more memory:
// four 1080p50 sources and the program, each a second behind, would queue 5 × 50
// pictures of 8.3 MB (1920 × 1080 BGRA), 2 GB. The limit lets one writer that falls
// behind keep about 0.9 s of such pictures, or all five about 0.2 s each, and keeps the
// studio's memory within bounds when the machine cannot keep up: the pictures beyond it
// are dropped (and counted) instead. The queued pictures are the sources' own pool
// buffers; the pools give back what the queues no longer hold within seconds
// (PixelBufferPool).
//
// Thread-safe; the counters are process-wide.
class PictureQueueBudget {
public:
    static constexpr std::size_t kLimitBytes = std::size_t(384) << 20;

    // Reserves `bytes`; false (nothing reserved) when they would exceed the limit.
    static bool reserve(std::size_t bytes);
    static void release(std::size_t bytes);

    static std::size_t limitBytes();
    static std::size_t reservedBytes();
};

} // namespace kb
