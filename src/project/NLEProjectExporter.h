#pragma once

#include "project/MarkerColor.h"
#include "project/NLEExportSelection.h"
#include "project/SessionManifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Editor projects from a session record: the interchange-XML projects for Premiere Pro
// and DaVinci Resolve, the vertical social-media sequence, the FCPXML project for Final
// Cut Pro and the marker lists, with the timeline rules they share (cut segments and
// their placement, markers, social clips, sequence size, file names).
//
// Stateless; every function may run on any thread. The writers read the media files of
// the session folder for their lengths (NLEMedia.h) and nothing else; writeAll writes.
//
// Times are seconds after the recording's zero; the timeline rate `fps` is the record's
// `timelineFPS` (25 when absent). Frame numbers round half away from zero.
namespace kb::NLEProjectExporter {

struct SessionMedia;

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

// Size of a sequence's picture, in pixels.
struct SequenceSize {
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    bool operator==(const SequenceSize&) const = default;
};

// One stretch of the live program cut, in timeline frames [startFrame, endFrame).
// `fadeFrames` is the length of the dissolve into it: 0 for a hard cut, else even.
struct CutSegment {
    std::string sourceName;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::int64_t fadeFrames = 0;
    bool operator==(const CutSegment&) const = default;
};

// The file that supplies one cut segment: the timeline frame of its first frame and how
// many frames it holds.
struct MediaEntry {
    std::int64_t offsetFrames = 0;
    std::int64_t fileFrames = 0;
    bool operator==(const MediaEntry&) const = default;
};

// Where a cut segment lands once its file's extent is known: timeline frames [start,
// end), the file's frame shown at `start`, and the dissolve frames of the incoming file
// that lie before `start` (0 after a hard cut). The dissolve is centred on `start`.
struct Placement {
    std::size_t segment = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t inFrame = 0;
    std::int64_t leadHalf = 0;
    bool operator==(const Placement&) const = default;
};

// How a two-channel WAV file is laid out in an interchange-XML project.
enum class XMEMLDialect { premiere = 0, resolve = 1 };

// The frame rate the projects of `manifest` use: `timelineFPS` when it is a positive,
// finite rate of at most 1000, else 25.
double exportFPS(const SessionManifest& manifest);

// The main sequences' picture size: the program movie's size when the record has both
// values, else the first video track with a width (1920 × 1080 when it has no height),
// else 1920 × 1080.
SequenceSize sequenceDimensions(const SessionManifest& manifest);

// The live cut from the switch events, merged by source, in timeline frames. The first
// segment starts at frame 0 and the last ends at the session length. Empty when the
// session has no frame or the events give fewer than two segments.
std::vector<CutSegment> cutSegments(const SessionManifest& manifest, double fps);

// The segments placed on their files (`media` holds one entry per segment, in order):
// clipped to each file's extent (a segment wholly outside its file is dropped), with the
// dissolve halves of faded cuts between touching clips, never longer than either file
// holds beyond its clip and leaving at least one frame of each clip undissolved.
std::vector<Placement> placeCutSegments(const std::vector<CutSegment>& segments, const std::vector<MediaEntry>& media);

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

// `name` with each of / \ : ? % * | " < > (and a NUL byte) replaced by "-", nothing
// trimmed; an empty name gives "Session". The stem of every project file name, so it is cut (at a UTF-8
// character boundary) to kMaxFileStemBytes, which keeps the longest project file name
// within the 255 bytes a file name may take.
std::string sanitizeFileName(std::string_view name);
inline constexpr std::size_t kMaxFileStemBytes = 255 - std::string_view(" (Resolve SoMe 9-16).xml").size();

// The interchange-XML (xmeml version 4) project: bins of the ISO movies, the program and
// the WAV files, the rebuilt live cut "sequence-cut", "sequence-1" with every file at
// its place, and the social-media sequence "sequence-some" first (`someFirst`, Resolve
// scaling) or last (`includeSoMe`, Premiere scaling) when the program file exists.
// Missing files are logged on the "app" channel and left out. The second form uses
// media lengths read once for several documents.
std::string xmeml(const SessionManifest& manifest, const std::filesystem::path& folder, double fps,
                  XMEMLDialect dialect, bool someFirst, bool includeSoMe, const SoMeClipLengths& lengths = {});
std::string xmeml(const SessionManifest& manifest, const SessionMedia& media, double fps, XMEMLDialect dialect,
                  bool someFirst, bool includeSoMe, const SoMeClipLengths& lengths);

// The FCPXML 1.9 project: one event "Kestrelbloom" with the full recording as a
// multi-lane stack, the rebuilt live cut (" – Cut"), the vertical project (" – SoMe-klip
// 9-16", only with `includeSoMe`) and a browser clip per file. Missing ISO and audio
// files are left out silently; the program movie is always referenced.
std::string fcpxml(const SessionManifest& manifest, const std::filesystem::path& folder, double fps, bool includeSoMe,
                   const SoMeClipLengths& lengths = {});
std::string fcpxml(const SessionManifest& manifest, const SessionMedia& media, double fps, bool includeSoMe,
                   const SoMeClipLengths& lengths);

// Writes (or, when not selected, deletes) the editor projects of a session into its
// "Project files" folder: "<name> (Premiere).xml", "<name> (Resolve).xml",
// "<name> (Resolve SoMe 9-16).xml" and "<name> (FinalCut).fcpxml", with <name> =
// sanitizeFileName(sessionName); removes project files of the earlier layout from the
// session folder itself; then the marker lists (writeMarkerLists). Movies and WAV files
// that hold nothing (SessionManifest::withoutEmptyMedia) are left out. Reads each media
// file once. Never throws: folder and deletion errors are ignored, write errors logged
// and every file still attempted; the first write error comes back as "<file name>:
// <reason>", none when every file was written. Synchronous, any thread; two calls on one
// folder at once are not guarded against.
std::optional<std::string> writeAll(const SessionManifest& manifest, const std::filesystem::path& sessionFolder,
                                    const NLEExportSelection& selection, const SoMeClipLengths& lengths);
// The same with the clip lengths of the application's settings (UserDefaults::standard).
std::optional<std::string> writeAll(const SessionManifest& manifest, const std::filesystem::path& sessionFolder,
                                    const NLEExportSelection& selection);

// Writes `text` to `file` atomically; a failure is logged on the "recording" channel and
// comes back as "<file name>: <reason>".
std::optional<std::string> write(std::string_view text, const std::filesystem::path& file);

// "Markers.csv": the header "Nr,Navn,Farve,Sekunder,Timecode (time-of-day)" and one line
// per entry of allMarkers ("1,Intro,green,5.000,10:00:05:00"), each ending in a line feed.
std::string markersCSV(const SessionManifest& manifest, double fps);

// "Markers.edl": a marker edit decision list that DaVinci Resolve imports as coloured
// timeline markers, one event of one frame per entry of allMarkers.
std::string markersEDL(const SessionManifest& manifest, double fps);

// Writes both lists into the session's "Markers" folder (made when missing) when the
// record holds at least one marker or sync point; otherwise leaves that folder alone.
// Never throws; write errors are logged, and the first comes back as write() gives it.
std::optional<std::string> writeMarkerLists(const SessionManifest& manifest, const std::filesystem::path& sessionFolder);

} // namespace kb::NLEProjectExporter
