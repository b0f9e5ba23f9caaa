#pragma once

#include "project/quicktime/MovieEditPlan.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kb::Timecode {

// Stamps a finished movie with a QuickTime timecode track holding the time of day of
// its first frame, in place:
//  - a 'tmcd' track whose media timescale is that of the frame duration for `fps`
//    (1/25, 1001/30000, ...), with one sample description (flags 2: 24-hour maximum;
//    frames per second round(fps)) and one 4-byte big-endian sample, `startFrames`
//    clamped to the signed 32-bit range, appended to the file itself;
//  - the sample lasts the movie's duration in that timescale (QuickTime rounding), and
//    one edit shows it over the whole movie;
//  - the first video track refers to it with a 'tmcd' track reference;
//  - a new movie header is appended and the old one becomes 'free', last, so a crash
//    leaves a readable movie. A fragmented movie is made plain on the way.
//
// Never fails to its caller: a movie that cannot be stamped keeps its bytes and gets a
// log line on the "recording" channel. Blocking file work, for the writer's queue once
// the writer has closed the file; calls on different files may run at once. Running it
// twice adds a second timecode track.
void addTrack(const QString& movieUrl, double fps, std::int64_t startFrames);

} // namespace kb::Timecode

namespace kb::QuickTime {

// addTrack() that reports whether the movie was stamped and may end after `stopAfter`
// as a crash would; for tests.
bool addTimecodeTrack(const QString& movieUrl, double fps, std::int64_t startFrames,
                      std::optional<MovieEditPlan::Step> stopAfter = std::nullopt);

class MovieFile;
// The same on a movie opened for reading and writing; `movieUrl` names it in the log.
bool addTimecodeTrack(MovieFile& file, const QString& movieUrl, double fps, std::int64_t startFrames,
                      std::optional<MovieEditPlan::Step> stopAfter = std::nullopt);

} // namespace kb::QuickTime
