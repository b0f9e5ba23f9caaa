/*
 * Builds the plain-text summary of a recorded session and exports the session folder as an
 * archive. `humanReadableInfo` collects the text as a list of lines: it adds the header itself,
 * then calls the four `add...` helpers in reading order, each appending to the same list.
 * `exportSession` reads the record, rewrites the summary and the marker lists or projects, and
 * only then packs, so the archive holds the refreshed files. If the record cannot be read, the
 * refresh is skipped and the folder is packed as it stands.
 */
#include "project/SessionExporter.h"

#include "log/Log.h"
#include "project/AtomicFile.h"
#include "project/NLEProjectExporter.h"
#include "project/Rounding.h"
#include "project/SessionArchive.h"
#include "project/SessionFolders.h"
#include "project/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace kb::SessionExporter {

namespace {

const char* const kWriterFailed = "  \u26A0\uFE0F WRITER FAILED";

// A value the summary shows; not-finite numbers are treated as absent, as in the record.
std::optional<double> shown(const std::optional<double>& value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

// `text` padded with spaces or cut to exactly `width` characters (code points).
std::string fitted(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t characters = 0;
    // The lead byte gives the length of a UTF-8 character: from 0xC0 two bytes, from 0xE0 three,
    // from 0xF0 four. Cutting between whole characters keeps well-formed text valid. A sequence
    // broken off at the end is copied as far as it goes, since `append` stops at the end of the
    // text.
    for (std::size_t i = 0; i < text.size() && characters < width; ++characters) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        out.append(text, i, length);
        i += length;
    }
    // With width 5, "end" gains two spaces and "start" none, which lines up the names that follow
    // in the soundboard list.
    out.append(width - characters, ' ');
    return out;
}

// Writes lines such as "  Video ISO/Cam.mov  (offset 0.040 s, 2 dropped frames)". For a source
// movie the dropped frames are shown only together with an offset; for the program movie they
// stand on their own.
void addVideoTracks(std::vector<std::string>& lines, const SessionManifest& m)
{
    lines.push_back("VIDEO TRACKS (ISO)");
    // A movie without a picture has no file; a failed one stays listed with its warning.
    for (const SessionManifest::VideoTrack& track : m.videoTracks) {
        if (SessionManifest::holdsNoPicture(track) && !track.failed.value_or(false))
            continue;
        std::string line = "  " + track.fileName;
        if (const auto offset = shown(track.firstFrameOffsetSeconds)) {
            line += "  (offset " + TextFormat::fixed(*offset, 3) + " s";
            if (track.droppedFrames && *track.droppedFrames >= 1)
                line += ", " + std::to_string(*track.droppedFrames) + " dropped frames)";
            else
                line += ")";
        }
        if (track.failed.value_or(false))
            line += kWriterFailed;
        lines.push_back(line);
    }
    // Unlike a source movie, a program movie without a picture is left out even when it failed.
    if (m.programTrack && !SessionManifest::holdsNoPicture(*m.programTrack)) {
        std::string line = "  " + m.programTrack->fileName + "  (program: switched video + reference mix";
        if (const auto offset = shown(m.programTrack->firstFrameOffsetSeconds))
            line += ", offset " + TextFormat::fixed(*offset, 3) + " s";
        if (m.programTrack->droppedFrames && *m.programTrack->droppedFrames >= 1)
            line += ", " + std::to_string(*m.programTrack->droppedFrames) + " dropped frames";
        line += ")";
        // A program movie that failed holds less than the recording: said as for the others.
        if (m.programTrack->failed.value_or(false))
            line += kWriterFailed;
        lines.push_back(line);
    }
}

// A WAV file that received no audio stays listed here, only without an offset. An absent channel
// count compares unequal to 2 and so gets no stereo note.
void addAudioTracks(std::vector<std::string>& lines, const SessionManifest& m)
{
    lines.push_back("");
    lines.push_back("AUDIO TRACKS (ISO, clean without gain/mute)");
    for (const SessionManifest::AudioTrack& track : m.audioTracks) {
        std::string line = "  " + track.fileName + "  \u2192 " + track.channelName;
        if (track.channelCount == 2)
            line += "  (stereo)";
        if (const auto offset = shown(track.firstSampleOffsetSeconds))
            line += "  (offset " + TextFormat::fixed(*offset, 3) + " s)";
        if (track.failed.value_or(false))
            line += kWriterFailed;
        lines.push_back(line);
    }
    lines.push_back("");
}

// Each section ends with its own blank line and is skipped whole when it has no entries, so no
// empty heading or doubled gap appears.
void addEvents(std::vector<std::string>& lines, const SessionManifest& m)
{
    if (!m.markers.empty()) {
        lines.push_back("MARKERS (also in Markers.csv/.edl and the NLE project files)");
        int n = 0;
        for (const SessionManifest::Marker& marker : m.markers)
            lines.push_back("  #" + std::to_string(++n) + "  " + formatDuration(marker.offsetSeconds) + "  "
                            + marker.name + " (" + marker.color + ")");
        lines.push_back("");
    }
    if (m.soundEvents && !m.soundEvents->empty()) {
        lines.push_back("SOUNDBOARD (triggered sounds; the audio itself is in the Soundboard WAV)");
        for (const SessionManifest::SoundEvent& event : *m.soundEvents)
            lines.push_back("  " + formatDuration(event.offsetSeconds) + "  " + fitted(event.action, 5) + "  "
                            + event.name);
        lines.push_back("");
    }
    if (!m.syncMarkers.empty()) {
        lines.push_back("SYNC SLATES (1 kHz tone on all audio tracks + white flash on all video tracks)");
        // Both forms are shown because the clock time drops the fraction needed for alignment:
        // 75.5 gives "00:01:15  (75.500 s)".
        int n = 0;
        for (double sync : m.syncMarkers)
            lines.push_back("  #" + std::to_string(++n) + "  " + formatDuration(sync) + "  ("
                            + TextFormat::fixed(sync, 3) + " s)");
        lines.push_back("");
    }
    if (!m.switchEvents.empty()) {
        lines.push_back("CUT LIST (what was on air when)");
        for (const SessionManifest::SwitchEvent& event : m.switchEvents)
            lines.push_back("  " + formatDuration(event.offsetSeconds) + "  \u2192  " + event.sourceName);
        lines.push_back("");
    }
}

void addImportHints(std::vector<std::string>& lines, const SessionManifest& m, const NLEExportSelection& selection,
                    const SoMeClipLengths& lengths)
{
    // Run through the project exporter's own file-name function, as the raw session name may hold
    // characters that a file name cannot.
    const std::string stem = NLEProjectExporter::sanitizeFileName(m.sessionName);
    lines.push_back("NLE IMPORT (project files live in \"" + SessionFolders::projects() + "\")");
    if (selection.premiere)
        lines.push_back("  Premiere Pro:                    import \"" + stem + " (Premiere).xml\"");
    if (selection.resolve) {
        lines.push_back("  DaVinci Resolve:                 import \"" + stem + " (Resolve).xml\"");
        lines.push_back("                                   (stereo tracks: right-click the track head \u2192 Change "
                        "Track Type To \u2192 Stereo)");
    }
    if (selection.finalCut)
        lines.push_back("  Final Cut Pro:                   import \"" + stem + " (FinalCut).fcpxml\"");
    const bool anyProject = selection.premiere || selection.resolve || selection.finalCut;
    if (!anyProject) {
        lines.push_back("  Project file generation is turned off in Kestrelbloom's settings");
        lines.push_back("  (Settings \u2192 Recording \u2192 NLE project files).");
    }
    lines.push_back("  Resolve markers only:            Timeline \u2192 Import \u2192 Timeline Markers from EDL ("
                    + SessionFolders::markers() + "/Markers.edl)");
    lines.push_back("  If the folder is moved, relink the media in your NLE by file name.");
    // The hint needs a project file to hold the sequence, the setting turned on, and at least one
    // clip derived from the record; otherwise it would describe a sequence that is not there.
    if (anyProject && selection.soMe && !NLEProjectExporter::someClips(m, lengths).empty()) {
        lines.push_back("  Social clips: the project also contains a vertical 9:16 sequence with a");
        lines.push_back("  segment of the program around every marker \u2013 ready for reframing and polish.");
    }
}

} // namespace

