/*
 * Converts between a track's sample table boxes and a compact, run-length form that can grow piece
 * by piece. importTables() parses the boxes into plain lists with readTables(), walks them in
 * step, and feeds startChunk() and addSamples(), which can also build a table from nothing;
 * makeBoxes() writes the collected state back out. Samples belong to the chunk started last, so
 * startChunk() has to come before the first addSamples(). Composition offsets, sync numbers and
 * individual sizes are stored only once a sample needs them, with the earlier samples filled in at
 * that moment.
 */
#include "project/quicktime/SampleTableBuilder.h"

#include "project/quicktime/ByteReader.h"

#include <algorithm>
#include <limits>

namespace kb::QuickTime {
namespace {

constexpr std::uint64_t kMaxSamples = std::numeric_limits<std::uint32_t>::max();

// The entry count of a full box's table, checked against the bytes that hold it.
bool readCount(ByteReader& r, std::size_t entrySize, std::uint32_t& count)
{
    count = r.u32();
    return r.ok() && std::uint64_t(count) * entrySize <= r.remaining();
}

// The tables as read, with each box's internal rules checked but not yet compared with one
// another. Sample and chunk numbers are 1-based here.
struct ImportedTables {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> times;   // count, duration
    std::vector<std::pair<std::uint32_t, std::int32_t>> offsets;  // count, composition offset
    std::optional<std::vector<std::uint32_t>> sync;               // absent: every sample is sync
    std::uint32_t uniformSize = 0;
    std::vector<std::uint32_t> sizes;
    std::uint32_t sizeCount = 0;
    // Applies from `firstChunk` up to the chunk before the next entry's `firstChunk`, or to the
    // last chunk.
    struct ChunkRun {
        std::uint32_t firstChunk, samplesPerChunk, descriptionIndex;
    };
    std::vector<ChunkRun> chunkRuns;
    std::vector<std::uint64_t> chunkOffsets;
};

// A missing box leaves its list empty and is no error here; importTables() decides whether the
// result is usable.
bool readTables(const Box& stbl, ImportedTables& t, QString& error)
{
    if (stbl.child(fourCC("stz2"))) {
        error = QStringLiteral("compact sample sizes ('stz2') are not supported");
        return false;
    }
    auto fail = [&error](const char* box) {
        error = QStringLiteral("'%1' is malformed").arg(QLatin1String(box));
        return false;
    };
    std::uint32_t n = 0;
    if (const Box* b = stbl.child(fourCC("stts"))) {
        ByteReader r(b->payload);
        r.u32();
        if (!readCount(r, 8, n))
            return fail("stts");
        for (std::uint32_t i = 0; i < n; ++i) {
            // Read into a local first, since the order in which function arguments are evaluated
            // is not fixed and both reads advance `r`.
            const std::uint32_t count = r.u32();
            t.times.emplace_back(count, r.u32());
        }
    }
    if (const Box* b = stbl.child(fourCC("ctts"))) {
        ByteReader r(b->payload);
        r.u32();
        if (!readCount(r, 8, n))
            return fail("ctts");
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t count = r.u32();
            t.offsets.emplace_back(count, r.i32());
        }
    }
    if (const Box* b = stbl.child(fourCC("stss"))) {
        ByteReader r(b->payload);
        r.u32();
        if (!readCount(r, 4, n))
            return fail("stss");
        // Created even for zero entries: a present but empty 'stss' says that no sample is sync, a
        // missing one that all are.
        t.sync.emplace();
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t number = r.u32();
            // Numbers must start at 1 or above and rise strictly, because importTables() moves
            // through the list once and never goes back.
            if (number == 0 || (!t.sync->empty() && number <= t.sync->back()))
                return fail("stss");
            t.sync->push_back(number);
        }
    }
    if (const Box* b = stbl.child(fourCC("stsz"))) {
        ByteReader r(b->payload);
        r.u32();
        t.uniformSize = r.u32();
        // A uniform size has no table behind it, so the count cannot be measured against the
        // payload and `sizes` stays empty.
        if (t.uniformSize != 0) {
            t.sizeCount = r.u32();
            if (!r.ok())
                return fail("stsz");
        } else {
            if (!readCount(r, 4, t.sizeCount))
                return fail("stsz");
            t.sizes.reserve(t.sizeCount);
            for (std::uint32_t i = 0; i < t.sizeCount; ++i)
                t.sizes.push_back(r.u32());
        }
    }
    if (const Box* b = stbl.child(fourCC("stsc"))) {
        ByteReader r(b->payload);
        r.u32();
        if (!readCount(r, 12, n))
            return fail("stsc");
        for (std::uint32_t i = 0; i < n; ++i) {
            ImportedTables::ChunkRun run{r.u32(), r.u32(), r.u32()};
            // A first entry starting later than chunk 1 passes here; if the track has samples,
            // importTables() refuses it, because chunk 1 finds no entry covering it.
            const std::uint32_t expectedFirst = t.chunkRuns.empty() ? 1 : t.chunkRuns.back().firstChunk + 1;
            if (run.firstChunk < expectedFirst || run.samplesPerChunk == 0)
                return fail("stsc");
            t.chunkRuns.push_back(run);
        }
    }
    const Box* stco = stbl.child(fourCC("stco"));
    const Box* co64 = stbl.child(fourCC("co64"));
    if (stco && co64)
        return fail("co64");
    if (stco || co64) {
        ByteReader r((stco ? stco : co64)->payload);
        r.u32();
        if (!readCount(r, stco ? 4 : 8, n))
            return fail(stco ? "stco" : "co64");
        t.chunkOffsets.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            t.chunkOffsets.push_back(stco ? r.u32() : r.u64());
    }
    return true;
}

} // namespace

