#pragma once

#include "project/quicktime/Box.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kb::QuickTime {

// Builds the sample tables of one track ('stts', 'ctts', 'stss', 'stsc', 'stsz' and
// 'stco' or 'co64') from chunks of samples added in decode order. Runs of equal values
// cost one entry, so a long run of identical samples (a PCM track stored one audio
// frame per sample) takes no memory per sample.
//
// Sample counts are limited to what the tables can hold (2^32 - 1); an add beyond that
// fails. Not thread-safe.
class SampleTableBuilder {
public:
    // Checks that [offset, offset + length) holds sample data of this movie.
    using DataCheck = std::function<bool(std::uint64_t offset, std::uint64_t length)>;

    // Starts a chunk at file position `offset`; the samples added next lie back to back
    // from there.
    void startChunk(std::uint64_t offset, std::uint32_t descriptionIndex);
    // Adds `count` samples that share duration, size, composition offset and sync.
    bool addSamples(std::uint32_t count, std::uint32_t duration, std::uint32_t size, std::int64_t compositionOffset,
                    bool sync);
    // Lengthens (or, down to zero, shortens) the last sample, to close a gap before the
    // next fragment's decode time. False when there is no sample or the result would
    // not fit.
    bool adjustLastDuration(std::int64_t delta);

    // Takes over the tables a movie header already holds for the track, after checking
    // that they agree with each other, that every description index lies in
    // [1, descriptionCount] and that `dataCheck` accepts every chunk.
    bool importTables(const Box& stbl, std::uint32_t descriptionCount, const DataCheck& dataCheck, QString& error);

    std::uint64_t sampleCount() const { return sampleCount_; }
    std::uint64_t mediaDuration() const { return duration_; }
    bool hasChunks() const { return !chunks_.empty(); }
    // Whether every sample lasts one unit and has `bytesPerFrame` bytes: PCM stored as
    // one audio frame per sample, the way QuickTime keeps uncompressed sound.
    bool isOneFramePerSample(std::uint32_t bytesPerFrame) const;

    // The tables as boxes in the order they go into 'stbl'; fails only when a value
    // cannot be written (a composition offset beyond 32 bits).
    std::optional<std::vector<Box>> makeBoxes(QString& error) const;

private:
    struct Chunk {
        std::uint64_t offset = 0;
        std::uint32_t samples = 0;
        std::uint32_t descriptionIndex = 1;
    };
    struct TimeRun {
        std::uint32_t count = 0;
        std::uint32_t duration = 0;
    };
    struct OffsetRun {
        std::uint32_t count = 0;
        std::int64_t offset = 0;
    };

    std::uint64_t sampleCount_ = 0;
    std::uint64_t duration_ = 0;
    std::vector<TimeRun> times_;
    bool hasOffsets_ = false;
    std::vector<OffsetRun> offsets_;
    bool allSync_ = true;
    std::vector<std::uint32_t> syncSamples_; // 1-based, only once a sample is not sync
    std::optional<std::uint32_t> uniformSize_;
    std::vector<std::uint32_t> sizes_; // only once sizes differ
    std::vector<Chunk> chunks_;
};

} // namespace kb::QuickTime
