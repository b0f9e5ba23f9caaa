#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kb::QuickTime {

// A big-endian cursor over bytes that never reads outside them. The first read past
// the end (or a skip past it) marks the reader failed; from then on every read returns
// 0 and `ok()` stays false, so a parser can read a whole structure and check once.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {
    }

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
    bool atEnd() const { return remaining() == 0; }

    std::uint8_t u8() { return std::uint8_t(read(1)); }
    std::uint16_t u16() { return std::uint16_t(read(2)); }
    std::uint32_t u24() { return std::uint32_t(read(3)); }
    std::uint32_t u32() { return std::uint32_t(read(4)); }
    std::uint64_t u64() { return read(8); }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::int64_t i64() { return std::int64_t(u64()); }

    // `count` bytes in place, or an empty span (and failure) when fewer remain.
    std::span<const std::uint8_t> bytes(std::size_t count)
    {
        if (!take(count))
            return {};
        return bytes_.subspan(position_ - count, count);
    }

    void skip(std::size_t count) { take(count); }

    // Marks the reader failed, for checks of values the caller reads.
    void fail() { ok_ = false; }

private:
    bool take(std::size_t count)
    {
        if (!ok_ || count > bytes_.size() - position_) {
            ok_ = false;
            return false;
        }
        position_ += count;
        return true;
    }

    std::uint64_t read(std::size_t width)
    {
        if (!take(width))
            return 0;
        std::uint64_t value = 0;
        for (std::size_t i = position_ - width; i < position_; ++i)
            value = (value << 8) | bytes_[i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

} // namespace kb::QuickTime