void SampleTableBuilder::startChunk(std::uint64_t offset, std::uint32_t descriptionIndex)
{
    chunks_.push_back({offset, 0, descriptionIndex});
}

// Adds `count` identical samples to the current chunk. The limits are tested before anything
// changes, so a false result leaves the builder as it was.
bool SampleTableBuilder::addSamples(std::uint32_t count, std::uint32_t duration, std::uint32_t size,
                                    std::int64_t compositionOffset, bool sync)
{
    if (count == 0)
        return true;
    if (chunks_.empty() || sampleCount_ + count > kMaxSamples
        || std::uint64_t(chunks_.back().samples) + count > kMaxSamples)
        return false;

    if (!times_.empty() && times_.back().duration == duration)
        times_.back().count += count;
    else
        times_.push_back({count, duration});

    // The first non-zero offset switches the table on, and the samples before it get a zero run:
    // after 4 samples without offsets, one with 20 gives {4, 0}, {1, 20}.
    if (compositionOffset != 0 && !hasOffsets_) {
        hasOffsets_ = true;
        if (sampleCount_ > 0)
            offsets_.push_back({std::uint32_t(sampleCount_), 0});
    }
    if (hasOffsets_) {
        if (!offsets_.empty() && offsets_.back().offset == compositionOffset)
            offsets_.back().count += count;
        else
            offsets_.push_back({count, compositionOffset});
    }

    // Until now no sync numbers were kept; the first non-sync sample makes the list necessary, so
    // the numbers of the earlier samples, all sync, are written in.
    if (!sync && allSync_) {
        allSync_ = false;
        syncSamples_.reserve(std::size_t(sampleCount_));
        for (std::uint64_t i = 1; i <= sampleCount_; ++i)
            syncSamples_.push_back(std::uint32_t(i));
    }
    if (sync && !allSync_)
        for (std::uint64_t i = 1; i <= count; ++i)
            syncSamples_.push_back(std::uint32_t(sampleCount_ + i));

    // Sizes stay a single value until one differs. Three samples of 100 followed by two of 50
    // become the list 100, 100, 100, 50, 50, and from then on the list alone counts.
    if (!sizes_.empty()) {
        sizes_.insert(sizes_.end(), count, size);
    } else if (!uniformSize_ || sampleCount_ == 0) {
        uniformSize_ = size;
    } else if (*uniformSize_ != size) {
        sizes_.assign(std::size_t(sampleCount_), *uniformSize_);
        sizes_.insert(sizes_.end(), count, size);
        uniformSize_.reset();
    }

    // Updated last, because the steps above use `sampleCount_` as the number of samples before
    // this call.
    sampleCount_ += count;
    duration_ += std::uint64_t(count) * duration;
    chunks_.back().samples += count;
    return true;
}

