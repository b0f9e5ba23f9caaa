#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Time-of-day timecode: frame durations, seconds since local midnight and the
// non-drop-frame "hh:mm:ss:ff" text. Every recorded file, the record's start timecode,
// the marker lists and the timecode displays use these rules, so they agree to the frame.
//
// All functions are pure apart from reading the process's local time zone, and may be
// called from any thread. Frame rates are frames per second; the callers pass finite,
// positive nominal rates, and anything else gives a defined (if meaningless) result.
//
// The movie timecode track (`Timecode::addTrack`) lives with the QuickTime code.
namespace kb::Timecode {

// The duration of one frame: value / timescale seconds.
struct FrameRational {
    std::int64_t value = 1;
    std::int32_t timescale = 25;

    bool operator==(const FrameRational&) const = default;
};

// 1001/24000, 1001/30000 and 1001/60000 for the bands [23.9, 24), [29.9, 30) and
// [59.9, 60); otherwise 1/round(fps), with at least 1/1 (round half away from zero).
FrameRational rational(double fps);

// The wall-clock reading of the day at `date` in the local time zone, in seconds
// (hour × 3600 + minute × 60 + second + fraction). On a day with a daylight-saving change
// this is the clock reading, not the seconds elapsed since midnight.
double secondsSinceMidnight(std::chrono::system_clock::time_point date);

// The time of day of `date` in whole frames at `fps`: fps × secondsSinceMidnight,
// truncated toward zero. What the record stores as its start frame count.
std::int64_t timeOfDayFrames(std::chrono::system_clock::time_point date, double fps);

// The time-of-day frame count of a file's first frame: the recording zero's count
// `zeroFrames` plus the file's first-frame offset after the zero in frames at `fps`
// (rounded half away from zero; absent or not a number counts 0). What a movie's timecode
// track holds, and what the editor projects name as each file's start, so the two agree
// by construction. Saturates instead of overflowing.
std::int64_t fileStartFrames(std::int64_t zeroFrames, std::optional<double> firstFrameOffsetSeconds, double fps);

// "hh:mm:ss:ff", non-drop-frame, counted at round(fps) (at least 1) frames per second.
// Hours do not wrap at 24; a negative count prints negative fields ("00:00:00:-1").
std::string string(std::int64_t frames, double fps);

} // namespace kb::Timecode
