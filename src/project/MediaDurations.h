#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The lengths of a session's media files, as the editor projects need them: a movie's
// duration and a WAV file's length in sample frames. Reads only what it needs (the
// movie header, the WAV chunk headers), never the media itself. Any thread.
namespace kb::MediaDurations {

// The duration of the QuickTime (or MP4) movie at `path` in seconds: the duration its
// movie header states, or, for a movie whose header states none (fragmented), what
// libavformat's QuickTime demuxer finds (local files only: no other protocol or demuxer
// is allowed). None when the file is no such movie or has no positive, finite duration.
std::optional<double> movieSeconds(const std::filesystem::path& path);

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
