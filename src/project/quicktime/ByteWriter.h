#pragma once

#include "project/quicktime/FourCC.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kb::QuickTime {

// Appends big-endian values to a byte vector, with nested boxes whose size field is
// filled in when the box ends. Boxes opened with beginBox() use a 32-bit size; a box
// that ends up 4 GiB or larger cannot be written this way (`ok()` turns false), which
// only a corrupt model could produce: movie headers are megabytes at most.
class ByteWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u24(std::uint32_t v) { put(v, 3); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void i32(std::int32_t v) { put(std::uint32_t(v), 4); }
    void fourCC(FourCC code) { put(code, 4); }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    // A full box starts with a version byte and 24 bits of flags after its header.
    void beginBox(FourCC type)
    {
        open_.push_back(bytes_.size());
        u32(0);
        fourCC(type);
    }
    void beginFullBox(FourCC type, std::uint8_t version, std::uint32_t flags)
    {
        beginBox(type);
        u8(version);
        u24(flags);
    }
    void endBox()
    {
        if (open_.empty()) {
            ok_ = false;
            return;
        }
        const std::size_t start = open_.back();
        open_.pop_back();
        const std::uint64_t size = bytes_.size() - start;
        if (size > 0xFFFFFFFFu) {
            ok_ = false;
            return;
        }
        for (int i = 0; i < 4; ++i)
            bytes_[start + std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    }

    bool ok() const { return ok_ && open_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::uint64_t v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            bytes_.push_back(std::uint8_t(v >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_;
    bool ok_ = true;
};

} // namespace kb::QuickTime
