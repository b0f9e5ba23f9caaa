/*
 * Reads and changes single fields of the movie, track and media headers in place, at byte offsets
 * that depend on the header version. versionOf() comes first in those functions and rejects a body
 * too short for its version, which lets readAt() and writeAt() index without checks. A duration
 * setter may call widen() before it writes, which moves the fields to their version 1 offsets. The
 * handler, edit list and sample description bodies go through ByteReader, which checks its own
 * bounds.
 */
#include "project/quicktime/HeaderFields.h"

#include "project/quicktime/ByteReader.h"

#include <limits>

namespace kb::QuickTime {
namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// No bounds check here: callers pass offsets inside the minimum size that versionOf() has
// confirmed.
std::uint64_t readAt(const std::vector<std::uint8_t>& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + std::size_t(i)];
    return value;
}

void writeAt(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * (width - 1 - i)));
}

// Minimum body sizes of the three headers for versions 0 and 1.
constexpr std::size_t kMovieHeaderSize[2] = {100, 112};
constexpr std::size_t kTrackHeaderSize[2] = {84, 96};
constexpr std::size_t kMediaHeaderSize[2] = {24, 36};

// Returns 0 or 1, or -1 for an empty or short body or a higher version. A longer body passes. The
// version is compared with 1 before it indexes `minimum`, which has two entries.
int versionOf(const Box& box, const std::size_t (&minimum)[2])
{
    if (box.payload.empty())
        return -1;
    const int version = box.payload[0];
    if (version > 1 || box.payload.size() < minimum[version])
        return -1;
    return version;
}

// Rewrites a version 0 header as version 1: the two leading 32-bit dates widen to 64
// bits, `middle` bytes are copied as they are, and the 32-bit duration that follows
// widens to 64 bits. Used for all three headers, whose layouts differ only in `middle`.
void widen(Box& box, std::size_t middle)
{
    const auto& old = box.payload;
    std::vector<std::uint8_t> wide;
    // The two dates and the duration grow by 4 bytes each, so a 100-byte movie header becomes 112
    // bytes.
    wide.reserve(old.size() + 12);
    wide.push_back(1);
    wide.insert(wide.end(), old.begin() + 1, old.begin() + 4);
    // The zero bytes go in front because the values are big-endian: 00 00 00 05 becomes 00 00 00
    // 00 00 00 00 05.
    for (std::size_t at : {std::size_t(4), std::size_t(8)}) {
        wide.insert(wide.end(), 4, 0);
        wide.insert(wide.end(), old.begin() + std::ptrdiff_t(at), old.begin() + std::ptrdiff_t(at + 4));
    }
    wide.insert(wide.end(), old.begin() + 12, old.begin() + std::ptrdiff_t(12 + middle));
    wide.insert(wide.end(), 4, 0);
    const std::size_t durationAt = 12 + middle;
    // Copies the duration's low half together with all that follows it, so later fields keep their
    // bytes.
    wide.insert(wide.end(), old.begin() + std::ptrdiff_t(durationAt), old.end());
    // `old` refers to box.payload, so the replacement has to wait until the last copy is done.
    box.payload = std::move(wide);
}

} // namespace

std::optional<MovieHeader> readMovieHeader(const Box& mvhd)
{
    const int v = versionOf(mvhd, kMovieHeaderSize);
    if (v < 0)
        return std::nullopt;
    MovieHeader h;
    // Version and flags take 4 bytes and the two dates 8 or 16, hence offset 12 or 20.
    h.timescale = std::uint32_t(readAt(mvhd.payload, v == 0 ? 12 : 20, 4));
    h.duration = v == 0 ? readAt(mvhd.payload, 16, 4) : readAt(mvhd.payload, 24, 8);
    h.nextTrackId = std::uint32_t(readAt(mvhd.payload, v == 0 ? 96 : 108, 4));
    return h;
}

bool setMovieDuration(Box& mvhd, std::uint64_t duration)
{
    int v = versionOf(mvhd, kMovieHeaderSize);
    if (v < 0)
        return false;
    // 4294967295 still fits version 0; one more widens the header. `v` must change with it, or the
    // write would land at offset 16, now inside the second date.
    if (v == 0 && duration > kMax32) {
        widen(mvhd, 4);
        v = 1;
    }
    if (v == 0)
        writeAt(mvhd.payload, 16, duration, 4);
    else
        writeAt(mvhd.payload, 24, duration, 8);
    return true;
}

bool setNextTrackId(Box& mvhd, std::uint32_t nextTrackId)
{
    const int v = versionOf(mvhd, kMovieHeaderSize);
    if (v < 0)
        return false;
    writeAt(mvhd.payload, v == 0 ? 96 : 108, nextTrackId, 4);
    return true;
}

