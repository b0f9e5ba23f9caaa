/*
 * Finds the files named by a session record, measures those that exist and turns their lengths
 * into timeline frame counts. SessionMedia::read runs first and makes an entry for every track,
 * even one whose file is missing, so that the entries stay parallel to the record's tracks.
 * movieFrames and audioFrames then take a track together with its entry, and work from the
 * record's duration when the entry holds no length.
 */
#include "project/NLEMedia.h"

#include "project/FrameMath.h"
#include "project/SessionFolders.h"
#include "project/Timecode.h"

#include <algorithm>
#include <system_error>

namespace kb::NLEProjectExporter {

namespace {

__extension__ typedef __int128 Wide; // 64 × 32 bits never overflow it

MediaFile locate(const std::filesystem::path& folder, const std::string& fileName)
{
    MediaFile file;
    // A name that does not resolve leaves the path empty and exists false, so no length is read
    // for it.
    if (const auto path = SessionFolders::resolve(folder, fileName)) {
        file.path = *path;
        // With an error_code the check does not throw: a query that fails returns false and the
        // file counts as missing.
        std::error_code ignored;
        file.exists = std::filesystem::exists(*path, ignored);
    }
    return file;
}

MediaFile movie(const std::filesystem::path& folder, const std::string& fileName)
{
    MediaFile file = locate(folder, fileName);
    if (file.exists)
        file.movieLength = MediaDurations::movieLength(file.path);
    return file;
}

// The whole frames at `fps` in `length`. For the rates whose frame has an exact duration
// (integer rates, and the 1001-based ones, whose fps only approximates 30000/1001 ...)
// counted in integers, so that 173 frames of 1001/30000 s stay 173 frames; otherwise
// trunc(fps × seconds).
std::int64_t wholeFrames(const MediaDurations::MovieLength& length, double fps)
{
    const Timecode::FrameRational frame = Timecode::rational(fps);
    // A value of 1 whose timescale differs from fps is not the exact rate, so the count goes
    // through fps itself.
    if (frame.value == 1 && fps != static_cast<double>(frame.timescale))
        return truncatedFrameCount(fps * length.seconds());
    // Everything is multiplied before the one truncating division. 173173 ticks of 1/30000 s at
    // 30000/1001 fps give 173173 × 30000 / (30000 × 1001) = 173, where floating point could land
    // just below.
    const Wide frames = static_cast<Wide>(length.ticks) * frame.timescale
                            / (static_cast<Wide>(length.timescale) * frame.value);
    // The cap comes before the cast because the 128-bit quotient may not fit in 64 bits.
    return clampFrames(static_cast<std::int64_t>(std::min<Wide>(frames, kFrameLimit)));
}

} // namespace

SessionMedia SessionMedia::read(const SessionManifest& manifest, const std::filesystem::path& sessionFolder)
{
    SessionMedia media;
    media.folder = sessionFolder;
    media.video.reserve(manifest.videoTracks.size());
    for (const SessionManifest::VideoTrack& track : manifest.videoTracks)
        media.video.push_back(movie(sessionFolder, track.fileName));
    if (manifest.programTrack)
        media.program = movie(sessionFolder, manifest.programTrack->fileName);
    media.audio.reserve(manifest.audioTracks.size());
    for (const SessionManifest::AudioTrack& track : manifest.audioTracks) {
        MediaFile file = locate(sessionFolder, track.fileName);
        if (file.exists)
            file.audioLength = MediaDurations::wavLength(file.path);
        media.audio.push_back(std::move(file));
    }
    return media;
}

std::int64_t movieFrames(const SessionManifest& manifest, const SessionManifest::VideoTrack& track,
                         const MediaFile& file, double fps)
{
    const double offset = track.firstFrameOffsetSeconds.value_or(0);
    // With a duration of 10 s, an offset of 0.5 s and 25 fps the record gives 237.5, rounded to
    // 238; a file of 9.4 s then lowers that to 235. A longer file never raises it.
    std::int64_t frames = std::max<std::int64_t>(1, frameCount(fps * (manifest.durationSeconds.value_or(0) - offset)));
    if (file.movieLength)
        frames = std::max<std::int64_t>(1, std::min(frames, wholeFrames(*file.movieLength, fps)));
    return frames;
}

std::int64_t audioFrames(const SessionManifest& manifest, const SessionManifest::AudioTrack& track,
                         const MediaFile& file, double fps)
{
    std::int64_t frames = 0;
    // At 25 fps, 100000 sample frames at 48000 Hz are 52.08 timeline frames and count as 52.
    // Without a readable length, taking one off the rounded estimate keeps it below the recorded
    // length even when rounding went up.
    if (file.audioLength)
        frames = truncatedFrameCount(fps * static_cast<double>(file.audioLength->frames) / file.audioLength->sampleRate);
    else
        frames = frameCount(fps * (manifest.durationSeconds.value_or(0) - track.firstSampleOffsetSeconds.value_or(0))) - 1;
    return std::max<std::int64_t>(1, frames);
}

} // namespace kb::NLEProjectExporter
