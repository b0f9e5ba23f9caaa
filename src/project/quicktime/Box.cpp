/*
 * Parses box bytes into a tree, lets callers search and edit it, and writes it back. parseBox
 * makes the root and a recursive walk fills it, checking each header against the bytes left and
 * descending only into the types listed as containers; other boxes keep their payload unread. The
 * first bad header ends the whole parse with an error text. Sizes are added up from the contents
 * on request, so edits to the tree need no upkeep.
 */
#include "project/quicktime/Box.h"

#include "project/quicktime/ByteReader.h"

#include <algorithm>

namespace kb::QuickTime {
namespace {

constexpr int kMaxDepth = 32;

bool parseChildren(std::span<const std::uint8_t> body, std::span<const FourCC> containers, int depth, Box& parent,
                   QString& error)
{
    std::size_t offset = 0;
    while (offset < body.size()) {
        const std::uint64_t left = body.size() - offset;
        if (left < 8) {
            // Too short to be a box: kept verbatim (a QuickTime terminator or padding).
            parent.trailer.assign(body.begin() + std::ptrdiff_t(offset), body.end());
            return true;
        }
        const auto header = readBoxHeader(body.subspan(offset), left, error);
        if (!header) {
            // Names only the innermost parent, since the recursive call below passes its error up
            // unchanged.
            error = QStringLiteral("in '%1': %2").arg(fourCCText(parent.type), error);
            return false;
        }
        // An accepted header guarantees headerSize <= size <= left, so this slice stays inside the
        // body and the offset advances by at least 8 each round.
        const auto childBody = body.subspan(offset + header->headerSize, std::size_t(header->size - header->headerSize));
        const bool open = std::find(containers.begin(), containers.end(), header->type) != containers.end();
        if (open) {
            // Bounds the recursion: the root's body is depth 0, so 31 nested containers are
            // accepted below the root and a 32nd is refused.
            if (depth + 1 >= kMaxDepth) {
                error = QStringLiteral("boxes nested too deeply");
                return false;
            }
            Box child = Box::container(header->type);
            if (!parseChildren(childBody, containers, depth + 1, child, error))
                return false;
            parent.children.push_back(std::move(child));
        } else {
            parent.children.push_back(Box::leaf(header->type, {childBody.begin(), childBody.end()}));
        }
        offset += std::size_t(header->size);
    }
    return true;
}

} // namespace

// `available` is the room the box may fill and can exceed bytes.size(), so the first 16 bytes of a
// large box are enough to read its header.
std::optional<BoxHeader> readBoxHeader(std::span<const std::uint8_t> bytes, std::uint64_t available, QString& error,
                                       bool* cutOff)
{
    // Set in advance because the failures below mean missing bytes, except the impossible size,
    // which clears it. It stays true on success too, so it means something only when nullopt is
    // returned.
    if (cutOff)
        *cutOff = true;
    ByteReader reader(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
    BoxHeader header;
    const std::uint32_t size32 = reader.u32();
    header.type = reader.u32();
    header.headerSize = 8;
    if (!reader.ok() || available < 8) {
        error = QStringLiteral("box header cut off");
        return std::nullopt;
    }
    // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long.
    if (size32 == 1) {
        header.size = reader.u64();
        header.headerSize = 16;
        if (!reader.ok() || available < 16) {
            error = QStringLiteral("64-bit box header of '%1' cut off").arg(fourCCText(header.type));
            return std::nullopt;
        }
    } else if (size32 == 0) {
        // Size 0 means the box runs to the end of the available data; the flag preserves that fact
        // once the real size is filled in.
        header.size = available;
        header.sizeWasZero = true;
    } else {
        header.size = size32;
    }
    // Catches sizes 2 to 7, and 64-bit sizes below 16. Without it, the body length size -
    // headerSize would wrap around.
    if (header.size < header.headerSize) {
        if (cutOff)
            *cutOff = false;
        error = QStringLiteral("box '%1' has an impossible size %2").arg(fourCCText(header.type)).arg(header.size);
        return std::nullopt;
    }
    if (header.size > available) {
        error = QStringLiteral("box '%1' of %2 bytes runs past the %3 bytes left")
                    .arg(fourCCText(header.type))
                    .arg(header.size)
                    .arg(available);
        return std::nullopt;
    }
    return header;
}

Box Box::leaf(FourCC type, std::vector<std::uint8_t> payload)
{
    Box box;
    box.type = type;
    box.payload = std::move(payload);
    return box;
}

Box Box::container(FourCC type, std::vector<Box> children)
{
    Box box;
    box.type = type;
    box.isContainer = true;
    box.children = std::move(children);
    return box;
}

// Returns the first match in order. The pointer refers into the children vector, so adding or
// removing children can invalidate it.
Box* Box::child(FourCC childType)
{
    for (auto& c : children)
        if (c.type == childType)
            return &c;
    return nullptr;
}

const Box* Box::child(FourCC childType) const
{
    return const_cast<Box*>(this)->child(childType);
}

// Takes the first match at each step and never backtracks: a later sibling of the same type is not
// tried when the first lacks the next step. An empty path returns this box.
Box* Box::descendant(std::initializer_list<FourCC> path)
{
    Box* box = this;
    for (FourCC step : path) {
        box = box->child(step);
        if (!box)
            return nullptr;
    }
    return box;
}

const Box* Box::descendant(std::initializer_list<FourCC> path) const
{
    return const_cast<Box*>(this)->descendant(path);
}

std::vector<const Box*> Box::childrenOfType(FourCC childType) const
{
    std::vector<const Box*> found;
    for (const auto& c : children)
        if (c.type == childType)
            found.push_back(&c);
    return found;
}

std::vector<Box*> Box::childrenOfType(FourCC childType)
{
    std::vector<Box*> found;
    for (auto& c : children)
        if (c.type == childType)
            found.push_back(&c);
    return found;
}

void Box::removeChildren(FourCC childType)
{
    std::erase_if(children, [childType](const Box& c) { return c.type == childType; });
}

std::uint64_t Box::size() const
{
    // Counts a compact 8-byte header even if the box was read with a 16-byte one. A container
    // holding one leaf with 4 payload bytes gives 8 + (8 + 4) = 20.
    std::uint64_t total = 8;
    if (isContainer) {
        for (const auto& c : children)
            total += c.size();
        total += trailer.size();
    } else {
        total += payload.size();
    }
    return total;
}

void Box::writeTo(ByteWriter& writer) const
{
    writer.beginBox(type);
    if (isContainer) {
        for (const auto& c : children)
            c.writeTo(writer);
        // The trailer follows the children because the parser takes it from the bytes after the
        // last box.
        writer.bytes(trailer);
    } else {
        writer.bytes(payload);
    }
    writer.endBox();
}

std::optional<Box> parseBox(FourCC type, std::span<const std::uint8_t> body, std::span<const FourCC> containers,
                            QString& error)
{
    // The body excludes the root's own header; an empty one gives a container without children.
    Box root = Box::container(type);
    if (!parseChildren(body, containers, 0, root, error))
        return std::nullopt;
    return root;
}

} // namespace kb::QuickTime