std::optional<TrackHeader> readTrackHeader(const Box& tkhd)
{
    const int v = versionOf(tkhd, kTrackHeaderSize);
    if (v < 0)
        return std::nullopt;
    TrackHeader h;
    h.flags = std::uint32_t(readAt(tkhd.payload, 1, 3));
    h.trackId = std::uint32_t(readAt(tkhd.payload, v == 0 ? 12 : 20, 4));
    h.duration = v == 0 ? readAt(tkhd.payload, 20, 4) : readAt(tkhd.payload, 28, 8);
    return h;
}

bool setTrackDuration(Box& tkhd, std::uint64_t duration)
{
    int v = versionOf(tkhd, kTrackHeaderSize);
    if (v < 0)
        return false;
    if (v == 0 && duration > kMax32) {
        widen(tkhd, 8); // track id and a reserved word lie between the dates and the duration
        v = 1;
    }
    if (v == 0)
        writeAt(tkhd.payload, 20, duration, 4);
    else
        writeAt(tkhd.payload, 28, duration, 8);
    return true;
}

std::optional<MediaHeader> readMediaHeader(const Box& mdhd)
{
    const int v = versionOf(mdhd, kMediaHeaderSize);
    if (v < 0)
        return std::nullopt;
    MediaHeader h;
    h.timescale = std::uint32_t(readAt(mdhd.payload, v == 0 ? 12 : 20, 4));
    h.duration = v == 0 ? readAt(mdhd.payload, 16, 4) : readAt(mdhd.payload, 24, 8);
    return h;
}

bool setMediaDuration(Box& mdhd, std::uint64_t duration)
{
    int v = versionOf(mdhd, kMediaHeaderSize);
    if (v < 0)
        return false;
    if (v == 0 && duration > kMax32) {
        widen(mdhd, 4);
        v = 1;
    }
    if (v == 0)
        writeAt(mdhd.payload, 16, duration, 4);
    else
        writeAt(mdhd.payload, 24, duration, 8);
    return true;
}

std::optional<FourCC> readHandlerType(const Box& hdlr)
{
    ByteReader r(hdlr.payload);
    r.skip(8); // version and flags, component type
    const FourCC type = r.u32();
    if (!r.ok())
        return std::nullopt;
    return type;
}

std::optional<std::vector<EditEntry>> readEditList(const Box& elst)
{
    ByteReader r(elst.payload);
    const std::uint8_t version = r.u8();
    r.u24();
    const std::uint32_t count = r.u32();
    const std::size_t entrySize = version == 1 ? 20 : 12;
    // The count is checked against the bytes left before the loop starts, so a corrupt count
    // cannot drive it. Three version 0 entries need 36 bytes.
    if (!r.ok() || version > 1 || std::uint64_t(count) * entrySize > r.remaining())
        return std::nullopt;
    std::vector<EditEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        EditEntry e;
        e.segmentDuration = version == 1 ? r.u64() : r.u32();
        // i32() keeps the sign, so a version 0 empty edit stored as FFFFFFFF arrives as -1, not
        // 4294967295.
        e.mediaTime = version == 1 ? r.i64() : r.i32();
        e.mediaRate = r.i32();
        entries.push_back(e);
    }
    return entries;
}

Box makeEditList(const std::vector<EditEntry>& entries)
{
    // The version covers the whole box, so one entry outside the 32-bit range switches all of them
    // to 64-bit fields.
    bool wide = false;
    for (const auto& e : entries)
        wide = wide || e.segmentDuration > kMax32 || e.mediaTime > std::numeric_limits<std::int32_t>::max()
            || e.mediaTime < std::numeric_limits<std::int32_t>::min();
    ByteWriter w;
    w.u8(wide ? 1 : 0);
    w.u24(0);
    w.u32(std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        if (wide) {
            w.u64(e.segmentDuration);
            w.u64(std::uint64_t(e.mediaTime));
        } else {
            w.u32(std::uint32_t(e.segmentDuration));
            w.i32(std::int32_t(e.mediaTime));
        }
        w.i32(e.mediaRate);
    }
    return Box::leaf(fourCC("elst"), w.take());
}

// Takes the count from bytes 4 to 7 as stored, without comparing it with the entries behind it.
std::optional<std::uint32_t> readDescriptionCount(const Box& stsd)
{
    ByteReader r(stsd.payload);
    r.u32();
    const std::uint32_t count = r.u32();
    if (!r.ok())
        return std::nullopt;
    return count;
}

} // namespace kb::QuickTime
