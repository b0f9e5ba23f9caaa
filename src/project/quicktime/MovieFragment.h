#pragma once

#include "project/quicktime/Box.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kb::QuickTime {

// A track's defaults for its fragments, from the movie header's 'trex' box.
struct TrackExtends {
    std::uint32_t trackId = 0;
    std::uint32_t descriptionIndex = 1;
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

// One sample of a track run with every default resolved.
struct FragmentSample {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    std::int64_t compositionOffset = 0;

    // Sample flags: bit 16 marks a sample that is not a sync (key) sample.
    bool isSync() const { return (flags & 0x00010000u) == 0; }
};

// A run of samples lying back to back in the file from `dataOffset`. A run whose
// entries carry no per-sample fields is held as one repeated sample, so a large count
// costs no memory.
struct TrackRun {
    std::uint64_t dataOffset = 0;
    std::uint32_t count = 0;
    std::vector<FragmentSample> samples; // one per sample, or empty when all repeat `repeated`
    FragmentSample repeated;
    std::optional<std::uint32_t> firstSampleFlags;

    FragmentSample sample(std::uint32_t index) const;
    std::uint64_t dataSize() const;
};

struct TrackFragment {
    std::uint32_t trackId = 0;
    std::uint32_t descriptionIndex = 1;
    std::optional<std::uint64_t> baseDecodeTime; // from 'tfdt'
    std::vector<TrackRun> runs;
};

// One 'moof' with every offset resolved to a file position.
struct MovieFragment {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::vector<TrackFragment> tracks;

    // Reads a parsed 'moof' box found at `offset` in the file. Runs whose data offsets
    // fall before the start of the file or overflow are refused; whether the data lies
    // in the file is the caller's check. Fails, with the reason in `error`, on any
    // malformed box or a track without defaults in `extends`.
    static std::optional<MovieFragment> parse(const Box& moof, std::uint64_t offset, std::uint64_t size,
                                              std::span<const TrackExtends> extends, QString& error);
};

} // namespace kb::QuickTime
