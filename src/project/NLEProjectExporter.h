#pragma once

#include "project/MarkerColor.h"
#include "project/NLEExportSelection.h"
#include "project/SessionManifest.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Editor export from a session record: the shared timeline rules (markers, social clips,
// file names, timecode of seconds) and the marker lists "Markers.csv" and "Markers.edl".
// Stateless; every function may run on any thread and reads nothing but its arguments.
//
// Times are seconds after the recording's zero; the timeline rate `fps` is the record's
// `timelineFPS` (25 when absent). Frame numbers round half away from zero.
namespace kb::NLEProjectExporter {

// One entry of the merged marker list.
struct MarkerEntry {
    double offset = 0;
    std::string name;
    MarkerColor color = MarkerColor::blue;
    bool operator==(const MarkerEntry&) const = default;
};

// One vertical social-media clip around a marker, in seconds on the timeline.
struct SoMeClip {
    std::string name;
    double inPoint = 0;
    double duration = 0;
    double markerOffset = 0;
    bool operator==(const SoMeClip&) const = default;
};

// Timecode text of the frame nearest to `seconds` at `fps` (Timecode::string of
// round(seconds × fps)).
std::string timecode(double seconds, double fps);

// The record's markers (a colour text that names no MarkerColor becomes blue), then its
// sync points as "SYNC" in purple; all sorted by time, stably, so a marker and a sync
// point at the same time keep that order.
std::vector<MarkerEntry> allMarkers(const SessionManifest& manifest);

// One clip per marker (sync points take no part), in time order: from max(0, offset −
// pre) to min(duration, offset + post), kept when at least 1 s long. None without a
// positive `durationSeconds`. Clips may overlap.
std::vector<SoMeClip> someClips(const SessionManifest& manifest, const SoMeClipLengths& lengths);

// `name` with each of / \ : ? % * | " < > replaced by "-", nothing trimmed; an empty name
// gives "Session". The stem of every project file name.
std::string sanitizeFileName(std::string_view name);

// Writes `text` to `file` atomically; a failure is logged on the "recording" channel and
// the call returns normally.
void write(std::string_view text, const std::filesystem::path& file);

// "Markers.csv": the header "Nr,Navn,Farve,Sekunder,Timecode (time-of-day)" and one line
// per entry of allMarkers ("1,Intro,green,5.000,10:00:05:00"), each ending in a line feed.
std::string markersCSV(const SessionManifest& manifest, double fps);

// "Markers.edl": a marker edit decision list that DaVinci Resolve imports as coloured
// timeline markers, one event of one frame per entry of allMarkers.
std::string markersEDL(const SessionManifest& manifest, double fps);

// Writes both lists into the session's "Markers" folder (made when missing) when the
// record holds at least one marker or sync point; otherwise leaves that folder alone.
// Never fails; write errors are logged.
void writeMarkerLists(const SessionManifest& manifest, const std::filesystem::path& sessionFolder);

} // namespace kb::NLEProjectExporter
