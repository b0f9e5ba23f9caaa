#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The lengths of a session's media files, as the editor projects need them: a movie's
// picture length and a WAV file's length in sample frames. Reads only what it needs (the
// track and media headers, the WAV chunk headers), never the media itself. Any thread.
namespace kb::MediaDurations {

// A length as its file states it: `ticks` units of 1/`timescale` seconds, exact.
struct MovieLength {
    std::int64_t ticks = 0;
    std::int64_t timescale = 1; // > 0
    double seconds() const { return static_cast<double>(ticks) / static_cast<double>(timescale); }
    bool operator==(const MovieLength&) const = default;
};

// The length of the picture of the QuickTime (or MP4) movie at `path`: the media
// duration of its first video track, never the movie's duration, which a longer sound
// track sets. For a movie whose headers state none (fragmented), the video stream's
// duration as libavformat's QuickTime demuxer finds it (local files only: no other
// protocol or demuxer is allowed). None when the file is no such movie, has no video
// track or no positive duration.
std::optional<MovieLength> movieLength(const std::filesystem::path& path);

struct AudioLength {
    std::int64_t frames = 0; // sample frames (one sample of every channel)
    double sampleRate = 0;   // the file's own rate, Hz, > 0
    bool operator==(const AudioLength&) const = default;
};

// The length of the RIFF/WAVE, RF64/WAVE or BW64/WAVE file at `path`: the data chunk's
// size over the block size, where RF64 takes the 64-bit size of its "ds64" chunk. A data
// chunk that claims more than the file holds (a writer that stopped before its last
// header update) counts only the whole frames present. None when the file is not such a
// WAV file, has no "fmt " chunk before "data", or states a zero rate or block size.
std::optional<AudioLength> wavLength(const std::filesystem::path& path);

} // namespace kb::MediaDurations
