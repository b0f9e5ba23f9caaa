#pragma once

#include "platform/PixelBuffer.h"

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
class PixelBufferPool {
public:
    struct Stats {
        std::uint64_t allocations = 0; // buffers created (not handed out from the free list)
        std::uint64_t acquisitions = 0;
        std::size_t freeBuffers = 0;
    };

    // Free buffers worth keeping for a source of `fps` pictures per second: about a
    // second of its pictures, which is what a consumer that falls behind may hold at once
    // (each movie writer lets up to a second of pictures wait), plus a few in flight. A
    // pool that kept fewer would free and allocate a buffer for every picture while such
    // a consumer catches up, just when the machine is busiest. Memory is only taken as
    // buffers are actually needed.
    static int retainedBuffersFor(double fps);

    // Null with *status set when the size is not valid.
    static std::unique_ptr<PixelBufferPool> create(int width, int height, int maxFreeBuffers = 8,
                                                   int* status = nullptr);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const;
    int height() const;

    // A buffer of the pool's size with undefined contents, or null when memory runs out.
    WritablePixelBuffer acquire();

    Stats stats() const;

private:
    explicit PixelBufferPool(std::shared_ptr<detail::PixelBufferPoolState> state);
    std::shared_ptr<detail::PixelBufferPoolState> state_;
};

} // namespace kb
