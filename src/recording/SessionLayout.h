#pragma once

#include "recording/VideoEncodingSettings.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

// The names and numbers of one recording: the clean names used in the session folder,
// the folder and media file names, the codec line of the record and the timing rules
// shared by the recorder's operations (frame-rate choice, sync slots, tone length,
// event offsets, audio clock drift). Pure functions; any thread.
namespace kb::SessionLayout {

// The text as it may appear in a folder or file name: every user-perceived character
// that is a single letter, mark or digit, or one of "-_æøåÆØÅ", stays; every other one
// (space, punctuation, a letter with a separate combining accent, an emoji) becomes
// "-"; hyphens are then trimmed from both ends. Nothing left gives "Unavngivet".
QString sanitize(const QString& name);

// `clean` cut at a character boundary so that its UTF-8 form takes at most `maxBytes`
// bytes: file names are limited to 255 bytes, and the folder or file name built around
// a clean name must still fit.
inline constexpr int kMaxCleanNameBytes = 160;
QString limitedName(const QString& clean, int maxBytes = kMaxCleanNameBytes);

// "<clean session name>_yyyy-MM-ddTHHmm" with `localTime` in the system time zone.
QString folderBaseName(const QString& sessionName, const QDateTime& localTime);

// The first of `base`, `base-2`, `base-3`, … under `root` at which nothing exists yet
// (`exists` answers for a full path; by default the file system). The search is bounded:
// when `kMaxFolderTries` names are all taken, or the path holds a NUL (which the system
// would cut the path at, so the same shorter path would be found taken again and again),
// the result is the empty path, which no folder can be created at.
inline constexpr int kMaxFolderTries = 10000;
std::filesystem::path uniqueFolder(const std::filesystem::path& root, const QString& base,
                                   const std::function<bool(const std::filesystem::path&)>& exists = {});

// Paths relative to the session folder: "Video ISO/Cam<k>_<clean>.mov",
// "Program/Program.mov" and "Audio ISO/Audio_<m>_<clean>.wav" (k and m from 1).
QString videoFileName(int number, const QString& sourceName);
QString programFileName();
QString audioFileName(int number, const QString& trackName);

// The record's codec line: the codec's name, then the fixed resolution, the fixed frame
// rate and, for HEVC and H.264, a manual bit rate in whole Mbit/s, each after ", ".
// "H.264, 1080p, 50 fps, 20 Mbit/s".
QString codecDescription(const VideoEncodingSettings& encoding);

// The grid rate of a movie: the quality's fixed frame rate, else the source's own rate
// (when positive and finite), else 25. The timeline uses the first source's.
double gridFPS(const RecordingQuality& quality, std::optional<double> sourceFPS);

// The video rate nearest to `fps` among 24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001
// and 60 (a tie goes to the lower); none without a positive, finite rate. For a source
// whose own figure is a measurement rather than its format (a remote guest).
std::optional<double> nearestStandardFPS(std::optional<double> fps);

// A sync marker asked for at `nowSeconds` lies 0.3 s ahead, on the nearest timeline
// frame at or after the zero.
struct SyncSlot {
    std::int64_t slot = 0;
    double offsetSeconds = 0;
};
SyncSlot syncSlot(double nowSeconds, double startHostSeconds, double timelineFPS);

// One timeline frame in samples, rounded half away from zero: the sync tone's length.
std::int64_t toneLength(double sampleRate, double timelineFPS);

// How long before a slate's slot a source's picture may be stamped and still be the one
// that flashes: half a timeline frame (a rate of 1 or less counting as 1), so that the
// white picture lands on the slot.
double flashLeadSeconds(double timelineFPS);

// Seconds from the zero of an event at `nowSeconds`; 0 for events at or before it.
double eventOffset(double nowSeconds, double startHostSeconds);

// The host time the received audio spans minus the time its samples last at the nominal
// rate; none until some audio has arrived after the zero.
std::optional<double> audioClockDrift(std::optional<double> firstOffset, std::optional<double> lastOffset,
                                      std::int64_t framesReceived, double sampleRate);

} // namespace kb::SessionLayout