// The result is a snapshot: later changes in the settings do not reach the returned options.
ExportOptions currentOptions(const UserDefaults& defaults)
{
    ExportOptions options;
    options.selection = NLEExportSelection::current(defaults);
    options.someClipLengths = SoMeClipLengths::current(defaults);
    // The lengths are captured by value because the function may run long after this call has
    // returned. They equal the lengths stored for the summary, so the projects and the hint about
    // social clips rest on the same values.
    options.writeProjects = [lengths = options.someClipLengths](const SessionManifest& manifest,
                                                                 const std::filesystem::path& sessionFolder,
                                                                 const NLEExportSelection& selection) {
        NLEProjectExporter::writeAll(manifest, sessionFolder, selection, lengths);
    };
    return options;
}

// 3725.9 is cut to 3725: 1 hour, 62 minutes less 60 gives 2, and 5 seconds remain, so the text is
// "01:02:05". 360000 gives "100:00:00", since the width of two is a minimum.
std::string formatDuration(double seconds)
{
    const std::int64_t s = truncateToInt64(seconds);
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = s / 60 - hours * 60;
    const std::int64_t rest = s % 60;
    // Three 64-bit numbers of at most 20 characters, two colons and the end mark need 63 bytes, so
    // nothing is cut off.
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
    return text;
}

