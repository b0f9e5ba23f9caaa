#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace kb {
namespace detail {

struct PixelBufferPoolState {
    int width = 0;
    int height = 0;
    std::size_t maxFree = 0;
    std::mutex mutex;
    std::vector<PixelBuffer*> free; // reserved to maxFree, so recycling never allocates
    bool closed = false;
    std::uint64_t allocations = 0;
    std::uint64_t acquisitions = 0;

    // Takes back a buffer whose last handle dropped; false when the caller must free it.
    bool recycle(PixelBuffer* buffer)
    {
        std::lock_guard lock(mutex);
        if (closed || free.size() >= maxFree)
            return false;
        free.push_back(buffer);
        return true;
    }
};

} // namespace detail

std::size_t PixelBuffer::bytesPerRowFor(int width)
{
    const std::size_t raw = static_cast<std::size_t>(width) * kBytesPerPixel;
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
    std::free(data_);
}

PixelBuffer* PixelBuffer::allocate(int width, int height, std::shared_ptr<detail::PixelBufferPoolState> pool)
{
    if (!isValidSize(width, height))
        return nullptr;
    const std::size_t bytes = bytesPerRowFor(width) * static_cast<std::size_t>(height);
    auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, bytes));
    if (!data)
        return nullptr;
    auto* buffer = new (std::nothrow) PixelBuffer(width, height, data, std::move(pool));
    if (!buffer)
        std::free(data);
    return buffer;
}

WritablePixelBuffer PixelBuffer::create(int width, int height)
{
    PixelBuffer* buffer = allocate(width, height, nullptr);
    if (buffer)
        buffer->retain();
    return WritablePixelBuffer::adopt(buffer);
}

void PixelBuffer::release() const
{
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto* self = const_cast<PixelBuffer*>(this);
    if (pool_ && pool_->recycle(self))
        return;
    delete self;
}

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
    if (!(fps > 0))
        return kInFlight;
    return kInFlight + static_cast<int>(std::ceil(std::min(fps, kMaxFps) * kHeldSeconds));
}

std::unique_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, int maxFreeBuffers, int* status)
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
    if (status)
        *status = kPixelBufferOK;
    return std::unique_ptr<PixelBufferPool>(new PixelBufferPool(std::move(state)));
}

PixelBufferPool::~PixelBufferPool()
{
    std::vector<PixelBuffer*> free;
    {
        std::lock_guard lock(state_->mutex);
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
    {
        std::lock_guard lock(state_->mutex);
        ++state_->acquisitions;
        if (!state_->free.empty()) {
            buffer = state_->free.back();
            state_->free.pop_back();
        }
    }
    if (!buffer) {
        buffer = PixelBuffer::allocate(state_->width, state_->height, state_);
        if (!buffer)
            return nullptr;
        std::lock_guard lock(state_->mutex);
        ++state_->allocations;
    }
    buffer->retain();
    return WritablePixelBuffer::adopt(buffer);
}

PixelBufferPool::Stats PixelBufferPool::stats() const
{
    std::lock_guard lock(state_->mutex);
    return Stats{state_->allocations, state_->acquisitions, state_->free.size()};
}

} // namespace kb
