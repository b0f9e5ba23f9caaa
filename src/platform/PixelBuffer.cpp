/*
 * Reference-counted pixel memory and the pool that reuses it. acquire() takes the newest free
 * buffer or allocates one, and the last release() offers it back to the pool's shared state, which
 * keeps it or leaves it to be deleted. Each pooled buffer holds that state by shared pointer, so
 * buffers may outlive their pool. One mutex guards the free list and counters, while pixel memory
 * is allocated and freed outside it to keep other threads from waiting on the system. Free buffers
 * that stay unused for a whole trim period are released gradually during later acquires.
 */
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace kb {
namespace detail {

struct PixelBufferPoolState {
    using Clock = std::chrono::steady_clock;

    int width = 0;
    int height = 0;
    std::size_t maxFree = 0;
    Clock::duration trimPeriod{};
    std::mutex mutex;
    std::vector<PixelBuffer*> free; // reserved to maxFree, so recycling never allocates
    bool closed = false;
    bool draining = false; // drain(): buffers coming back are freed until the next acquire
    std::uint64_t allocations = 0;
    std::uint64_t acquisitions = 0;
    std::uint64_t trimmed = 0;
    // The fewest free buffers seen since the trim period began: those beyond it went
    // unused all period. Buffers owed to the trim are freed a few per acquire.
    Clock::time_point periodStart = Clock::now();
    // Starting at 0 means the first period of a new pool owes nothing to the trim.
    std::size_t lowWater = 0;
    std::size_t trimDebt = 0;

    // Takes back a buffer whose last handle dropped; false when the caller must free it.
    bool recycle(PixelBuffer* buffer)
    {
        std::lock_guard lock(mutex);
        // A full list turns the buffer away, so maxFree bounds the idle buffers, not how many can
        // be in use at once.
        if (closed || draining || free.size() >= maxFree)
            return false;
        free.push_back(buffer);
        return true;
    }

    // Under the lock, at each acquire once a buffer was taken or not: ends the trim period
    // when it is over and hands out what is owed to the trim, to be freed by the caller
    // outside the lock.
    void trim(std::vector<PixelBuffer*>& out)
    {
        lowWater = std::min(lowWater, free.size());
        const Clock::time_point now = Clock::now();
        if (now - periodStart >= trimPeriod) {
            // If the list never fell below 6 during the period, 6 buffers were surplus and become
            // the debt. It replaces any unpaid rest of the previous debt, and the new period
            // starts measuring from the present size.
            trimDebt = lowWater;
            periodStart = now;
            lowWater = free.size();
        }
        // The oldest free buffers go: the newest are the likeliest still in the caches.
        const std::size_t count =
            std::min({trimDebt, free.size(), std::size_t(PixelBufferPool::kMaxFreedPerAcquire)});
        out.assign(free.begin(), free.begin() + std::ptrdiff_t(count));
        free.erase(free.begin(), free.begin() + std::ptrdiff_t(count));
        trimDebt -= count;
        trimmed += count;
        // Buffers just trimmed must not count as idle in the period now running, or they would be
        // owed a second time.
        lowWater = std::min(lowWater, free.size());
    }
};

} // namespace detail

namespace {

bool ownMapping(std::size_t bytes)
{
    // Allocation and freeing both decide by this test on the same byte count; a mismatch would
    // pass mapped memory to free() or heap memory to munmap().
    return bytes >= PixelBuffer::kOwnMappingBytes;
}

// Pixel memory, 64-byte aligned: a mapping of its own for large pictures (page aligned),
// else from the C heap. Null when memory runs out.
std::uint8_t* allocatePixels(std::size_t bytes)
{
    // aligned_alloc() wants a size that is a multiple of the alignment, which holds because each
    // row is padded to it.
    if (!ownMapping(bytes))
        return static_cast<std::uint8_t*>(std::aligned_alloc(PixelBuffer::kRowAlignment, bytes));
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

void freePixels(std::uint8_t* data, std::size_t bytes)
{
    if (ownMapping(bytes))
        munmap(data, bytes);
    else
        std::free(data);
}

} // namespace

std::size_t PixelBuffer::bytesPerRowFor(int width)
{
    const std::size_t raw = static_cast<std::size_t>(width) * kBytesPerPixel;
    // Rounds up to the row alignment: 100 pixels are 400 bytes, which become 7 blocks of 64, or
    // 448.
    return (raw + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

bool PixelBuffer::isValidSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

PixelBuffer::PixelBuffer(int width, int height, std::uint8_t* data,
                         std::shared_ptr<detail::PixelBufferPoolState> pool)
    : width_(width)
    , height_(height)
    , bytesPerRow_(bytesPerRowFor(width))
    , data_(data)
    , pool_(std::move(pool))
{
}

PixelBuffer::~PixelBuffer()
{
    freePixels(data_, byteCount());
}

PixelBuffer* PixelBuffer::allocate(int width, int height, std::shared_ptr<detail::PixelBufferPoolState> pool)
{
    if (!isValidSize(width, height))
        return nullptr;
    // The size check above comes first, so neither factor can be negative or beyond the maximum
    // dimension here.
    const std::size_t bytes = bytesPerRowFor(width) * static_cast<std::size_t>(height);
    std::uint8_t* data = allocatePixels(bytes);
    if (!data)
        return nullptr;
    auto* buffer = new (std::nothrow) PixelBuffer(width, height, data, std::move(pool));
    if (!buffer)
        freePixels(data, bytes);
    return buffer;
}

WritablePixelBuffer PixelBuffer::create(int width, int height)
{
    PixelBuffer* buffer = allocate(width, height, nullptr);
    if (buffer) {
        buffer->takeNextIssue();
        // The count goes from 0 to 1 here, and adopt() takes over that reference without adding
        // another.
        buffer->retain();
    }
    return WritablePixelBuffer::adopt(buffer);
}

void PixelBuffer::takeNextIssue()
{
    static std::atomic<std::uint64_t> lastIssue{0};
    // Numbers start at 1 and are unique across all pools. Relaxed order is enough, as only
    // uniqueness matters and no other data is published through the counter.
    issue_ = lastIssue.fetch_add(1, std::memory_order_relaxed) + 1;
}

void PixelBuffer::release() const
{
    // Only the thread that drops the count from 1 goes on. The acquire-release order makes writes
    // by earlier holders visible before the buffer is reused or deleted.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto* self = const_cast<PixelBuffer*>(this);
    // Once recycle() returns true the buffer may already belong to another thread, so nothing may
    // touch it afterwards.
    if (pool_ && pool_->recycle(self))
        return;
    delete self;
}

// Gives 0xAARRGGBB from bytes stored blue first, whatever the host's byte order. The coordinates
// must lie inside the picture.
std::uint32_t PixelBuffer::pixel(int x, int y) const
{
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * kBytesPerPixel;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void PixelBuffer::fill(std::uint32_t argb)
{
    contentTag_ = 0;
    const std::uint8_t bytes[4] = {std::uint8_t(argb), std::uint8_t(argb >> 8), std::uint8_t(argb >> 16),
                                   std::uint8_t(argb >> 24)};
    // Builds the first row pixel by pixel, padding included, then copies it whole to the others.
    std::uint8_t* first = data_;
    for (std::size_t i = 0; i < bytesPerRow_; i += 4)
        std::memcpy(first + i, bytes, 4);
    for (int y = 1; y < height_; ++y)
        std::memcpy(row(y), first, bytesPerRow_);
}

PixelBufferPool::PixelBufferPool(std::shared_ptr<detail::PixelBufferPoolState> state)
    : state_(std::move(state))
{
}

int PixelBufferPool::retainedBuffersFor(double fps)
{
    constexpr int kInFlight = 8;
    constexpr double kHeldSeconds = 1.0;
    constexpr double kMaxFps = 240.0;
    // Written as a negation so that NaN also takes this branch.
    if (!(fps > 0))
        return kInFlight;
    // 29.97 fps gives 8 + 30 = 38 buffers; the cap on fps keeps the result at 248 or below.
    return kInFlight + static_cast<int>(std::ceil(std::min(fps, kMaxFps) * kHeldSeconds));
}

std::unique_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, int maxFreeBuffers, int* status,
                                                         std::chrono::milliseconds trimPeriod)
{
    if (!PixelBuffer::isValidSize(width, height)) {
        if (status)
            *status = kPixelBufferInvalidSize;
        return nullptr;
    }
    auto state = std::make_shared<detail::PixelBufferPoolState>();
    state->width = width;
    state->height = height;
    state->maxFree = static_cast<std::size_t>(std::max(0, maxFreeBuffers));
    state->free.reserve(state->maxFree);
    state->trimPeriod = trimPeriod;
    if (status)
        *status = kPixelBufferOK;
    return std::unique_ptr<PixelBufferPool>(new PixelBufferPool(std::move(state)));
}

PixelBufferPool::~PixelBufferPool()
{
    std::vector<PixelBuffer*> free;
    {
        std::lock_guard lock(state_->mutex);
        // Buffers still in use see this flag on their last release and are deleted instead of
        // recycled. Emptying the list also breaks the ownership cycle between the state and its
        // free buffers.
        state_->closed = true;
        free.swap(state_->free);
    }
    for (PixelBuffer* buffer : free)
        delete buffer;
}

int PixelBufferPool::width() const
{
    return state_->width;
}

int PixelBufferPool::height() const
{
    return state_->height;
}

WritablePixelBuffer PixelBufferPool::acquire()
{
    PixelBuffer* buffer = nullptr;
    std::vector<PixelBuffer*> unused;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->acquisitions;
        state_->draining = false;
        if (!state_->free.empty()) {
            buffer = state_->free.back();
            state_->free.pop_back();
        }
        // Runs after the take, so the low-water mark counts only buffers this acquire did not
        // need.
        state_->trim(unused);
    }
    for (PixelBuffer* surplus : unused)
        delete surplus;
    if (!buffer) {
        buffer = PixelBuffer::allocate(state_->width, state_->height, state_);
        if (!buffer)
            return nullptr;
        std::lock_guard lock(state_->mutex);
        ++state_->allocations;
    }
    // A recycled buffer gets a new number too, which tells its new use apart from the earlier one
    // at the same address.
    buffer->takeNextIssue();
    buffer->retain();
    return WritablePixelBuffer::adopt(buffer);
}

void PixelBufferPool::drain()
{
    std::vector<PixelBuffer*> unused;
    {
        std::lock_guard lock(state_->mutex);
        state_->draining = true;
        unused.swap(state_->free);
        // The swap left the list without capacity; reserving again lets recycle() add buffers
        // without allocating.
        state_->free.reserve(state_->maxFree);
        state_->trimmed += unused.size();
        state_->trimDebt = 0;
        // With the mark at 0, the period now running ends without any debt.
        state_->lowWater = 0;
    }
    for (PixelBuffer* buffer : unused)
        delete buffer;
}

PixelBufferPool::Stats PixelBufferPool::stats() const
{
    std::lock_guard lock(state_->mutex);
    return Stats{state_->allocations, state_->acquisitions, state_->free.size(), state_->trimmed};
}

} // namespace kb
