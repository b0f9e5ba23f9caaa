#pragma once

#include "platform/PixelBuffer.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace kb {

// Status codes of pixel-buffer creation, reported as error codes by the sources whose
// start fails on them.
enum PixelBufferStatus : int {
    kPixelBufferOK = 0,
    kPixelBufferInvalidSize = -6661,
    kPixelBufferAllocationFailed = -6662,
};

// Buffers of one size, recycled: a buffer whose last handle drops goes back to the pool
// (up to maxFreeBuffers are kept; more are freed). Buffers still out when the pool is
// destroyed are freed when their last handle drops. acquire() may be called from any
// thread.
//
// A pool gives back what it no longer needs: free buffers that stayed unused through a
// whole trim period are freed, a few per acquire(), so a pool that grew while a consumer
// held many buffers (a recording's writers falling behind) shrinks again within a few
// seconds once they are back, while buffers used at least once a period stay. Pictures of a megabyte
// and more live in memory of their own (PixelBuffer), so what a pool frees leaves the
// process.
class PixelBufferPool {
public:
    // At most this many buffers are freed by one acquire(), so no single caller pays for
    // a large trim at once.
    static constexpr int kMaxFreedPerAcquire = 2;
    static constexpr std::chrono::milliseconds kDefaultTrimPeriod{2000};

    struct Stats {
        std::uint64_t allocations = 0; // buffers created (not handed out from the free list)
        std::uint64_t acquisitions = 0;
        std::size_t freeBuffers = 0;
        std::uint64_t trimmed = 0; // free buffers given back for lack of use
    };

    // Free buffers worth keeping for a source of `fps` pictures per second: about a
    // second of its pictures, which is what a consumer that falls behind may hold at once
    // (each movie writer lets up to a second of pictures wait), plus a few in flight. A
    // pool that kept fewer would free and allocate a buffer for every picture while such
    // a consumer catches up, just when the machine is busiest. Memory is only taken as
    // buffers are actually needed, and given back once a trim period left them unused.
    static int retainedBuffersFor(double fps);

    // Null with *status set when the size is not valid. `trimPeriod`: how long free
    // buffers must go unused before they are given back.
    static std::unique_ptr<PixelBufferPool> create(int width, int height, int maxFreeBuffers = 8,
                                                   int* status = nullptr,
                                                   std::chrono::milliseconds trimPeriod = kDefaultTrimPeriod);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const;
    int height() const;

    // A buffer of the pool's size with undefined contents, or null when memory runs out.
    WritablePixelBuffer acquire();
    // For a pool going idle: frees every free buffer now, and each buffer that comes back
    // until the next acquire(). Buffers out stay valid meanwhile.
    void drain();

    Stats stats() const;

private:
    explicit PixelBufferPool(std::shared_ptr<detail::PixelBufferPoolState> state);
    std::shared_ptr<detail::PixelBufferPoolState> state_;
};

} // namespace kb
