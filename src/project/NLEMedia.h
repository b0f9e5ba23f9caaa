#pragma once

#include "project/MediaDurations.h"
#include "project/SessionManifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// What the editor project writers know of a session's media files: where each file of
// the record lies, whether it exists, and its length as read from the file. Read once
// per export (SessionMedia::read) and shared by every document written from it, so each
// file is opened once however many projects are written.
namespace kb::NLEProjectExporter {

struct MediaFile {
    std::filesystem::path path; // session folder / fileName; empty when fileName would leave the folder
    bool exists = false;
    std::optional<MediaDurations::MovieLength> movieLength; // movies: readable positive picture length
    std::optional<MediaDurations::AudioLength> audioLength; // WAV files: readable length
};

struct SessionMedia {
    std::filesystem::path folder;
    std::vector<MediaFile> video;   // one per record video track, in record order
    std::optional<MediaFile> program; // when the record has a program track
    std::vector<MediaFile> audio;   // one per record audio track, in record order

    // Checks and measures every file the record names under `sessionFolder`. Files that do
    // not exist are not opened. Any thread.
    static SessionMedia read(const SessionManifest& manifest, const std::filesystem::path& sessionFolder);
};

// A movie's length in timeline frames: round(fps × (duration − offset)) from the record,
// capped by the whole frames of the file's own picture length when readable (counted
// exactly for integer and 1001-based rates); at least 1.
std::int64_t movieFrames(const SessionManifest& manifest, const SessionManifest::VideoTrack& track,
                         const MediaFile& file, double fps);

// A WAV file's length in timeline frames: truncate(fps × frames ÷ rate) when the file
// reads, else round(fps × (duration − offset)) − 1 from the record; at least 1.
std::int64_t audioFrames(const SessionManifest& manifest, const SessionManifest::AudioTrack& track,
                         const MediaFile& file, double fps);

} // namespace kb::NLEProjectExporter
