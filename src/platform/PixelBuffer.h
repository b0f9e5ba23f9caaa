#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kb {

namespace detail {
struct PixelBufferPoolState;
}

template <class T>
class BasicPixelBufferRef;

// One 32-bit BGRA picture in memory (bytes blue, green, red, alpha; alpha premultiplied),
// rows top to bottom, each row starting on a 64-byte boundary.
//
// Buffers are reference counted through PixelBufferRef handles and are never copied.
// A buffer that came from a pool goes back to it when the last handle drops; otherwise
// it is freed. Once a buffer has been handed over in a VideoFrame its pixels are
// read-only for everybody.
//
// Pixels of kOwnMappingBytes and more get a memory mapping of their own, returned to the
// system when the buffer is freed: in the C heap, freed pictures of this size would stay
// resident between other allocations long after a recording had let go of them.
class PixelBufferPool;

class PixelBuffer {
public:
    static constexpr int kBytesPerPixel = 4;
    static constexpr std::size_t kRowAlignment = 64;
    static constexpr int kMaxDimension = 16384;
    static constexpr std::size_t kOwnMappingBytes = std::size_t(1) << 20;

    // A standalone buffer of width × height pixels, contents undefined. Null for sizes
    // outside 1…kMaxDimension or when memory runs out.
    static BasicPixelBufferRef<PixelBuffer> create(int width, int height);

    // Bytes per row for a width: width × 4 rounded up to the row alignment.
    static std::size_t bytesPerRowFor(int width);
    static bool isValidSize(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t byteCount() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }

    const std::uint8_t* data() const { return data_; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* row(int y) const { return data_ + bytesPerRow_ * static_cast<std::size_t>(y); }
    std::uint8_t* row(int y) { return data_ + bytesPerRow_ * static_cast<std::size_t>(y); }

    // The pixel at (x, y) as 0xAARRGGBB (the little-endian reading of its four bytes).
    std::uint32_t pixel(int x, int y) const;

    // Sets every pixel of the buffer, including row padding, to one 0xAARRGGBB value
    // (and the content tag to 0).
    void fill(std::uint32_t argb);

    // What its producer last drew into the buffer, as a number of the producer's own
    // choosing, so that a producer drawing into recycled pool buffers can redraw only
    // what changed since. 0 for a buffer fresh from memory; the tag stays with the buffer
    // while it goes round its pool. Whoever draws into a buffer without choosing a tag
    // sets 0. Only the holder of a writable handle touches it.
    std::uint64_t contentTag() const { return contentTag_; }
    void setContentTag(std::uint64_t tag) { contentTag_ = tag; }

    // Handles alive for this buffer (for tests and diagnostics).
    int useCount() const { return refs_.load(std::memory_order_relaxed); }

    // Which handing-out of a buffer this is: a number unique for the process's life, new
    // each time create() or a pool hands a buffer out. A buffer met again with the same
    // issue still holds the picture it held then, without anyone having kept a handle to
    // it (a recycled buffer at the same address has another issue).
    std::uint64_t issue() const { return issue_; }

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

private:
    friend struct detail::PixelBufferPoolState;
    friend class PixelBufferPool;
    template <class T>
    friend class BasicPixelBufferRef;

    PixelBuffer(int width, int height, std::uint8_t* data, std::shared_ptr<detail::PixelBufferPoolState> pool);
    ~PixelBuffer();

    static PixelBuffer* allocate(int width, int height, std::shared_ptr<detail::PixelBufferPoolState> pool);
    void retain() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const;
    // Gives the buffer the next issue(), as it is handed out.
    void takeNextIssue();

    const int width_;
    const int height_;
    const std::size_t bytesPerRow_;
    std::uint8_t* const data_;
    const std::shared_ptr<detail::PixelBufferPoolState> pool_;
    mutable std::atomic<int> refs_{0};
    std::uint64_t contentTag_ = 0;
    std::uint64_t issue_ = 0;
};

// A counted handle to a PixelBuffer. Copying shares the picture; no allocation happens on
// copy, move or release, so handles are cheap to pass through real-time paths.
template <class T>
class BasicPixelBufferRef {
public:
    BasicPixelBufferRef() = default;
    BasicPixelBufferRef(std::nullptr_t) {}
    BasicPixelBufferRef(const BasicPixelBufferRef& other) : buffer_(other.buffer_) { retain(); }
    BasicPixelBufferRef(BasicPixelBufferRef&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
    // A writable handle converts to a read-only one.
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
    BasicPixelBufferRef(const BasicPixelBufferRef<U>& other) : buffer_(other.get()) { retain(); }
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
    BasicPixelBufferRef(BasicPixelBufferRef<U>&& other) noexcept : buffer_(other.detach()) {}
    ~BasicPixelBufferRef() { reset(); }

    BasicPixelBufferRef& operator=(BasicPixelBufferRef other) noexcept
    {
        std::swap(buffer_, other.buffer_);
        return *this;
    }

    void reset()
    {
        if (auto* b = std::exchange(buffer_, nullptr))
            b->release();
    }

    T* get() const { return buffer_; }
    T* operator->() const { return buffer_; }
    T& operator*() const { return *buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }
    friend bool operator==(const BasicPixelBufferRef& a, const BasicPixelBufferRef& b) { return a.buffer_ == b.buffer_; }
    friend bool operator==(const BasicPixelBufferRef& a, std::nullptr_t) { return a.buffer_ == nullptr; }

    // Gives up the handle's count without releasing it (used by conversions).
    T* detach() { return std::exchange(buffer_, nullptr); }
    // Takes over a count that the caller already holds.
    static BasicPixelBufferRef adopt(T* buffer)
    {
        BasicPixelBufferRef ref;
        ref.buffer_ = buffer;
        return ref;
    }

private:
    void retain() const
    {
        if (buffer_)
            buffer_->retain();
    }

    T* buffer_ = nullptr;
};

// Writable handle: what create() and pools hand out, for the producer to draw into.
using WritablePixelBuffer = BasicPixelBufferRef<PixelBuffer>;
// Read-only handle: what a VideoFrame carries.
using PixelBufferRef = BasicPixelBufferRef<const PixelBuffer>;

} // namespace kb
