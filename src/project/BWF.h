#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The broadcast-wave time reference of a finished WAV file: a 610-byte 'bext' chunk
// (EBU Tech 3285, version 1, no coding history) appended at the end of the file, whose
// TimeReference places the first sample at its time of day in samples since local
// midnight. Editors line the sound up with the movies' timecode by it.
namespace kb::BWF {

// Appends the chunk to the closed RIFF/WAVE or RF64/WAVE file at `url` and updates the
// file's size field: the 32-bit RIFF size, or the 64-bit RIFF size of the ds64 chunk of
// an RF64 file. An odd-length file first gets its zero pad byte. Description
// "Kestrelbloom optagelse", Originator "Kestrelbloom", OriginatorReference the first 32
// characters of a new UUID, OriginationDate/Time `date` in local time.
//
// Reads nothing but the 12-byte file header (and the ds64 header of RF64), so it costs
// the same for any file size. Never throws and reports nothing: a file that cannot be
// stamped is logged on the "recording" channel and left as it was, including a RIFF
// file whose new size would not fit 32 bits. Main thread at stop; the file's writer
// must have closed it. Calling it twice appends a second chunk.
void patchTimeReference(const std::filesystem::path& url, std::uint64_t timeReferenceSamples,
                        std::chrono::system_clock::time_point date);

// `text`'s UTF-8 bytes cut after `length` bytes (even inside a character) and filled
// with zero bytes up to `length`.
std::string paddedString(std::string_view text, std::size_t length);

// The time reference of a WAV file: trunc(sampleRate × max(0, offset + T × d)), where
// T = Timecode::timeOfDayFrames(startDate, fps) is the recording's time of day quantised
// down to whole frames of the timeline, d the frame duration Timecode::rational(fps)
// (1/25 s, 1001/30000 s, ...), the same time base as the movies' timecode tracks, and
// offset the file's first-sample offset after the recording's zero (absent or not finite
// counts 0). The frames' share is exact integer arithmetic, so a whole number of samples
// is never lost to a floating-point product; only the offset is a measured float.
std::uint64_t timeReferenceSamples(double sampleRate, std::optional<double> firstSampleOffsetSeconds, double fps,
                                   std::chrono::system_clock::time_point startDate);
// The same from the zero's time-of-day frame count T itself.
std::uint64_t timeReferenceSamples(double sampleRate, std::optional<double> firstSampleOffsetSeconds,
                                   std::int64_t zeroFrames, double fps);

inline constexpr std::size_t kChunkSize = 610;

} // namespace kb::BWF