std::string humanReadableInfo(const SessionManifest& m, const std::string& folderName,
                              const NLEExportSelection& selection, const SoMeClipLengths& lengths)
{
    std::vector<std::string> lines;
    lines.push_back("KESTRELBLOOM \u2013 SESSION SUMMARY");
    lines.push_back(std::string(48, '='));
    lines.push_back("Session:        " + m.sessionName);
    lines.push_back("Folder:         " + folderName);
    lines.push_back("Record start:   " + m.recordStart.wallClock);
    // Stop time and duration come with the record's final write, so a recording that never got
    // that far has neither line.
    if (m.recordStopWallClock)
        lines.push_back("Record stop:    " + *m.recordStopWallClock);
    if (const auto duration = shown(m.durationSeconds))
        lines.push_back("Duration:       " + formatDuration(*duration));
    lines.push_back("Video:          " + m.videoCodec);
    lines.push_back("Audio:          " + std::to_string(truncateToInt64(m.audioSampleRateHz))
                    + " Hz, 24-bit WAV per channel (BWF with time-of-day TC)");
    if (m.timecodeStart)
        lines.push_back("Timecode start: " + *m.timecodeStart
                        + " (time-of-day from the system clock; embedded in .mov + WAV)");
    // Seconds become milliseconds with an explicit sign: 0.0123 gives "+12.3" and -0.004 gives
    // "-4.0". The minus comes from the formatter, so only the plus has to be added.
    if (const auto drift = shown(m.audioClockDriftSecondsAtStop)) {
        std::string ms = TextFormat::fixed(*drift * 1000, 1);
        if (ms.front() != '-')
            ms.insert(0, "+");
        lines.push_back("Clock drift:    " + ms + " ms (audio vs. host at stop)");
    }
    lines.push_back("");
    lines.push_back("ALL TIMES ARE SECONDS FROM THE SHARED RECORD START.");
    lines.push_back("Place each file on its own track shifted by its stated offset and everything is in sync.");
    lines.push_back("");
    addVideoTracks(lines, m);
    addAudioTracks(lines, m);
    addEvents(lines, m);
    addImportHints(lines, m, selection, lengths);
    lines.push_back("");
    lines.push_back("Generated by Kestrelbloom v" + m.appVersion + ". Machine-readable data: session.json");

    std::string text;
    // Empty strings in the list become blank lines, and the last line is ended like the others.
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void writeHumanReadableInfo(const SessionManifest& manifest, const std::filesystem::path& sessionFolder,
                            const NLEExportSelection& selection, const SoMeClipLengths& lengths)
{
    // Uses the archive's own rule for the folder name, so the name in the summary equals the top
    // folder in the ZIP.
    const std::string text = humanReadableInfo(manifest, SessionArchive::folderName(sessionFolder), selection, lengths);
    if (const auto failure = AtomicFile::write(sessionFolder / kInfoFileName, text))
        qCWarning(Log::recording, "Kunne ikke skrive %s: %s", kInfoFileName, failure->c_str());
}

std::optional<Error> exportSession(const std::filesystem::path& sessionFolder, const std::filesystem::path& archive,
                                   const ExportOptions& options)
{
    if (const auto manifest = SessionManifest::read(sessionFolder)) {
        // A failed write is only logged and does not stop the export; an older summary, if there
        // is one, is then packed.
        writeHumanReadableInfo(*manifest, sessionFolder, options.selection, options.someClipLengths);
        // Calling an empty `std::function` would throw, so the marker lists are the fallback.
        if (options.writeProjects)
            options.writeProjects(*manifest, sessionFolder, options.selection);
        else
            NLEProjectExporter::writeMarkerLists(*manifest, sessionFolder);
    }
    if (auto failure = SessionArchive::pack(sessionFolder, archive))
        return failure;
    qCInfo(Log::recording, "Session eksporteret: %s → %s", SessionArchive::folderName(sessionFolder).c_str(),
           archive.c_str());
    return std::nullopt;
}

} // namespace kb::SessionExporter
