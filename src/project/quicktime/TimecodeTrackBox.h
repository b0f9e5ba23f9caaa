#pragma once

#include "project/quicktime/Box.h"

#include <cstdint>

namespace kb::QuickTime {

// What a QuickTime timecode track holds: one 32-bit timecode sample ('tmcd' format)
// that spans the movie, shown from the movie's start by a single edit.
struct TimecodeTrackSpec {
    std::uint32_t trackId = 0;
    std::uint64_t trackDuration = 0;  // movie timescale: the edit and the track header
    std::uint32_t mediaTimescale = 0; // timescale of the frame duration
    std::uint32_t sampleDuration = 0; // media timescale
    std::uint32_t frameDuration = 0;  // media timescale
    std::uint8_t frameQuanta = 0;     // frames counted per second of timecode
    std::uint32_t flags = 0;          // 1 drop frame, 2 24-hour maximum, 4 negative times allowed
    std::uint64_t sampleOffset = 0;   // file position of the 4-byte sample
};

// The complete 'trak' of a timecode track: header (enabled, in the movie), edit list,
// media header, 'tmcd' handler, timecode media information, a self-referencing data
// reference, and sample tables for the one sample.
Box makeTimecodeTrack(const TimecodeTrackSpec& spec);

// Gives `trak` a track reference of type 'tmcd' to `timecodeTrackId`, adding the id to
// an existing one.
void addTimecodeReference(Box& trak, std::uint32_t timecodeTrackId);

} // namespace kb::QuickTime
