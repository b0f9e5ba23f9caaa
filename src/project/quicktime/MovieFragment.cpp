/*
 * Turns the parsed box tree of one 'moof' into runs of samples with absolute file positions.
 * parse() hands the 'traf' boxes one by one to readTrackFragment(), which lays the 'tfhd' fields
 * over the track's 'trex' defaults and passes the result to readRun() for each 'trun'. Two running
 * positions tie these steps together: the end of the previous run inside a track, and the end of
 * the previous track inside the fragment. The order of reading therefore matters, and an error at
 * any level abandons the whole fragment.
 */
#include "project/quicktime/MovieFragment.h"

#include "project/quicktime/ByteReader.h"

#include <limits>

namespace kb::QuickTime {
namespace {

// 'tfhd' flags.
constexpr std::uint32_t kBaseDataOffsetPresent = 0x000001;
constexpr std::uint32_t kDescriptionIndexPresent = 0x000002;
constexpr std::uint32_t kDefaultDurationPresent = 0x000008;
constexpr std::uint32_t kDefaultSizePresent = 0x000010;
constexpr std::uint32_t kDefaultFlagsPresent = 0x000020;
constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;
// 'trun' flags.
constexpr std::uint32_t kDataOffsetPresent = 0x000001;
constexpr std::uint32_t kFirstSampleFlagsPresent = 0x000004;
constexpr std::uint32_t kSampleDurationPresent = 0x000100;
constexpr std::uint32_t kSampleSizePresent = 0x000200;
constexpr std::uint32_t kSampleFlagsPresent = 0x000400;
constexpr std::uint32_t kSampleCompositionPresent = 0x000800;

// A run without per-sample fields may name any count; beyond this it is not a movie.
constexpr std::uint32_t kMaxRepeatedRunCount = 1u << 24;

struct FragmentDefaults {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

// `base` is fixed for the whole track fragment, while `nextOffset` enters as the end of the
// previous run and leaves as the end of this one. On failure `nextOffset` is unchanged.
bool readRun(const Box& trun, std::uint64_t base, std::uint64_t& nextOffset, const FragmentDefaults& defaults,
             TrackRun& run, QString& error)
{
    ByteReader r(trun.payload);
    const std::uint8_t version = r.u8();
    const std::uint32_t flags = r.u24();
    run.count = r.u32();
    std::int64_t dataOffset = 0;
    const bool hasDataOffset = flags & kDataOffsetPresent;
    if (hasDataOffset)
        dataOffset = r.i32();
    if (flags & kFirstSampleFlagsPresent)
        run.firstSampleFlags = r.u32();
    if (!r.ok()) {
        error = QStringLiteral("'trun' is cut off");
        return false;
    }
    if (hasDataOffset) {
        if (dataOffset < 0 && std::uint64_t(-dataOffset) > base) {
            error = QStringLiteral("'trun' data offset points before the file");
            return false;
        }
        // A negative offset wraps in the cast and wraps back in the addition: base 1000 with
        // offset -200 gives 800.
        run.dataOffset = base + std::uint64_t(dataOffset);
    } else {
        run.dataOffset = nextOffset;
    }

    // Set even when entries follow, because each entry starts as a copy of it and overwrites just
    // the fields the flags name.
    run.repeated = {defaults.duration, defaults.size, defaults.flags, 0};
    // Each per-sample field takes four bytes, so flags naming duration and size (0x300) give
    // entries of 8 bytes.
    const std::size_t entrySize = 4u
        * std::size_t(((flags & kSampleDurationPresent) != 0) + ((flags & kSampleSizePresent) != 0)
                      + ((flags & kSampleFlagsPresent) != 0) + ((flags & kSampleCompositionPresent) != 0));
    if (entrySize == 0) {
        if (run.count > kMaxRepeatedRunCount) {
            error = QStringLiteral("'trun' names %1 samples").arg(run.count);
            return false;
        }
    } else {
        // Checked before reserve(), so a damaged count cannot ask for more memory than the box's
        // own bytes justify. The product is taken in 64 bits and cannot wrap.
        if (std::uint64_t(run.count) * entrySize > r.remaining()) {
            error = QStringLiteral("'trun' of %1 samples is cut off").arg(run.count);
            return false;
        }
        run.samples.reserve(run.count);
        for (std::uint32_t i = 0; i < run.count; ++i) {
            FragmentSample s = run.repeated;
            if (flags & kSampleDurationPresent)
                s.duration = r.u32();
            if (flags & kSampleSizePresent)
                s.size = r.u32();
            if (flags & kSampleFlagsPresent)
                s.flags = r.u32();
            // Version 0 stores the offset unsigned, later versions signed; the 64-bit field holds
            // both ranges.
            if (flags & kSampleCompositionPresent)
                s.compositionOffset = version == 0 ? std::int64_t(r.u32()) : std::int64_t(r.i32());
            run.samples.push_back(s);
        }
    }
    const std::uint64_t size = run.dataSize();
    if (run.dataOffset > std::numeric_limits<std::uint64_t>::max() - size) {
        error = QStringLiteral("'trun' data runs past any file");
        return false;
    }
    nextOffset = run.dataOffset + size;
    return true;
}

// `previousEnd` is empty for the first 'traf' of a 'moof' and otherwise holds where the preceding
// track's data ended; it is replaced only on success.
bool readTrackFragment(const Box& traf, std::uint64_t moofOffset, std::optional<std::uint64_t>& previousEnd,
                       std::span<const TrackExtends> extends, TrackFragment& fragment, QString& error)
{
    const Box* tfhd = traf.child(fourCC("tfhd"));
    if (!tfhd) {
        error = QStringLiteral("'traf' without 'tfhd'");
        return false;
    }
    ByteReader r(tfhd->payload);
    r.u8();
    const std::uint32_t flags = r.u24();
    fragment.trackId = r.u32();
    std::optional<std::uint64_t> baseDataOffset;
    if (flags & kBaseDataOffsetPresent)
        baseDataOffset = r.u64();
    const TrackExtends* trex = nullptr;
    for (const auto& e : extends)
        if (e.trackId == fragment.trackId)
            trex = &e;
    if (!trex) {
        error = QStringLiteral("fragment of track %1, which the movie does not extend").arg(fragment.trackId);
        return false;
    }
    // The optional 'tfhd' fields have no tags of their own and lie in flag order, so these reads
    // must keep their sequence: base offset, description index, duration, size, flags.
    fragment.descriptionIndex = (flags & kDescriptionIndexPresent) ? r.u32() : trex->descriptionIndex;
    FragmentDefaults defaults{trex->duration, trex->size, trex->flags};
    if (flags & kDefaultDurationPresent)
        defaults.duration = r.u32();
    if (flags & kDefaultSizePresent)
        defaults.size = r.u32();
    if (flags & kDefaultFlagsPresent)
        defaults.flags = r.u32();
    if (!r.ok()) {
        error = QStringLiteral("'tfhd' is cut off");
        return false;
    }

    if (const Box* tfdt = traf.child(fourCC("tfdt"))) {
        ByteReader t(tfdt->payload);
        const std::uint8_t version = t.u8();
        t.u24();
        const std::uint64_t time = version == 1 ? t.u64() : t.u32();
        if (!t.ok()) {
            error = QStringLiteral("'tfdt' is cut off");
            return false;
        }
        fragment.baseDecodeTime = time;
    }

    // Without an explicit base, data is addressed from the 'moof' (when the movie says
    // so, and always for the first track fragment) or follows the previous track's data.
    std::uint64_t base;
    if (baseDataOffset)
        base = *baseDataOffset;
    else if ((flags & kDefaultBaseIsMoof) || !previousEnd)
        base = moofOffset;
    else
        base = *previousEnd;

    std::uint64_t nextOffset = base;
    for (const Box* trun : traf.childrenOfType(fourCC("trun"))) {
        TrackRun run;
        if (!readRun(*trun, base, nextOffset, defaults, run, error))
            return false;
        fragment.runs.push_back(std::move(run));
    }
    // With a 'moof' at 5000 and one run of 3000 bytes at offset 108 from it, this becomes 8108,
    // where a next track with neither its own base nor the base-is-moof flag begins. Without runs
    // it is the base.
    previousEnd = nextOffset;
    return true;
}

} // namespace

// `index` must be below `count`; it is not checked here. The first sample's flags are overlaid at
// this point, so code reading `samples` directly does not see them.
FragmentSample TrackRun::sample(std::uint32_t index) const
{
    FragmentSample s = samples.empty() ? repeated : samples[index];
    if (index == 0 && firstSampleFlags)
        s.flags = *firstSampleFlags;
    return s;
}

std::uint64_t TrackRun::dataSize() const
{
    // Also covers a run of zero samples that declared per-sample fields: its `samples` is empty
    // too, and the product is 0.
    if (samples.empty())
        return std::uint64_t(count) * repeated.size;
    std::uint64_t total = 0;
    for (const auto& s : samples)
        total += s.size;
    return total;
}

std::optional<MovieFragment> MovieFragment::parse(const Box& moof, std::uint64_t offset, std::uint64_t size,
                                                  std::span<const TrackExtends> extends, QString& error)
{
    MovieFragment fragment;
    fragment.offset = offset;
    fragment.size = size;
    std::optional<std::uint64_t> previousEnd;
    for (const Box* traf : moof.childrenOfType(fourCC("traf"))) {
        TrackFragment track;
        if (!readTrackFragment(*traf, offset, previousEnd, extends, track, error)) {
            error = QStringLiteral("fragment at byte %1: %2").arg(offset).arg(error);
            return std::nullopt;
        }
        fragment.tracks.push_back(std::move(track));
    }
    return fragment;
}

} // namespace kb::QuickTime
