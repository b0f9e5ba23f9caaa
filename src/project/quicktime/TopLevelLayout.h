#pragma once

#include "project/quicktime/FourCC.h"
#include "project/quicktime/MovieFile.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kb::QuickTime {

// One box at the top level of a movie file, as found by the scan.
struct TopLevelBox {
    FourCC type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t headerSize = 0;
    bool sizeWasZero = false; // stored size 0: the box runs to the end of the file
    std::array<std::uint8_t, 16> head{}; // the box's first bytes as found (fewer when shorter)

    std::uint64_t end() const { return offset + size; }
    std::uint64_t bodyOffset() const { return offset + headerSize; }
};

// The top-level boxes of a movie file in file order. A last box that the end of the
// file cuts off (a crash while it was written) is not among them: it is the broken
// tail, from its header to the end of the file.
struct TopLevelLayout {
    struct BrokenTail {
        std::uint64_t offset = 0;
        std::uint64_t length = 0; // bytes present, possibly fewer than a box header
    };

    std::uint64_t fileSize = 0;
    std::vector<TopLevelBox> boxes;
    std::optional<BrokenTail> tail;

    // Reads every top-level header (16 bytes each, no bodies). Fails, with the reason in
    // `error`, on a read error or a header whose size is smaller than the header itself.
    static std::optional<TopLevelLayout> scan(const MovieFile& file, QString& error);

    std::vector<const TopLevelBox*> ofType(FourCC type) const;
    // The complete box whose body holds [offset, offset + length), or null.
    const TopLevelBox* boxHolding(std::uint64_t offset, std::uint64_t length) const;
    // Where the boxes end and the broken tail (if any) begins.
    std::uint64_t completeEnd() const { return tail ? tail->offset : fileSize; }
};

} // namespace kb::QuickTime