// Changes the last sample alone: a run {10, 1000} with delta -200 becomes {9, 1000}, {1, 800}.
// Without samples, or if the new duration leaves the unsigned 32-bit range, nothing changes and
// the result is false.
bool SampleTableBuilder::adjustLastDuration(std::int64_t delta)
{
    if (times_.empty())
        return false;
    const std::int64_t adjusted = std::int64_t(times_.back().duration) + delta;
    if (adjusted < 0 || adjusted > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        return false;
    if (times_.back().count > 1) {
        times_.back().count -= 1;
        times_.push_back({1, std::uint32_t(adjusted)});
    } else {
        times_.back().duration = std::uint32_t(adjusted);
    }
    duration_ = std::uint64_t(std::int64_t(duration_) + delta);
    return true;
}

// Tells whether each sample is one frame of `bytesPerFrame` bytes lasting one tick, with no
// composition offset; an empty table qualifies. An unset `uniformSize_` compares unequal to any
// number.
bool SampleTableBuilder::isOneFramePerSample(std::uint32_t bytesPerFrame) const
{
    if (sampleCount_ == 0)
        return true;
    const bool unitDurations = std::all_of(times_.begin(), times_.end(), [](const TimeRun& r) { return r.duration == 1; });
    return unitDurations && sizes_.empty() && uniformSize_ == bytesPerFrame && !hasOffsets_;
}

// Samples are added to the builder while the walk goes on, so after a failure it may hold part of
// the track and should be discarded.
bool SampleTableBuilder::importTables(const Box& stbl, std::uint32_t descriptionCount, const DataCheck& dataCheck,
                                      QString& error)
{
    ImportedTables t;
    if (!readTables(stbl, t, error))
        return false;

    std::uint64_t timedSamples = 0;
    for (const auto& [count, duration] : t.times)
        timedSamples += count;
    // Beyond consistency, this equality keeps `t.times[timeIndex]` and `t.sizes[sample]` in range
    // during the walk, together with the per-chunk check against `sizeCount`.
    if (timedSamples != t.sizeCount) {
        error = QStringLiteral("the sample tables disagree (%1 timed, %2 sized)").arg(timedSamples).arg(t.sizeCount);
        return false;
    }
    if (t.sizeCount == 0)
        return true; // an empty track, as a fragmented movie's header holds it
    if (t.chunkRuns.empty() || t.chunkOffsets.empty()) {
        error = QStringLiteral("samples without chunks");
        return false;
    }

    // Walks the samples chunk by chunk in groups that share every value, so that long
    // runs of identical samples are added at once.
    std::size_t timeIndex = 0, offsetIndex = 0, syncIndex = 0;
    std::uint32_t timeUsed = 0, offsetUsed = 0;
    std::uint64_t sample = 0; // 0-based number of the next sample
    std::size_t runIndex = 0;
    for (std::size_t chunk = 0; chunk < t.chunkOffsets.size(); ++chunk) {
        // With entries starting at chunks 1 and 4, chunks 1 to 3 use the first and chunk 4 moves
        // on to the second. `chunk` is 0-based, the entries are 1-based.
        while (runIndex + 1 < t.chunkRuns.size() && t.chunkRuns[runIndex + 1].firstChunk <= chunk + 1)
            ++runIndex;
        const auto& run = t.chunkRuns[runIndex];
        if (run.firstChunk > chunk + 1 || run.descriptionIndex == 0 || run.descriptionIndex > descriptionCount) {
            error = QStringLiteral("chunk %1 has no valid sample description").arg(chunk + 1);
            return false;
        }
        if (sample + run.samplesPerChunk > t.sizeCount) {
            error = QStringLiteral("the chunks hold more samples than the tables");
            return false;
        }
        startChunk(t.chunkOffsets[chunk], run.descriptionIndex);
        std::uint64_t chunkBytes = 0;
        std::uint32_t left = run.samplesPerChunk;
        while (left > 0) {
            // A loop rather than a single test, so that entries with a count of zero are stepped
            // over as well.
            while (timeIndex < t.times.size() && timeUsed == t.times[timeIndex].first) {
                ++timeIndex;
                timeUsed = 0;
            }
            while (offsetIndex < t.offsets.size() && offsetUsed == t.offsets[offsetIndex].first) {
                ++offsetIndex;
                offsetUsed = 0;
            }
            std::uint64_t n = left;
            n = std::min<std::uint64_t>(n, t.times[timeIndex].first - timeUsed);
            std::int64_t offset = 0;
            // Samples beyond the end of the offset table get an offset of 0.
            if (offsetIndex < t.offsets.size()) {
                n = std::min<std::uint64_t>(n, t.offsets[offsetIndex].first - offsetUsed);
                offset = t.offsets[offsetIndex].second;
            }
            bool sync = true;
            if (t.sync) {
                const auto& list = *t.sync;
                const std::uint64_t number = sample + 1;
                while (syncIndex < list.size() && list[syncIndex] < number)
                    ++syncIndex;
                // A sync sample forms a group of its own; a stretch of others ends before the next
                // sync number. With sync samples 1 and 31, sample 2 starts a group of at most 29.
                if (syncIndex < list.size() && list[syncIndex] == number)
                    n = 1;
                else {
                    sync = false;
                    if (syncIndex < list.size())
                        n = std::min<std::uint64_t>(n, list[syncIndex] - number);
                }
            }
            std::uint32_t size = t.uniformSize;
            if (t.uniformSize == 0) {
                size = t.sizes[std::size_t(sample)];
                std::uint64_t same = 1;
                while (same < n && t.sizes[std::size_t(sample + same)] == size)
                    ++same;
                n = same;
            }
            if (!addSamples(std::uint32_t(n), t.times[timeIndex].second, size, offset, sync)) {
                error = QStringLiteral("too many samples");
                return false;
            }
            chunkBytes += n * size;
            timeUsed += std::uint32_t(n);
            if (offsetIndex < t.offsets.size())
                offsetUsed += std::uint32_t(n);
            sample += n;
            left -= std::uint32_t(n);
        }
        // Asked once the chunk is complete, since its byte length is known only as the sum of its
        // sample sizes.
        if (!dataCheck(t.chunkOffsets[chunk], chunkBytes)) {
            error = QStringLiteral("chunk %1 lies outside the media data").arg(chunk + 1);
            return false;
        }
    }
    if (sample != t.sizeCount) {
        error = QStringLiteral("the chunks hold fewer samples than the tables");
        return false;
    }
    return true;
}

std::optional<std::vector<Box>> SampleTableBuilder::makeBoxes(QString& error) const
{
    std::vector<Box> boxes;
    // Box::leaf() is given the payload without the 8-byte header that the writer put in front; the
    // type is read from that header before take() is called.
    auto finish = [&boxes](ByteWriter& w) {
        ByteReader r(w.data());
        r.skip(4);
        const FourCC type = r.u32();
        std::vector<std::uint8_t> bytes = w.take();
        boxes.push_back(Box::leaf(type, {bytes.begin() + 8, bytes.end()}));
    };

    {
        ByteWriter w;
        w.beginFullBox(fourCC("stts"), 0, 0);
        w.u32(std::uint32_t(times_.size()));
        for (const auto& run : times_) {
            w.u32(run.count);
            w.u32(run.duration);
        }
        w.endBox();
        finish(w);
    }
    // 'ctts' and 'stss' are written only when they say something: without them, offsets are 0 and
    // each sample is sync.
    if (hasOffsets_) {
        bool negative = false;
        for (const auto& run : offsets_) {
            if (run.offset < std::numeric_limits<std::int32_t>::min()
                || run.offset > std::numeric_limits<std::int32_t>::max()) {
                error = QStringLiteral("a composition offset does not fit 32 bits");
                return std::nullopt;
            }
            negative = negative || run.offset < 0;
        }
        ByteWriter w;
        w.beginFullBox(fourCC("ctts"), negative ? 1 : 0, 0);
        w.u32(std::uint32_t(offsets_.size()));
        for (const auto& run : offsets_) {
            w.u32(run.count);
            w.i32(std::int32_t(run.offset));
        }
        w.endBox();
        finish(w);
    }
    if (!allSync_) {
        ByteWriter w;
        w.beginFullBox(fourCC("stss"), 0, 0);
        w.u32(std::uint32_t(syncSamples_.size()));
        for (std::uint32_t number : syncSamples_)
            w.u32(number);
        w.endBox();
        finish(w);
    }
    {
        // Entries are written with a blank first chunk, then a second pass numbers them. Both
        // passes must skip empty chunks and detect changes by the same test, or the entries would
        // no longer line up.
        ByteWriter w;
        w.beginFullBox(fourCC("stsc"), 0, 0);
        const std::size_t countAt = w.size();
        w.u32(0);
        std::uint32_t entries = 0;
        const Chunk* previous = nullptr;
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            const Chunk& c = chunks_[i];
            if (c.samples == 0)
                continue; // never written: a chunk without samples is not in the tables
            if (!previous || previous->samples != c.samples || previous->descriptionIndex != c.descriptionIndex) {
                w.u32(0); // first chunk, filled in below
                w.u32(c.samples);
                w.u32(c.descriptionIndex);
                ++entries;
            }
            previous = &c;
        }
        std::vector<std::uint8_t> bytes = w.take();
        // Fill in the count and the 1-based first-chunk numbers.
        auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
        };
        put32(countAt, entries);
        std::uint32_t chunkNumber = 0;
        std::size_t entryAt = countAt + 4;
        previous = nullptr;
        // Chunks with 5, 5, 0 and 3 samples and one description give entries for chunk 1 with 5
        // samples and chunk 3 with 3: the empty one takes no number.
        for (const Chunk& c : chunks_) {
            if (c.samples == 0)
                continue;
            ++chunkNumber;
            if (!previous || previous->samples != c.samples || previous->descriptionIndex != c.descriptionIndex) {
                put32(entryAt, chunkNumber);
                entryAt += 12;
            }
            previous = &c;
        }
        put32(0, std::uint32_t(bytes.size()));
        boxes.push_back(Box::leaf(fourCC("stsc"), {bytes.begin() + 8, bytes.end()}));
    }
    {
        ByteWriter w;
        w.beginFullBox(fourCC("stsz"), 0, 0);
        if (sizes_.empty()) {
            w.u32(sampleCount_ == 0 ? 0 : uniformSize_.value_or(0));
            w.u32(std::uint32_t(sampleCount_));
        } else {
            w.u32(0);
            w.u32(std::uint32_t(sizes_.size()));
            for (std::uint32_t size : sizes_)
                w.u32(size);
        }
        w.endBox();
        finish(w);
    }
    {
        // One offset above 4294967295 moves the whole table to 64-bit 'co64'. Empty chunks are
        // left out here as in 'stsc', which keeps the chunk numbers of the two tables matching.
        std::uint64_t largest = 0;
        std::uint32_t used = 0;
        for (const Chunk& c : chunks_)
            if (c.samples > 0) {
                largest = std::max(largest, c.offset);
                ++used;
            }
        const bool wide = largest > std::numeric_limits<std::uint32_t>::max();
        ByteWriter w;
        w.beginFullBox(wide ? fourCC("co64") : fourCC("stco"), 0, 0);
        w.u32(used);
        for (const Chunk& c : chunks_) {
            if (c.samples == 0)
                continue;
            if (wide)
                w.u64(c.offset);
            else
                w.u32(std::uint32_t(c.offset));
        }
        w.endBox();
        finish(w);
    }
    return boxes;
}

} // namespace kb::QuickTime
