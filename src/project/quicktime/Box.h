#pragma once

#include "project/quicktime/ByteWriter.h"
#include "project/quicktime/FourCC.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kb::QuickTime {

// The header of one box as found in bytes: its type, its whole size (header included)
// and the header's own length (8, or 16 with a 64-bit size). A stored size of 0 ("up
// to the end of the enclosing space") is resolved to that length by the reader.
struct BoxHeader {
    FourCC type = 0;
    std::uint64_t size = 0;
    std::uint32_t headerSize = 0;
    bool sizeWasZero = false;
};

// Reads the box header at the start of `bytes`, of which `available` bytes belong to the
// enclosing space (`bytes` may hold just the first 16). Returns nothing, with the
// reason in `error`, when the header is cut off, its size is smaller than the header
// or it runs past the enclosing space; `cutOff` (when given) then tells whether the
// space merely ends too early (header cut off, or a size beyond the space).
std::optional<BoxHeader> readBoxHeader(std::span<const std::uint8_t> bytes, std::uint64_t available, QString& error,
                                       bool* cutOff = nullptr);

// One box held in memory: a leaf with its body bytes, or a container with child boxes.
// A container may end in a few bytes that form no box (QuickTime allows a 32-bit zero
// terminator); they are kept as `trailer` and written back unchanged.
struct Box {
    FourCC type = 0;
    bool isContainer = false;
    std::vector<std::uint8_t> payload;
    std::vector<Box> children;
    std::vector<std::uint8_t> trailer;

    static Box leaf(FourCC type, std::vector<std::uint8_t> payload);
    static Box container(FourCC type, std::vector<Box> children = {});

    // The first child of that type, or null.
    Box* child(FourCC childType);
    const Box* child(FourCC childType) const;
    // The child found by following types down the tree, or null ({mdia, minf, stbl}).
    const Box* descendant(std::initializer_list<FourCC> path) const;
    Box* descendant(std::initializer_list<FourCC> path);
    std::vector<const Box*> childrenOfType(FourCC childType) const;
    std::vector<Box*> childrenOfType(FourCC childType);
    void removeChildren(FourCC childType);

    // The whole size of the box as writeTo() writes it.
    std::uint64_t size() const;
    void writeTo(ByteWriter& writer) const;
};

// Parses the body of a box of `type` into a tree. Only the types in `containers` are
// opened; every other box is kept as a leaf with its bytes. Every size is checked
// against its parent; a box that does not fit, or nesting deeper than 32 levels, fails
// the whole parse with the reason in `error`.
std::optional<Box> parseBox(FourCC type, std::span<const std::uint8_t> body, std::span<const FourCC> containers,
                            QString& error);

} // namespace kb::QuickTime
