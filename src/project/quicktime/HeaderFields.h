#pragma once

#include "project/quicktime/Box.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kb::QuickTime {

// Reading and updating the few fields of the movie, track and media headers that the
// box editor changes. Setters keep every other byte; a duration that no longer fits
// 32 bits turns a version 0 header into version 1. All fail (nothing / false) on a
// header too short for its version.

struct MovieHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::uint32_t nextTrackId = 0;
};
std::optional<MovieHeader> readMovieHeader(const Box& mvhd);
bool setMovieDuration(Box& mvhd, std::uint64_t duration);
bool setNextTrackId(Box& mvhd, std::uint32_t nextTrackId);

struct TrackHeader {
    std::uint32_t flags = 0;
    std::uint32_t trackId = 0;
    std::uint64_t duration = 0;
};
std::optional<TrackHeader> readTrackHeader(const Box& tkhd);
bool setTrackDuration(Box& tkhd, std::uint64_t duration);

struct MediaHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
};
std::optional<MediaHeader> readMediaHeader(const Box& mdhd);
bool setMediaDuration(Box& mdhd, std::uint64_t duration);

// The handler type of an 'hdlr' box ('vide', 'soun', 'tmcd', ...).
std::optional<FourCC> readHandlerType(const Box& hdlr);

// One entry of an edit list: `mediaTime` -1 is an empty edit.
struct EditEntry {
    std::uint64_t segmentDuration = 0; // movie timescale
    std::int64_t mediaTime = 0;        // media timescale
    std::int32_t mediaRate = 0x10000;  // 16.16 fixed point
};
std::optional<std::vector<EditEntry>> readEditList(const Box& elst);
Box makeEditList(const std::vector<EditEntry>& entries);

// The number of entries of a sample description box ('stsd').
std::optional<std::uint32_t> readDescriptionCount(const Box& stsd);

} // namespace kb::QuickTime
